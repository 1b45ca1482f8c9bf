/*
 * Builds the paths of query exports: CleanPathPart turns any text into one path component,
 * ExportFolder and ExportFileName use it for the user and program parts, and FreeExportFile tries
 * ExportFileName with n = 1, 2, ... until a name is free.
 */
#include "export/ExportFiles.h"

#include <QDateTime>

namespace zentar {

std::string CleanPathPart(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        // Bytes of 0x80 and above pass, so multibyte ANSI text keeps its bytes.
        const bool refused = c < 0x20 || c == 0x7f || c == '/' || c == '\\' || c == ':' || c == '*' || c == '?' ||
                             c == '"' || c == '<' || c == '>' || c == '|';
        out += refused ? '_' : char(c);
    }
    const auto blankOrDot = [](char c) { return c == ' ' || c == '.'; };
    size_t b = 0, e = out.size();
    while (b < e && blankOrDot(out[b]))
        ++b;
    while (e > b && blankOrDot(out[e - 1]))
        --e;
    // For example " ..a. " becomes "a", while ".." trims to nothing and so returns "_".
    out = out.substr(b, e - b);
    return out.empty() ? "_" : out;
}

std::filesystem::path ExportFolder(const std::string& clientPath, const std::string& userID)
{
    return std::filesystem::path(clientPath) / "c_data" / CleanPathPart(userID);
}

std::string ExportFileName(const std::string& program, const std::string& stamp, int n)
{
    std::string name = CleanPathPart(program) + "_" + stamp;
    if (n > 1)
        name += "_" + std::to_string(n);
    return name + ".xlsx";
}

std::filesystem::path FreeExportFile(const std::filesystem::path& folder, const std::string& program,
                                     const std::string& stamp)
{
    for (int n = 1;; ++n) {
        std::filesystem::path p = folder / ExportFileName(program, stamp, n);
        std::error_code ec;
        // With an error code symlink_status does not throw, and a link counts as taken even when
        // its target is gone.
        if (!std::filesystem::exists(std::filesystem::symlink_status(p, ec)))
            return p;
    }
}

std::string ExportStamp()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss")).toStdString();
}

}  // namespace zentar
