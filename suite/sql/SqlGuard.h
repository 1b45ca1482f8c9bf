// Condition, order and query texts come from clients. Before they become part
// of a statement they are read token by token, the way the databases read
// them:
// - one statement only (no ";"), no comments, no statement keyword that
//   writes or changes the session, balanced parentheses (a text can never
//   close the parentheses the server puts around it);
// - every table reference is found (FROM lists with commas, parenthesised
//   and joined tables, sub-queries, PostgreSQL's TABLE statement) and must
//   be one the call may read; tables are named without a schema;
// - a function is called only when it is on the allow-list below, whether
//   its name is quoted or not, and never with a schema; the few whose cost
//   grows with an argument (RPAD/LPAD widths, TRIM character sets) take
//   small literals there;
// - literals are read as both databases read them with standard conforming
//   strings: '' doubles a quote, a backslash is an ordinary character, and
//   the E'...' escape form is refused.
// The MS-SQL forms of the suite's fixed texts are translated on the way:
// "$$" and "DB.." table prefixes, "(nolock)" hints, "top N" (a LIMIT at the
// end of its select), [bracketed] names, N'...' literals, ISNULL and LEN.
//
// This is the first of two fences: the database then runs the statement
// read-only over the permitted tables only (SQLite authorizer with the same
// function allow-list; PostgreSQL reader login role, see PgDb.cpp).
#pragma once

#include "SqlDb.h"

#include <string>
#include <string_view>

namespace zentar::appserver {

enum class ClientClause {
    Condition,  // placed after WHERE, inside parentheses
    Order,      // placed after ORDER BY
    Query,      // a whole SELECT, placed in parentheses as a derived table
};

constexpr size_t kMaxClientSql = 32 * 1024;
// The widest RPAD/LPAD a client statement may ask for (bytes).
constexpr int kMaxPadWidth = 4000;
// The longest character set a client statement may trim (bytes).
constexpr int kMaxTrimSet = 16;

// Returns the text ready to be placed after WHERE or ORDER BY, or as a
// derived table; raises ESqlRefused with the reason otherwise.
std::string GuardClientSql(std::string_view text, const SqlAccess& access, ClientClause clause);

// Whether client SQL may call the function (any case). The one list both
// fences use: text, number, date and null handling, CAST, the aggregates
// COUNT/MIN/MAX/SUM/AVG and the MS-SQL forms the guard translates.
bool IsAllowedSqlFunction(std::string_view name);

}  // namespace zentar::appserver
