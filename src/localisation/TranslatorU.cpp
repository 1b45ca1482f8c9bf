#include "TranslatorU.h"

#include "LanguageTable.h"
#include "platform/MessageService.h"
#include "platform/SysUtils.h"

#include <QLibrary>

#include <filesystem>
#include <mutex>

namespace zentar {

// ---------------------------------------------------------------- TTranslator

TTranslator::TTranslator() : library_(std::make_unique<QLibrary>())
{
    // Next to this library, where the suite installs it; beside the platform
    // library (a test program links this code itself); else wherever the
    // system finds libraries.
    auto besides = [](const void* address) {
        return std::filesystem::path(ModuleFileNameOf(address)).parent_path() / kLibraryName;
    };
    library_->setLoadHints(QLibrary::ResolveAllSymbolsHint);
    for (const std::filesystem::path& candidate :
         {besides(reinterpret_cast<const void*>(&TableGBToBig5)),
          besides(reinterpret_cast<const void*>(&ModuleFileNameOf)), std::filesystem::path(kLibraryName)}) {
        library_->setFileName(QString::fromStdString(candidate.string()));
        if (library_->load())
            break;
    }
    if (!library_->isLoaded())
        throw Exception(std::string("Load Library ") + kLibraryName + " Error!");
    gbToBig5_ = reinterpret_cast<Fn>(library_->resolve("GBtoBIG5"));
    big5ToGB_ = reinterpret_cast<Fn>(library_->resolve("BIG5toGB"));
    getBig5Data_ = reinterpret_cast<void*>(library_->resolve("GetBIG5Data"));
    getGBData_ = reinterpret_cast<void*>(library_->resolve("GetGBData"));
    saveOrder_ = reinterpret_cast<void*>(library_->resolve("SaveOrder"));
    if (!gbToBig5_ || !big5ToGB_) {
        library_->unload();
        throw Exception("Get Library Procedure Address Error!");
    }
}

// Not unloaded: every form and dialog has its own converter and with it its
// own translator, and QLibrary objects naming the same file share one handle,
// so one dialog's unload would pull the code from under the form that opened
// it. The library stays until the process ends.
TTranslator::~TTranslator() = default;

std::string TTranslator::Call(Fn fn, std::string_view text) const
{
    if (!fn || text.empty())
        return std::string(text);
    std::string out(text.size() * 2 + 2, '\0');
    size_t n = fn(text.data(), text.size(), out.data(), out.size());
    if (n > out.size()) {  // the library needed more room: ask again with it
        out.assign(n, '\0');
        n = fn(text.data(), text.size(), out.data(), out.size());
    }
    out.resize(std::min(n, out.size()));
    return out;
}

std::string TTranslator::BIG5toGB(std::string_view text) const { return Call(big5ToGB_, text); }
std::string TTranslator::GBtoBIG5(std::string_view text) const { return Call(gbToBig5_, text); }

// ---------------------------------------------------------------- table converter

namespace {

std::mutex g_lock;
TLanguageTable g_table;
bool g_failed = false;  // the failure was reported; the tables stay unloaded

bool Exists(const std::string& f)
{
    std::error_code ec;
    return !f.empty() && std::filesystem::is_regular_file(f, ec);
}

const TLanguageTable& Tables()
{
    {
        std::lock_guard lock(g_lock);
        if (g_table.Loaded() || g_failed)
            return g_table;
        std::string file = LanguageTableFileName();
        if (Exists(file)) {
            try {
                g_table.LoadFromFile(file);
            } catch (...) {
                g_failed = true;  // reported once, through the error
                throw;
            }
            return g_table;
        }
        g_failed = true;
    }
    // Shown without the lock: the box is modal, and a conversion asked for
    // while it is up (by its own painting, a timer, another thread) must not
    // wait for it. Only the caller that found the file missing shows it.
    ShowMessage("Can't find file Language !!");
    return g_table;
}

}  // namespace

void ResetLanguageTables()
{
    std::lock_guard lock(g_lock);
    g_table.Clear();
    g_failed = false;
}

std::string TableGBToBig5(std::string_view text) { return text.empty() ? std::string() : Tables().GBToBig5(text); }
std::string TableBig5ToGB(std::string_view text) { return text.empty() ? std::string() : Tables().Big5ToGB(text); }

}  // namespace zentar
