/*
 * Converts data packets between their in-memory form and a byte encoding, and manages the per-row
 * value storage they use. TRowValues keeps a row's cells in a vector, appends texts to one byte
 * buffer and keeps nested row sets in a side list, counting stale text bytes so that SetText can
 * compact the buffer. EncodePacket validates the layout, then a Writer emits the header, the
 * layout and the rows recursively. DecodePacket mirrors this with a Reader: the header comes first
 * because its kind decides each row's prefix, then the layout, then the rows, and trailing bytes
 * are refused. CheckLayout serves both ValidateLayout and the Reader's check of each decoded
 * layout.
 */
#include "platform/data/DataPacket.h"

#include "platform/ByteReader.h"
#include "platform/CodePage.h"
#include "platform/Text.h"

#include <cstring>
#include <limits>
#include <unordered_set>

namespace zentar {

EPacketError::EPacketError(std::string message) : Exception(std::move(message)) {}
EPacketError::~EPacketError() = default;

// Any value outside the listed enumerators, ftUnknown included, falls to the default and yields
// "Unknown".
std::string FieldTypeName(TFieldType type)
{
    switch (type) {
    case ftString: return "String";
    case ftSmallint: return "Smallint";
    case ftInteger: return "Integer";
    case ftLargeint: return "Largeint";
    case ftFloat: return "Float";
    case ftCurrency: return "Currency";
    case ftBCD: return "BCD";
    case ftBoolean: return "Boolean";
    case ftDateTime: return "DateTime";
    case ftMemo: return "Memo";
    case ftDataSet: return "DataSet";
    default: return "Unknown";
    }
}

bool IsIntegerType(TFieldType t) { return t == ftSmallint || t == ftInteger || t == ftLargeint; }
bool IsScaledType(TFieldType t) { return t == ftCurrency || t == ftBCD; }
bool IsTextType(TFieldType t) { return t == ftString || t == ftMemo; }
// Boolean and DateTime are left out even though both are stored as numbers.
bool IsNumericType(TFieldType t) { return IsIntegerType(t) || t == ftFloat || IsScaledType(t); }

// A linear scan that returns the first field whose name compares equal. CheckLayout refuses names
// that are equal once upper-cased, so a validated layout has at most one match.
int TRecordLayout::IndexOf(std::string_view name) const
{
    for (size_t i = 0; i < fields.size(); ++i)
        if (CompareAnsi(fields[i].name, name, true) == 0)
            return static_cast<int>(i);
    return -1;
}

// Flags are not compared. Two layouts with the same names, types and sizes but different required
// or key flags still count as the same shape.
bool TRecordLayout::SameShape(const TRecordLayout& other) const
{
    if (fields.size() != other.fields.size())
        return false;
    for (size_t i = 0; i < fields.size(); ++i) {
        const TFieldDesc &a = fields[i], &b = other.fields[i];
        if (CompareAnsi(a.name, b.name, true) != 0 || a.type != b.type || a.size != b.size)
            return false;
        // A nested field matches only when both sides carry a nested layout and those layouts
        // match recursively. The nested pointer of a non-dataset field is never looked at.
        if (a.type == ftDataSet && !(a.nested && b.nested && a.nested->SameShape(*b.nested)))
            return false;
    }
    return true;
}

// ---------------------------------------------------------------- row values

void TRowValues::Reset(size_t count)
{
    // assign, clear and clear keep the capacity of all three containers, so a Reader reusing rows
    // of a similar width avoids reallocating.
    cells_.assign(count, TCell{});
    text_.clear();
    nested_.clear();
    garbage_ = 0;
}

const TRowSetPtr& TRowValues::Nested(size_t i) const
{
    // A static empty pointer lets the function return a reference even for cells that hold no
    // nested set.
    static const TRowSetPtr none;
    const TCell& c = cells_[i];
    return c.kind == TCellKind::Nested ? nested_[c.u.off] : none;
}

// Only updates the bookkeeping: a text's bytes become garbage to be reclaimed later, and a nested
// slot drops its reference. The cell's kind is left for the caller to overwrite.
void TRowValues::Release(size_t i)
{
    TCell& c = cells_[i];
    if (c.kind == TCellKind::Text)
        garbage_ += c.len;
    else if (c.kind == TCellKind::Nested)
        nested_[c.u.off].reset();
}

void TRowValues::SetNull(size_t i)
{
    Release(i);
    cells_[i] = TCell{};
}

void TRowValues::SetUnassigned(size_t i)
{
    Release(i);
    cells_[i] = TCell{};
    cells_[i].kind = TCellKind::Unassigned;
}

void TRowValues::SetInt(size_t i, int64_t v)
{
    Release(i);
    cells_[i].kind = TCellKind::Int;
    // len is cleared so that a cell that held text carries no stale length.
    cells_[i].len = 0;
    cells_[i].u.i = v;
}

void TRowValues::SetFloat(size_t i, double v)
{
    Release(i);
    cells_[i].kind = TCellKind::Float;
    cells_[i].len = 0;
    cells_[i].u.d = v;
}

void TRowValues::SetText(size_t i, std::string_view v)
{
    // The length is checked before Release, so a throw leaves the cell and the garbage count as
    // they were.
    if (v.size() > std::numeric_limits<uint32_t>::max())
        throw EPacketError("text value too long");
    Release(i);
    // An edited text is appended; once most of the buffer is stale the live
    // texts are copied into a fresh buffer so that repeated edits stay bounded.
    if (garbage_ > 256 && garbage_ > text_.size() / 2) {
        std::string fresh;
        fresh.reserve(text_.size() - garbage_ + v.size());
        // Each text cell's slice is copied in cell order and its offset is rewritten to point into
        // the new buffer.
        for (TCell& c : cells_)
            if (c.kind == TCellKind::Text) {
                uint32_t off = static_cast<uint32_t>(fresh.size());
                fresh.append(text_, c.u.off, c.len);
                c.u.off = off;
            }
        text_.swap(fresh);
        garbage_ = 0;
    }
    // Offsets and lengths are stored as uint32, so the buffer may never grow past that range.
    if (text_.size() + v.size() > std::numeric_limits<uint32_t>::max())
        throw EPacketError("row text buffer too large");
    TCell& c = cells_[i];
    c.kind = TCellKind::Text;
    c.len = static_cast<uint32_t>(v.size());
    c.u.off = static_cast<uint32_t>(text_.size());
    text_.append(v);
}

void TRowValues::SetNested(size_t i, TRowSetPtr rows)
{
    Release(i);
    TCell& c = cells_[i];
    c.kind = TCellKind::Nested;
    c.len = 0;
    // nested_ only grows. A replaced slot is reset by Release but stays in place, so existing
    // indices remain valid.
    c.u.off = static_cast<uint32_t>(nested_.size());
    nested_.push_back(std::move(rows));
}

// Texts are copied into this row's own buffer, while a nested set is shared: both rows end up
// holding the same TRowSetPtr.
void TRowValues::CopyCell(size_t i, const TRowValues& from, size_t j)
{
    switch (from.Kind(j)) {
    case TCellKind::Null: SetNull(i); break;
    case TCellKind::Unassigned: SetUnassigned(i); break;
    case TCellKind::Int: SetInt(i, from.Int(j)); break;
    case TCellKind::Float: SetFloat(i, from.Float(j)); break;
    case TCellKind::Text: SetText(i, from.Text(j)); break;
    case TCellKind::Nested: SetNested(i, from.Nested(j)); break;
    }
}

// Nested cells are equal only when they are the same set object. Floats use ==, so NaN never
// equals itself and 0.0 equals -0.0. Null or unassigned cells are equal whenever their kinds
// match.
bool TRowValues::SameCell(size_t i, const TRowValues& other, size_t j) const
{
    TCellKind k = Kind(i);
    if (k != other.Kind(j))
        return false;
    switch (k) {
    case TCellKind::Int: return Int(i) == other.Int(j);
    case TCellKind::Float: return Float(i) == other.Float(j);
    case TCellKind::Text: return Text(i) == other.Text(j);
    case TCellKind::Nested: return Nested(i) == other.Nested(j);
    default: return true;
    }
}

// ---------------------------------------------------------------- text

std::string_view TruncateAnsi(std::string_view text, size_t maxBytes, unsigned codePage)
{
    if (text.size() <= maxBytes)
        return text;
    // A code page of 0 (CP_ACP) is resolved to the process's ANSI code page before the double-byte
    // check.
    if (codePage == CP_ACP)
        codePage = GetACP();
    // Only code pages 936 and 950 are treated as double-byte. Every other page is cut at exactly
    // maxBytes.
    if (codePage != 936 && codePage != 950)
        return text.substr(0, maxBytes);
    // Walk whole characters so that a trail byte in 0x81-0xFE is never taken
    // for a lead byte.
    size_t i = 0;
    while (i < maxBytes) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        // A lead byte counts as two bytes only when a byte follows it. For "AB" followed by 0x81
        // 0x40 and maxBytes 3, the walk reaches 2, finds a 2-byte character that would end at 4,
        // and returns "AB".
        size_t width = (c >= 0x81 && c <= 0xFE && i + 1 < text.size()) ? 2 : 1;
        if (i + width > maxBytes)
            break;
        i += width;
    }
    return text.substr(0, i);
}

