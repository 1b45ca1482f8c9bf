/*
 * Writes two kinds of log: alert logs named by a tag and a period stamp, and the multi-line
 * exception reports used by the configuration reader. Both take their folder from the registry's
 * client or server path, each with a different fallback. Both force the folder into existence and
 * append each line through AppendLine. A folder that cannot be made raises EInOutError; any later
 * failure only makes the writers return false.
 */
#include "runtime/ZTERPGeneratorU.h"

#include "platform/Registry.h"

#include <cxxabi.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ios>
#include <memory>
#include <system_error>
#include <typeinfo>

namespace zentar {
namespace {

const char kMarshalKey[] = "Software\\QVR\\Marshal";

// ClientPath wins unless it is blank; a non-blank value is returned as stored, without trimming,
// and an empty result means no base is configured.
std::string ConfiguredBaseDir()
{
    RegistryKey key = Registry::Open(RootKey::LocalMachine, kMarshalKey);
    if (!key.Exists())
        return {};
    std::string dir = key.ReadString("ClientPath");
    if (TrimText(dir).empty())
        dir = key.ReadString("ServerPath");
    return TrimText(dir).empty() ? std::string() : dir;
}

std::filesystem::path LogFolderUnder(const std::string& base)
{
    return ToFileSystemPath(IncludeTrailingSlash(base) + "Log");
}

// Makes the log folder and any missing parent. A folder that cannot be made
// (the base is a file, no permission) is a fault of the installation that the
// caller hears of: EInOutError. A file that cannot be written only makes the
// writer answer false.
void ForceFolder(const std::filesystem::path& folder)
{
    std::error_code made, checked;
    // The creation error is kept only for the message; the directory check decides, so a folder
    // that already exists passes even if creation reported an error.
    std::filesystem::create_directories(folder, made);
    if (!std::filesystem::is_directory(folder, checked))
        throw EInOutError("Unable to create directory " + folder.string() + (made ? ": " + made.message() : ""));
}

// Appends the bytes with one write so that concurrent writers never split a line.
bool AppendLine(const std::filesystem::path& file, const std::string& line)
{
    // O_APPEND places each write at the current end, so lines from several processes land one
    // after another; a missing file is created with mode 0644.
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const char* p = line.data();
    size_t left = line.size();
    bool ok = true;
    // A partial write continues from where it stopped and an interrupted write is retried; a
    // zero-length or failed write ends the loop with false.
    while (left > 0) {
        ssize_t w = ::write(fd, p, left);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0) {
            ok = false;
            break;
        }
        p += w;
        left -= static_cast<size_t>(w);
    }
    // A failing close also counts as a failure.
    return ::close(fd) == 0 && ok;
}

// "zentar::EConvertError" → "EConvertError".
std::string ClassNameOf(const std::exception& e)
{
    const char* mangled = typeid(e).name();
    int status = 0;
    // The demangler allocates its result, so it is released with free; when demangling fails, the
    // raw type name is used.
    std::unique_ptr<char, decltype(&std::free)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                                         &std::free);
    std::string name = status == 0 && demangled ? demangled.get() : mangled;
    if (name.rfind("zentar::", 0) == 0)
        name.erase(0, 8);
    return name;
}

std::string ErrorLine(const char* kind, int index, int code, const std::string& message)
{
    char buf[64];
    // %.2d pads the index to two digits: ErrorLine("EInOutError", 1, 5, "x") gives "EInOutError
    // Error 01: Code: 5, Message: x".
    std::snprintf(buf, sizeof buf, " Error %.2d: Code: %d, Message: ", index, code);
    return kind + std::string(buf) + message;
}

}  // namespace

INativeErrorList::~INativeErrorList() = default;

std::string GetLogBaseDir() { return ConfiguredBaseDir(); }

std::filesystem::path AlertLogFolder()
{
    std::string base = ConfiguredBaseDir();
    if (!base.empty())
        return LogFolderUnder(base);
    // Without a configured base, the log folder sits beside the executable.
    return std::filesystem::path(ExecutableFileName()).parent_path() / "Log";
}

