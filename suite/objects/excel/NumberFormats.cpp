/*
 * Turns a format text into an .xlsx number format code in one left-to-right pass that copies whole
 * UTF-8 characters and keeps quoted texts, escaped characters and bracketed parts intact. It
 * counts sections at each ';' and refuses control characters, unclosed quotes or brackets, empty
 * brackets, a fifth section and codes over 255 bytes. In local mode the Chinese general-format
 * name and bracketed colour names become the English ones; the two public functions differ only in
 * that mode.
 */
#include "NumberFormats.h"

#include "platform/SysUtils.h"
#include "platform/Text.h"

#include <array>
#include <utility>

namespace zentar::excel {

namespace {

// The colour names of the Chinese interfaces, Simplified and Traditional.
constexpr std::array<std::pair<std::string_view, std::string_view>, 13> kLocalColours{{
    {"黑色", "Black"}, {"蓝色", "Blue"}, {"青色", "Cyan"}, {"绿色", "Green"},
    {"洋红", "Magenta"}, {"红色", "Red"}, {"白色", "White"}, {"黄色", "Yellow"},
    {"藍色", "Blue"}, {"綠色", "Green"}, {"洋紅", "Magenta"}, {"紅色", "Red"},
    {"黃色", "Yellow"},
}};

constexpr std::string_view kLocalGeneral = "G/通用格式";
constexpr size_t kMaxCodeLength = 255;  // the file's limit for a format code

[[noreturn]] void Refuse(std::string_view text, const std::string& why)
{
    throw EOleError("The number format \"" + std::string(text) + "\" is not valid: " + why);
}

// Bytes of the UTF-8 character starting at text[i] (1 for a stray byte).
size_t CharLength(std::string_view text, size_t i)
{
    unsigned char c = static_cast<unsigned char>(text[i]);
    // The lead byte picks the length: 0xE7 has 1110 as its top four bits, so 3 bytes, while a
    // continuation byte counts as 1; the clamp keeps a sequence cut short at the end inside the
    // text.
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
    return i + n <= text.size() ? n : text.size() - i;
}

std::string Translate(std::string_view text, bool local)
{
    // A text of only blanks, like the empty text, means the general format.
    if (TrimText(std::string(text)).empty())
        return "General";
    std::string out;
    out.reserve(text.size() + 8);
    int sections = 1;
    size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (static_cast<unsigned char>(c) < 0x20)
            Refuse(text, "it holds a control character");
        // Checked before the switch, so a "G/通用格式" inside quotes, which the quote case copies
        // whole, stays as written.
        if (local && text.substr(i, kLocalGeneral.size()) == kLocalGeneral) {
            out += "General";
            i += kLocalGeneral.size();
            continue;
        }
        switch (c) {
        case '"': {
            size_t end = text.find('"', i + 1);
            if (end == std::string_view::npos)
                Refuse(text, "a quoted text is not closed");
            out.append(text.substr(i, end - i + 1));
            i = end + 1;
            continue;
        }
        case '\\':
        case '_':
        case '*': {
            // The escape takes the whole next character with it, so "0_ " copies "_ " as one unit
            // and a ';' after '\' starts no section.
            if (i + 1 >= text.size())
                Refuse(text, std::string("\"") + c + "\" at the end has no character to act on");
            size_t n = CharLength(text, i + 1);
            out.append(text.substr(i, 1 + n));
            i += 1 + n;
            continue;
        }
        case '[': {
            size_t end = text.find(']', i + 1);
            if (end == std::string_view::npos)
                Refuse(text, "a \"[\" is not closed");
            std::string_view inner = text.substr(i + 1, end - i - 1);
            if (inner.empty())
                Refuse(text, "it holds an empty \"[]\"");
            // Only an exact name is replaced: "[红色]" becomes "[Red]", while a condition such as
            // "[>100]" passes unchanged.
            if (local)
                for (const auto& [name, english] : kLocalColours)
                    if (inner == name) {
                        inner = english;
                        break;
                    }
            out += '[';
            out.append(inner);
            out += ']';
            i = end + 1;
            continue;
        }
        case ';':
            if (++sections > 4)
                Refuse(text, "a format has at most four sections");
            break;
        default: break;
        }
        size_t n = CharLength(text, i);
        out.append(text.substr(i, n));
        i += n;
    }
    // Measured on the output, after translation, so "G/通用格式" counts as the 7 bytes of "General".
    if (out.size() > kMaxCodeLength)
        Refuse(text, "it is longer than " + std::to_string(kMaxCodeLength) + " bytes");
    return out;
}

}  // namespace

std::string XlsxNumberFormat(std::string_view localText) { return Translate(localText, true); }

std::string CheckedNumberFormat(std::string_view code) { return Translate(code, false); }

}  // namespace zentar::excel
