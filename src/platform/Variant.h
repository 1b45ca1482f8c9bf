// The automation variant: the value type of every late-bound call, of server
// packets and of the host contract. It keeps the original's semantics:
// unassigned (Empty) and Null are different things, booleans are true when all
// bits are set where an integer is read, strings are either wide (OleStr) or
// ANSI bytes in the process code page, arrays have one or two dimensions with
// lower bounds and may nest, and object references point at automation objects.
#pragma once

#include "SysUtils.h"

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zentar {

class Dispatch;
using DispatchPtr = std::shared_ptr<Dispatch>;

// Type codes as the original numbers them (they also travel on the wire).
enum VarType : uint16_t {
    varEmpty = 0x0000,
    varNull = 0x0001,
    varSmallint = 0x0002,
    varInteger = 0x0003,
    varDouble = 0x0005,
    varCurrency = 0x0006,
    varDate = 0x0007,
    varOleStr = 0x0008,
    varDispatch = 0x0009,
    varBoolean = 0x000B,
    varVariant = 0x000C,
    varByte = 0x0011,
    varInt64 = 0x0014,
    varString = 0x0100,
    varArray = 0x2000,
};

class ZENTAR_API EVariantError : public Exception {
public:
    using Exception::Exception;
};
class ZENTAR_API EVariantTypeCastError : public EVariantError {
public:
    using EVariantError::EVariantError;
};
class ZENTAR_API EVariantOverflowError : public EVariantError {
public:
    using EVariantError::EVariantError;
};
class ZENTAR_API EVariantBadIndexError : public EVariantError {
public:
    using EVariantError::EVariantError;
};
class ZENTAR_API EVariantArrayCreateError : public EVariantError {
public:
    using EVariantError::EVariantError;
};

struct VarArrayBound {
    int32_t lowBound = 0;
    int32_t count = 0;
    int32_t HighBound() const { return lowBound + count - 1; }
};

class Variant;

// Storage of an array variant. Elements are variants, except for byte arrays
// (packets, files), which keep their bytes contiguously.
class ZENTAR_API VarArray {
public:
    VarArray(std::vector<VarArrayBound> bounds, VarType elemType);

    VarType ElementType() const { return elemType_; }
    int DimCount() const { return static_cast<int>(bounds_.size()); }
    const VarArrayBound& Bound(int dim) const;  // dim is 1-based
    size_t ElementCount() const;

    // Flat index from subscripts; raises EVariantBadIndexError when out of bounds.
    size_t FlatIndex(std::initializer_list<int32_t> subscripts) const;

    Variant Get(size_t flat) const;
    void Put(size_t flat, const Variant& v);
    Variant& Ref(size_t flat);  // variant arrays only

    const std::string& Bytes() const { return bytes_; }
    std::string& Bytes() { return bytes_; }
    const std::vector<Variant>& Items() const { return items_; }
    std::vector<Variant>& Items() { return items_; }

    bool operator==(const VarArray& other) const;

private:
    std::vector<VarArrayBound> bounds_;
    VarType elemType_;
    std::vector<Variant> items_;  // when elemType_ == varVariant
    std::string bytes_;           // when elemType_ == varByte
};

// Marker types used to build the typed values that have no C++ type of their own.
struct VarDate { double value; };
struct VarCurrency { int64_t scaled; };  // value × 10000

class ZENTAR_API Variant {
public:
    Variant() = default;
    Variant(bool v) : type_(varBoolean), data_(v) {}
    Variant(int16_t v) : type_(varSmallint), data_(int64_t{v}) {}
    Variant(int32_t v) : type_(varInteger), data_(int64_t{v}) {}
    Variant(uint8_t v) : type_(varByte), data_(int64_t{v}) {}
    Variant(int64_t v) : type_(varInt64), data_(v) {}
    Variant(double v) : type_(varDouble), data_(v) {}
    Variant(VarDate v) : type_(varDate), data_(v.value) {}
    Variant(VarCurrency v) : type_(varCurrency), data_(v.scaled) {}
    // ANSI text in the process code page.
    Variant(const char* s) : type_(varString), data_(std::string(s ? s : "")) {}
    Variant(std::string s) : type_(varString), data_(std::move(s)) {}
    Variant(std::string_view s) : type_(varString), data_(std::string(s)) {}
    // Wide text.
    Variant(std::u16string s) : type_(varOleStr), data_(std::move(s)) {}
    Variant(const char16_t* s) : type_(varOleStr), data_(std::u16string(s ? s : u"")) {}
    Variant(DispatchPtr obj);
    Variant(VarArray arr);

    Variant(const Variant& other);
    Variant(Variant&& other) noexcept = default;
    Variant& operator=(const Variant& other);
    Variant& operator=(Variant&& other) noexcept = default;
    ~Variant();

    static Variant Null();
    // A wide string from UTF-8 source text (for literals written in the source).
    static Variant FromUtf8(std::string_view utf8);

    VarType Type() const { return type_; }
    bool IsEmpty() const { return type_ == varEmpty; }
    bool IsNull() const { return type_ == varNull; }
    bool IsEmptyOrNull() const { return type_ == varEmpty || type_ == varNull; }
    bool IsArray() const { return type_ == varArray; }
    bool IsString() const { return type_ == varString || type_ == varOleStr; }
    bool IsNumeric() const;
    // True when this is an object reference to an existing automation object.
    bool IsObject() const;

    // Conversions as the original's variant conversions do them; impossible
    // conversions (Null, arrays, objects, unreadable text) raise EVariantError.
    std::string AsText() const;       // ANSI text in the process code page
    std::u16string AsWide() const;
    std::string AsUtf8() const;
    int32_t AsInteger() const;
    int64_t AsInt64() const;
    double AsDouble() const;
    bool AsBoolean() const;
    DispatchPtr AsDispatch() const;   // raises unless IsObject()
    int64_t CurrencyScaled() const;   // a currency value × 10000; other types converted

    // Array access. Subscripts are in the array's own bounds.
    const VarArray& Array() const;
    VarArray& Array();                // makes the storage unique first
    Variant operator[](int32_t index) const;
    Variant At(int32_t i, int32_t j) const;
    void Put(int32_t index, const Variant& v);
    void Put(int32_t i, int32_t j, const Variant& v);

    // Structural equality: same type and same value (used by tests and caches).
    bool operator==(const Variant& other) const;
    bool operator!=(const Variant& other) const { return !(*this == other); }

    // A short readable form for logs and test failures.
    std::string DebugString() const;

private:
    using Storage = std::variant<std::monostate, int64_t, double, bool, std::string, std::u16string,
                                 DispatchPtr, std::shared_ptr<VarArray>>;
    [[noreturn]] void CastError(const char* target) const;

    VarType type_ = varEmpty;
    Storage data_;
};

// Name of a type code as the original prints it ("Integer", "OleStr", "Array Variant").
std::string VarTypeAsText(uint16_t type);

// Text of a value, with Null (and Empty) read as the empty text.
std::string VarToStr(const Variant& v);

// Creates an array variant: VarArrayCreate({0, 4}) is a one-dimensional array
// of five variant elements, VarArrayCreate({0, 1, 0, 3}) is two-dimensional.
Variant VarArrayCreate(std::initializer_list<int32_t> bounds, VarType elemType = varVariant);
// A one-dimensional variant array with lower bound 0 holding the given values.
Variant VarArrayOf(std::initializer_list<Variant> values);
Variant VarArrayOf(const std::vector<Variant>& values);
// A byte array (lower bound 0) holding the given bytes.
Variant VarByteArray(std::string bytes);

bool VarIsArray(const Variant& v);
int VarArrayDimCount(const Variant& v);
int32_t VarArrayLowBound(const Variant& v, int dim);
int32_t VarArrayHighBound(const Variant& v, int dim);

// Text conversions of numbers used by the variant conversions.
std::string FloatToStr(double value);
bool TryStrToInt(std::string_view s, int64_t& out);
bool TryStrToFloat(std::string_view s, double& out);
// Rounds half to even, as the original's Round does.
double BankersRound(double value);

}  // namespace zentar
