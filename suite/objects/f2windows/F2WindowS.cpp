/*
 * Serves lookup rows through late-bound members registered in the constructor from a table of
 * member pointers. Connect checks program, user and company against the database and records the
 * session; the data members require that sign-on, parse the caller's lookup array, read one page
 * and convert each answered value from the configured code page to a wide text. The database is
 * opened on first use and kept, and Invoke turns every failure into an EOleError logged with the
 * user.
 */
#include "F2WindowS.h"

#include "LookupData.h"
#include "OleErrors.h"
#include "Schema.h"
#include "SignOn.h"
#include "platform/CodePage.h"
#include "platform/Text.h"

#include <algorithm>

namespace zentar::lookupserver {

using namespace appserver;

TF2WindowServer::TF2WindowServer(DbConfig config, Log log) : config_(std::move(config)), log_(std::move(log))
{
    static const struct {
        const char* name;
        Variant (TF2WindowServer::*method)(VariantArgs& args);
    } kMembers[] = {
        {"Connect", &TF2WindowServer::Connect},
        {"F2GetData", &TF2WindowServer::F2GetData},
        {"F2GetPage", &TF2WindowServer::F2GetPage},
        {"F2GetColumns", &TF2WindowServer::F2GetColumns},
    };
    for (const auto& m : kMembers)
        Member(m.name, [this, method = m.method](VariantArgs& args) { return (this->*method)(args); });
}

TF2WindowServer::~TF2WindowServer() = default;

SqlConnection& TF2WindowServer::Db()
{
    // The connection is kept only after the schema check passes, so a database of the wrong
    // version is not used and the next call opens it again.
    if (!db_) {
        auto opened = OpenDatabase(config_);
        CheckSchemaVersion(*opened);
        db_ = std::move(opened);
    }
    return *db_;
}

void TF2WindowServer::RequireSignOn(const char* member) const
{
    if (!signedOn_)
        throw EOleError(std::string(member) + ": the session has not signed on (call Connect first)");
}

Variant TF2WindowServer::Connect(VariantArgs& args)
{
    // Takes either one array argument or the elements passed as separate arguments; four are
    // required although only the first three are read.
    std::vector<Variant> e = args.size() == 1 ? VariantElements(args[0]) : std::vector<Variant>(args.begin(), args.end());
    if (e.size() < 4)
        throw EOleError("Connect: expects [program, user, company, database, client flag, program flag]");
    unsigned cp = config_.codePage;
    std::string program = TrimText(CallTextToDb(e[0], cp)), user = TrimText(CallTextToDb(e[1], cp)),
                company = TrimText(CallTextToDb(e[2], cp));
    // Reset before the check, so a refused or failing Connect also ends an earlier sign-on.
    signedOn_ = false;
    SignOnAnswer answer = CheckSignOn(Db(), program, user, company);
    if (answer.result != 0) {
        if (log_)
            log_("lookup server: sign-on refused (" + std::to_string(answer.result) + "): user " + user + ", company " +
                 company + ", program " + program);
        // A refusal is an answer, not an error: the nonzero code goes back to the caller and the
        // session stays signed off.
        return Variant(answer.result);
    }
    signedOn_ = true;
    user_ = user;
    company_ = company;
    program_ = program;
    return Variant(int32_t{0});
}

Variant TF2WindowServer::Page(const Variant& request, int64_t offset, int count, const char* member)
{
    RequireSignOn(member);
    if (offset < 0)
        throw EOleError(std::string(member) + ": the offset is negative");
    // A count of 0 or above kLookupPageRows is refused before the request is parsed or the
    // database is touched.
    if (count < 1 || count > kLookupPageRows)
        throw EOleError(std::string(member) + ": a page holds 1 to " + std::to_string(kLookupPageRows) + " rows, not " +
                        std::to_string(count));
    LookupRequest r = ParseLookupRequest(request, config_.codePage, member);
    LookupPage page = ReadLookupRows(Db(), config_.codePage, *r.def, r.conditions, r.search, offset, count);
    std::vector<Variant> rows;
    for (const LookupRow& row : page.rows) {
        std::vector<Variant> values;
        // Only the answered columns are returned, in the order r.answer lists them; each index
        // picks a raw value of the row.
        for (int c : r.answer)
            values.emplace_back(AnsiToWide(row.values[static_cast<size_t>(c)], config_.codePage));
        rows.push_back(VarArrayOf(values));
    }
    // A page without rows gives Empty instead of an empty array, with the next offset and the more
    // flag still filled.
    return VarArrayOf({rows.empty() ? Variant() : VarArrayOf(rows), Variant(page.next), Variant(page.more)});
}

Variant TF2WindowServer::F2GetData(VariantArgs& args)
{
    RequireArgs(args, 1, "F2GetData");
    // Always the first page, at offset 0 with the largest count, and only its rows: the caller
    // cannot tell whether more rows were left out.
    Variant page = Page(args[0], 0, kLookupPageRows, "F2GetData");
    return page[0];
}

Variant TF2WindowServer::F2GetPage(VariantArgs& args)
{
    RequireArgs(args, 3, "F2GetPage");
    if (!args[1].IsNumeric() || !args[2].IsNumeric())
        throw EOleError("F2GetPage: the offset and the count are numbers");
    return Page(args[0], args[1].AsInt64(), args[2].AsInteger(), "F2GetPage");
}

Variant TF2WindowServer::F2GetColumns(VariantArgs& args)
{
    RequireArgs(args, 2, "F2GetColumns");
    RequireSignOn("F2GetColumns");
    // Needs the sign-on but not the database: names and captions come from the definition
    // FindLookup returns and are converted from UTF-8, not from the code page.
    std::string table = TrimText(VarToStr(args[0])), kind = TrimText(VarToStr(args[1]));
    const LookupDef* def = FindLookup(table, kind);
    if (!def)
        throw EOleError("F2GetColumns: there is no lookup for table '" + table + "' kind '" + kind + "'");
    std::vector<Variant> columns;
    for (const LookupColumn& c : def->columns)
        columns.push_back(VarArrayOf({Variant(Utf8ToWide(c.name)), Variant(Utf8ToWide(c.chs)),
                                      Variant(Utf8ToWide(c.cht)), Variant(Utf8ToWide(c.eng))}));
    return VarArrayOf(columns);
}

Variant TF2WindowServer::Invoke(std::string_view member, InvokeKind kind, VariantArgs& args)
{
    try {
        return AutoObject::Invoke(member, kind, args);
    } catch (...) {
        // The log line names the user of the last successful Connect, or "?" before one.
        OleErrorWording wording;
        wording.log = [this](const std::string& line) {
            if (log_)
                log_("lookup server: " + line + " (user " + (user_.empty() ? "?" : user_) + ")");
        };
        RethrowAsOleError(member, wording);
    }
}

}  // namespace zentar::lookupserver
