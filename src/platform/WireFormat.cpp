/*
 * Turns variants into a tagged byte payload and back, wraps that payload in an eight-byte header,
 * and maps late-bound calls and replies onto four-element variant arrays. Encoding runs
 * EncodeFrame, then EncodeVariant, then Writer, which appends a tag and then the value's bytes,
 * recursing into array elements. Decoding runs DecodeFrame, then FramePayloadLength, then
 * DecodeVariant, then Reader, which mirrors the Writer tag by tag. One Reader holds a single value
 * budget for the whole payload, so nested arrays draw from the same limit as the top level. Object
 * references cross only when a WireObjectMapper supplies the handle conversion for that direction.
 */
#include "WireFormat.h"

#include "ByteReader.h"
#include "CodePage.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace zentar {
namespace {

// Tags of the payload encoding.
enum : uint8_t {
    // Scalar tags reuse the VarType codes; text and arrays get their own values because varString
    // (0x100) and varArray (0x2000) do not fit in one byte.
    tEmpty = 0, tNull = 1, tSmallint = 2, tInteger = 3, tDouble = 5, tCurrency = 6, tDate = 7, tOleStr = 8,
    tDispatch = 9, tBoolean = 11, tByte = 17, tInt64 = 20, tAnsi = 0x40, tArray = 0x80, tByteArray = 0x81,
};

class Writer {
public:
    explicit Writer(const WireObjectMapper* mapper) : mapper_(mapper) {}
    std::string out;

    void U8(uint8_t v) { out.push_back(static_cast<char>(v)); }
    void U16(uint16_t v) { Raw(&v, 2); }
    void U32(uint32_t v) { Raw(&v, 4); }
    void I32(int32_t v) { Raw(&v, 4); }
    void U64(uint64_t v) { Raw(&v, 8); }
    void F64(double v) { Raw(&v, 8); }
    void Raw(const void* p, size_t n) { out.append(static_cast<const char*>(p), n); }

    // Wide text is measured in UTF-16 units here, not bytes, so a 3-character OleStr writes 3 and
    // is followed by 6 bytes.
    void Length(size_t n)
    {
        if (n > std::numeric_limits<uint32_t>::max())
            throw EWireError("wire encoding: value too long to encode");
        U32(static_cast<uint32_t>(n));
    }

    void Value(const Variant& v)
    {
        switch (v.Type()) {
        case varEmpty: U8(tEmpty); break;
        case varNull: U8(tNull); break;
        // The low 16 bits are kept and the reader casts them back to int16, so -2 travels as
        // 0xFFFE and decodes as -2 again.
        case varSmallint: U8(tSmallint); U16(static_cast<uint16_t>(v.AsInteger())); break;
        case varInteger: U8(tInteger); I32(v.AsInteger()); break;
        case varByte: U8(tByte); U8(static_cast<uint8_t>(v.AsInteger())); break;
        case varInt64: U8(tInt64); U64(static_cast<uint64_t>(v.AsInt64())); break;
        case varDouble: U8(tDouble); F64(v.AsDouble()); break;
        case varDate: U8(tDate); F64(v.AsDouble()); break;
        case varCurrency: {
            U8(tCurrency);
            // The currency value goes out already scaled by 10000, so 1.5 is written as the
            // integer 15000 and never passes through a double.
            U64(static_cast<uint64_t>(v.CurrencyScaled()));
            break;
        }
        case varBoolean: U8(tBoolean); U8(v.AsBoolean() ? 1 : 0); break;
        case varOleStr: {
            std::u16string w = v.AsWide();
            U8(tOleStr);
            Length(w.size());
            Raw(w.data(), w.size() * sizeof(char16_t));
            break;
        }
        case varString: {
            std::string s = v.AsText();
            U8(tAnsi);
            Length(s.size());
            Raw(s.data(), s.size());
            break;
        }
        case varDispatch: {
            // An object variant with no live object goes out as handle 0, which the decoder turns
            // back into an object variant holding an empty pointer.
            if (!v.IsObject()) {
                U8(tDispatch);
                U64(0);
                break;
            }
            if (!mapper_ || !mapper_->toHandle)
                throw EWireError("wire encoding: an object reference cannot cross this connection");
            U8(tDispatch);
            U64(mapper_->toHandle(v.AsDispatch()));
            break;
        }
        case varArray: Array(v.Array()); break;
        default: throw EWireError("wire encoding: variant type " + VarTypeAsText(v.Type()) + " cannot be encoded");
        }
    }

