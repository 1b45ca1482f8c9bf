/*
 * Reads an .xlsx file back for the tests in two stages. ReadZip walks the zip's central directory,
 * inflates each entry with zlib and checks its CRC, giving a map from entry name to bytes.
 * ReadWorkbook then uses pugixml to parse, from that map, the style sheet, the shared texts, the
 * workbook with its relationships, and each worksheet. Styles are resolved first into one (format
 * code, font) pair per cellXfs entry, so each cell's "s" index picks its pair directly. Missing
 * entries, bad zip records and entries that are not XML raise std::runtime_error.
 */
#include "XlsxReader.h"

#include <pugixml.hpp>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace xlsxtest {

namespace {

// Reads a little-endian 32-bit value, the order zip stores its numbers in: bytes 50 4B 05 06 give
// 0x06054b50. The bounds check turns a record running past the end of the file into an exception
// instead of a read out of range.
uint32_t U32(const std::string& b, size_t at)
{
    if (at + 4 > b.size())
        throw std::runtime_error("zip: truncated");
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
           uint32_t(uint8_t(b[at + 3])) << 24;
}
// Same as U32 for two bytes; bytes 08 00 give 8, the deflate method.
uint16_t U16(const std::string& b, size_t at)
{
    if (at + 2 > b.size())
        throw std::runtime_error("zip: truncated");
    return uint16_t(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8);
}

// Zip entries are raw deflate streams without zlib's header, hence the negative window bits. The
// output is sized to the size the central directory declares and inflated in a single Z_FINISH
// call. A stream that stops short, or that would need more room, fails the end-of-stream or
// total_out check and throws.
std::string Inflate(const std::string& data, size_t size)
{
    std::string out(size, '\0');
    z_stream z{};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK)
        throw std::runtime_error("zip: inflate");
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    int rc = inflate(&z, Z_FINISH);
    // Released before the check, so the throw below leaves no zlib state allocated.
    inflateEnd(&z);
    if (rc != Z_STREAM_END || z.total_out != size)
        throw std::runtime_error("zip: an entry does not inflate to its size");
    return out;
}

// "_xHHHH_" escapes of the file's texts.
std::string Unescape(const std::string& s)
{
    // Each "_x" followed by four hex digits and "_" becomes that code point in UTF-8, one to three
    // bytes; anything else is copied byte by byte. For example, "_x00E9_" gives v = 0xE9, which
    // takes the two-byte branch: 0xC0|3 = 0xC3, then 0x80|0x29 = 0xA9. A literal "_x0041_"
    // survives only if its first underscore was escaped: "_x005F_x0041_" yields "_" and then
    // copies "x0041_" as plain text.
    std::string out;
    for (size_t i = 0; i < s.size();) {
        // The test i + 7 <= s.size() makes s[i + 6] a valid index before it is read.
        if (s.compare(i, 2, "_x") == 0 && i + 7 <= s.size() && s[i + 6] == '_') {
            unsigned v = 0;
            bool hex = true;
            for (size_t k = i + 2; k < i + 6; ++k)
                hex = hex && std::isxdigit(static_cast<unsigned char>(s[k]));
            if (hex) {
                v = std::stoul(s.substr(i + 2, 4), nullptr, 16);
                if (v < 0x80) {
                    out += char(v);
                } else if (v < 0x800) {
                    out += char(0xC0 | v >> 6);
                    out += char(0x80 | (v & 0x3F));
                } else {
                    out += char(0xE0 | v >> 12);
                    out += char(0x80 | ((v >> 6) & 0x3F));
                    out += char(0x80 | (v & 0x3F));
                }
                i += 7;
                continue;
            }
        }
        out += s[i++];
    }
    return out;
}

// Joins the text of every <t> below the node, so an item split into several runs reads as one
// string, then decodes the escapes in the joined result.
std::string TextOf(const pugi::xml_node& si)
{
    std::string t;
    for (const pugi::xpath_node& n : si.select_nodes(".//t"))
        t += n.node().text().get();
    return Unescape(t);
}

// Looks up an entry by its path inside the archive and parses it; a missing entry and unparsable
// bytes raise different messages, so a failing test shows which of the two happened.
pugi::xml_document Parse(const std::map<std::string, std::string>& zip, const std::string& name)
{
    auto it = zip.find(name);
    if (it == zip.end())
        throw std::runtime_error("xlsx: no entry " + name);
    pugi::xml_document doc;
    if (!doc.load_buffer(it->second.data(), it->second.size()))
        throw std::runtime_error("xlsx: " + name + " is not XML");
    return doc;
}

