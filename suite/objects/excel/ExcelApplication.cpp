/*
 * Streams a spreadsheet, cell by cell, into an .xlsx file through libxlsxwriter in constant-memory
 * mode, behind automation facades. TExcelApplication holds a shared State, and TWorkbooks::Add
 * creates a WorkbookCore with named sheets plus a TWorkbook facade. Worksheet.Cells returns a
 * TRange and Range.Font returns a TFont; each is made per call and holds the core. Each sheet
 * keeps only one row in memory, and writing a later row sends the current one to the writer, which
 * is created at the first such flush; earlier rows can then be neither read nor changed. SaveAs
 * finishes the file in a private temporary folder, checks it and moves it to the target without
 * overwriting; after that the workbook refuses further use, as it does after a failure, Close or
 * Quit.
 */
#include "ExcelApplication.h"

#include "NumberFormats.h"
#include "export/XlsxCheck.h"
#include "platform/CodePage.h"
#include "platform/DesktopService.h"
#include "platform/Text.h"
#include "runtime/LibStrs.h"

#include <xlsxwriter.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>
#include <unordered_map>

namespace zentar::excel {

namespace fs = std::filesystem;

namespace {

// Sentinel for "automatic colour". Real colours are 0xRRGGBB and never exceed 0xFFFFFF, so this
// all-ones value cannot collide with one.
constexpr uint32_t kAutoColour = 0xFFFFFFFFu;
// The writer library's row and column counts, used by Index as the inclusive upper bound of
// 1-based positions.
constexpr int64_t kMaxRow = LXW_ROW_MAX, kMaxColumn = LXW_COL_MAX;
constexpr size_t kMaxTextLength = 32767;  // characters of one cell in the file

// The colours of the standard 56-colour palette, by index 1..56, as 0xRRGGBB.
constexpr uint32_t kPalette[56] = {
    0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF, 0x800000, 0x008000,
    0x000080, 0x808000, 0x800080, 0x008080, 0xC0C0C0, 0x808080, 0x9999FF, 0x993366, 0xFFFFCC, 0xCCFFFF,
    0x660066, 0xFF8080, 0x0066CC, 0xCCCCFF, 0x000080, 0xFF00FF, 0xFFFF00, 0x00FFFF, 0x800080, 0x800000,
    0x008080, 0x0000FF, 0x00CCFF, 0xCCFFFF, 0xCCFFCC, 0xFFFF99, 0x99CCFF, 0xFF99CC, 0xCC99FF, 0xFFCC99,
    0x3366FF, 0x33CCCC, 0x99CC00, 0xFFCC00, 0xFF9900, 0xFF6600, 0x666699, 0x969696, 0x003366, 0x339966,
    0x003300, 0x333300, 0x993300, 0x993366, 0x333399, 0x333333};

// What a cell looks like; the key of the format cache.
struct CellStyle {
    uint16_t numFormat = 0;  // index into the workbook's format codes; 0 = General
    uint16_t fontName = 0;   // index into the workbook's font names; 0 = the default font
    uint8_t bold = 0, italic = 0, underline = LXW_UNDERLINE_NONE, strike = 0;
    // Keeping the size an integer makes equality and hashing exact: 10.5 points is stored as 1050.
    int32_t size = 0;             // hundredths of a point; 0 = the default size
    uint32_t colour = kAutoColour;  // 0xRRGGBB
    // The defaulted equality compares every field. A default-constructed style means "no format",
    // and Format returns nullptr for it.
    bool operator==(const CellStyle&) const = default;
};

// Packs the small fields into one 64-bit word and the size and colour into another, then
// multiplies the first by an odd constant to spread its bits before mixing in the second.
struct StyleHash {
    size_t operator()(const CellStyle& s) const
    {
        uint64_t a = (uint64_t{s.numFormat} << 48) | (uint64_t{s.fontName} << 32) | (uint64_t{s.bold} << 24) |
                     (uint64_t{s.italic} << 16) | (uint64_t{s.underline} << 8) | s.strike;
        uint64_t b = (uint64_t(uint32_t(s.size)) << 32) | s.colour;
        return std::hash<uint64_t>()(a * 0x9E3779B97F4A7C15ull ^ b);
    }
};

// None is a cell without a value; it may still carry a style and is then written as a formatted
// blank.
enum class CellKind : uint8_t { None, Number, Text, Boolean };

// Only touched cells of the current row are written to the file or returned by Read; FlushRow
// clears the flag and resets the rest.
struct Cell {
    bool touched = false;
    CellKind kind = CellKind::None;
    CellStyle style;
    double number = 0;
    // Because the stored text is already escaped, ValueOf has to undo the escape when the value is
    // read back.
    std::string text;  // UTF-8, escaped for the file
};

// One sheet's single in-memory row; cells[i] is column i + 1.
struct SheetCore {
    std::string name;  // UTF-8
    lxw_worksheet* ws = nullptr;
    uint32_t row = 0;  // the row in memory (1-based); 0 before the first
    std::vector<Cell> cells;
    // Grows to the highest column written in the current row. FlushRow resets it to 0 but keeps
    // the vector, so its storage is reused.
    size_t used = 0;  // cells[0, used) may be touched
    // The selection is kept 1-based and only passed to the writer in SaveAs.
    uint32_t selRow = 1, selColumn = 1;
    // Advances only when a flushed row actually put something into the file; CheckFinished passes
    // it on for each sheet.
    uint32_t lastWritten = 0;  // the last row sent to the file
};

[[noreturn]] void Raise(const std::string& text) { throw EOleError(text); }

// Booleans are taken as they are and numbers are true when nonzero; anything else goes through the
// Variant's own boolean conversion.
bool IsTrue(const Variant& v)
{
    if (v.Type() == varBoolean)
        return v.AsBoolean();
    if (v.IsNumeric())
        return v.AsDouble() != 0;
    return v.AsBoolean();
}

// Accepts numbers or strings, converts them through AsDouble and requires a whole number from 1 to
// max. The negated range test also rejects NaN; 2.5 and 0 are refused.
uint32_t Index(const Variant& v, int64_t max, const char* what)
{
    if (!v.IsNumeric() && !v.IsString())
        Raise(std::string("The ") + what + " must be a number, not " + v.DebugString());
    double d = v.AsDouble();
    if (!(d >= 1 && d <= static_cast<double>(max)) || d != std::floor(d))
        Raise(std::string("The ") + what + " " + v.DebugString() + " is outside 1.." + std::to_string(max));
    return static_cast<uint32_t>(d);
}

// Counts every byte that is not a continuation byte (10xxxxxx), which gives the number of code
// points: "é" is two bytes but counts as 1.
size_t Utf8Length(std::string_view s)
{
    size_t n = 0;
    for (unsigned char c : s)
        n += (c & 0xC0) != 0x80;
    return n;
}

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The file escapes characters XML cannot hold as "_xHHHH_" (the writer does
// that for control characters); a text holding that pattern itself must
// have its "_" escaped, or a viewer would read it as the escaped character.
void EscapeForFile(std::string& text)
{
    // Fast path: a text without "_x" cannot contain the pattern and is left as it is.
    size_t at = text.find("_x");
    if (at == std::string::npos)
        return;
    std::string out;
    out.reserve(text.size() + 16);
    size_t from = 0;
    // Every "_x" is tested for four hex digits and a closing "_". For "a_x0041_b", "a" is copied
    // and then "_x005F" is inserted before the match, giving "a_x005F_x0041_b".
    for (; at != std::string::npos; at = text.find("_x", at + 1)) {
        if (at + 7 <= text.size() && IsHex(text[at + 2]) && IsHex(text[at + 3]) && IsHex(text[at + 4]) &&
            IsHex(text[at + 5]) && text[at + 6] == '_') {
            out.append(text, from, at - from);
            out += "_x005F";
            from = at;
        }
    }
    // Copies the tail from the last match, which includes the matched pattern itself.
    out.append(text, from, std::string::npos);
    text = std::move(out);
}

// Returns the path's native narrow string, which this code treats as UTF-8 throughout.
std::string Utf8(const fs::path& p) { return p.string(); }

}  // namespace

// ------------------------------------------------------------------ workbook state

struct WorkbookCore {
    // Only an Open workbook accepts changes. CheckOpen refuses both Saved and Released, and
    // neither of those states ever goes back to Open.
    enum class Status { Open, Saved, Released };