// ---------------------------------------------------------------- validation

namespace {

// depth counts nested layouts from the top (0). Each dataset field recurses with depth+1, and a
// failure at any level throws EPacketError.
void CheckLayout(const TRecordLayout& layout, const TPacketLimits& limits, int depth)
{
    if (depth > limits.maxDepth)
        throw EPacketError("data packet: nested layouts deeper than " + std::to_string(limits.maxDepth));
    // A row of a layout without fields occupies no bytes, so its row count
    // could not be checked against the packet's size.
    if (layout.fields.empty())
        throw EPacketError("data packet: a record layout has no fields");
    if (layout.fields.size() > limits.maxFields)
        throw EPacketError("data packet: " + std::to_string(layout.fields.size()) + " fields exceed the limit of " +
                           std::to_string(limits.maxFields));
    std::unordered_set<std::string> names;
    for (const TFieldDesc& f : layout.fields) {
        if (f.name.empty() || f.name.size() > limits.maxNameLength)
            throw EPacketError("data packet: field name empty or longer than " +
                               std::to_string(limits.maxNameLength) + " bytes");
        // Names are compared in upper case, which matches the case-insensitive lookup of IndexOf.
        if (!names.insert(UpperAnsi(f.name)).second)
            throw EPacketError("data packet: duplicate field name '" + f.name + "'");
        // ftDataSet is the highest known enumerator, so anything above it is refused.
        if (f.type == ftUnknown || f.type > ftDataSet)
            throw EPacketError("data packet: field '" + f.name + "' has unknown type " + std::to_string(f.type));
        // String sizes must fit 1..65535, which also bounds the length the Reader accepts for each
        // string value.
        if (f.type == ftString && (f.size <= 0 || f.size > 65535))
            throw EPacketError("data packet: string field '" + f.name + "' has invalid size " + std::to_string(f.size));
        if (f.type != ftString && f.size < 0)
            throw EPacketError("data packet: field '" + f.name + "' has negative size");
        if (f.type == ftDataSet) {
            if (!f.nested)
                throw EPacketError("data packet: nested field '" + f.name + "' has no layout");
            CheckLayout(*f.nested, limits, depth + 1);
        }
    }
}

// ---------------------------------------------------------------- writer

class Writer {
public:
    // kind_ decides whether rows carry a status, an id and an error record, and whether unassigned
    // cells are allowed.
    explicit Writer(TPacketKind kind) : kind_(kind) {}
    std::string out;

