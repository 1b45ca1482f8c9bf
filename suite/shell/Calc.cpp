/*
 * Evaluates plain arithmetic text by recursive descent and formats the results for display. Run
 * reads Sum, Sum reads Products, and Product reads Unary and Primary terms; each of them advances
 * one shared position over the text. Primary calls back into Sum for a part in parentheses, and a
 * depth counter limits that recursion. Syntax errors name the 1-based position and the character
 * found there.
 */
#include "Calc.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace zentar::shell {
namespace {

constexpr size_t kMaxLength = 512;
constexpr int kMaxDepth = 64;

class Parser {
public:
    // The parser holds only a view, so the text must outlive it; EvaluateArithmetic uses it within
    // a single call.
    explicit Parser(std::u16string_view s) : s_(s) {}

    double Run()
    {
        if (s_.size() > kMaxLength)
            throw ECalcError("the expression is longer than " + std::to_string(kMaxLength) + " characters");
        Skip();
        if (pos_ >= s_.size())
            throw ECalcError("the expression is empty");
        double v = Sum(0);
        Skip();
        // Text left after a whole expression lands here. For example, in "1.2.3" the number stops
        // at the second ".", and Run fails at position 4 showing '.'.
        if (pos_ < s_.size())
            Fail("unexpected character");
        if (!std::isfinite(v))
            throw ECalcError("the result is not a finite number");
        return v;
    }

private:
    [[noreturn]] void Fail(const std::string& why)
    {
        std::string shown;
        if (pos_ < s_.size()) {
            char16_t c = s_[pos_];
            // Printable ASCII is quoted as it is; any other character is shown as its code point,
            // such as " U+3001".
            if (c >= 0x20 && c < 0x7f)
                shown = std::string(" '") + static_cast<char>(c) + "'";
            else {
                char buf[16];
                std::snprintf(buf, sizeof buf, " U+%04X", static_cast<unsigned>(c));
                shown = buf;
            }
        }
        throw ECalcError(why + shown + " at position " + std::to_string(pos_ + 1) +
                         " (only numbers, + - * / and parentheses are accepted)");
    }
    void Skip()
    {
        // The full-width space U+3000 counts as blank, like space and tab.
        while (pos_ < s_.size() && (s_[pos_] == u' ' || s_[pos_] == u'\t' || s_[pos_] == u'\u3000'))
            ++pos_;
    }
    bool Take(char16_t a, char16_t b = 0, char16_t c = 0)
    {
        Skip();
        // A b or c of zero means there is no alternative, because the zero test skips it.
        if (pos_ < s_.size() && (s_[pos_] == a || (b && s_[pos_] == b) || (c && s_[pos_] == c))) {
            ++pos_;
            return true;
        }
        return false;
    }
    double Sum(int depth)
    {
        double v = Product(depth);
        // The loop keeps operators left-associative: "8-2-1" is (8-2)-1 = 5.
        for (;;) {
            if (Take(u'+', u'\uFF0B'))
                v += Product(depth);
            else if (Take(u'-', u'\u2212', u'\uFF0D'))
                v -= Product(depth);
            else
                return v;
        }
    }
    double Product(int depth)
    {
        double v = Unary(depth);
        for (;;) {
            if (Take(u'*', u'\u00D7', u'\uFF0A')) {
                v *= Unary(depth);
            } else if (Take(u'/', u'\u00F7', u'\uFF0F')) {
                size_t at = pos_;
                double d = Unary(depth);
                // For example, "1/(2-2)" is refused rather than yielding an infinity.
                if (d == 0) {
                    pos_ = at;
                    throw ECalcError("division by zero");
                }
                v /= d;
            } else {
                return v;
            }
        }
    }
    double Unary(int depth)
    {
        // Each sign adds one to the depth, so a number preceded by 65 signs fails in Primary, just
        // as deep parentheses do.
        if (Take(u'-', u'\u2212', u'\uFF0D'))
            return -Unary(depth + 1);
        if (Take(u'+', u'\uFF0B'))
            return Unary(depth + 1);
        return Primary(depth);
    }
    double Primary(int depth)
    {
        // The depth reaches 65 at the 65th nested "(" or sign. So 64 levels pass and one more is
        // refused, which bounds the recursion.
        if (depth > kMaxDepth)
            Fail("parentheses nested too deeply");
        if (Take(u'(', u'\uFF08')) {
            double v = Sum(depth + 1);
            if (!Take(u')', u'\uFF09'))
                Fail("a \")\" is missing");
            return v;
        }
        Skip();
        std::string digits;
        bool dot = false;
        while (pos_ < s_.size()) {
            char16_t c = s_[pos_];
            // Full-width digits U+FF10..U+FF19 are mapped to ASCII ones, so "１２" reads as 12.
            if (c >= u'\uFF10' && c <= u'\uFF19')
                c = static_cast<char16_t>(u'0' + (c - u'\uFF10'));
            if (c >= u'0' && c <= u'9') {
                digits += static_cast<char>(c);
            } else if (c == u'.' && !dot) {
                dot = true;
                digits += '.';
            } else {
                break;
            }
            ++pos_;
        }
        if (digits.empty() || digits == ".")
            Fail("a number is expected");
        // The decimal point is always ".", whatever the process locale says.
        double v = 0;
        auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
        // A digit string too large for a double, such as 400 digits, is reported with the number
        // itself rather than a position.
        if (error == std::errc::result_out_of_range)
            throw ECalcError("the number " + digits + " is out of range");
        if (error != std::errc() || end != digits.data() + digits.size())
            Fail("a number is expected");
        return v;
    }

    std::u16string_view s_;
    size_t pos_ = 0;
};

}  // namespace

double EvaluateArithmetic(std::u16string_view expression) { return Parser(expression).Run(); }

std::string FormatCalcResult(double value)
{
    // Fixed notation with a "." in every locale; a double has at most 309
    // integer digits, so the buffer always suffices.
    char buf[400];
    auto [end, error] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 10);
    if (error != std::errc())
        return "?";
    std::string s(buf, end);
    // Zeros are trimmed only when there is a ".". For example, 2.5 prints as "2.5000000000" and
    // ends as "2.5", 3 ends as "3" after its "." goes, and 100 keeps its zeros.
    if (s.find('.') != std::string::npos) {
        while (!s.empty() && s.back() == '0')
            s.pop_back();
        if (!s.empty() && s.back() == '.')
            s.pop_back();
    }
    // A negative value that rounds to zero at 10 decimals, e.g. -1e-12, prints as "-0.0000000000"
    // and is trimmed to "-0".
    if (s == "-0")
        s = "0";
    return s;
}

}  // namespace zentar::shell