std::string AlertLogFileName(std::string_view tag, std::string_view period, TDateTime when)
{
    std::string safeTag(tag);
    // A NUL would cut the path short and a "/" would reach into a subfolder, so both become "_".
    for (char& c : safeTag)
        if (c == '/' || c == '\0')
            c = '_';
    const char* format = "yyyymmdd";
    // Only the single letters M and Y, in either case, change the stamp; any other period, an
    // empty one included, stamps the full day.
    if (period == "M" || period == "m")
        format = "yyyymm";
    else if (period == "Y" || period == "y")
        format = "yyyy";
    std::string name = "Alert_" + safeTag + "_" + FormatDateTime(format, when);
    // A tag with a full stop is taken to carry its own extension; tag "MT_Doc" gives
    // "Alert_MT_Doc_" plus the day stamp and ".log".
    if (safeTag.find('.') == std::string::npos)
        name += ".log";
    return name;
}

bool WriteAlertLog(std::string_view tag, std::string_view message, std::string_view period)
{
    // One time is used for both the file name and the line's stamp, so each line goes into the
    // file whose name matches its stamp.
    TDateTime now = Now();
    std::filesystem::path folder = AlertLogFolder();
    // Called outside the try so that its EInOutError reaches the caller; errors after it become
    // false.
    ForceFolder(folder);
    try {
        std::filesystem::path file = folder / ToFileSystemPath(AlertLogFileName(tag, period, now));
        std::string line = "[" + FormatDateTime("yyyy/mm/dd hh:nn:ss:zzz", now) + "] " + std::string(message) + "\n";
        return AppendLine(file, line);
    } catch (const std::exception&) {
        return false;
    }
}

std::filesystem::path ReportFileName()
{
    std::string base = ConfiguredBaseDir();
    // The fallback here is the system temporary folder, not the executable's folder used by the
    // alert logs.
    std::filesystem::path folder = base.empty() ? std::filesystem::path(GetTempFolder()) / "Log" : LogFolderUnder(base);
    return folder / ("Alert_ZTERPGenerator_" + FormatDateTime("yyyymmdd", Now()) + ".log");
}

bool WriteReportLine(std::string_view text)
{
    std::filesystem::path file = ReportFileName();
    ForceFolder(file.parent_path());
    try {
        // Report lines end in CR LF, as the suite's other tools read them.
        std::string line = "[" + FormatDateTime("yyyy/mm/dd hh:nn:ss", Now()) + "] " + std::string(text) + "\r\n";
        return AppendLine(file, line);
    } catch (const std::exception&) {
        return false;
    }
}

bool ReportException(const std::exception* error, std::string_view context, std::string_view programmerMessage)
{
    // Example: context "X" gives 34 dashes, " on X ", and 34 more dashes; a blank context gives 68
    // dashes in a row.
    const std::string dashes(34, '-');
    std::string header = dashes;
    if (!TrimText(context).empty())
        header += " on " + std::string(context) + " ";
    header += dashes;
    // Every later line is still attempted after one fails; ok only records whether all of them
    // succeeded.
    bool ok = WriteReportLine(header);

    if (error) {
        ok &= WriteReportLine(Utf8ToAnsi("讯息信息:"));
        // The count line reports 1 for every kind except engine errors, where it is the number of
        // native errors listed.
        size_t count = 1;
        if (const auto* engine = dynamic_cast<const INativeErrorList*>(error)) {
            std::vector<TNativeError> errors = engine->NativeErrors();
            count = errors.size();
            for (size_t i = 0; i < errors.size(); ++i)
                ok &= WriteReportLine(
                    ErrorLine("EDBEngineError", static_cast<int>(i + 1), errors[i].Code, errors[i].Message));
        } else if (const auto* sys = dynamic_cast<const std::system_error*>(error)) {
            // Input/output and file system errors are named EInOutError and other system errors
            // EWin32Error; both lines carry the numeric error code.
            bool io = dynamic_cast<const std::ios_base::failure*>(error) ||
                      dynamic_cast<const std::filesystem::filesystem_error*>(error);
            ok &= WriteReportLine(ErrorLine(io ? "EInOutError" : "EWin32Error", 1, sys->code().value(), sys->what()));
        } else if (dynamic_cast<const EInOutError*>(error)) {
            ok &= WriteReportLine(ErrorLine("EInOutError", 1, 0, error->what()));
        } else {
            // The embedded CR LF puts the message on its own line inside a single report write,
            // which then ends in CR LF itself.
            ok &= WriteReportLine("Exception is " + ClassNameOf(*error) + "\r\nMessage 01: " + error->what());
        }
        ok &= WriteReportLine("ErrorMessage Count: " + std::to_string(count));
    }

    std::string message = TrimText(programmerMessage);
    if (!message.empty())
        ok &= WriteReportLine("Programer Message: " + message);
    return ok;
}

}  // namespace zentar
