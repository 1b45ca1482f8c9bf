/*
 * Implements Variant, a tagged value carrying integers, floats, currency, dates, strings,
 * booleans, object references or arrays; VarArray, its one- or two-dimensional array store; and
 * the text and number conversions they use. A Variant keeps a type tag beside a std::variant
 * payload: the four integer kinds share an int64_t, Double and Date share a double, Currency holds
 * its value times 10000 in an int64_t, and an array sits behind a shared_ptr. The As* accessors
 * convert on demand, round ties to even, and throw EVariantTypeCastError or EVariantOverflowError
 * when a value cannot convert or does not fit. Arrays are shared on copy; the non-const Array()
 * clones shared storage before handing out a writable reference, and Variant's Put writes through
 * it.
 */
#include "Variant.h"

#include "CodePage.h"
#include "Dates.h"
#include "Dispatch.h"
#include "Text.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace zentar {

// ---------------------------------------------------------------- VarArray

VarArray::VarArray(std::vector<VarArrayBound> bounds, VarType elemType)
    : bounds_(std::move(bounds)), elemType_(elemType)
{
    // Only one or two dimensions and only Variant or byte elements are supported; anything else
    // fails here instead of at first access.
    if (bounds_.empty() || bounds_.size() > 2)
        throw EVariantArrayCreateError("Error creating variant or safe array: 1 or 2 dimensions expected");
    if (elemType_ != varVariant && elemType_ != varByte)
        throw EVariantArrayCreateError("Error creating variant or safe array: unsupported element type");
    // The element count is the product of the dimension counts; a zero count in any dimension
    // gives an empty array.
    size_t n = 1;
    for (const auto& b : bounds_) {
        if (b.count < 0)
            throw EVariantArrayCreateError("Error creating variant or safe array: negative element count");
        n *= static_cast<size_t>(b.count);
    }
    // Byte arrays live in a std::string, one char per element; Variant arrays live in `items_`.
    // Only the store that matches `elemType_` is ever filled.
    if (elemType_ == varByte)
        bytes_.assign(n, '\0');
    else
        items_.resize(n);
}

const VarArrayBound& VarArray::Bound(int dim) const
{
    if (dim < 1 || dim > DimCount())
        throw EVariantBadIndexError("Variant or safe array index out of bounds");
    return bounds_[static_cast<size_t>(dim - 1)];
}

size_t VarArray::ElementCount() const { return elemType_ == varByte ? bytes_.size() : items_.size(); }

// Bounds 1..2 by 0..2 give counts 2 and 3; subscripts [2, 1] are relative 1 and 1, so flat = (0*2
// + 1)*3 + 1 = 4.
size_t VarArray::FlatIndex(std::initializer_list<int32_t> subscripts) const
{
    if (subscripts.size() != bounds_.size())
        throw EVariantBadIndexError("Variant or safe array index out of bounds");
    // The first subscript varies slowest: [i, j] is row i, column j.
    size_t flat = 0;
    size_t k = 0;
    for (int32_t s : subscripts) {
        const auto& b = bounds_[k++];
        // Computed in 64 bits so that subtracting extreme 32-bit bounds cannot overflow.
        int64_t rel = int64_t{s} - b.lowBound;
        if (rel < 0 || rel >= b.count)
            throw EVariantBadIndexError("Variant or safe array index out of bounds");
        flat = flat * static_cast<size_t>(b.count) + static_cast<size_t>(rel);
    }
    return flat;
}

Variant VarArray::Get(size_t flat) const
{
    if (elemType_ == varByte)
        return Variant(static_cast<uint8_t>(bytes_.at(flat)));
    return items_.at(flat);
}

void VarArray::Put(size_t flat, const Variant& v)
{
    // Only the low 8 bits are kept: 300 stores 44 and -1 stores 255. AsInteger may still throw
    // first for values that are not numbers.
    if (elemType_ == varByte)
        bytes_.at(flat) = static_cast<char>(v.AsInteger() & 0xFF);
    else
        items_.at(flat) = v;
}

Variant& VarArray::Ref(size_t flat)
{
    // Byte elements are not stored as Variant objects, so there is nothing to reference.
    if (elemType_ != varVariant)
        throw EVariantError("Invalid variant operation: byte array elements cannot be referenced");
    return items_.at(flat);
}

bool VarArray::operator==(const VarArray& other) const
{
    // Equal elements are not enough: bounds 0..2 and 1..3 with the same items compare unequal.
    if (elemType_ != other.elemType_ || bounds_.size() != other.bounds_.size())
        return false;
    for (size_t i = 0; i < bounds_.size(); ++i)
        if (bounds_[i].lowBound != other.bounds_[i].lowBound || bounds_[i].count != other.bounds_[i].count)
            return false;
    return elemType_ == varByte ? bytes_ == other.bytes_ : items_ == other.items_;
}

