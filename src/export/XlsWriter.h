// TXlsWriter: writes typed cells (numbers and texts, no formats) straight to
// an .xlsx file with libxlsxwriter in its constant-memory mode. Rows and
// columns count from 0 and are written row by row.
//
// The cells go to a hidden temporary file next to the target; Commit gives
// it the target's name without ever replacing a file (false when the name
// is taken, so the caller can pick the next one). A writer that is not
// committed - cancelled, failed or destroyed early - deletes its temporary
// file, so an export never leaves a partial file behind. A file is named
// only after it was read back complete: a disk filling up while writing
// makes Commit raise, never a sheet cut short.
#pragma once

#include <filesystem>
#include <memory>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace zentar {

class EXlsWriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TXlsWriter {
public:
    // Creates the temporary file in `folder`; raises EXlsWriteError when it
    // cannot be created.
    TXlsWriter(const std::filesystem::path& folder, const std::string& sheetName);
    ~TXlsWriter();
    TXlsWriter(const TXlsWriter&) = delete;
    TXlsWriter& operator=(const TXlsWriter&) = delete;

    void Number(int row, int column, double value);
    // `text` is ANSI; it always stays a text cell ("=1+1" included).
    void Text(int row, int column, const std::string& text);
    // Finishes the file and gives it the name `target` (in the same folder).
    // False when `target` exists (nothing replaced, the finished file kept
    // for another try); raises EXlsWriteError when writing fails (the
    // temporary file deleted).
    bool Commit(const std::filesystem::path& target);
    // Drops everything written; no file remains.
    void Abandon();

    const std::filesystem::path& TemporaryFile() const { return temp_; }

private:
    void Close();
    struct Book;
    std::unique_ptr<Book> book_;
    std::filesystem::path temp_;
    std::string sheetName_;
    uint32_t lastRow_ = 0;  // 1-based; the last row a cell went to
    bool closed_ = false, committed_ = false;
};

}  // namespace zentar
