// Where the query exports go and what they are called: the user's export
// folder under the client path, and a time-stamped name per file.
//
// The user ID and the program code come from the server and the program's
// registration; they become path parts only after CleanPathPart, so that no
// ID can climb out of the export folder or name a device.
#pragma once

#include <filesystem>
#include <string>

namespace zentar {

// A single path component made of `text` (ANSI): separators, control
// characters and the characters a file system refuses become "_"; leading
// and trailing blanks and dots go ("..", "." and an empty text become "_").
// Anything else - Chinese included - stays as it is.
std::string CleanPathPart(const std::string& text);

// clientPath + "c_data/" + the cleaned user ID.
std::filesystem::path ExportFolder(const std::string& clientPath, const std::string& userID);

// The name of an export of `program` made at `stamp` ("yyyymmddhhnnss"):
// "<program>_<stamp>.xlsx", and for the n-th file of the same second
// (n >= 2) "<program>_<stamp>_<n>.xlsx".
std::string ExportFileName(const std::string& program, const std::string& stamp, int n = 1);

// The first name of the series above that names no file in `folder` yet.
std::filesystem::path FreeExportFile(const std::filesystem::path& folder, const std::string& program,
                                     const std::string& stamp);

// The local time now as "yyyymmddhhnnss".
std::string ExportStamp();

}  // namespace zentar