// ---------------------------------------------------------------- helpers

std::string VarTypeAsText(uint16_t type)
{
    // A type with the varArray bit set is named "Array " followed by the name of the remaining
    // bits.
    if (type & varArray)
        return "Array " + VarTypeAsText(static_cast<uint16_t>(type & ~varArray));
    switch (type) {
    case varEmpty: return "Empty";
    case varNull: return "Null";
    case varSmallint: return "Smallint";
    case varInteger: return "Integer";
    case varDouble: return "Double";
    case varCurrency: return "Currency";
    case varDate: return "Date";
    case varOleStr: return "OleStr";
    case varDispatch: return "Dispatch";
    case varBoolean: return "Boolean";
    case varVariant: return "Variant";
    case varByte: return "Byte";
    case varInt64: return "Int64";
    case varString: return "String";
    default: return "Unknown";
    }
}

double BankersRound(double value)
{
    // Under the default mode 2.5 gives 2, 3.5 gives 4 and -0.5 gives -0.
    double r = std::nearbyint(value);  // default rounding mode: to nearest, ties to even
    return r;
}

bool TryStrToInt(std::string_view s, int64_t& out)
{
    size_t i = 0;
    // Leading spaces are skipped but trailing ones are not, so "12 " fails here.
    while (i < s.size() && s[i] == ' ')
        ++i;
    bool neg = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        neg = s[i++] == '-';
    int base = 10;
    if (i < s.size() && s[i] == '$') {
        base = 16;
        ++i;
    } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    // A sign or hex prefix with no digits after it, such as "-" or "$", is rejected.
    if (i >= s.size())
        return false;
    uint64_t v = 0;
    // A negative number may reach 2^63 in magnitude, so "-9223372036854775808" parses while
    // "9223372036854775808" overflows.
    const uint64_t limit = neg ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
    for (; i < s.size(); ++i) {
        int d;
        char c = s[i];
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (base == 16 && std::isxdigit(static_cast<unsigned char>(c)))
            d = std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
        else
            return false;
        // Checked before multiplying so `v` never wraps: `v` may grow only while v*base + d stays
        // within `limit`.
        if (v > (limit - static_cast<uint64_t>(d)) / static_cast<uint64_t>(base))
            return false;
        v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
    }
    // The negation is done in unsigned arithmetic, so a magnitude of 2^63 becomes INT64_MIN
    // without signed overflow.
    out = neg ? static_cast<int64_t>(0 - v) : static_cast<int64_t>(v);
    return true;
}

bool TryStrToFloat(std::string_view s, double& out)
{
    // Surrounding blanks are allowed; the decimal separator is ".".
    size_t b = 0, e = s.size();
    while (b < e && s[b] == ' ')
        ++b;
    while (e > b && s[e - 1] == ' ')
        --e;
    // Empty or all-blank text fails, as does text longer than 400 bytes after trimming.
    if (b == e || e - b > 400)
        return false;
    std::string t(s.substr(b, e - b));
    // The character filter keeps strtod from accepting "inf", "nan", hex floats or leading
    // whitespace other than spaces.
    for (char c : t)
        if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '+' || c == '-' || c == 'e' ||
              c == 'E'))
            return false;
    char* end = nullptr;
    double v = std::strtod(t.c_str(), &end);
    // A partial parse ("1e", "1.2.3") or a result that overflows to infinity ("1e999") fails.
    if (end != t.c_str() + t.size() || !std::isfinite(v))
        return false;
    out = v;
    return true;
}