    void U8(uint8_t v) { out.push_back(static_cast<char>(v)); }
    template <class T>
    void Put(T v)
    {
        // Copies the value's in-memory bytes unchanged; no byte-order conversion happens here.
        char b[sizeof(T)];
        std::memcpy(b, &v, sizeof(T));
        out.append(b, sizeof(T));
    }
    void Str32(std::string_view s)
    {
        if (s.size() > std::numeric_limits<uint32_t>::max())
            throw EPacketError("data packet: text too long to encode");
        Put<uint32_t>(static_cast<uint32_t>(s.size()));
        out.append(s);
    }

    void Layout(const TRecordLayout& layout)
    {
        // EncodePacket runs ValidateLayout with the default limits first (at most 1024 fields,
        // names of 1 to 128 bytes), so these narrowing casts and the *f.nested dereference work on
        // values the check has already bounded.
        Put<uint16_t>(static_cast<uint16_t>(layout.fields.size()));
        for (const TFieldDesc& f : layout.fields) {
            U8(static_cast<uint8_t>(f.name.size()));
            out.append(f.name);
            U8(f.type);
            Put<int32_t>(f.size);
            U8(f.flags);
            if (f.type == ftDataSet)
                Layout(*f.nested);
        }
    }

    void Rows(const TRecordLayout& layout, const TRowSet* rows)
    {
        // A null row set is encoded as a count of zero. This is also how a nested cell without a
        // set is written.
        size_t n = rows ? rows->rows.size() : 0;
        if (n > std::numeric_limits<uint32_t>::max())
            throw EPacketError("data packet: too many rows to encode");
        Put<uint32_t>(static_cast<uint32_t>(n));
        for (size_t r = 0; r < n; ++r)
            Row(layout, *rows->rows[r]);
    }

