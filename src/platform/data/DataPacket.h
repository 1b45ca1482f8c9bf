// Data packets: the unit in which a provider hands rows to a client data set
// and receives its changes back. A packet holds a record layout (field names,
// types, byte sizes, flags, nested layouts) and a set of rows; a row of a
// nested field carries that field's rows inside it.
//
// The same in-memory form serves three kinds of packet: plain data, a delta
// (changed rows with their update status and, for modified rows, the original
// values; unchanged values of a modified row are "unassigned"), and the error
// packet a provider returns (the failing delta rows with the server's message).
//
// Rows keep their values in one contiguous cell vector plus one byte buffer
// for all of the row's texts, so that numbers never cost a heap allocation and
// decoding a large packet costs a handful of allocations per row.
//
// Encoding: "ZDPK" | version u8 | kind u8 | reserved u16 | layout | row set,
// little endian. Decoding checks every count and length against the bytes
// that are left and against TPacketLimits before it allocates, and refuses a
// malformed, truncated or oversized packet with EPacketError.
#pragma once

#include "platform/Variant.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zentar {

enum TFieldType : uint8_t {
    ftUnknown = 0,
    ftString = 1,    // ANSI text of at most Size bytes
    ftSmallint = 2,
    ftInteger = 3,
    ftLargeint = 4,
    ftFloat = 5,
    ftCurrency = 6,  // stored as value × 10000
    ftBCD = 7,       // stored as value × 10000
    ftBoolean = 8,
    ftDateTime = 9,  // days since 1899-12-30, the fraction is the time of day
    ftMemo = 10,     // ANSI text without a size limit
    ftDataSet = 11,  // nested rows
};

std::string FieldTypeName(TFieldType type);
bool IsIntegerType(TFieldType type);
bool IsScaledType(TFieldType type);  // currency and BCD
// Integers, floats, currency and BCD: the types whose values stand bare (unquoted) in a condition.
bool IsNumericType(TFieldType type);
bool IsTextType(TFieldType type);

enum TUpdateStatus : uint8_t { usUnmodified = 0, usModified = 1, usInserted = 2, usDeleted = 3 };

// Field flags carried by the layout.
enum : uint8_t { pfRequired = 1, pfReadOnly = 2, pfKey = 4, pfHidden = 8 };

class ZENTAR_API EPacketError : public Exception {
public:
    explicit EPacketError(std::string message);
    ~EPacketError() override;
};

struct TRecordLayout;
using TLayoutPtr = std::shared_ptr<const TRecordLayout>;

struct TFieldDesc {
    std::string name;
    TFieldType type = ftUnknown;
    int32_t size = 0;   // bytes for ftString; 0 otherwise
    uint8_t flags = 0;
    TLayoutPtr nested;  // ftDataSet only
};

struct ZENTAR_API TRecordLayout {
    std::vector<TFieldDesc> fields;

    // Position of a field by name (ignoring ASCII case), -1 when absent.
    int IndexOf(std::string_view name) const;
    // Same names, types and sizes, nested layouts included.
    bool SameShape(const TRecordLayout& other) const;
};

struct TRowSet;
using TRowSetPtr = std::shared_ptr<TRowSet>;

enum class TCellKind : uint8_t { Null, Unassigned, Int, Float, Text, Nested };

// One value: numbers inline, a text as a slice of the row's text buffer, a
// nested row set as an index into the row's nested list.
struct TCell {
    TCellKind kind = TCellKind::Null;
    uint32_t len = 0;
    union {
        int64_t i;
        double d;
        uint32_t off;
    } u{0};
};

class ZENTAR_API TRowValues {
public:
    TRowValues() = default;
    explicit TRowValues(size_t count) : cells_(count) {}

    size_t Count() const { return cells_.size(); }
    void Reset(size_t count);  // every cell null, buffers kept
    void ReserveText(size_t bytes) { text_.reserve(bytes); }

    TCellKind Kind(size_t i) const { return cells_[i].kind; }
    bool IsNull(size_t i) const { return cells_[i].kind == TCellKind::Null; }
    int64_t Int(size_t i) const { return cells_[i].u.i; }
    double Float(size_t i) const { return cells_[i].u.d; }
    std::string_view Text(size_t i) const
    {
        const TCell& c = cells_[i];
        return c.kind == TCellKind::Text ? std::string_view(text_.data() + c.u.off, c.len) : std::string_view();
    }
    const TRowSetPtr& Nested(size_t i) const;

    void SetNull(size_t i);
    void SetUnassigned(size_t i);
    void SetInt(size_t i, int64_t v);
    void SetFloat(size_t i, double v);
    void SetText(size_t i, std::string_view v);
    void SetNested(size_t i, TRowSetPtr rows);
    void CopyCell(size_t i, const TRowValues& from, size_t j);
    bool SameCell(size_t i, const TRowValues& other, size_t j) const;

private:
    void Release(size_t i);

    std::vector<TCell> cells_;
    std::string text_;
    std::vector<TRowSetPtr> nested_;
    size_t garbage_ = 0;  // text bytes no cell refers to any more
};

struct TRowError {
    std::string message;
    int32_t errorCode = 0;
    int32_t previousError = 0;
    std::string context;
};

struct TDataRow {
    TRowValues values;
    std::unique_ptr<TRowValues> original;  // values as last fetched or merged, once changed
    TUpdateStatus status = usUnmodified;
    bool inserted = false;                 // created here since the last merge
    uint32_t id = 0;                       // names the row in a delta and its error packet
    std::unique_ptr<TRowError> error;      // error packets only
};

struct TRowSet {
    std::vector<std::unique_ptr<TDataRow>> rows;
};

enum class TPacketKind : uint8_t { Data = 0, Delta = 1, Errors = 2 };

struct TDataPacket {
    TPacketKind kind = TPacketKind::Data;
    TLayoutPtr layout;
    TRowSetPtr rows;
};

struct TPacketLimits {
    size_t maxBytes = size_t{1} << 30;
    int maxDepth = 8;              // nested layouts inside layouts
    size_t maxFields = 1024;
    size_t maxNameLength = 128;
    size_t maxText = 16u << 20;    // one memo value
    size_t maxMessage = 64u << 10; // error message and context
};

constexpr uint8_t kPacketVersion = 1;

// Checks a layout before it is used to build or encode rows: names present and
// unique, types known, string sizes positive, nested layouts where needed.
void ValidateLayout(const TRecordLayout& layout, const TPacketLimits& limits = {});

std::string EncodePacket(const TDataPacket& packet);
TDataPacket DecodePacket(std::string_view bytes, const TPacketLimits& limits = {});

// Packets travel as variant byte arrays.
Variant PacketToVariant(const TDataPacket& packet);
TDataPacket PacketFromVariant(const Variant& value, const TPacketLimits& limits = {});

// Cuts an ANSI text to at most maxBytes without splitting a double-byte
// character of the code page (936 and 950 lead bytes are 0x81-0xFE).
std::string_view TruncateAnsi(std::string_view text, size_t maxBytes, unsigned codePage = 0);

}  // namespace zentar
