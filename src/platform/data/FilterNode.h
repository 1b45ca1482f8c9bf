// The parsed form of a data set's filter expression. Private to the data set
// (DB.cpp): the public interface is TDataSet::SetFilter and Filtered.
#pragma once

#include "platform/Variant.h"

#include <memory>
#include <string>

namespace zentar {

// A parsed filter: comparisons of fields with literals (or fields), "is
// [not] null", joined by and, or, not and parentheses. A quoted literal
// ending in "*" matches as a prefix unless foNoPartialCompare is set.
struct FilterNode {
    enum Op { And, Or, Not, Compare, IsNull, IsNotNull } op = Compare;
    std::shared_ptr<FilterNode> a, b;
    std::string field;   // left operand: a field name
    std::string rfield;  // right operand when it is a field
    Variant literal;     // right operand otherwise
    std::string cmp;     // "=", "<>", "<", ">", "<=", ">="
};

}  // namespace zentar