    // A weak reference, so a workbook does not keep the application state alive; SaveAs and
    // HandOver use it only to check Visible.
    std::weak_ptr<TExcelApplication::State> app;
    Status status = Status::Open;
    std::string releasedWhy;
    std::vector<SheetCore> sheets;
    // Interned number formats (local text and file code) and font names.
    std::vector<std::string> formatCodes{"General"}, formatLocals{"General"};
    // Text given as local text and text given as a file code are looked up separately, but both
    // lead to the same id whenever they produce the same code.
    std::unordered_map<std::string, uint16_t> formatByLocal{{"General", 0}}, formatByCode{{"General", 0}};
    // Slot 0 is an empty placeholder, so a fontName of 0 means "default font" and real names start
    // at 1.
    std::vector<std::string> fontNames{""};
    std::unordered_map<std::string, uint16_t> fontByName;
    // The cached formats belong to the writer, so the cache is cleared whenever the writer is
    // freed or closed.
    std::unordered_map<CellStyle, lxw_format*, StyleHash> formats;
    lxw_workbook* wb = nullptr;
    std::string tempDir;  // private folder of the writer's temporary files
    fs::path tempFile, savedPath;
    // Makes sure the saved file is handed to the desktop at most once.
    bool handedOver = false;

    // Dropping an Open workbook discards its writer and temporary files. For a Saved one this
    // frees only what is left, and its status is kept.
    ~WorkbookCore() { Release("it was closed"); }

    void CheckOpen() const
    {
        if (status == Status::Released)
            Raise("The workbook was released (" + releasedWhy + "); its cells are gone");
        if (status == Status::Saved)
            Raise("The workbook was saved as \"" + Utf8(savedPath) + "\"; a workbook is written once");
    }

    // Drops everything not saved: the writer (no file is written) and its
    // temporary files.
    void Release(const std::string& why)
    {
        // wb is nulled after freeing so that a second Release, for example Close followed by Quit,
        // frees nothing twice.
        if (wb) {
            lxw_workbook_free(wb);
            wb = nullptr;
        }
        if (!tempDir.empty()) {
            std::error_code ec;
            fs::remove_all(tempDir, ec);
            tempDir.clear();
        }
        // The worksheet pointers were owned by the freed writer.
        for (SheetCore& s : sheets)
            s.ws = nullptr;
        formats.clear();
        // Only an Open workbook changes status, so the first reason for a release is kept and a
        // Saved workbook stays Saved.
        if (status == Status::Open) {
            status = Status::Released;
            releasedWhy = why;
            sheets.clear();
        }
    }

    // Returns a known text's id at once. Otherwise the text is converted (local text through
    // XlsxNumberFormat, a code through CheckedNumberFormat) and the id of an equal code is reused.
    // If local "X" gets code C and id 1, a later local "Y" that also maps to C gets id 1, and
    // formatLocals[1] stays "X".
    uint16_t InternFormat(const std::string& local, bool isLocal)
    {
        auto& byText = isLocal ? formatByLocal : formatByCode;
        if (auto it = byText.find(local); it != byText.end())
            return it->second;
        std::string code = isLocal ? XlsxNumberFormat(local) : CheckedNumberFormat(local);
        uint16_t id;
        if (auto it = formatByCode.find(code); it != formatByCode.end()) {
            id = it->second;
        } else {
            // The cap keeps every id within uint16_t.
            if (formatCodes.size() >= 0xFFFF)
                Raise("A workbook holds at most 65535 number formats");
            id = static_cast<uint16_t>(formatCodes.size());
            formatCodes.push_back(code);
            formatLocals.push_back(isLocal ? local : code);
            formatByCode.emplace(code, id);
        }
        // Stores the given text under its id, so a repeat needs no conversion.
        byText.emplace(local, id);
        return id;
    }

