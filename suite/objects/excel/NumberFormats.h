// Number format texts as the program writes them and the codes an .xlsx file
// holds. The program's own convention ("local" formats) uses "." for decimals
// and "," for thousands, as the file's codes do, so most texts pass as they
// are ("0_ " keeps its "_ ": a gap the width of a space, which the file's
// codes know too); what differs are the Chinese names of the general format
// ("G/通用格式") and of the colours ("[红色]" is "[Red]"), which are written
// with the file's English names. A text that is no format at all is refused
// here, before it reaches the file, where a viewer would reject the whole
// workbook.
#pragma once

#include <string>
#include <string_view>

namespace zentar::excel {

// The code of a local format text (UTF-8); "General" for the general format
// (also for the empty text). Raises EOleError saying what is wrong with it.
std::string XlsxNumberFormat(std::string_view localText);
// An xlsx code given as such (NumberFormat), checked the same way.
std::string CheckedNumberFormat(std::string_view code);

}  // namespace zentar::excel