// Splits a reference such as "AA10" into (row, column), the key order of Sheet::cells. Letters
// count in base 26 from A = 1, so "AA" gives 1*26 + 1 = 27, and the digits give row 10. Only
// uppercase letters give the right column; a reference without digits makes stoi throw.
std::pair<int, int> Reference(const std::string& ref)
{
    int column = 0;
    size_t i = 0;
    for (; i < ref.size() && std::isalpha(static_cast<unsigned char>(ref[i])); ++i)
        column = column * 26 + (ref[i] - 'A' + 1);
    return {std::stoi(ref.substr(i)), column};
}

// Gives the code for a numFmtId the style sheet does not define itself; only a few ids are spelt
// out, and any other comes back as text, e.g. 14 gives "builtin 14".
std::string BuiltInFormat(int id)
{
    switch (id) {
    case 0: return "General";
    case 1: return "0";
    case 2: return "0.00";
    case 3: return "#,##0";
    case 4: return "#,##0.00";
    case 9: return "0%";
    case 10: return "0.00%";
    case 49: return "@";
    default: return "builtin " + std::to_string(id);
    }
}

}  // namespace

// nullptr when the file had no <c> element at that place; a blank but styled cell still has an
// entry.
const Cell* Sheet::At(int row, int column) const
{
    auto it = cells.find({row, column});
    return it == cells.end() ? nullptr : &it->second;
}

// Reads the whole file into memory and takes every entry's position and sizes from the central
// directory, not from the local headers.
std::map<std::string, std::string> ReadZip(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("zip: cannot open " + path);
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string b = ss.str();
    // The end record is expected as the file's last 22 bytes, with no archive comment after it; it
    // holds the entry count at +10 and the central directory's offset at +16.
    if (b.size() < 22 || U32(b, b.size() - 22) != 0x06054b50)
        throw std::runtime_error("zip: no end record");
    size_t count = U16(b, b.size() - 22 + 10), at = U32(b, b.size() - 22 + 16);
    std::map<std::string, std::string> entries;
    // Each central directory header gives the method (+10), CRC (+16), packed and unpacked sizes
    // (+20, +24), the name, extra and comment lengths (+28 to +32), and the local header's offset
    // (+42); the name itself starts at +46.
    for (size_t k = 0; k < count; ++k) {
        if (U32(b, at) != 0x02014b50)
            throw std::runtime_error("zip: bad central directory");
        uint16_t method = U16(b, at + 10), nameLen = U16(b, at + 28), extraLen = U16(b, at + 30),
                 commentLen = U16(b, at + 32);
        uint32_t packed = U32(b, at + 20), size = U32(b, at + 24), local = U32(b, at + 42);
        std::string name = b.substr(at + 46, nameLen);
        if (U32(b, local) != 0x04034b50)
            throw std::runtime_error("zip: bad local header");
        // Data starts after the local header's 30 fixed bytes plus that header's own name and
        // extra lengths. These can differ from the central directory's, so they are read from the
        // local header.
        size_t data = local + 30 + U16(b, local + 26) + U16(b, local + 28);
        if (data + packed > b.size())
            throw std::runtime_error("zip: truncated entry");
        std::string raw = b.substr(data, packed);
        // Only stored (0) and deflated (8) entries are read; any other method throws.
        std::string bytes = method == 0 ? raw : method == 8 ? Inflate(raw, size) : throw std::runtime_error("zip: method");
        // The CRC is computed over the unpacked bytes, so stored entries are verified as well as
        // inflated ones.
        if (crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())) != U32(b, at + 16))
            throw std::runtime_error("zip: CRC of " + name);
        entries[name] = std::move(bytes);
        // Steps over the 46 fixed bytes and the three variable parts to reach the next header.
        at += 46 + nameLen + extraLen + commentLen;
    }
    return entries;
}