std::string FloatToStr(double value)
{
    // General format with 15 significant digits: fixed notation while the
    // integer part has at most 15 digits and the value is at least 0.00001,
    // scientific ("1.5E-7", "1E20") otherwise.
    if (std::isnan(value))
        return "NAN";
    if (std::isinf(value))
        return value > 0 ? "INF" : "-INF";
    if (value == 0)
        return "0";
    char buf[64];
    // One digit before the point plus 14 after gives the 15 significant digits.
    std::snprintf(buf, sizeof buf, "%.14e", value);
    // buf: [-]d.dddddddddddddde[+-]xx
    std::string s(buf);
    bool neg = s[0] == '-';
    if (neg)
        s.erase(0, 1);
    size_t ePos = s.find('e');
    int exp = std::atoi(s.c_str() + ePos + 1);
    // The mantissa digits without the point, trailing zeros stripped: 123.45 gives "12345" with
    // exponent 2.
    std::string digits = s.substr(0, 1) + s.substr(2, ePos - 2);
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();
    std::string out;
    // 123.45 becomes "123.45", 1e14 becomes "100000000000000", 0.00001 (exponent -5) becomes
    // "0.00001", and 1.5e-7 becomes "1.5E-7".
    if (exp < 15 && exp >= -5) {
        if (exp >= 0) {
            if (digits.size() <= static_cast<size_t>(exp) + 1) {
                out = digits + std::string(static_cast<size_t>(exp) + 1 - digits.size(), '0');
            } else {
                out = digits.substr(0, static_cast<size_t>(exp) + 1) + "." + digits.substr(static_cast<size_t>(exp) + 1);
            }
        } else {
            out = "0." + std::string(static_cast<size_t>(-exp - 1), '0') + digits;
        }
    } else {
        out = digits.substr(0, 1);
        if (digits.size() > 1)
            out += "." + digits.substr(1);
        out += "E" + std::to_string(exp);
    }
    return neg ? "-" + out : out;
}

// ---------------------------------------------------------------- Variant

Variant::Variant(DispatchPtr obj) : type_(varDispatch), data_(std::move(obj)) {}

// The array is moved into shared storage; copies of this Variant then share it until one writes
// through Array().
Variant::Variant(VarArray arr) : type_(varArray), data_(std::make_shared<VarArray>(std::move(arr))) {}

// Arrays have value semantics: copies share storage until one of them writes.
Variant::Variant(const Variant& other) = default;
Variant& Variant::operator=(const Variant& other) = default;
Variant::~Variant() = default;

Variant Variant::Null()
{
    Variant v;
    v.type_ = varNull;
    return v;
}

Variant Variant::FromUtf8(std::string_view utf8) { return Variant(Utf8ToWide(utf8)); }

bool Variant::IsNumeric() const
{
    switch (type_) {
    case varSmallint: case varInteger: case varDouble: case varCurrency: case varByte: case varInt64:
        return true;
    default:
        return false;
    }
}

bool Variant::IsObject() const
{
    // A Dispatch variant whose pointer is null counts as no object.
    return type_ == varDispatch && std::get<DispatchPtr>(data_) != nullptr;
}

void Variant::CastError(const char* target) const
{
    throw EVariantTypeCastError("Could not convert variant of type (" + VarTypeAsText(type_) + ") into type (" +
                                target + ")");
}

std::string Variant::AsText() const
{
    switch (type_) {
    case varEmpty: return {};
    case varString: return std::get<std::string>(data_);
    case varOleStr: return WideToAnsi(std::get<std::u16string>(data_));
    case varSmallint: case varInteger: case varByte: case varInt64:
        return std::to_string(std::get<int64_t>(data_));
    case varDouble: return FloatToStr(std::get<double>(data_));
    // Currency stores ten-thousandths: 12345 gives "1.2345".
    case varCurrency: return FloatToStr(static_cast<double>(std::get<int64_t>(data_)) / 10000.0);
    case varDate: return DateTimeToStr(std::get<double>(data_));
    case varBoolean: return std::get<bool>(data_) ? "True" : "False";
    default: CastError("String");
    }
}

std::u16string Variant::AsWide() const
{
    if (type_ == varOleStr)
        return std::get<std::u16string>(data_);
    return AnsiToWide(AsText());
}

std::string Variant::AsUtf8() const
{
    if (type_ == varOleStr)
        return WideToUtf8(std::get<std::u16string>(data_));
    return AnsiToUtf8(AsText());
}

int64_t Variant::AsInt64() const
{
    switch (type_) {
    case varEmpty: return 0;
    case varSmallint: case varInteger: case varByte: case varInt64: return std::get<int64_t>(data_);
    // True converts to -1.
    case varBoolean: return std::get<bool>(data_) ? -1 : 0;
    case varCurrency: {
        // Ties round to even: 25000 (2.5) gives 2, 35000 (3.5) gives 4.
        double r = BankersRound(static_cast<double>(std::get<int64_t>(data_)) / 10000.0);
        return static_cast<int64_t>(r);
    }
    case varDouble: case varDate: {
        double r = BankersRound(std::get<double>(data_));
        // The upper limit is exclusive because 2^63 itself is out of range; NaN fails both tests
        // and also overflows.
        if (!(r >= -9223372036854775808.0 && r < 9223372036854775808.0))
            throw EVariantOverflowError("Overflow while converting variant of type (" + VarTypeAsText(type_) +
                                        ") into type (Int64)");
        return static_cast<int64_t>(r);
    }
    case varString: case varOleStr: {
        // Integers are tried first so that large values keep full 64-bit precision. Floats then
        // round to even ("2.5" gives 2), and "12 " parses here because the float parser trims.
        // "True" and "False" are tried last.
        std::string s = AsText();
        int64_t i;
        if (TryStrToInt(s, i))
            return i;
        double d;
        if (TryStrToFloat(s, d)) {
            double r = BankersRound(d);
            if (r >= -9223372036854775808.0 && r < 9223372036854775808.0)
                return static_cast<int64_t>(r);
            throw EVariantOverflowError("Overflow while converting variant of type (" + VarTypeAsText(type_) +
                                        ") into type (Int64)");
        }
        if (SameTextAscii(s, "True"))
            return -1;
        if (SameTextAscii(s, "False"))
            return 0;
        CastError("Int64");
    }
    default: CastError("Int64");
    }
}