    // Font names are matched exactly, including case. Ids start at 1 because slot 0 is reserved.
    uint16_t InternFont(const std::string& name)
    {
        if (auto it = fontByName.find(name); it != fontByName.end())
            return it->second;
        if (fontNames.size() >= 0xFFFF)
            Raise("A workbook holds at most 65535 font names");
        auto id = static_cast<uint16_t>(fontNames.size());
        fontNames.push_back(name);
        fontByName.emplace(name, id);
        return id;
    }

    // The writer, made when the first row goes to the file (the sheets'
    // names are fixed from then on).
    void Materialize()
    {
        // Runs once; every later call returns at once.
        if (wb)
            return;
        // mkdtemp replaces the XXXXXX to make a new folder that only this user can access, so the
        // writer's temporary files stay private.
        std::string pattern = Utf8(fs::temp_directory_path() / "zentar-xlsx-XXXXXX");
        if (!mkdtemp(pattern.data()))
            Raise("No folder for the workbook's temporary files could be made in " +
                  Utf8(fs::temp_directory_path()));
        tempDir = pattern;
        tempFile = fs::path(tempDir) / "book.xlsx";
        lxw_workbook_options options{};
        // Constant-memory mode streams each row to a temporary file and only allows rows in
        // ascending order. That is why the core keeps a single row and refuses earlier ones.
        options.constant_memory = LXW_TRUE;
        options.tmpdir = tempDir.data();
        options.use_zip64 = LXW_FALSE;
        // The book is first written inside the private folder; Deliver moves it to the chosen name
        // afterwards.
        wb = workbook_new_opt(Utf8(tempFile).c_str(), &options);
        if (!wb)
            Raise("The spreadsheet writer could not start");
        // Sheets are created with their current names and in their order; from here on Rename
        // refuses any new name.
        for (SheetCore& s : sheets) {
            s.ws = workbook_add_worksheet(wb, s.name.c_str());
            if (!s.ws)
                Raise("The sheet \"" + s.name + "\" could not be made");
        }
    }

    // Requires the writer to exist, which it does when this is called from FlushRow. Each distinct
    // style creates one format, which is then cached.
    lxw_format* Format(const CellStyle& style)
    {
        if (style == CellStyle{})
            return nullptr;
        if (auto it = formats.find(style); it != formats.end())
            return it->second;
        lxw_format* f = workbook_add_format(wb);
        if (!f)
            Raise("The spreadsheet writer could not make a format");
        if (style.numFormat != 0) {
            const std::string& code = formatCodes[style.numFormat];
            if (code == "@")
                format_set_num_format_index(f, 49);  // the file's own text format
            else
                format_set_num_format(f, code.c_str());
        }
        if (style.fontName != 0)
            format_set_font_name(f, fontNames[style.fontName].c_str());
        // Converts hundredths back to points, so 1050 gives 10.5.
        if (style.size != 0)
            format_set_font_size(f, style.size / 100.0);
        if (style.bold)
            format_set_bold(f);
        if (style.italic)
            format_set_italic(f);
        if (style.underline != LXW_UNDERLINE_NONE)
            format_set_underline(f, style.underline);
        if (style.strike)
            format_set_font_strikeout(f);
        if (style.colour != kAutoColour)
            format_set_font_color(f, style.colour == 0 ? lxw_color_t(LXW_COLOR_BLACK) : style.colour);
        formats.emplace(style, f);
        return f;
    }

    // Does nothing before the first row or when no cell was touched. Otherwise it creates the
    // writer if needed, writes each touched cell and resets it for reuse.
    void FlushRow(SheetCore& s)
    {
        if (s.row == 0 || s.used == 0)
            return;
        Materialize();
        // The core counts rows from 1 and the writer from 0.
        const lxw_row_t row = s.row - 1;
        bool wrote = false;
        for (size_t i = 0; i < s.used; ++i) {
            Cell& c = s.cells[i];
            if (!c.touched)
                continue;
            lxw_format* f = Format(c.style);
            const auto col = static_cast<lxw_col_t>(i);
            lxw_error err = LXW_NO_ERROR;
            switch (c.kind) {
            case CellKind::Number: err = worksheet_write_number(s.ws, row, col, c.number, f); break;
            case CellKind::Text: err = worksheet_write_string(s.ws, row, col, c.text.c_str(), f); break;
            case CellKind::Boolean: err = worksheet_write_boolean(s.ws, row, col, c.number != 0, f); break;
            // A valueless cell is written only when it has a format; a cell set to Empty with the
            // default style leaves nothing in the file.
            case CellKind::None:
                if (f)
                    err = worksheet_write_blank(s.ws, row, col, f);
                break;
            }
            if (err != LXW_NO_ERROR)
                Raise("Row " + std::to_string(s.row) + " could not be written: " + lxw_strerror(err));
            // Counts anything that reached the file, whether a value or a formatted blank.
            wrote = wrote || c.kind != CellKind::None || f;
            c.touched = false;
            c.kind = CellKind::None;
            c.style = CellStyle{};
            c.text.clear();
        }
        s.used = 0;
        if (wrote)
            s.lastWritten = s.row;
    }

    // Refuses unless the workbook is Open; at() throws std::out_of_range for an index beyond the
    // sheets.
    SheetCore& Sheet(size_t index)
    {
        CheckOpen();
        return sheets.at(index);
    }

    // The cell to change: a later row sends the row in memory to the file first.
    Cell& Write(size_t sheet, uint32_t row, uint32_t column)
    {
        SheetCore& s = Sheet(sheet);
        // Earlier rows are already in the file or were skipped for good.
        if (row < s.row)
            RaisePast(s, row);
        // Moving on flushes the current row. Writing row 3 after row 1 sends row 1 to the file,
        // and from then on row 2 can no longer be written.
        if (row > s.row) {
            FlushRow(s);
            s.row = row;
        }
        // Grows the row to the widest column seen, so the index column - 1 is always valid.
        if (column > s.cells.size())
            s.cells.resize(column);
        if (column > s.used)
            s.used = column;
        Cell& c = s.cells[column - 1];
        c.touched = true;
        return c;
    }

    // The cell to read; nullptr for a cell never written (a later row too).
    const Cell* Read(size_t sheet, uint32_t row, uint32_t column)
    {
        SheetCore& s = Sheet(sheet);
        if (row < s.row)
            RaisePast(s, row);
        // A later row, a column past used or an untouched cell all read as empty.
        if (row > s.row || column > s.used || !s.cells[column - 1].touched)
            return nullptr;
        return &s.cells[column - 1];
    }

