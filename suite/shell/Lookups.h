// The lookups the lookup window opens, by table and kind: what each lists,
// how it is searched and which column a condition restricts. The SQL is our
// own; values from callers only ever reach it as parameters.
#pragma once

#include <QString>

#include <string>
#include <vector>

namespace zentar::shell {

struct LookupColumn {
    std::string name;  // the name callers ask for (F2Field, RefFieldID)
    std::string expr;  // the SQL expression
    const char* chs;
    const char* cht;
    const char* eng;
};

struct LookupDef {
    std::string table, kind;
    const char* chs;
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
    QString Title() const;
};

// nullptr when the table and kind have no lookup.
const LookupDef* FindLookup(const std::string& table, const std::string& kind);
const std::vector<LookupDef>& AllLookups();

// Lookups of the item-characteristics window (ShowCharaters): 1 categories, 2 items.
const LookupDef* FindCharacterLookup(int kind);

}  // namespace zentar::shell
