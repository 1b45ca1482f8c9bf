// The sign-on of a server session (the application server and the lookup
// server alike): the user must be known and active, the company and the
// program known.
#pragma once

#include "SqlDb.h"

#include <cstdint>
#include <string>

namespace zentar::appserver {

struct SignOnAnswer {
    // 0 signed on; 1 the user is unknown or not active; 2 the company is
    // unknown; 3 the program is unknown.
    int32_t result = 1;
    std::string group;  // the user's group (QVRMA.MA003)
};

SignOnAnswer CheckSignOn(SqlConnection& db, const std::string& program, const std::string& user,
                         const std::string& company);

}  // namespace zentar::appserver
