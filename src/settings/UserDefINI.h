// The small local stores of the document forms and the data-set routines
// they share:
// - TUserDefIni: the machine's default print (voucher) format per report and
//   document, "UserDef.ini" in the client folder, section "VoucherFormatDef";
// - grid views: a user's column order, widths and number formats per program
//   and data set, ".ugs" INI files under the grid-view folder;
// - reopening a client data set with a condition and an order, finding the
//   first empty required field, deleting the current document with its
//   nested lines, and going to the end or fetching the next packet.
//
// Paths are ANSI texts written with "/". A user ID or program code that ends
// up in a path is reduced to one harmless path component first (SafePathPart),
// so "../x" or "a/b" can never lead outside the grid-view folder.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zentar {

class TClientDataSet;
class TDataSet;
class TDataSource;
class TField;

// ============================================================== voucher formats

class TUserDefIni {
public:
    // The client's file: ClientPath + "UserDef.ini".
    TUserDefIni();
    // Another file (tests, other folders).
    explicit TUserDefIni(std::string fileName);

    static constexpr const char* kSection = "VoucherFormatDef";
    // The value that means "no default format".
    static constexpr const char* kNoDefault = "<New>";

    const std::string& FileName() const { return fileName_; }
    // One "key=value" line per entry of the section, in file order; empty
    // when the file does not exist.
    const std::vector<std::string>& Lines() const { return lines_; }

    // Reads the section again.
    void Reload();
    // The stored caption for the report and document key, or "<New>".
    std::string GetDefaultFormat(const std::string& report, const std::string& documentKey) const;
    // Stores the caption, or removes the default when it is "<New>" (any
    // case); then reloads. Raises EInOutError when the file cannot be
    // written and EConvertError for a key or caption that cannot be stored
    // on one line.
    void SetDefaultFormat(const std::string& report, const std::string& documentKey, const std::string& format);
    // Removes the default (and reloads, so that the next lookup sees it gone).
    void DeleteDefaultFormat(const std::string& report, const std::string& documentKey);

    // report + "_" + document key, every "=" written as "$EQUAL$" so that the
    // key can live in a name=value list.
    static std::string FormatKey(const std::string& report, const std::string& documentKey);

private:
    void Write(const std::string& key, const std::string* value);

    std::string fileName_;
    std::vector<std::string> lines_;
};

// ============================================================== grid views

// One path component made of the text: "/", "\", ":" and control characters
// become "_", every ".." becomes "__", and an empty or "." text becomes "_".
// Double-byte characters of the process code page pass whole (a Big5 trail
// byte 0x5C is no separator).
std::string SafePathPart(std::string_view text);

// The grid-view folder, with a trailing "/": "GridViewDataPath" of section
// "Client Components" of the client configuration (relative to ClientPath
// unless absolute), by default ClientPath + "c_Data/".
std::string GridViewFolder();

// The section of a data set: its objectName; for a detail index of 0 or more
// and a name containing "CDSBODY" (any case), name + "_" + index.
std::string GridViewSection(const TDataSet& dataSet, int detailIndex);

// The file LoadGridView reads for a user (sub-folder) and base name: the
// user's own file when it exists, else the folder's shared file. The
// sub-folder and base name pass through SafePathPart; an empty sub-folder
// means the folder itself.
std::string GridViewFileFor(const std::string& subFolder, const std::string& baseName);

// Applies the user's view (GridViewFileFor) to the data set; nothing for a
// data set without a name or when no file exists.
void LoadGridView(const std::string& subFolder, const std::string& baseName, TDataSet* dataSet,
                  int detailIndex = -1);
// Applies the data set's section of one file: for every entry with a value
// whose field exists, "index;width[;display format]" sets the display width,
// the display format of a numeric field (when given) and the field's
// position. An entry that does not read (a non-numeric index or width) is
// skipped whole.
void ApplyGridView(const std::string& fileName, TDataSet* dataSet, int detailIndex = -1);
// Writes the data set's view into the user's file (folder + sub-folder),
// creating the folders. Nothing for a data set without a name. Raises
// EInOutError when the folder or file cannot be written.
void SaveGridView(const std::string& subFolder, const std::string& baseName, TDataSet* dataSet,
                  int detailIndex = -1);
// Replaces the data set's section of one file: one entry per field in field
// order, "index;width" and for numeric fields ";display format".
void WriteGridView(const std::string& fileName, TDataSet* dataSet, int detailIndex = -1);

// ============================================================== data-set routines

// Closes the data set and opens it again for a condition and an order: the
// provider receives [condition as wide text read in code page 936 (the
// database's), order] as the data request before the data set opens; the
// condition "All" (any case) means no condition. The hourglass shows while
// it works. A failure is written to the alert log ("knlBase-103") and raised
// again, with the data set closed, so that the caller can tell the user.
void ReopenDataSet(TClientDataSet* dataSet, const std::string& condition, const std::string& order);

// The first empty required field of the data set. requiredList holds entries
// "DataSetName:FIELD1,FIELD2" separated by ";"; the entry of the data set's
// name (ignoring case) is used. Missing, read-only, invisible and computed
// fields are passed over; the first whose text is blank when trimmed is
// returned in `field` with true. False when there is no entry or no empty
// field (`field` is then nullptr).
bool FindEmptyRequired(TDataSet* dataSet, const std::string& requiredList, TField*& field);

// Deletes the current record after deleting every row of each nested data
// set of it (recursively). With whole set and a nested data set, all of its
// records are deleted, from the last one backwards, with controls disabled.
// With quiet set, the data set's AfterDelete, AfterScroll, BeforeDelete and
// BeforeScroll handlers are off for the duration and restored afterwards,
// also after an error. Returns true; errors pass to the caller.
bool DeleteDocument(TDataSet* dataSet, bool whole, bool quiet);

// At the end of the data set (Eof): fetches the next packet of rows from
// the provider; otherwise goes to the last fetched record (without fetching
// the rest). Repeated presses walk through the packets of a large result.
void LastOrNextPacket(TClientDataSet* dataSet);

// Only in browse state, standing at the end (Eof, or on the last fetched
// row) with rows left on the server: fetches the next packet with controls
// disabled and the data source's state-change handler off; both come back
// afterwards. For the data set's before-scroll event.
void FetchNextPacketQuietly(TClientDataSet* dataSet, TDataSource* source);

}  // namespace zentar