    void Row(const TRecordLayout& layout, const TDataRow& row)
    {
        // Data packets have no row header. Deltas and error packets start each row with a status
        // byte and a 4-byte id.
        if (kind_ != TPacketKind::Data) {
            U8(row.status);
            Put<uint32_t>(row.id);
        }
        if (kind_ == TPacketKind::Errors) {
            U8(row.error ? 1 : 0);
            if (row.error) {
                Str32(row.error->message);
                Put<int32_t>(row.error->errorCode);
                Put<int32_t>(row.error->previousError);
                Str32(row.error->context);
            }
        }
        Cells(layout, row.values);
        // Only modified delta rows carry a second, original set of cells. Inserted and deleted
        // rows carry just their current values.
        if (kind_ == TPacketKind::Delta && row.status == usModified) {
            if (!row.original)
                throw EPacketError("data packet: a modified delta row has no original values");
            Cells(layout, *row.original);
        }
    }

    void Cells(const TRecordLayout& layout, const TRowValues& v)
    {
        if (v.Count() != layout.fields.size())
            throw EPacketError("data packet: a row does not match its layout");
        for (size_t i = 0; i < layout.fields.size(); ++i)
            Cell(layout.fields[i], v, i);
    }

    void Cell(const TFieldDesc& f, const TRowValues& v, size_t i)
    {
        TCellKind k = v.Kind(i);
        // Each cell starts with a state byte: 0 for null, 1 for a value, 2 for unassigned. The
        // Reader accepts exactly these three.
        if (k == TCellKind::Null) {
            U8(0);
            return;
        }
        if (k == TCellKind::Unassigned) {
            if (kind_ == TPacketKind::Data)
                throw EPacketError("data packet: unassigned value in a data packet");
            U8(2);
            return;
        }
        U8(1);
        switch (f.type) {
        case ftString:
        case ftMemo: Str32(v.Text(i)); break;
        // Values are narrowed to the field's width, so an Int outside the int16 or int32 range is
        // cut to its low bytes.
        case ftSmallint: Put<int16_t>(static_cast<int16_t>(v.Int(i))); break;
        case ftInteger: Put<int32_t>(static_cast<int32_t>(v.Int(i))); break;
        case ftLargeint:
        case ftCurrency:
        case ftBCD: Put<int64_t>(v.Int(i)); break;
        // Any non-zero integer is written as 1, matching the Reader, which accepts only 0 and 1.
        case ftBoolean: U8(v.Int(i) ? 1 : 0); break;
        case ftFloat:
        case ftDateTime: Put<double>(v.Float(i)); break;
        case ftDataSet: Rows(*f.nested, v.Nested(i).get()); break;
        default: throw EPacketError("data packet: cannot encode field '" + f.name + "'");
        }
    }

private:
    TPacketKind kind_;
};

// ---------------------------------------------------------------- reader

// How the packet decoder words a short read or an oversized text.
struct PacketErrors {
    // Every decoder error goes through here, so messages share the "data packet: " prefix and end
    // with the byte offset.
    [[noreturn]] static void Fail(const std::string& what, size_t offset)
    {
        throw EPacketError("data packet: " + what + " at offset " + std::to_string(offset));
    }
    [[noreturn]] static void Truncated(const char* what, size_t need, size_t left, size_t offset)
    {
        Fail(std::string("truncated ") + what + " (needs " + std::to_string(need) + " bytes, " + std::to_string(left) +
                 " left)",
             offset);
    }
    [[noreturn]] static void TooLong(const char* what, size_t n, size_t max, size_t offset)
    {
        Fail(std::string(what) + " of " + std::to_string(n) + " bytes exceeds the limit of " + std::to_string(max),
             offset);
    }
};

class Reader : public ByteReader<PacketErrors> {
public:
    // limits_ is held by reference, so the limits must outlive the Reader. DecodePacket keeps both
    // on its own stack.
    Reader(std::string_view data, const TPacketLimits& limits) : ByteReader(data), limits_(limits) {}