    [[noreturn]] static void RaisePast(const SheetCore& s, uint32_t row)
    {
        Raise("Row " + std::to_string(row) + " of the sheet \"" + s.name +
              "\" was already written to the file: rows are written in order, and the row being written is " +
              std::to_string(s.row));
    }

    // Acts only after a successful save, and only once.
    void HandOver()
    {
        if (status != Status::Saved || handedOver)
            return;
        handedOver = true;
        Desktop().OpenDocument(Utf8ToAnsi(Utf8(savedPath)));
    }

    void SaveAs(const Variant& name);
};

namespace {

// The file name a workbook is saved under: "\" and "/" separate folders, and
// the name ends in ".xlsx".
fs::path TargetPath(const Variant& name)
{
    // Anything that is not a string, or a name that is blank after NormalizeSeparators and
    // TrimText, is refused.
    if (!name.IsString())
        Raise("SaveAs needs a file name, not " + name.DebugString());
    std::string text = NormalizeSeparators(name.AsUtf8());
    if (TrimText(text).empty())
        Raise("SaveAs needs a file name; the name is empty");
    fs::path p(text);
    // A name ending in a separator, such as "out/", has no file name.
    if (!p.has_filename())
        Raise("The name \"" + text + "\" names a folder, not a file");
    // "report.XLS" becomes "report.xlsx", "report.csv" becomes "report.csv.xlsx" and "report"
    // becomes "report.xlsx".
    std::string ext = LowerAscii(Utf8(p.extension()));
    if (ext == ".xls")
        p.replace_extension(".xlsx");
    else if (ext != ".xlsx")
        p += ".xlsx";
    // A relative name is resolved against the current working directory.
    return fs::absolute(p);
}

// The finished file is checked before it is delivered (XlsxCheck.h).
void CheckFinished(const fs::path& file, const std::vector<SheetCore>& sheets)
{
    // Gives each sheet's name and last written row to CheckFinishedXlsx, and turns its
    // runtime_error into an EOleError.
    std::vector<FinishedSheet> finished;
    for (const SheetCore& s : sheets)
        finished.push_back({s.name, s.lastWritten});
    try {
        CheckFinishedXlsx(file, finished);
    } catch (const std::runtime_error& e) {
        Raise(e.what());
    }
}

std::string ErrnoText(int err) { return std::generic_category().message(err); }

// Moves the finished file to the chosen name, never replacing a file there.
// `created` is set once a file of ours exists at the target.
void Deliver(const fs::path& from, const fs::path& to, bool& created)
{
    // RENAME_NOREPLACE makes the move atomic and fails with EEXIST if anything already exists at
    // the target.
    if (renameat2(AT_FDCWD, Utf8(from).c_str(), AT_FDCWD, Utf8(to).c_str(), RENAME_NOREPLACE) == 0)
        return;
    int err = errno;
    if (err == EEXIST)
        Raise("a file of that name appeared meanwhile; nothing is overwritten");
    // EXDEV (another file system) and EINVAL or ENOSYS (the flag is not supported) fall through to
    // copying; any other error is reported.
    if (err != EXDEV && err != EINVAL && err != ENOSYS)
        Raise(ErrnoText(err));
    // Another file system: copy into a new file of that name.
    int out = open(Utf8(to).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (out < 0) {
        err = errno;
        Raise(err == EEXIST ? "a file of that name appeared meanwhile; nothing is overwritten" : ErrnoText(err));
    }
    // Set as soon as our own file exists, so that SaveAs removes a partial copy if anything later
    // fails.
    created = true;
    int in = open(Utf8(from).c_str(), O_RDONLY | O_CLOEXEC);
    std::string failure = in < 0 ? ErrnoText(errno) : "";
    char buffer[1 << 16];
    // Reads are retried on EINTR, and a partial write continues from where it stopped until the
    // whole chunk is written.
    while (failure.empty()) {
        ssize_t n = read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            failure = ErrnoText(errno);
            break;
        }
        if (n == 0)
            break;
        for (ssize_t done = 0; done < n && failure.empty();) {
            ssize_t w = write(out, buffer + done, static_cast<size_t>(n - done));
            if (w < 0 && errno != EINTR)
                failure = ErrnoText(errno);
            else if (w > 0)
                done += w;
        }
    }
    // The data is synced to disk before success is reported.
    if (failure.empty() && fsync(out) != 0)
        failure = ErrnoText(errno);
    if (in >= 0)
        close(in);
    // An error from close counts only when nothing failed earlier; the first failure is the one
    // that is raised.
    if (close(out) != 0 && failure.empty())
        failure = ErrnoText(errno);
    if (!failure.empty())
        Raise(failure);
}

}  // namespace

// Refusals come first and leave the workbook Open. After that, any failure releases it and removes
// any file already created at the target.
void WorkbookCore::SaveAs(const Variant& name)
{
    CheckOpen();
    fs::path target = TargetPath(name);
    const std::string shown = Utf8(target);
    // Refusals: nothing is written and the workbook stays open.
    std::error_code ec;
    // symlink_status makes a dangling symbolic link count as an existing file. Errors go into ec
    // and count as "not there".
    if (fs::exists(fs::symlink_status(target, ec)))
        Raise("The file \"" + shown + "\" exists; nothing is overwritten. Choose another name");
    // The parent must be an existing folder; the name is never created as a path.
    if (!fs::is_directory(target.parent_path(), ec))
        Raise("The folder \"" + Utf8(target.parent_path()) + "\" does not exist");
    bool created = false;
    try {
        // Sends each sheet's last row. Materialize then makes sure the writer exists even when no
        // cell was ever written.
        for (SheetCore& s : sheets)
            FlushRow(s);
        Materialize();
        // Flushing and checking each sheet's row temporary file catches write errors there, such
        // as a full disk, before the book is assembled.
        for (SheetCore& s : sheets)
            if (s.ws->optimize_tmpfile &&
                (std::fflush(s.ws->optimize_tmpfile) != 0 || std::ferror(s.ws->optimize_tmpfile)))
                Raise("the rows of the sheet \"" + s.name + "\" could not be kept in the temporary folder " +
                      tempDir);
        // The selection is passed in 0-based form; each sheet selects a single cell.
        for (SheetCore& s : sheets)
            worksheet_set_selection(s.ws, s.selRow - 1, static_cast<lxw_col_t>(s.selColumn - 1), s.selRow - 1,
                                    static_cast<lxw_col_t>(s.selColumn - 1));
        // wb is nulled at once so that Release, on the failure path, does not free it again.
        lxw_error err = workbook_close(wb);  // frees the writer in every case
        wb = nullptr;
        if (err != LXW_NO_ERROR)
            Raise(lxw_strerror(err));
        // The file is checked in the temporary folder, before any file appears at the target.
        CheckFinished(tempFile, sheets);
        Deliver(tempFile, target, created);
    } catch (const std::exception& e) {
        // The reason is taken before Release, and the error is raised again as an EOleError
        // carrying it.
        std::string why = e.what();
        if (created)
            fs::remove(target, ec);
        Release("saving it as \"" + shown + "\" failed");
        Raise("The workbook could not be saved as \"" + shown + "\": " + why +
              ". No file was left there; the workbook was released");
    }
    // From now on CheckOpen refuses every call. The temporary folder and the in-memory rows are no
    // longer needed.
    status = Status::Saved;
    savedPath = target;
    fs::remove_all(tempDir, ec);
    tempDir.clear();
    sheets.clear();
    formats.clear();
    // A visible application opens the file now; otherwise setting Visible later does it.
    if (auto a = app.lock(); a && a->visible)
        HandOver();
}

// ------------------------------------------------------------------ cells and fonts

namespace {

using CorePtr = std::shared_ptr<WorkbookCore>;

// A cell's font. Facades of cells and fonts are made per call, so they answer
// by comparing the member name instead of keeping a table each.
class TFont : public Dispatch {
public:
    TFont(CorePtr core, size_t sheet, uint32_t row, uint32_t column)
        : core_(std::move(core)), sheet_(sheet), row_(row), column_(column)
    {
    }