    void Array(const VarArray& a)
    {
        // Byte arrays write their bytes right after the bounds, one byte per element with no
        // per-element tag, while variant arrays write a full tagged value per element.
        U8(a.ElementType() == varByte ? tByteArray : tArray);
        U8(static_cast<uint8_t>(a.DimCount()));
        for (int d = 1; d <= a.DimCount(); ++d) {
            I32(a.Bound(d).lowBound);
            I32(a.Bound(d).count);
        }
        if (a.ElementType() == varByte)
            Raw(a.Bytes().data(), a.Bytes().size());
        else
            for (const Variant& item : a.Items())
                Value(item);
    }

private:
    const WireObjectMapper* mapper_;
};

// How the wire decoder words a short read.
struct WireErrors {
    [[noreturn]] static void Truncated(const char* what, size_t need, size_t left, size_t offset)
    {
        throw EWireError("wire decoding: truncated " + std::string(what) + " at offset " + std::to_string(offset) +
                         " (needs " + std::to_string(need) + " bytes, " + std::to_string(left) + " left)");
    }
};

class Reader : public ByteReader<WireErrors> {
public:
    Reader(std::string_view data, const WireLimits& limits, const WireObjectMapper* mapper)
        : ByteReader(data), limits_(limits), mapper_(mapper)
    {
    }

    // Every value decoded is paid for before it is built.
    void Spend(size_t units)
    {
        // Comparing against what is left of the budget instead of adding to spent_ keeps the sum
        // from wrapping, since spent_ never exceeds maxValues.
        if (units > limits_.maxValues - spent_)
            throw EWireError("wire decoding: more than " + std::to_string(limits_.maxValues) +
                             " values in one frame");
        spent_ += units;
    }

    // depth is the nesting level of arrays only; the top-level value is at depth 0 and each
    // array's elements are decoded at one more.
    Variant Value(int depth)
    {
        Spend(1);
        uint8_t tag = Get<uint8_t>("type tag");
        switch (tag) {
        case tEmpty: return {};
        case tNull: return Variant::Null();
        case tSmallint: return Variant(static_cast<int16_t>(Get<uint16_t>("small integer")));
        case tInteger: return Variant(Get<int32_t>("integer"));
        case tByte: return Variant(Get<uint8_t>("byte"));
        case tInt64: return Variant(static_cast<int64_t>(Get<uint64_t>("large integer")));
        case tDouble: return Variant(Get<double>("double"));
        case tDate: return Variant(VarDate{Get<double>("date")});
        case tCurrency: return Variant(VarCurrency{static_cast<int64_t>(Get<uint64_t>("currency"))});
        case tBoolean: {
            uint8_t b = Get<uint8_t>("boolean");
            // Only 0 and 1 are accepted; Offset() - 1 names the rejected byte, because Get has
            // already moved past it.
            if (b > 1)
                throw EWireError("wire decoding: invalid boolean byte at offset " + std::to_string(Offset() - 1));
            return Variant(b == 1);
        }
        case tOleStr: {
            uint32_t n = Get<uint32_t>("wide text length");
            // The byte span is taken before the string is sized, so the allocation only happens
            // for characters the payload actually holds.
            std::string_view bytes = Bytes(size_t{n} * sizeof(char16_t), "wide text");
            std::u16string w(n, u'\0');
            std::memcpy(w.data(), bytes.data(), bytes.size());
            return Variant(std::move(w));
        }
        case tAnsi: {
            uint32_t n = Get<uint32_t>("text length");
            return Variant(std::string(Bytes(n, "text")));
        }
        case tDispatch: {
            uint64_t h = Get<uint64_t>("object handle");
            // Handle 0 needs no mapper: it is the encoding of an object variant with no object.
            if (h == 0)
                return Variant(DispatchPtr());
            if (!mapper_ || !mapper_->fromHandle)
                throw EWireError("wire decoding: object reference received on a connection that does not carry objects");
            DispatchPtr obj = mapper_->fromHandle(h);
            if (!obj)
                throw EWireError("wire decoding: unknown object handle " + std::to_string(h));
            return Variant(std::move(obj));
        }
        case tArray:
        case tByteArray: return Array(tag == tByteArray, depth);
        default:
            throw EWireError("wire decoding: unknown type tag " + std::to_string(tag) + " at offset " +
                             std::to_string(Offset() - 1));
        }
    }