    [[noreturn]] void Fail(const std::string& what) const { PacketErrors::Fail(what, Offset()); }

    // Must run before Layout and Rows, since kind_ decides each row's header and the minimum row
    // size.
    void Header(TPacketKind& kind)
    {
        std::string_view magic = Bytes(4, "packet header");
        if (magic != "ZDPK")
            throw EPacketError("data packet: not a data packet (bad signature)");
        uint8_t version = Get<uint8_t>("packet header");
        if (version != kPacketVersion)
            throw EPacketError("data packet: unsupported version " + std::to_string(version));
        uint8_t k = Get<uint8_t>("packet header");
        if (k > 2)
            throw EPacketError("data packet: unknown packet kind " + std::to_string(k));
        // The reserved 16-bit field must be zero; any other value is refused.
        if (Get<uint16_t>("packet header") != 0)
            throw EPacketError("data packet: unknown header flags");
        kind = static_cast<TPacketKind>(k);
        kind_ = kind;
    }

    // Reads one layout depth-first: a dataset field's nested layout follows right after that
    // field's flags byte.
    std::shared_ptr<TRecordLayout> Layout(int depth)
    {
        if (depth > limits_.maxDepth)
            Fail("nested layouts deeper than " + std::to_string(limits_.maxDepth));
        uint16_t count = Get<uint16_t>("field count");
        if (count == 0 || count > limits_.maxFields)
            Fail("field count " + std::to_string(count) + " outside 1.." + std::to_string(limits_.maxFields));
        // Every field description takes at least 7 bytes.
        if (size_t{count} * 7 > Remaining())
            Fail("field count " + std::to_string(count) + " larger than the bytes left allow");
        auto layout = std::make_shared<TRecordLayout>();
        layout->fields.reserve(count);
        for (uint16_t i = 0; i < count; ++i) {
            TFieldDesc f;
            uint8_t nameLen = Get<uint8_t>("field name length");
            f.name = std::string(Bytes(nameLen, "field name"));
            f.type = static_cast<TFieldType>(Get<uint8_t>("field type"));
            f.size = Get<int32_t>("field size");
            f.flags = Get<uint8_t>("field flags");
            if (f.type == ftDataSet)
                f.nested = Layout(depth + 1);
            layout->fields.push_back(std::move(f));
        }
        try {
            CheckLayout(*layout, limits_, depth);
        } catch (const EPacketError& e) {
            // substr(13) removes the 13-byte "data packet: " prefix so that Fail can add it back
            // together with the current offset.
            Fail(e.Message().substr(13));  // keep the offset of the faulty layout
        }
        return layout;
    }