    // For a put, the value is the last argument. Every other call reads the current style.
    Variant Invoke(std::string_view member, InvokeKind kind, VariantArgs& args) override
    {
        if (kind == InvokeKind::PropertyPut) {
            if (args.empty())
                Raise("Font." + std::string(member) + ": no value given");
            Put(member, args.back());
            return {};
        }
        // Reading never touches the cell; an unwritten cell reports the default style.
        const Cell* c = core_->Read(sheet_, row_, column_);
        CellStyle s = c ? c->style : CellStyle{};
        if (SameTextAscii(member, "Name"))
            return Variant(Utf8ToWide(s.fontName ? core_->fontNames[s.fontName] : std::string("Calibri")));
        if (SameTextAscii(member, "FontStyle"))
            return Variant(s.bold && s.italic ? u"Bold Italic" : s.bold ? u"Bold" : s.italic ? u"Italic" : u"Regular");
        if (SameTextAscii(member, "Bold"))
            return Variant(s.bold != 0);
        if (SameTextAscii(member, "Italic"))
            return Variant(s.italic != 0);
        if (SameTextAscii(member, "Underline")) {
            switch (s.underline) {
            // The same numbers that Put accepts: 2 single, -4119 double, 4 and 5 accounting, and
            // -4142 none.
            case LXW_UNDERLINE_SINGLE: return Variant(int32_t{2});
            case LXW_UNDERLINE_DOUBLE: return Variant(int32_t{-4119});
            case LXW_UNDERLINE_SINGLE_ACCOUNTING: return Variant(int32_t{4});
            case LXW_UNDERLINE_DOUBLE_ACCOUNTING: return Variant(int32_t{5});
            default: return Variant(int32_t{-4142});
            }
        }
        if (SameTextAscii(member, "Strikethrough"))
            return Variant(s.strike != 0);
        // With no size set, 11 is reported.
        if (SameTextAscii(member, "Size"))
            return Variant(s.size ? s.size / 100.0 : 11.0);
        if (SameTextAscii(member, "Color")) {
            // Stored as 0xRRGGBB but reported with red in the low byte: red 0xFF0000 reads as 255.
            // An automatic colour reads as 0.
            uint32_t rgb = s.colour == kAutoColour ? 0 : s.colour;
            return Variant(static_cast<int32_t>(((rgb & 0xFF) << 16) | (rgb & 0xFF00) | (rgb >> 16)));
        }
        // Returns -4105 for automatic. Otherwise it picks the palette entry nearest in squared RGB
        // distance, and ties keep the lowest index, so 0xFE0000 gives 3 and a palette colour
        // listed twice gives its first index.
        if (SameTextAscii(member, "ColorIndex")) {
            if (s.colour == kAutoColour)
                return Variant(int32_t{-4105});
            int best = 1;
            long bestDistance = -1;
            for (int i = 0; i < 56; ++i) {
                auto d = [&](int shift) {
                    long x = long((s.colour >> shift) & 0xFF) - long((kPalette[i] >> shift) & 0xFF);
                    return x * x;
                };
                long distance = d(0) + d(8) + d(16);
                if (bestDistance < 0 || distance < bestDistance) {
                    bestDistance = distance;
                    best = i + 1;
                }
            }
            return Variant(int32_t(best));
        }
        Raise("Method '" + std::string(member) + "' not supported by the font");
    }

private:
    // Write can flush the previous row and marks the cell as touched. That is why each branch
    // checks its value first: a refused value leaves both the row and the cell alone.
    void Put(std::string_view member, const Variant& v)
    {
        // Every value is checked before the cell is touched.
        if (SameTextAscii(member, "Name")) {
            std::string name = TrimText(v.AsUtf8());
            // The length is counted in wide characters, not in bytes.
            if (name.empty() || Utf8ToWide(name).size() > 31)
                Raise("A font name has 1 to 31 characters, not \"" + name + "\"");
            uint16_t id = core_->InternFont(name);
            core_->Write(sheet_, row_, column_).style.fontName = id;
        } else if (SameTextAscii(member, "FontStyle")) {
            std::string text = v.AsUtf8();
            bool bold = false, italic = false;
            size_t i = 0;
            // The text is split on spaces. Empty words and "Regular" are skipped, and any unknown
            // word refuses the whole text. "Bold Italic" sets both, while "Regular" clears both.
            while (i < text.size()) {
                size_t end = text.find(' ', i);
                std::string word = text.substr(i, end == std::string::npos ? std::string::npos : end - i);
                i = end == std::string::npos ? text.size() : end + 1;
                if (word.empty() || SameTextAscii(word, "Regular") || word == "常规" || word == "標準")
                    continue;
                if (SameTextAscii(word, "Bold") || word == "加粗" || word == "粗體")
                    bold = true;
                else if (SameTextAscii(word, "Italic") || word == "倾斜" || word == "斜體")
                    italic = true;
                else
                    Raise("The font style \"" + text + "\" is none of Regular, Bold, Italic, Bold Italic");
            }
            CellStyle& s = core_->Write(sheet_, row_, column_).style;
            s.bold = bold;
            s.italic = italic;
        } else if (SameTextAscii(member, "Bold")) {
            core_->Write(sheet_, row_, column_).style.bold = IsTrue(v);
        } else if (SameTextAscii(member, "Italic")) {
            core_->Write(sheet_, row_, column_).style.italic = IsTrue(v);
        } else if (SameTextAscii(member, "Underline")) {
            // A boolean means single underline or none; any other value is matched as an integer
            // code.
            uint8_t u;
            if (v.Type() == varBoolean)
                u = v.AsBoolean() ? LXW_UNDERLINE_SINGLE : LXW_UNDERLINE_NONE;
            else
                switch (v.AsInteger()) {
                case 2: u = LXW_UNDERLINE_SINGLE; break;
                case -4142: u = LXW_UNDERLINE_NONE; break;
                case -4119: u = LXW_UNDERLINE_DOUBLE; break;
                case 4: u = LXW_UNDERLINE_SINGLE_ACCOUNTING; break;
                case 5: u = LXW_UNDERLINE_DOUBLE_ACCOUNTING; break;
                default:
                    Raise("The underline " + v.DebugString() +
                          " is none of 2 (single), -4142 (none), -4119 (double), 4, 5 (accounting)");
                }
            core_->Write(sheet_, row_, column_).style.underline = u;
        } else if (SameTextAscii(member, "Strikethrough")) {
            core_->Write(sheet_, row_, column_).style.strike = IsTrue(v);
        } else if (SameTextAscii(member, "Size")) {
            double size = v.AsDouble();
            if (!(size >= 1 && size <= 409))
                Raise("A font size is 1 to 409 points, not " + v.DebugString());
            // Rounded to hundredths, so 10.25 is stored as 1025.
            core_->Write(sheet_, row_, column_).style.size = static_cast<int32_t>(std::lround(size * 100));
        } else if (SameTextAscii(member, "Color")) {
            // The value has red in the low byte and is swapped to 0xRRGGBB: 255 becomes 0xFF0000.
            double bgr = v.AsDouble();
            if (!(bgr >= 0 && bgr <= 0xFFFFFF) || bgr != std::floor(bgr))
                Raise("A font colour is 0 to 16777215 (blue, green, red), not " + v.DebugString());
            auto c = static_cast<uint32_t>(bgr);
            core_->Write(sheet_, row_, column_).style.colour = ((c & 0xFF) << 16) | (c & 0xFF00) | (c >> 16);
        } else if (SameTextAscii(member, "ColorIndex")) {
            int32_t i = v.AsInteger();
            uint32_t colour;
            // Both codes store the automatic colour.
            if (i == -4105 || i == -4142)
                colour = kAutoColour;
            else if (i >= 1 && i <= 56)
                colour = kPalette[i - 1];
            else
                Raise("A colour index is 1 to 56, -4105 (automatic) or -4142 (none), not " + v.DebugString());
            core_->Write(sheet_, row_, column_).style.colour = colour;
        } else {
            Raise("Property '" + std::string(member) + "' not supported by the font");
        }
    }