    Variant Array(bool bytes, int depth)
    {
        // With the default maxDepth of 16 an array is accepted at depths 0 to 15, so a top-level
        // array may hold arrays nested fifteen levels below it.
        if (depth >= limits_.maxDepth)
            throw EWireError("wire decoding: arrays nested deeper than " + std::to_string(limits_.maxDepth));
        uint8_t dims = Get<uint8_t>("array dimension count");
        if (dims < 1 || dims > 2)
            throw EWireError("wire decoding: arrays have 1 or 2 dimensions, not " + std::to_string(dims));
        std::vector<VarArrayBound> bounds;
        uint64_t total = 1;
        for (int d = 0; d < dims; ++d) {
            int32_t low = Get<int32_t>("array low bound");
            int32_t count = Get<int32_t>("array element count");
            if (count < 0)
                throw EWireError("wire decoding: negative array element count");
            // This keeps HighBound() from overflowing: low 2147483640 with count 10 gives
            // 2147483649 and is refused.
            if (int64_t{low} + count - 1 > std::numeric_limits<int32_t>::max())
                throw EWireError("wire decoding: array bounds overflow");
            bounds.push_back({low, count});
            // The product runs across dimensions, so counts 3 and 4 give 12 elements, refused when
            // fewer than 12 bytes remain; a zero count makes the array empty.
            total *= static_cast<uint64_t>(count);
            // Every element takes at least one byte: more elements than bytes left is a lie.
            if (total > Remaining())
                throw EWireError("wire decoding: array of " + std::to_string(total) + " elements in " +
                                 std::to_string(Remaining()) + " remaining bytes");
        }
        Spend(kArrayCost);
        if (bytes) {
            // For a byte array the element count is the exact number of raw bytes to take.
            std::string_view raw = Bytes(total, "byte array");
            VarArray a(std::move(bounds), varByte);
            a.Bytes().assign(raw.data(), raw.size());
            return Variant(std::move(a));
        }
        // The count is a claim the bytes still have to back: the elements are
        // collected as they decode, and the array is sized only once they did.
        std::vector<Variant> items;
        // Reserving at most 64 slots means a claimed count of a million reserves little; the
        // vector grows only as elements really decode, and each one spends from the budget.
        items.reserve(std::min<uint64_t>(total, kFirstReserve));
        for (uint64_t i = 0; i < total; ++i)
            items.push_back(Value(depth + 1));
        VarArray a(std::move(bounds), varVariant);
        // Swapping hands the decoded elements to the array without copying them, replacing
        // whatever storage the constructor set up.
        a.Items().swap(items);
        return Variant(std::move(a));
    }

private:
    // An array holds its bounds and its storage besides the value that refers
    // to it: roughly four values' worth.
    static constexpr size_t kArrayCost = 4;
    static constexpr uint64_t kFirstReserve = 64;

    const WireLimits& limits_;
    const WireObjectMapper* mapper_;
    size_t spent_ = 0;
};

Variant Element(const Variant& a, int32_t i, const char* what)
{
    // Any failure here is reported as a malformed structure named by what, not as a variant index
    // error.
    if (!a.IsArray() || a.Array().DimCount() != 1 || i > VarArrayHighBound(a, 1))
        throw EWireError(std::string("wire decoding: malformed ") + what);
    return a[i];
}

}  // namespace

std::string EncodeVariant(const Variant& value, const WireObjectMapper* mapper)
{
    Writer w(mapper);
    w.Value(value);
    return std::move(w.out);
}

Variant DecodeVariant(std::string_view payload, const WireLimits& limits, const WireObjectMapper* mapper)
{
    // The size is checked before any decoding starts, so an oversized payload is refused without
    // being read.
    if (payload.size() > limits.maxFrame)
        throw EWireError("wire decoding: payload of " + std::to_string(payload.size()) + " bytes exceeds the limit of " +
                         std::to_string(limits.maxFrame));
    Reader r(payload, limits, mapper);
    Variant v = r.Value(0);
    // A payload holds exactly one value; bytes left over after it make the whole payload invalid.
    if (r.Remaining() != 0)
        throw EWireError("wire decoding: " + std::to_string(r.Remaining()) + " unexpected bytes after the value");
    return v;
}

std::string EncodeFrame(const Variant& value, const WireLimits& limits, const WireObjectMapper* mapper)
{
    std::string payload = EncodeVariant(value, mapper);
    // The same limit the decoder applies is enforced when sending, so a frame this end builds is
    // never one the other end refuses for size.
    if (payload.size() > limits.maxFrame)
        throw EWireError("wire encoding: frame of " + std::to_string(payload.size()) + " bytes exceeds the limit of " +
                         std::to_string(limits.maxFrame));
    std::string frame;
    frame.reserve(kFrameHeaderSize + payload.size());
    // The header is the two signature bytes, the version, a zero flags byte and the four-byte
    // payload length: 8 bytes, matching kFrameHeaderSize.
    frame += "ZV";
    frame.push_back(static_cast<char>(kWireVersion));
    frame.push_back('\0');
    uint32_t n = static_cast<uint32_t>(payload.size());
    frame.append(reinterpret_cast<const char*>(&n), 4);
    frame += payload;
    return frame;
}