    // The fewest bytes a row of the layout can take: one state byte a cell,
    // plus the row header of deltas and error packets.
    size_t MinRowBytes(const TRecordLayout& layout) const
    {
        size_t n = layout.fields.size();
        // Deltas and error packets add a status byte and a 4-byte id, and error packets add one
        // error-flag byte. A 3-field layout in an error packet therefore needs at least 9 bytes
        // per row.
        if (kind_ != TPacketKind::Data)
            n += 5;
        if (kind_ == TPacketKind::Errors)
            n += 1;
        return n;
    }

    TRowSetPtr Rows(const TRecordLayout& layout, int depth)
    {
        uint32_t count = Get<uint32_t>("row count");
        size_t minBytes = MinRowBytes(layout);
        // CheckLayout guarantees at least one field, so minBytes is never zero. For example,
        // 1,000,000 rows of a 3-field data layout with 100 bytes left fail, because 100 / 3 = 33.
        if (count != 0 && count > Remaining() / minBytes)
            Fail("row count " + std::to_string(count) + " larger than the bytes left allow");
        auto set = std::make_shared<TRowSet>();
        set->rows.reserve(count);
        // The hint starts at zero for each row set and then carries the text size of the previous
        // row, or of its original values, into the next.
        size_t textHint = 0;
        for (uint32_t r = 0; r < count; ++r) {
            auto row = std::make_unique<TDataRow>();
            Row(layout, *row, depth, textHint);
            set->rows.push_back(std::move(row));
        }
        return set;
    }

    void Row(const TRecordLayout& layout, TDataRow& row, int depth, size_t& textHint)
    {
        if (kind_ != TPacketKind::Data) {
            uint8_t status = Get<uint8_t>("row status");
            // usDeleted is the highest status, so a value from 0 to 3 is accepted.
            if (status > usDeleted)
                Fail("unknown row status " + std::to_string(status));
            row.status = static_cast<TUpdateStatus>(status);
            row.id = Get<uint32_t>("row id");
        }
        if (kind_ == TPacketKind::Errors) {
            // The error flag must be exactly 0 or 1. Message and context are each limited to
            // limits_.maxMessage bytes.
            uint8_t has = Get<uint8_t>("error flag");
            if (has > 1)
                Fail("invalid error flag");
            if (has) {
                row.error = std::make_unique<TRowError>();
                row.error->message = std::string(Str32("error message", limits_.maxMessage));
                row.error->errorCode = Get<int32_t>("error code");
                row.error->previousError = Get<int32_t>("previous error code");
                row.error->context = std::string(Str32("error context", limits_.maxMessage));
            }
        }
        Cells(layout, row.values, depth, textHint);
        if (kind_ == TPacketKind::Delta && row.status == usModified) {
            row.original = std::make_unique<TRowValues>();
            Cells(layout, *row.original, depth, textHint);
        }
    }

    void Cells(const TRecordLayout& layout, TRowValues& v, int depth, size_t& textHint)
    {
        v.Reset(layout.fields.size());
        // Rows of one packet tend to be alike: reserving what the previous row
        // needed saves the text buffer its regrowth.
        v.ReserveText(textHint);
        for (size_t i = 0; i < layout.fields.size(); ++i)
            Cell(layout.fields[i], v, i, depth);
        // Sums the live text of this row, which becomes the reservation for the next row decoded.
        size_t used = 0;
        for (size_t i = 0; i < layout.fields.size(); ++i)
            used += v.Text(i).size();
        textHint = used;
    }