    CorePtr core_;
    size_t sheet_;
    uint32_t row_, column_;
};

// A value as it goes into a cell, checked.
struct CellValue {
    CellKind kind = CellKind::None;
    double number = 0;
    std::string text;
    const char* dateFormat = nullptr;  // for a date written into a cell without a number format
};

// Empty and Null give a valueless cell, which clears an earlier value. A date is stored as its
// number. A whole-number date also gets a date-only format, and one with a fraction gets a format
// with the time.
CellValue ToCellValue(const Variant& v)
{
    CellValue out;
    switch (v.Type()) {
    case varEmpty:
    case varNull: break;
    case varBoolean:
        out.kind = CellKind::Boolean;
        out.number = v.AsBoolean() ? 1 : 0;
        break;
    case varSmallint:
    case varInteger:
    case varByte:
    case varInt64:
    case varDouble:
    case varCurrency:
    case varDate:
        out.kind = CellKind::Number;
        out.number = v.AsDouble();
        if (!std::isfinite(out.number))
            Raise("A cell holds finite numbers only, not " + v.DebugString());
        if (v.Type() == varDate)
            out.dateFormat = out.number == std::floor(out.number) ? "yyyy/m/d" : "yyyy/m/d h:mm";
        break;
    case varString:
    case varOleStr:
        out.kind = CellKind::Text;
        out.text = v.AsUtf8();
        // The character 0 would cut the text short when it is passed to the writer as a C string.
        if (out.text.find('\0') != std::string::npos)
            Raise("A cell's text cannot hold the character 0");
        // The byte count is never smaller than the character count, so characters are counted only
        // when the bytes exceed the limit. 20000 three-byte characters make 60000 bytes yet pass.
        if (out.text.size() > kMaxTextLength && Utf8Length(out.text) > kMaxTextLength)
            Raise("A cell holds at most " + std::to_string(kMaxTextLength) + " characters, this text has " +
                  std::to_string(Utf8Length(out.text)));
        // Escaping comes after the length check, so the stored text may be longer than the limit.
        EscapeForFile(out.text);
        break;
    default: Raise("A cell holds one value, not " + v.DebugString());
    }
    return out;
}

// The value is converted and the date format interned before Write, so a refused value neither
// touches the cell nor flushes the row. A number format already on the cell wins over the date
// format.
void Assign(WorkbookCore& core, size_t sheet, uint32_t row, uint32_t column, const Variant& value)
{
    CellValue v = ToCellValue(value);
    uint16_t dateFormat = v.dateFormat ? core.InternFormat(v.dateFormat, false) : 0;
    Cell& c = core.Write(sheet, row, column);
    c.kind = v.kind;
    c.number = v.number;
    c.text = std::move(v.text);
    if (dateFormat && c.style.numFormat == 0)
        c.style.numFormat = dateFormat;
}

// A cell never written reads as Empty.
Variant ValueOf(const Cell* c)
{
    if (!c)
        return {};
    switch (c->kind) {
    case CellKind::Number: return Variant(c->number);
    case CellKind::Boolean: return Variant(c->number != 0);
    case CellKind::Text: {
        std::string text = c->text;
        // Undoes EscapeForFile by removing the six characters "_x005F" before each escaped
        // pattern: "a_x005F_x0041_b" reads back as "a_x0041_b".
        for (size_t at; (at = text.find("_x005F_x")) != std::string::npos;)
            text.erase(at, 6);
        return Variant(Utf8ToWide(text));
    }
    default: return {};
    }
}

// Facade of a single cell; it keeps only the core and its 1-based position.
class TRange : public Dispatch {
public:
    TRange(CorePtr core, size_t sheet, uint32_t row, uint32_t column)
        : core_(std::move(core)), sheet_(sheet), row_(row), column_(column)
    {
    }

