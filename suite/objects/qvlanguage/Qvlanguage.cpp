// The suite's text-conversion library: GB ↔ Big5 with the same table as the
// client's table converter (the "Language" file), through Unicode for
// characters the table does not know or when the file is missing.
//
//   size_t GBtoBIG5(const char* in, size_t inLen, char* out, size_t outCap)
//   size_t BIG5toGB(const char* in, size_t inLen, char* out, size_t outCap)
//
// Both return the length of the converted text and write at most outCap
// bytes; a caller with too small a buffer calls again with the length.
#include "localisation/LanguageTable.h"

#include <cstring>
#include <mutex>

namespace {

const zentar::TLanguageTable& Table()
{
    static zentar::TLanguageTable table;
    static std::once_flag once;
    std::call_once(once, [] {
        try {
            table.LoadFromFile(zentar::LanguageTableFileName());
        } catch (const std::exception&) {
            table.Clear();  // everything goes through Unicode
        }
    });
    return table;
}

size_t Deliver(const std::string& s, char* out, size_t cap)
{
    if (out && cap)
        std::memcpy(out, s.data(), std::min(cap, s.size()));
    return s.size();
}

}  // namespace

extern "C" __attribute__((visibility("default"))) size_t GBtoBIG5(const char* in, size_t inLen, char* out, size_t cap)
{
    return Deliver(Table().GBToBig5(std::string_view(in ? in : "", in ? inLen : 0)), out, cap);
}

extern "C" __attribute__((visibility("default"))) size_t BIG5toGB(const char* in, size_t inLen, char* out, size_t cap)
{
    return Deliver(Table().Big5ToGB(std::string_view(in ? in : "", in ? inLen : 0)), out, cap);
}
