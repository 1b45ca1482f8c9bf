// The fields the query-by-example dialog offers: the grid's (label, the SQL
// column a condition compares, kind, mask, check box, pick list) and the
// advanced builder's (padded label and column), read from the header data set
// and the select list of its table definitions.
#pragma once

#include "query/QBECondition.h"

#include <functional>
#include <optional>

namespace zentar {

class TDataSet;
class TField;

// Text for string fields, number for the integer, float, currency and BCD
// fields; nothing for the types a condition does not offer (dates, memos,
// booleans, nested rows).
std::optional<TQBEKind> QBEKindOf(const TField& field);

// The SQL expression a condition on the field compares: the table's column
// for names ending in a number from 01 on (and every field of "ATTACH"),
// otherwise the expression the select list puts in front of the name (the
// name counted as a whole word only), else the table's column. Empty for a
// field that is not numbered when the select list is empty: such a field is
// not offered.
std::string QBEColumnOf(const std::string& fieldName, const std::string& table, const std::string& selectList);

// What the program form tells about a field beyond the data set.
struct TQBEFieldHints {
    std::string DateMask;       // the data module's date edit mask
    std::string YearMonthMask;  // and its year-month mask
    std::function<bool(const TField&)> IsCheckBox;
    std::function<std::vector<TQBEPickItem>(const TField&)> PickList;
};

// The grid's fields: visible data fields of an offered kind, in field order.
std::vector<TQBEField> BuildQBEGridFields(const TDataSet& dataSet, const std::string& table,
                                          const std::string& selectList, const TQBEFieldHints& hints);

// The builder's fields: the numbered (and "ATTACH") fields and the other
// visible fields with their select-list expressions first, then the audit
// columns by their bare names. `Label` is the display label padded to 14
// bytes (22 outside the Chinese code pages) for the list's text column.
std::vector<TQBEBuilderField> BuildQBEBuilderFields(const TDataSet& dataSet, const std::string& table,
                                                    const std::string& selectList, const std::string& uiCodePage);

}  // namespace zentar