    Variant Invoke(std::string_view member, InvokeKind kind, VariantArgs& args) override
    {
        if (kind == InvokeKind::PropertyPut) {
            if (args.empty())
                Raise("Range." + std::string(member) + ": no value given");
            const Variant& v = args.back();
            if (SameTextAscii(member, "Value") || SameTextAscii(member, "Value2")) {
                Assign(*core_, sheet_, row_, column_, v);
            } else if (SameTextAscii(member, "NumberFormatLocal") || SameTextAscii(member, "NumberFormat")) {
                // NumberFormatLocal interns local text and NumberFormat interns a file code.
                uint16_t id = core_->InternFormat(v.AsUtf8(), SameTextAscii(member, "NumberFormatLocal"));
                core_->Write(sheet_, row_, column_).style.numFormat = id;
            } else {
                Raise("Property '" + std::string(member) + "' not supported by the cell");
            }
            return {};
        }
        // Only records the position for SaveAs; the cell itself is not touched.
        if (SameTextAscii(member, "Select")) {
            SheetCore& s = core_->Sheet(sheet_);
            s.selRow = row_;
            s.selColumn = column_;
            return Variant(true);
        }
        if (SameTextAscii(member, "Value") || SameTextAscii(member, "Value2"))
            return ValueOf(core_->Read(sheet_, row_, column_));
        // A cell never written reports General.
        if (SameTextAscii(member, "NumberFormatLocal") || SameTextAscii(member, "NumberFormat")) {
            const Cell* c = core_->Read(sheet_, row_, column_);
            uint16_t id = c ? c->style.numFormat : 0;
            return Variant(Utf8ToWide(SameTextAscii(member, "NumberFormat") ? core_->formatCodes[id]
                                                                            : core_->formatLocals[id]));
        }
        if (SameTextAscii(member, "Font")) {
            // Checked here because the font facade itself does not look at the state until it is
            // used.
            core_->CheckOpen();
            return Variant(DispatchPtr(std::make_shared<TFont>(core_, sheet_, row_, column_)));
        }
        if (SameTextAscii(member, "Row"))
            return Variant(static_cast<int32_t>(row_));
        if (SameTextAscii(member, "Column"))
            return Variant(static_cast<int32_t>(column_));
        Raise("Method '" + std::string(member) + "' not supported by the cell");
    }

private:
    CorePtr core_;
    size_t sheet_;
    uint32_t row_, column_;
};

// Registers named members with AutoObject. Cells takes the row and then the column, both checked
// by Index.
class TWorksheet : public AutoObject {
public:
    TWorksheet(CorePtr core, size_t index) : core_(std::move(core)), index_(index)
    {
        Member("Name", [this](VariantArgs&) { return Variant(Utf8ToWide(core_->Sheet(index_).name)); });
        PutMember("Name", [this](VariantArgs&, const Variant& v) { Rename(v); });
        Member("Index", [this](VariantArgs&) { return Variant(static_cast<int32_t>(index_ + 1)); });
        Member("Cells", [this](VariantArgs& args) {
            RequireArgs(args, 2, "Cells");
            uint32_t row = Index(args[0], kMaxRow, "row"), column = Index(args[1], kMaxColumn, "column");
            core_->CheckOpen();
            return Variant(DispatchPtr(std::make_shared<TRange>(core_, index_, row, column)));
        });
        PutMember("Cells", [this](VariantArgs& args, const Variant& v) {
            RequireArgs(args, 2, "Cells");
            uint32_t row = Index(args[0], kMaxRow, "row"), column = Index(args[1], kMaxColumn, "column");
            Assign(*core_, index_, row, column, v);
        });
    }

private:
    // A name needs 1 to 31 wide characters, none of [ ] : * ? / \, no apostrophe at either end,
    // and must differ from every other sheet ignoring ASCII case. front() and back() are safe
    // because the length is at least 1.
    void Rename(const Variant& v)
    {
        SheetCore& s = core_->Sheet(index_);
        std::string name = v.AsUtf8();
        size_t length = Utf8ToWide(name).size();
        if (length == 0 || length > 31)
            Raise("A sheet's name has 1 to 31 characters, not \"" + name + "\"");
        if (name.find_first_of("[]:*?/\\") != std::string::npos)
            Raise("A sheet's name cannot hold any of [ ] : * ? / \\ (\"" + name + "\")");
        if (name.front() == '\'' || name.back() == '\'')
            Raise("A sheet's name cannot begin or end with an apostrophe (\"" + name + "\")");
        for (size_t i = 0; i < core_->sheets.size(); ++i)
            if (i != index_ && SameTextAscii(core_->sheets[i].name, name))
                Raise("The workbook has a sheet named \"" + name + "\" already");
        // Once the writer exists, only the same name is accepted.
        if (core_->wb && name != s.name)
            Raise("The sheet's name is fixed once rows went to the file; name it before writing cells");
        s.name = name;
    }

