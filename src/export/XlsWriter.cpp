/*
 * Writes cells into a constant-memory libxlsxwriter workbook at a hidden temporary path, then
 * names the result by hard-linking it to the target. The constructor opens the workbook and its
 * one sheet. Number and Text write cells and raise lastRow_. Commit calls Close, which finishes
 * the zip and hands the file, the sheet name and its last row to CheckFinishedXlsx before link()
 * gives it the target's name. Abandon, and the destructor of a writer that was never committed,
 * close the workbook and delete the temporary file; closed_ and committed_ keep either step from
 * running twice.
 */
#include "export/XlsWriter.h"

#include "export/XlsxCheck.h"
#include "platform/CodePage.h"

#include <xlsxwriter.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <unistd.h>
#include <utility>

namespace zentar {

namespace fs = std::filesystem;

// Keeps the library's types out of the header; sheet belongs to workbook and is set to null
// whenever workbook is.
struct TXlsWriter::Book {
    lxw_workbook* workbook = nullptr;
    lxw_worksheet* sheet = nullptr;
};

namespace {

fs::path TemporaryName(const fs::path& folder)
{
    // The process id plus a counter shared by all writers of the process gives names such as
    // .export-4242-7.part. The loop skips any name already present; symlink_status does not follow
    // links, so a link of that name also counts as present.
    static std::atomic<unsigned> serial{0};
    for (;;) {
        fs::path p = folder / (".export-" + std::to_string(::getpid()) + "-" + std::to_string(++serial) + ".part");
        std::error_code ec;
        if (!fs::exists(fs::symlink_status(p, ec)))
            return p;
    }
}

void Check(lxw_error error, const char* what)
{
    if (error != LXW_NO_ERROR)
        throw EXlsWriteError(std::string(what) + ": " + lxw_strerror(error));
}

}  // namespace

TXlsWriter::TXlsWriter(const fs::path& folder, const std::string& sheetName) : book_(std::make_unique<Book>())
{
    temp_ = TemporaryName(folder);
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    book_->workbook = workbook_new_opt(temp_.c_str(), &options);
    if (!book_->workbook)
        throw EXlsWriteError("cannot create " + temp_.string());
    std::string name = AnsiToUtf8(sheetName);
    // An empty name, or one the library rejects, falls back to Sheet1. sheetName_ keeps the name
    // actually used, for the check's message.
    if (name.empty() || workbook_validate_sheet_name(book_->workbook, name.c_str()) != LXW_NO_ERROR)
        name = "Sheet1";
    sheetName_ = name;
    book_->sheet = workbook_add_worksheet(book_->workbook, name.c_str());
    // The destructor does not run when a constructor throws, so the opened workbook is closed and
    // its temporary file removed here.
    if (!book_->sheet) {
        Abandon();
        throw EXlsWriteError("cannot add a sheet");
    }
}

TXlsWriter::~TXlsWriter()
{
    if (!committed_)
        Abandon();
}

void TXlsWriter::Number(int row, int column, double value)
{
    Check(worksheet_write_number(book_->sheet, lxw_row_t(row), lxw_col_t(column), value, nullptr), "write");
    // lastRow_ is 1-based: a cell in row 0 makes it 1, matching the row numbers in the sheet XML
    // that CheckFinishedXlsx compares against.
    lastRow_ = std::max(lastRow_, uint32_t(row) + 1);
}

void TXlsWriter::Text(int row, int column, const std::string& text)
{
    const std::string utf8 = AnsiToUtf8(text);
    Check(worksheet_write_string(book_->sheet, lxw_row_t(row), lxw_col_t(column), utf8.c_str(), nullptr), "write");
    lastRow_ = std::max(lastRow_, uint32_t(row) + 1);
}

void TXlsWriter::Close()
{
    if (closed_)
        return;
    closed_ = true;
    // The pointer is cleared before closing, so a later Abandon does not close the workbook a
    // second time.
    lxw_workbook* wb = std::exchange(book_->workbook, nullptr);
    book_->sheet = nullptr;
    const lxw_error error = workbook_close(wb);
    std::string failure;
    if (error != LXW_NO_ERROR) {
        failure = lxw_strerror(error);
    } else {
        try {
            // The zip can be sound even though a sheet's own temporary data was cut short; only
            // reading the file back finds that.
            CheckFinishedXlsx(temp_, {{sheetName_, lastRow_}});
        } catch (const std::runtime_error& e) {
            failure = e.what();
        }
    }
    // On any failure the temporary file is deleted, and closed_ stays true.
    if (!failure.empty()) {
        std::error_code ec;
        fs::remove(temp_, ec);
        throw EXlsWriteError("cannot write " + temp_.string() + ": " + failure);
    }
}

bool TXlsWriter::Commit(const fs::path& target)
{
    if (committed_)
        throw EXlsWriteError("the file is already saved");
    // After a false return, a second Commit skips Close because closed_ is set, and only tries the
    // new name.
    Close();
    // link() refuses an existing name: the only way to name a file without
    // a window in which another file of that name could be replaced.
    if (::link(temp_.c_str(), target.c_str()) != 0) {
        const int e = errno;
        if (e == EEXIST)
            return false;
        Abandon();
        throw EXlsWriteError("cannot save " + target.string() + ": " + std::strerror(e));
    }
    std::error_code ec;
    // The target is now a second name for the same data; removing the temporary name leaves the
    // target in place.
    fs::remove(temp_, ec);
    committed_ = true;
    return true;
}

void TXlsWriter::Abandon()
{
    // Closing writes whatever the workbook holds to the temporary name, and that file is removed
    // just after.
    if (book_ && book_->workbook) {
        // Closing is the only way to free the workbook; its file goes anyway.
        workbook_close(std::exchange(book_->workbook, nullptr));
        book_->sheet = nullptr;
    }
    closed_ = true;
    std::error_code ec;
    fs::remove(temp_, ec);
}

}  // namespace zentar
