/*
 * Checks a sign-on with three lookups: an active user, a known company and a known program.
 */
#include "SignOn.h"

namespace zentar::appserver {

SignOnAnswer CheckSignOn(SqlConnection& db, const std::string& program, const std::string& user,
                         const std::string& company)
{
    SignOnAnswer a;
    bool userOk = false, companyOk = false, programOk = false;
    db.Query("SELECT MA003 FROM QVRMA WHERE MA001 = ? AND MA004 = 'Y'", {user}, [&](const SqlRow& r) {
        userOk = true;
        a.group = std::string(r.Text(0));
    });
    db.Query("SELECT 1 FROM QVRMB WHERE MB001 = ?", {company}, [&](const SqlRow&) { companyOk = true; });
    db.Query("SELECT 1 FROM ADMMB WHERE MB001 = ?", {program}, [&](const SqlRow&) { programOk = true; });
    // All three queries always run; the first failure in user, company, program order sets the
    // result, and group stays empty for an unknown user.
    a.result = !userOk ? 1 : !companyOk ? 2 : !programOk ? 3 : 0;
    return a;
}

}  // namespace zentar::appserver