    void Cell(const TFieldDesc& f, TRowValues& v, size_t i, int depth)
    {
        uint8_t state = Get<uint8_t>("value state");
        if (state == 0) {
            // A null nested field is decoded as an empty set, not left null. Read back it has kind
            // Nested, and re-encoding it writes state 1 with zero rows.
            if (f.type == ftDataSet)
                v.SetNested(i, std::make_shared<TRowSet>());  // no lines: an empty set
            return;
        }
        if (state == 2) {
            if (kind_ == TPacketKind::Data)
                Fail("unassigned value of field '" + f.name + "' in a data packet");
            v.SetUnassigned(i);
            return;
        }
        if (state != 1)
            Fail("invalid value state " + std::to_string(state) + " for field '" + f.name + "'");
        switch (f.type) {
        // A string value may not exceed the field's declared size, which CheckLayout has already
        // bounded to 1..65535. Memos use limits_.maxText instead.
        case ftString: v.SetText(i, Str32("text", static_cast<size_t>(f.size))); break;
        case ftMemo: v.SetText(i, Str32("memo text", limits_.maxText)); break;
        case ftSmallint: v.SetInt(i, Get<int16_t>("small integer")); break;
        case ftInteger: v.SetInt(i, Get<int32_t>("integer")); break;
        case ftLargeint:
        case ftCurrency:
        case ftBCD: v.SetInt(i, Get<int64_t>("large integer")); break;
        case ftBoolean: {
            uint8_t b = Get<uint8_t>("boolean");
            if (b > 1)
                Fail("invalid boolean byte for field '" + f.name + "'");
            v.SetInt(i, b);
            break;
        }
        case ftFloat:
        case ftDateTime: v.SetFloat(i, Get<double>("float")); break;
        // Nested rows read with the nested layout. Depth was already bounded while the layouts
        // were read.
        case ftDataSet: v.SetNested(i, Rows(*f.nested, depth + 1)); break;
        default: Fail("field '" + f.name + "' of unknown type");
        }
    }

private:
    const TPacketLimits& limits_;
    TPacketKind kind_ = TPacketKind::Data;
};

}  // namespace

void ValidateLayout(const TRecordLayout& layout, const TPacketLimits& limits) { CheckLayout(layout, limits, 0); }

std::string EncodePacket(const TDataPacket& packet)
{
    if (!packet.layout)
        throw EPacketError("data packet: no layout to encode");
    // Uses the default limits, so a layout that was decoded under larger custom limits can be
    // refused here.
    ValidateLayout(*packet.layout);
    Writer w(packet.kind);
    w.out.append("ZDPK");
    w.U8(kPacketVersion);
    w.U8(static_cast<uint8_t>(packet.kind));
    w.Put<uint16_t>(0);
    w.Layout(*packet.layout);
    w.Rows(*packet.layout, packet.rows.get());
    return std::move(w.out);
}

TDataPacket DecodePacket(std::string_view bytes, const TPacketLimits& limits)
{
    // The whole-packet size is checked before any parsing starts.
    if (bytes.size() > limits.maxBytes)
        throw EPacketError("data packet: " + std::to_string(bytes.size()) + " bytes exceed the limit of " +
                           std::to_string(limits.maxBytes));
    Reader r(bytes, limits);
    TDataPacket p;
    r.Header(p.kind);
    auto layout = r.Layout(0);
    p.rows = r.Rows(*layout, 0);
    // The layout is attached only after its rows have been read, because Rows needs it during
    // decoding.
    p.layout = std::move(layout);
    // Bytes left after the top-level row set make the whole packet invalid.
    if (r.Remaining() != 0)
        throw EPacketError("data packet: " + std::to_string(r.Remaining()) + " unexpected bytes after the rows");
    return p;
}

Variant PacketToVariant(const TDataPacket& packet) { return VarByteArray(EncodePacket(packet)); }

TDataPacket PacketFromVariant(const Variant& value, const TPacketLimits& limits)
{
    // Only a one-dimensional array of bytes is accepted. Other variant types are reported by their
    // type name.
    if (!value.IsArray() || value.Array().ElementType() != varByte || value.Array().DimCount() != 1)
        throw EPacketError("data packet: expected a byte array, got " + VarTypeAsText(value.Type()));
    return DecodePacket(value.Array().Bytes(), limits);
}

}  // namespace zentar
