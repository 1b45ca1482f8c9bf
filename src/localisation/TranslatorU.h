// GB/Big5 text conversion: TTranslator binds the suite's conversion library
// (libQvlanguage.so) for the code-page converter; the table converter reads
// the "Language" file and converts message texts, falling back to the
// process code pages for characters the table does not know.
#pragma once

#include "LanguageTable.h"

#include <memory>
#include <string>
#include <string_view>

class QLibrary;

namespace zentar {

class TTranslator {
public:
    static constexpr const char* kLibraryName = "libQvlanguage.so";
    // Loads the library; raises "Load Library %s Error!" or
    // "Get Library Procedure Address Error!".
    TTranslator();
    ~TTranslator();
    TTranslator(const TTranslator&) = delete;
    TTranslator& operator=(const TTranslator&) = delete;

    std::string BIG5toGB(std::string_view text) const;
    std::string GBtoBIG5(std::string_view text) const;

private:
    using Fn = size_t (*)(const char* in, size_t inLen, char* out, size_t outCap);
    std::string Call(Fn fn, std::string_view text) const;
    std::unique_ptr<QLibrary> library_;
    Fn gbToBig5_ = nullptr;
    Fn big5ToGB_ = nullptr;
    void* getBig5Data_ = nullptr;
    void* getGBData_ = nullptr;
    void* saveOrder_ = nullptr;
};

// The table converter. The tables load on first use; without a "Language"
// file the message "Can't find file Language !!" is shown once and every pair
// goes through the process code pages.
std::string TableGBToBig5(std::string_view text);
std::string TableBig5ToGB(std::string_view text);

// Forgets the loaded tables and the reported failure (tests).
void ResetLanguageTables();

}  // namespace zentar
