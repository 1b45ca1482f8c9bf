// The condition builder behind the query-by-example dialog: what the clerk
// states in the grid rows (field, operator, value, connective), in the
// advanced builder lines and in the sort list becomes the condition and order
// texts of the document query.
//
// Every value that reaches SQL goes through QuotedStr or is a number read
// back from its text: a text value, a pattern of "like" and each item of an
// "IN" list are quoted; a number value and each number item are parsed and
// written again, anything else is refused. A date or year-month that cannot
// be read is refused too, never dropped: a condition that silently loses a
// term would return more documents than the clerk asked for.
//
// The free condition lines of the advanced page are SQL the clerk writes; the
// application server's fences (one statement, permitted tables and functions,
// read-only) are their guard, not this builder.
//
// Texts are ANSI byte strings in the process code page. Nothing here keeps
// state; the dialog owns the rows and lists.
#pragma once

#include "platform/SysUtils.h"

#include <string>
#include <vector>

namespace zentar {

enum class TQBEKind { Text, Number };
enum class TQBEMask { None, Date, YearMonth };

struct TQBEPickItem {
    std::string Display;
    std::string Stored;
};

// One offered field of the grid.
struct TQBEField {
    std::string Name;    // the data set's field name
    std::string Label;   // trimmed display label (rows name their field by it)
    std::string Column;  // the SQL expression compared in conditions
    TQBEKind Kind = TQBEKind::Text;
    TQBEMask Mask = TQBEMask::None;
    bool IsCheckBox = false;
    std::vector<TQBEPickItem> PickList;
};

// The signed-on user's date conventions (date type 1..5 and separator).
struct TQBEDateRules {
    int DateType = 1;
    std::string Separator = "/";
};

// Operator codes: "=", ">=", "<=", ">", "<", "<>", "LLIKE" (starts with),
// "RLIKE" (ends with), "ILIKE" (contains), "IN" (one of a "," list).
extern const char* const kQBEOperatorCodes[10];

// One row of the grid. `Field` is the field's label (or its name); an empty
// connective joins as AND.
struct TQBERow {
    std::string Field;
    std::string Operator;
    std::string Value;
    std::string Connective;
};

// The lines of the dialog's message texts that refuse a value.
enum TQBEMessage {
    qmValueMissing = 0,   // a builder line without a value
    qmInvalidDate = 6,
    qmInvalidYearMonth = 7,
    qmInvalidNumber = 12,
    qmUnknownOperator = 13,
};

// A value the builder refuses: the message line, the field's label and the
// text as typed.
class EQBEValue : public Exception {
public:
    EQBEValue(TQBEMessage line, std::string label, std::string value);
    TQBEMessage Line() const { return line_; }
    const std::string& Label() const { return label_; }
    const std::string& Value() const { return value_; }

private:
    TQBEMessage line_;
    std::string label_, value_;
};

// The field a row names: its label, or else its name, ignoring case; null
// when none does.
const TQBEField* FindQBEField(const std::vector<TQBEField>& fields, const std::string& nameOrLabel);

// The row's term followed by " " and its connective ("AND" when empty);
// empty when the row does not count (no field, operator or value, or a value
// of blanks and separators only, as an untouched edit mask leaves it).
// Raises EQBEValue for a value that cannot be read for the field's kind.
std::string QBERowText(const TQBEField& field, const TQBERow& row, const TQBEDateRules& rules);

// The check made when the clerk leaves a value cell: a date or year-month
// that is not blank must be one (EQBEValue with qmInvalidDate or
// qmInvalidYearMonth); each item of an "IN" list is checked alike. Returns
// false for a number field whose value is not a number (the grid clears it);
// true otherwise.
bool QBECheckValue(const TQBEField& field, const std::string& operatorCode, const std::string& value,
                   const TQBEDateRules& rules);

// The rows joined by their own connectives, each in parentheses; the last
// row's connective is dropped. Rows naming no offered field do not count.
std::string QBEGridCondition(const std::vector<TQBEField>& fields, const std::vector<TQBERow>& rows,
                             const TQBEDateRules& rules);

// ---- the advanced page's builder lines

// One entry of the builder's field list.
struct TQBEBuilderField {
    std::string Name;    // field name
    std::string Label;
    std::string Column;  // the select-list expression, or the name
    TQBEKind Kind = TQBEKind::Text;
};

// One condition line: operator by its index in the builder's list ("=",
// ">=", "<=", ">", "<", "<>", starts with, ends with, contains). `table` is
// the header (or line) table, `selectList` the columns of its select.
// `sqlType` 0 is the suite's MS-SQL dialect, anything else the standard one;
// audit time stamps compare by their first eight characters in both.
// Raises EQBEValue for an empty value (qmValueMissing), an unreadable
// number or an operator index outside the list.
std::string QBEBuilderLine(const TQBEBuilderField& field, int operatorIndex, const std::string& value,
                           const std::string& table, const std::string& selectList, int sqlType);

// The builder line added to the memo's text: prefixed by "  ", the
// connective ("AND" when empty) and " " when the memo already has lines.
std::string QBEAppendLine(const std::string& memo, const std::string& connective, const std::string& line);

// The header condition with a line condition: the documents that have at
// least one line meeting it. An empty line condition gives the header
// condition unchanged.
struct TQBELineContext {
    std::string Table;                 // header table
    std::string LineTable;             // the lines' table
    std::string Join;                  // the lines' join clause
    std::vector<std::string> Keys;     // header key fields
    std::vector<std::string> LineKeys; // the matching line fields
    int SQLType = 0;
    std::string DBName;                // the database prefix of dialect 0
};
std::string QBELineFilter(const std::string& headerCondition, const std::string& lineCondition,
                          const TQBELineContext& context);

// ---- order and row limit

struct TQBEOrderItem {
    std::string Column;
    bool Descending = false;
};
// The chosen sort columns ("col asc,col desc"); a column that is not a whole
// word of the select list is prefixed by the table. The key list when
// nothing is chosen.
std::string QBEOrder(const std::vector<TQBEOrderItem>& items, const std::string& table,
                     const std::string& selectList, const std::string& keyList);

// Whether `column` occurs in `list` as a whole word (bounded by the ends,
// space, ",", carriage return or line feed).
bool IsQBEListWord(const std::string& list, const std::string& column);

// The row limit's text as a number; 500 when it is not one.
int QBETopRows(const std::string& text);

}  // namespace zentar