int32_t Variant::AsInteger() const
{
    // Rejected up front; failures raised inside AsInt64 are rethrown below so every message names
    // Integer.
    if (type_ == varNull || type_ == varArray || type_ == varDispatch)
        CastError("Integer");
    int64_t v;
    try {
        v = AsInt64();
    } catch (const EVariantTypeCastError&) {
        CastError("Integer");
    } catch (const EVariantOverflowError&) {
        throw EVariantOverflowError("Overflow while converting variant of type (" + VarTypeAsText(type_) +
                                    ") into type (Integer)");
    }
    // 3000000000 converts to Int64 but fails here.
    if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
        throw EVariantOverflowError("Overflow while converting variant of type (" + VarTypeAsText(type_) +
                                    ") into type (Integer)");
    return static_cast<int32_t>(v);
}

double Variant::AsDouble() const
{
    switch (type_) {
    case varEmpty: return 0;
    case varSmallint: case varInteger: case varByte: case varInt64:
        return static_cast<double>(std::get<int64_t>(data_));
    case varDouble: case varDate: return std::get<double>(data_);
    case varCurrency: return static_cast<double>(std::get<int64_t>(data_)) / 10000.0;
    case varBoolean: return std::get<bool>(data_) ? -1.0 : 0.0;
    case varString: case varOleStr: {
        std::string s = AsText();
        double d;
        // A string of digits always parses as a float, so a long integer string may lose precision
        // here, unlike in AsInt64.
        if (TryStrToFloat(s, d))
            return d;
        if (SameTextAscii(s, "True"))
            return -1;
        if (SameTextAscii(s, "False"))
            return 0;
        CastError("Double");
    }
    default: CastError("Double");
    }
}

bool Variant::AsBoolean() const
{
    switch (type_) {
    case varEmpty: return false;
    case varBoolean: return std::get<bool>(data_);
    case varSmallint: case varInteger: case varByte: case varInt64: case varCurrency:
        return std::get<int64_t>(data_) != 0;
    case varDouble: case varDate: return std::get<double>(data_) != 0;
    case varString: case varOleStr: {
        std::string s = AsText();
        // Only spaces are trimmed here. " true " gives true, "0.0" gives false, and "yes" fails.
        size_t b = s.find_first_not_of(' '), e = s.find_last_not_of(' ');
        std::string t = b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
        if (SameTextAscii(t, "True"))
            return true;
        if (SameTextAscii(t, "False"))
            return false;
        double d;
        if (TryStrToFloat(t, d))
            return d != 0;
        CastError("Boolean");
    }
    default: CastError("Boolean");
    }
}

DispatchPtr Variant::AsDispatch() const
{
    if (!IsObject())
        throw EVariantError("Variant does not reference an automation object (type " + VarTypeAsText(type_) + ")");
    return std::get<DispatchPtr>(data_);
}

int64_t Variant::CurrencyScaled() const
{
    if (type_ == varCurrency)
        return std::get<int64_t>(data_);
    // Non-currency values are scaled and rounded to even: 1.23456 becomes 12345.6 and then 12346.
    double d = BankersRound(AsDouble() * 10000.0);
    if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0))
        throw EVariantOverflowError("Overflow while converting variant of type (" + VarTypeAsText(type_) +
                                    ") into type (Currency)");
    return static_cast<int64_t>(d);
}

const VarArray& Variant::Array() const
{
    if (type_ != varArray)
        throw EVariantError("Variant is not an array (type " + VarTypeAsText(type_) + ")");
    return *std::get<std::shared_ptr<VarArray>>(data_);
}

VarArray& Variant::Array()
{
    if (type_ != varArray)
        throw EVariantError("Variant is not an array (type " + VarTypeAsText(type_) + ")");
    auto& p = std::get<std::shared_ptr<VarArray>>(data_);
    // Copy on write: storage shared with another Variant is cloned, so the write cannot show
    // through the other copy.
    if (p.use_count() > 1)
        p = std::make_shared<VarArray>(*p);  // copy on write
    return *p;
}