    CorePtr core_;
    size_t index_;
};

// The sheet facades are made once, one per sheet at creation. Sheet numbers are 1-based.
class TWorkbook : public AutoObject {
public:
    explicit TWorkbook(CorePtr core) : core_(std::move(core))
    {
        for (size_t i = 0; i < core_->sheets.size(); ++i)
            sheets_.push_back(std::make_shared<TWorksheet>(core_, i));
        // The active sheet is always the first one.
        Member("ActiveSheet", [this](VariantArgs&) { return SheetAt(1); });
        auto sheetByIndex = [this](VariantArgs& args) {
            RequireArgs(args, 1, "Worksheets");
            return SheetAt(args[0].AsInteger());
        };
        Member("Worksheets", sheetByIndex);
        Member("Sheets", sheetByIndex);
        Member("SaveAs", [this](VariantArgs& args) {
            RequireArgs(args, 1, "SaveAs");
            core_->SaveAs(args[0]);
            return Variant(true);
        });
        auto fullName = [this](VariantArgs&) {
            // Empty until the workbook has been saved.
            return Variant(Utf8ToWide(core_->status == WorkbookCore::Status::Saved ? Utf8(core_->savedPath) : ""));
        };
        Member("FullName", fullName);
        Member("Name", [this](VariantArgs&) {
            return Variant(Utf8ToWide(core_->status == WorkbookCore::Status::Saved
                                          ? Utf8(core_->savedPath.filename())
                                          : std::string("Book")));
        });
        Member("Saved", [this](VariantArgs&) { return Variant(core_->status == WorkbookCore::Status::Saved); });
        // Release leaves a saved workbook Saved, so Close after SaveAs changes nothing.
        Member("Close", [this](VariantArgs&) {
            core_->Release("it was closed without saving");
            return Variant(true);
        });
    }

    const CorePtr& Core() const { return core_; }

private:
    Variant SheetAt(int32_t index)
    {
        core_->CheckOpen();
        if (index < 1 || static_cast<size_t>(index) > sheets_.size())
            Raise("The workbook has no sheet " + std::to_string(index));
        return Variant(DispatchPtr(sheets_[static_cast<size_t>(index - 1)]));
    }

    CorePtr core_;
    std::vector<std::shared_ptr<TWorksheet>> sheets_;
};

}  // namespace

// ------------------------------------------------------------------ application

class TWorkbooks : public AutoObject {
public:
    // Add builds a core with sheetsInNewWorkbook sheets named Sheet1, Sheet2 and so on. The facade
    // is kept in books_ and the core is registered with the state.
    explicit TWorkbooks(std::shared_ptr<TExcelApplication::State> state) : state_(std::move(state))
    {
        Member("Add", [this](VariantArgs&) {
            if (state_->quit)
                Raise("The spreadsheet application has quit");
            auto core = std::make_shared<WorkbookCore>();
            core->app = state_;
            core->sheets.resize(static_cast<size_t>(state_->sheetsInNewWorkbook));
            for (size_t i = 0; i < core->sheets.size(); ++i)
                core->sheets[i].name = "Sheet" + std::to_string(i + 1);
            auto book = std::make_shared<TWorkbook>(core);
            books_.push_back(book);
            state_->books.push_back(core);
            return Variant(DispatchPtr(book));
        });
        // Saved workbooks still count; only released ones are left out.
        Member("Count", [this](VariantArgs&) {
            int32_t n = 0;
            for (const auto& b : books_)
                n += b->Core()->status != WorkbookCore::Status::Released;
            return Variant(n);
        });
    }

    // Drops the facades; each core goes away with its last facade, range or font.
    void Clear() { books_.clear(); }

private:
    std::shared_ptr<TExcelApplication::State> state_;
    std::vector<std::shared_ptr<TWorkbook>> books_;  // the application keeps its workbooks
};

TExcelApplication::TExcelApplication()
    : state_(std::make_shared<State>()), workbooks_(std::make_shared<TWorkbooks>(state_))
{
    Member("Visible", [this](VariantArgs&) { return Variant(state_->visible); });
    // Setting it to true hands every saved workbook not yet handed over to the desktop; setting it
    // to false changes nothing already open.
    PutMember("Visible", [this](VariantArgs&, const Variant& v) {
        CheckRunning("Visible");
        state_->visible = IsTrue(v);
        if (state_->visible)
            for (const auto& weak : state_->books)
                if (auto core = weak.lock())
                    core->HandOver();
    });
    Member("SheetsInNewWorkbook", [this](VariantArgs&) { return Variant(int32_t(state_->sheetsInNewWorkbook)); });
    PutMember("SheetsInNewWorkbook", [this](VariantArgs&, const Variant& v) {
        CheckRunning("SheetsInNewWorkbook");
        // New workbooks take 1 to 255 sheets; the new value applies only to later calls to Add.
        int32_t n = v.AsInteger();
        if (n < 1 || n > 255)
            Raise("A new workbook has 1 to 255 sheets, not " + v.DebugString());
        state_->sheetsInNewWorkbook = n;
    });
    Member("Workbooks", [this](VariantArgs&) {
        CheckRunning("Workbooks");
        return Variant(DispatchPtr(workbooks_));
    });
    Member("Quit", [this](VariantArgs&) {
        Quit();
        return Variant();
    });
}

// Destroying the application has the same effect as Quit.
TExcelApplication::~TExcelApplication() { Quit(); }

void TExcelApplication::CheckRunning(std::string_view member) const
{
    if (state_->quit)
        Raise("The spreadsheet application has quit (calling '" + std::string(member) + "')");
}

// Releases the workbooks not saved; saved files and any viewer showing them
// stay as they are.
void TExcelApplication::Quit()
{
    if (state_->quit)
        return;
    state_->quit = true;
    for (const auto& weak : state_->books)
        if (auto core = weak.lock())
            core->Release("the application quit");
    state_->books.clear();
    workbooks_->Clear();
}

}  // namespace zentar::excel