Workbook ReadWorkbook(const std::string& path)
{
    auto zip = ReadZip(path);
    Workbook book;
    // Styles: number formats and fonts per cell format.
    pugi::xml_document styles = Parse(zip, "xl/styles.xml");
    pugi::xml_node sheetStyles = styles.child("styleSheet");
    std::map<int, std::string> codes;
    // Custom format codes keyed by id; an xf whose id is not among them falls back to
    // BuiltInFormat.
    for (pugi::xml_node f : sheetStyles.child("numFmts").children("numFmt"))
        codes[f.attribute("numFmtId").as_int()] = f.attribute("formatCode").value();
    std::vector<Font> fonts;
    for (pugi::xml_node f : sheetStyles.child("fonts").children("font")) {
        Font font;
        font.name = f.child("name").attribute("val").value();
        font.size = f.child("sz").attribute("val").as_double();
        // An element such as <b/> without val counts as on, <b val="0"/> as off, and a missing
        // element leaves the flag off.
        font.bold = f.child("b") && f.child("b").attribute("val").as_bool(true);
        font.italic = f.child("i") && f.child("i").attribute("val").as_bool(true);
        font.strike = f.child("strike") && f.child("strike").attribute("val").as_bool(true);
        // <u/> without val means a single underline; without <u> the underline stays empty.
        if (pugi::xml_node u = f.child("u"))
            font.underline = u.attribute("val") ? u.attribute("val").value() : "single";
        // rgb stays empty when there is no <color> or it carries no rgb attribute.
        font.rgb = f.child("color").attribute("rgb").value();
        fonts.push_back(font);
    }
    std::vector<std::pair<std::string, Font>> xfs;
    for (pugi::xml_node xf : sheetStyles.child("cellXfs").children("xf")) {
        int id = xf.attribute("numFmtId").as_int();
        auto code = codes.find(id);
        // A font index past the font list gives a default Font instead of throwing.
        size_t fontId = xf.attribute("fontId").as_uint();
        xfs.emplace_back(code != codes.end() ? code->second : BuiltInFormat(id),
                         fontId < fonts.size() ? fonts[fontId] : Font{});
    }
    // Position i in xfs is the style a cell with s="i" refers to.
    book.cellFormats = xfs.size();
    // Shared texts (the writer may use them instead of inline texts).
    std::vector<std::string> shared;
    // The shared text table is optional; a cell of type "s" without it throws from shared.at.
    if (zip.count("xl/sharedStrings.xml")) {
        pugi::xml_document sst = Parse(zip, "xl/sharedStrings.xml");
        for (pugi::xml_node si : sst.child("sst").children("si"))
            shared.push_back(TextOf(si));
    }
    pugi::xml_document wb = Parse(zip, "xl/workbook.xml");
    pugi::xml_document rels = Parse(zip, "xl/_rels/workbook.xml.rels");
    for (pugi::xml_node s : wb.child("workbook").child("sheets").children("sheet")) {
        Sheet sheet;
        sheet.name = s.attribute("name").value();
        std::string rid = s.attribute("r:id").value();
        std::string target;
        // The last relationship with the sheet's r:id wins. With no match, target stays empty, and
        // Parse fails on "xl/".
        for (pugi::xml_node r : rels.child("Relationships").children("Relationship"))
            if (rid == r.attribute("Id").value())
                target = r.attribute("Target").value();
        // Targets are taken relative to xl/, e.g. "worksheets/sheet1.xml" becomes
        // "xl/worksheets/sheet1.xml".
        pugi::xml_document ws = Parse(zip, "xl/" + target);
        pugi::xml_node root = ws.child("worksheet");
        sheet.activeCell =
            root.child("sheetViews").child("sheetView").child("selection").attribute("activeCell").value();
        // A sheet without a stored selection reports A1.
        if (sheet.activeCell.empty())
            sheet.activeCell = "A1";
        for (pugi::xml_node row : root.child("sheetData").children("row"))
            for (pugi::xml_node c : row.children("c")) {
                Cell cell;
                std::string t = c.attribute("t").value();
                // A cell without s gets 0, the first xf.
                size_t style = c.attribute("s").as_uint();
                if (style < xfs.size()) {
                    cell.numFormat = xfs[style].first;
                    cell.font = xfs[style].second;
                }
                // A formula takes precedence over the t attribute and keeps no value. A cell with
                // no formula, no known type and no <v> stays of type "" with only its style.
                if (c.child("f"))
                    cell.type = "f";
                else if (t == "inlineStr")
                    cell.type = "s", cell.text = TextOf(c.child("is"));
                else if (t == "s")
                    cell.type = "s", cell.text = shared.at(c.child("v").text().as_uint());
                else if (t == "b")
                    cell.type = "b", cell.number = c.child("v").text().as_int();
                else if (c.child("v"))
                    cell.type = "n", cell.number = c.child("v").text().as_double();
                // Every <c> element gets an entry, blank ones included; a reference that repeats
                // keeps the last cell.
                sheet.cells[Reference(c.attribute("r").value())] = cell;
            }
        book.sheets.push_back(std::move(sheet));
    }
    return book;
}

}  // namespace xlsxtest
