// The calculator's arithmetic: numbers, + - * / (also × and ÷), unary signs
// and parentheses. Anything else is refused with the position and the reason;
// nothing in the text is ever run.
#pragma once

#include "platform/SysUtils.h"

#include <string>
#include <string_view>

namespace zentar::shell {

class ECalcError : public Exception {
public:
    using Exception::Exception;
};

// Evaluates the text; raises ECalcError for anything that is not plain
// arithmetic, for a division by zero and for a result that is not finite.
double EvaluateArithmetic(std::u16string_view expression);

// The result as the calculator shows it: up to 10 decimals, no trailing zeros.
std::string FormatCalcResult(double value);

}  // namespace zentar::shell