// Only the first kFrameHeaderSize bytes are examined, so a stream reader can call this on a header
// alone to learn how many payload bytes to wait for.
size_t FramePayloadLength(std::string_view header, const WireLimits& limits)
{
    if (header.size() < kFrameHeaderSize)
        throw EWireError("wire decoding: truncated frame header (" + std::to_string(header.size()) + " of " +
                         std::to_string(kFrameHeaderSize) + " bytes)");
    if (header[0] != 'Z' || header[1] != 'V')
        throw EWireError("wire decoding: not a frame (bad signature)");
    if (static_cast<uint8_t>(header[2]) != kWireVersion)
        throw EWireError("wire decoding: unsupported frame version " + std::to_string(static_cast<uint8_t>(header[2])));
    if (header[3] != '\0')
        throw EWireError("wire decoding: unknown frame flags");
    uint32_t n;
    std::memcpy(&n, header.data() + 4, 4);
    if (n > limits.maxFrame)
        throw EWireError("wire decoding: frame of " + std::to_string(n) + " bytes exceeds the limit of " +
                         std::to_string(limits.maxFrame));
    return n;
}

Variant DecodeFrame(std::string_view frame, const WireLimits& limits, const WireObjectMapper* mapper)
{
    size_t n = FramePayloadLength(frame, limits);
    // The subtraction cannot underflow because FramePayloadLength has already required at least
    // kFrameHeaderSize bytes.
    if (frame.size() - kFrameHeaderSize < n)
        throw EWireError("wire decoding: truncated frame (" + std::to_string(frame.size() - kFrameHeaderSize) + " of " +
                         std::to_string(n) + " payload bytes)");
    if (frame.size() - kFrameHeaderSize > n)
        throw EWireError("wire decoding: " + std::to_string(frame.size() - kFrameHeaderSize - n) +
                         " unexpected bytes after the frame");
    return DecodeVariant(frame.substr(kFrameHeaderSize), limits, mapper);
}

Variant CallToVariant(const WireCall& call)
{
    // The call travels as [object handle as Int64, member name as wide text, kind as Integer,
    // argument array]; CallFromVariant expects exactly this shape and these types.
    return VarArrayOf({Variant(static_cast<int64_t>(call.object)), Variant(Utf8ToWide(call.member)),
                       Variant(static_cast<int32_t>(call.kind)), VarArrayOf(call.args)});
}

WireCall CallFromVariant(const Variant& v)
{
    WireCall c;
    if (!v.IsArray() || v.Array().DimCount() != 1 || v.Array().ElementCount() != 4 || VarArrayLowBound(v, 1) != 0)
        throw EWireError("wire decoding: malformed call");
    Variant obj = Element(v, 0, "call"), member = Element(v, 1, "call"), kind = Element(v, 2, "call"),
            args = Element(v, 3, "call");
    if (obj.Type() != varInt64 || member.Type() != varOleStr || kind.Type() != varInteger || !args.IsArray() ||
        args.Array().DimCount() != 1 || args.Array().ElementType() != varVariant)
        throw EWireError("wire decoding: malformed call");
    int k = kind.AsInteger();
    // Only kinds 0, 1 and 2 are accepted before the value is cast to InvokeKind.
    if (k < 0 || k > 2)
        throw EWireError("wire decoding: unknown call kind " + std::to_string(k));
    c.object = static_cast<uint64_t>(obj.AsInt64());
    c.member = member.AsUtf8();
    // The limit applies to the UTF-8 byte length after conversion, so a name of 100 characters
    // that need three bytes each (300 bytes) is refused.
    if (c.member.empty() || c.member.size() > 256)
        throw EWireError("wire decoding: member name empty or too long");
    c.kind = static_cast<InvokeKind>(k);
    c.args = args.Array().Items();
    return c;
}

Variant ReplyToVariant(const WireReply& reply)
{
    return VarArrayOf({Variant(reply.ok), reply.result, VarArrayOf(reply.args), Variant(Utf8ToWide(reply.error))});
}

WireReply ReplyFromVariant(const Variant& v)
{
    if (!v.IsArray() || v.Array().DimCount() != 1 || v.Array().ElementCount() != 4 || VarArrayLowBound(v, 1) != 0)
        throw EWireError("wire decoding: malformed reply");
    WireReply r;
    // Unlike the call, the result element is left unchecked, since a reply may carry a value of
    // any type.
    Variant ok = v[0], args = v[2], error = v[3];
    if (ok.Type() != varBoolean || !args.IsArray() || args.Array().ElementType() != varVariant ||
        error.Type() != varOleStr)
        throw EWireError("wire decoding: malformed reply");
    r.ok = ok.AsBoolean();
    r.result = v[1];
    r.args = args.Array().Items();
    r.error = error.AsUtf8();
    return r;
}

}  // namespace zentar