Variant Variant::operator[](int32_t index) const
{
    const VarArray& a = Array();
    // A one-subscript access on a two-dimensional array fails in FlatIndex.
    return a.Get(a.FlatIndex({index}));
}

Variant Variant::At(int32_t i, int32_t j) const
{
    const VarArray& a = Array();
    return a.Get(a.FlatIndex({i, j}));
}

void Variant::Put(int32_t index, const Variant& v)
{
    VarArray& a = Array();
    a.Put(a.FlatIndex({index}), v);
}

void Variant::Put(int32_t i, int32_t j, const Variant& v)
{
    VarArray& a = Array();
    a.Put(a.FlatIndex({i, j}), v);
}

bool Variant::operator==(const Variant& other) const
{
    if (type_ != other.type_)
        return false;
    if (type_ == varArray) {
        const auto& a = std::get<std::shared_ptr<VarArray>>(data_);
        const auto& b = std::get<std::shared_ptr<VarArray>>(other.data_);
        // The pointer check is a shortcut for shared storage; otherwise element types, bounds and
        // elements are compared.
        return a == b || *a == *b;
    }
    // Same tag and payload: Dispatch values compare by pointer, and integer kinds compare by their
    // int64_t.
    return data_ == other.data_;
}

std::string Variant::DebugString() const
{
    switch (type_) {
    case varEmpty: return "Unassigned";
    case varNull: return "Null";
    case varDispatch: return IsObject() ? "<object>" : "<nil object>";
    case varOleStr: return "L\"" + AsUtf8() + "\"";
    case varString: return "\"" + AnsiToUtf8(AsText()) + "\"";
    case varArray: {
        const VarArray& a = Array();
        std::string s = "[";
        for (size_t i = 0; i < a.ElementCount(); ++i) {
            if (i)
                s += ", ";
            // Output stops after 64 elements so that large arrays print briefly.
            if (i >= 64) {
                s += "...";
                break;
            }
            s += a.Get(i).DebugString();
        }
        return s + "]";
    }
    // Numbers, currency, dates and booleans print as their type name with the AsText form, e.g.
    // "Integer(5)".
    default: return VarTypeAsText(type_) + "(" + AsText() + ")";
    }
}

// ---------------------------------------------------------------- free functions

std::string VarToStr(const Variant& v) { return v.IsNull() ? std::string() : v.AsText(); }

Variant VarArrayCreate(std::initializer_list<int32_t> bounds, VarType elemType)
{
    if (bounds.size() != 2 && bounds.size() != 4)
        throw EVariantArrayCreateError("Error creating variant or safe array: bounds come in pairs, 1 or 2 dimensions");
    std::vector<VarArrayBound> b;
    auto it = bounds.begin();
    while (it != bounds.end()) {
        int32_t lo = *it++;
        int32_t hi = *it++;
        // The high bound may be one below the low bound, which gives an empty dimension: {3, 2} is
        // allowed, {3, 1} fails.
        if (int64_t{hi} - lo + 1 < 0)
            throw EVariantArrayCreateError("Error creating variant or safe array: high bound below low bound");
        b.push_back({lo, static_cast<int32_t>(int64_t{hi} - lo + 1)});
    }
    return Variant(VarArray(std::move(b), elemType));
}

Variant VarArrayOf(const std::vector<Variant>& values)
{
    // Zero-based, with one element per value.
    VarArray a({{0, static_cast<int32_t>(values.size())}}, varVariant);
    a.Items() = values;
    return Variant(std::move(a));
}

Variant VarArrayOf(std::initializer_list<Variant> values) { return VarArrayOf(std::vector<Variant>(values)); }

Variant VarByteArray(std::string bytes)
{
    VarArray a({{0, static_cast<int32_t>(bytes.size())}}, varByte);
    // Zero-based, one element per byte; the bytes are moved into the array.
    a.Bytes() = std::move(bytes);
    return Variant(std::move(a));
}

bool VarIsArray(const Variant& v) { return v.IsArray(); }
// 0 for a non-array; the bound accessors below throw for a non-array or a bad dimension.
int VarArrayDimCount(const Variant& v) { return v.IsArray() ? v.Array().DimCount() : 0; }
int32_t VarArrayLowBound(const Variant& v, int dim) { return v.Array().Bound(dim).lowBound; }
int32_t VarArrayHighBound(const Variant& v, int dim) { return v.Array().Bound(dim).HighBound(); }

}  // namespace zentar
