// The lookups by table and kind, shared by the work center's lookup window
// (which shows them) and the lookup server "F2WindowS.Class1" (which answers
// their rows): what each lists, how it is searched and which column a
// condition restricts. The SQL is our own; values from callers only ever
// reach it as parameters.
#pragma once

#include "SqlDb.h"
#include "platform/Variant.h"

#include <QString>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zentar::appserver {

struct LookupColumn {
    std::string name;  // the name callers ask for (F2Field, RefFieldID)
    std::string expr;  // the SQL expression
    const char* chs;   // captions in Simplified and Traditional Chinese and English (UTF-8)
    const char* cht;
    const char* eng;
};

struct LookupDef {
    std::string table, kind;
    const char* chs;  // the title, like the captions
    const char* cht;
    const char* eng;
    std::string from;
    std::vector<LookupColumn> columns;  // in answer order
    std::string codeExpr, nameExpr;     // searched by code (prefix) and by name (anywhere)
    std::string altCodeExpr;            // also searched like the code (bar codes), may be empty
    std::string extraColumn;            // restricted by a single extra parameter, may be empty
    std::string where;                  // fixed condition, may be empty
    std::string order;
    bool broadMatch = false;            // the typed text also matches names (quick-code "kind + 1")

    int ColumnIndex(const std::string& name) const;  // -1 when unknown
};

// nullptr when the table and kind have no lookup.
const LookupDef* FindLookup(const std::string& table, const std::string& kind);
const std::vector<LookupDef>& AllLookups();

// Lookups of the item-characteristics window (ShowCharaters): 1 categories, 2 items.
const LookupDef* FindCharacterLookup(int kind);

// One row of a lookup: the raw database values and what the search compares.
struct LookupRow {
    std::vector<std::string> values;  // database bytes, one per column
    QString code, name, altCode;
};

// The caller's equality conditions of a lookup: column index → database value.
using LookupConditions = std::vector<std::pair<int, std::string>>;

// One page of a lookup's rows and where the next one starts.
struct LookupPage {
    std::vector<LookupRow> rows;
    int64_t next = 0;   // the database offset of the following page
    bool more = false;  // the database may hold rows after this page
};

constexpr int kLookupPageRows = 500;

// Reads a page of a lookup's rows in the lookup's order: its fixed condition,
// the caller's conditions and the search text, all in the database (whose
// texts are in codePage). A row matches the search when its code or
// alternative code starts with the text or its name holds it, upper and
// lower case alike; the text is a parameter and its characters have no
// special meaning.
LookupPage ReadLookupRows(SqlConnection& db, unsigned codePage, const LookupDef& def, const LookupConditions& conditions,
                          const QString& search = {}, int64_t offset = 0, int limit = kLookupPageRows);

// Elements of a call's argument: a one-dimensional array gives its items,
// Empty or Null none, and any other value itself.
std::vector<Variant> VariantElements(const Variant& v);

// A call's text in the database's code page: wide texts are converted, ANSI
// texts are taken as the process code page's.
std::string CallTextToDb(const Variant& v, unsigned codePage);

// The lookup array of "F2GetData" (19 elements): [0] table, [1] kind,
// [2] conditions, [3] several rows may be chosen, [4] the typed text, ...,
// [11] RefFieldID (the columns the conditions restrict), [13] F2Field (the
// columns answered), ... Refused with an EOleError naming `member` when the
// lookup or a named column does not exist, or a condition it needs is missing.
struct LookupRequest {
    const LookupDef* def = nullptr;
    std::string table, kind;
    std::vector<Variant> p;       // the elements, at least 19
    std::vector<int> answer;      // the columns answered, in order
    LookupConditions conditions;  // from RefFieldID, else the lookup's extra column
    QString search;               // the typed text (or the quick-code key of the first condition)
    bool many = false;
};
LookupRequest ParseLookupRequest(const Variant& array, unsigned codePage, const char* member = "F2GetData");

}  // namespace zentar::appserver
