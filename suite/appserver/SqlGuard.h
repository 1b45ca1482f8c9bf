// Condition and order texts come from clients. Before they become part of a
// statement they are read token by token: one statement only (no ";"), no
// comments, no statement keyword that writes or changes the session, no
// function outside plain expressions, and a table after FROM or JOIN only
// when the call may read it. The MS-SQL forms of the suite's fixed texts are
// translated on the way: "$$" and "DB.." table prefixes, "(nolock)" hints,
// "top N" (a LIMIT at the end of its select), [bracketed] names, N'...'
// literals, ISNULL and LEN.
//
// This is the first of two fences: the database then prepares the statement
// read-only over the permitted tables (SQLite authorizer, PostgreSQL
// read-only transaction under a reader role).
#pragma once

#include "SqlDb.h"

#include <string>
#include <string_view>

namespace zentar::appserver {

enum class ClientClause { Condition, Order };

constexpr size_t kMaxClientSql = 32 * 1024;

// Returns the text ready to be placed after WHERE or ORDER BY; raises
// ESqlRefused with the reason otherwise.
std::string GuardClientSql(std::string_view text, const SqlAccess& access, ClientClause clause);

}  // namespace zentar::appserver
