/*
 * Reads a finished .xlsx back as a zip to prove that every sheet was written out completely. It
 * finds the end-of-central-directory record in the file's last 22 bytes and walks the central
 * directory entries. For each xl/worksheets/sheetN.xml whose N falls within the given list, it
 * inflates the stored data, keeping only the last bytes and the last row number. The list is
 * indexed by N-1, so its order must match the order in which the sheets were added. Any mismatch
 * raises std::runtime_error with a message for the user.
 */
#include "export/XlsxCheck.h"

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace zentar {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void Raise(const std::string& text) { throw std::runtime_error(text); }

// Zip stores its numbers low byte first; callers make sure that bytes at through at+3 (at+1 for
// Le16) lie inside b.
uint32_t Le32(const std::string& b, size_t at)
{
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
           uint32_t(uint8_t(b[at + 3])) << 24;
}
uint16_t Le16(const std::string& b, size_t at) { return uint16_t(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8); }

struct EntryEnd {
    std::string tail;      // the last bytes of the entry
    uint32_t lastRow = 0;  // the number of its last "<row r=" element
};

// Inflates an entry in pieces, keeping its end and its last row's number.
EntryEnd InflatedEnd(FILE* f, size_t offset, size_t packed)
{
    EntryEnd e;
    std::string& tail = e.tail;
    z_stream z{};
    // -MAX_WBITS selects raw deflate, because zip entries carry no zlib header.
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK)
        Raise("the written file cannot be checked");
    // Reads go in 64 KiB pieces into a 128 KiB output window, and only the last 64 output bytes
    // are kept, so memory use stays fixed whatever the sheet's size.
    std::string in(1 << 16, '\0'), out(1 << 17, '\0');
    int rc = Z_OK;
    std::fseek(f, static_cast<long>(offset), SEEK_SET);
    while (packed > 0 && rc != Z_STREAM_END) {
        size_t n = std::fread(in.data(), 1, std::min(packed, in.size()), f);
        if (n == 0)
            break;
        packed -= n;
        z.next_in = reinterpret_cast<Bytef*>(in.data());
        z.avail_in = static_cast<uInt>(n);
        // Inflates the current input until a pass no longer fills the window; Z_BUF_ERROR means no
        // progress was possible and is not treated as a failure.
        do {
            z.next_out = reinterpret_cast<Bytef*>(out.data());
            z.avail_out = static_cast<uInt>(out.size());
            rc = inflate(&z, Z_NO_FLUSH);
            if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
                break;
            tail.append(out.data(), out.size() - z.avail_out);
            // Runs at most once: it finds the last row start in the text so far and reads its
            // number, e.g. <row r="1500" spans=...> gives 1500. The closing-quote test makes sure
            // the whole number has arrived.
            for (size_t row = tail.rfind("<row r=\""); row != std::string::npos; row = std::string::npos) {
                size_t quote = tail.find('"', row + 8);
                if (quote != std::string::npos)
                    e.lastRow = static_cast<uint32_t>(std::strtoul(tail.c_str() + row + 8, nullptr, 10));
            }
            // 64 bytes hold the closing </worksheet> and let a row start split across two windows
            // be found complete on the next pass.
            if (tail.size() > 64)
                tail.erase(0, tail.size() - 64);
        } while (z.avail_out == 0 && rc != Z_STREAM_END);
    }
    inflateEnd(&z);
    // Input that ends early and a zlib data error both leave rc short of Z_STREAM_END.
    if (rc != Z_STREAM_END)
        Raise("the written file is damaged");
    return e;
}

}  // namespace

void CheckFinishedXlsx(const fs::path& file, const std::vector<FinishedSheet>& sheets)
{
    std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(file.string().c_str(), "rb"), &std::fclose);
    if (!f)
        Raise("the written file cannot be read back");
    std::fseek(f.get(), 0, SEEK_END);
    long size = std::ftell(f.get());
    std::string end(22, '\0');
    // The end record is 22 bytes with a fixed signature; a short file or a different signature
    // means the zip was never finished.
    if (size < 22 || std::fseek(f.get(), size - 22, SEEK_SET) != 0 || std::fread(end.data(), 1, 22, f.get()) != 22 ||
        Le32(end, 0) != 0x06054b50)
        Raise("the written file is incomplete");
    // The end record holds the entry count at offset 10, the directory size at 12 and the
    // directory's start at 16.
    size_t count = Le16(end, 10), dirSize = Le32(end, 12), dirAt = Le32(end, 16);
    std::string dir(dirSize, '\0');
    std::fseek(f.get(), static_cast<long>(dirAt), SEEK_SET);
    if (std::fread(dir.data(), 1, dirSize, f.get()) != dirSize)
        Raise("the written file is incomplete");
    size_t checked = 0;
    for (size_t k = 0, at = 0; k < count; ++k) {
        // Each directory header is 46 fixed bytes followed by the name, extra field and comment.
        // Offset 20 holds the compressed size, 28/30/32 those three lengths, and 42 the local
        // header's offset.
        if (at + 46 > dir.size() || Le32(dir, at) != 0x02014b50)
            Raise("the written file is damaged");
        size_t nameLength = Le16(dir, at + 28);
        std::string name = dir.substr(at + 46, nameLength);
        size_t packed = Le32(dir, at + 20), local = Le32(dir, at + 42);
        at += 46 + nameLength + Le16(dir, at + 30) + Le16(dir, at + 32);
        unsigned index = 0;
        // Styles, shared strings and sheets numbered beyond the list are skipped; sheet1.xml maps
        // to sheets[0].
        if (std::sscanf(name.c_str(), "xl/worksheets/sheet%u.xml", &index) != 1 || index < 1 || index > sheets.size())
            continue;
        std::string header(30, '\0');
        std::fseek(f.get(), static_cast<long>(local), SEEK_SET);
        if (std::fread(header.data(), 1, 30, f.get()) != 30 || Le32(header, 0) != 0x04034b50)
            Raise("the written file is damaged");
        // The data starts after the 30-byte local header plus that header's own name and extra
        // lengths (offsets 26 and 28), which need not equal the directory's.
        EntryEnd e = InflatedEnd(f.get(), local + 30 + Le16(header, 26) + Le16(header, 28), packed);
        const FinishedSheet& s = sheets[index - 1];
        // A sheet is complete when its XML ends with the closing tag and its last row equals the
        // one recorded. E.g. a writer that sent rows 0..99 recorded 100, so the XML must end with
        // row 100. With no rows, both sides stay 0.
        bool complete = e.tail.size() >= 12 && e.tail.compare(e.tail.size() - 12, 12, "</worksheet>") == 0 &&
                        e.lastRow == s.lastRow;
        if (!complete)
            Raise("the sheet \"" + s.name + "\" was cut short while writing (is the temporary folder full?)");
        ++checked;
    }
    // A listed sheet with no entry in the zip leaves checked short of the list's size.
    if (checked != sheets.size())
        Raise("the written file lacks sheets");
}


}  // namespace zentar
