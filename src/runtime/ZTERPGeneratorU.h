// Log files: the alert logs ("Alert_" + tag + period, one line per event) and
// the multi-line exception reports of the configuration reader, both under the
// "Log" folder of the suite's install folder. Neither writer keeps a file open
// between calls; lines are appended with one write each, so writers in other
// processes never split a line.
#pragma once

#include "runtime/LibStrs.h"

#include <exception>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace zentar {

// One error reported by a database engine.
struct TNativeError {
    int Code = 0;
    std::string Message;
};

// Implemented by errors that carry the native errors of a database engine; the
// exception report lists each of them.
class ZENTAR_API INativeErrorList {
public:
    virtual ~INativeErrorList();
    virtual std::vector<TNativeError> NativeErrors() const = 0;
};

// The install folder the logs go under, as configured in the registry
// ("ClientPath", else "ServerPath" of Software\QVR\Marshal); empty when neither
// is set.
std::string GetLogBaseDir();

// The folder the alert logs are written to: the base folder's "Log" folder, or
// the "Log" folder beside the running executable when no base is configured.
std::filesystem::path AlertLogFolder();

// "Alert_" + tag + "_" + period stamp, with ".log" unless the tag contains a
// full stop. Period "D" stamps YYYYMMDD, "M" YYYYMM, "Y" YYYY; any other
// letter behaves as "D". A "/" in the tag becomes "_" so that the file stays
// in the log folder.
std::string AlertLogFileName(std::string_view tag, std::string_view period, TDateTime when);

// Appends "[YYYY/MM/DD hh:nn:ss:zzz] message" to the tag's alert log, creating
// the folder and the file when missing. False when the file cannot be
// written; a log folder that cannot be created raises EInOutError.
bool WriteAlertLog(std::string_view tag, std::string_view message, std::string_view period = "D");

// The exception report file: "Alert_ZTERPGenerator_YYYYMMDD.log" in the log
// folder of the configured base folder, or of the system temporary folder.
std::filesystem::path ReportFileName();

// Appends "[YYYY/MM/DD hh:nn:ss] text" and CR LF to the exception report;
// false when the file cannot be written; a log folder that cannot be created
// raises EInOutError.
bool WriteReportLine(std::string_view text);

// Writes an exception report: a header line naming the context, the error's
// details (native database errors, system error codes, or class and message),
// their count, and the programmer's message when one is given. `error` may be
// null. Returns false when a line could not be written.
bool ReportException(const std::exception* error, std::string_view context, std::string_view programmerMessage);

}  // namespace zentar
