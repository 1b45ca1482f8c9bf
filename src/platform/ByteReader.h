// A bounds-checked cursor over untrusted bytes: the one reader every binary
// decoder of the platform (wire frames, data packets) is built on.
//
// Every length is checked against the bytes left before anything is read or
// allocated, so a lying length or count ends in the decoder's own exception,
// never in a read past the end or an allocation the input did not pay for.
// The decoders differ only in how they word a failure and which exception they
// raise; `Errors` supplies both:
//
//   struct Errors {
//       // `need` bytes were wanted for `what` at `offset`, only `left` remain.
//       [[noreturn]] static void Truncated(const char* what, size_t need, size_t left, size_t offset);
//       // Only for Str32: a length prefix of `n` for `what` exceeds the caller's `max`.
//       [[noreturn]] static void TooLong(const char* what, size_t n, size_t max, size_t offset);
//   };
//
// Integers and doubles are little-endian on the wire, whatever the host.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>
#include <type_traits>
#include <utility>

namespace zentar {

template <class Errors>
class ByteReader {
public:
    explicit ByteReader(std::string_view data)
        : p_(data.data()), end_(data.data() + data.size()), begin_(data.data())
    {
    }

    size_t Remaining() const { return static_cast<size_t>(end_ - p_); }
    size_t Offset() const { return static_cast<size_t>(p_ - begin_); }

    // Raises unless `n` more bytes are there.
    void Need(size_t n, const char* what) const
    {
        if (n > Remaining())
            Errors::Truncated(what, n, Remaining(), Offset());
    }

    // A little-endian integer or double.
    template <class T>
    T Get(const char* what)
    {
        static_assert(std::is_arithmetic_v<T>);
        Need(sizeof(T), what);
        unsigned char b[sizeof(T)];
        std::memcpy(b, p_, sizeof(T));
        if constexpr (std::endian::native == std::endian::big)
            for (size_t i = 0; i < sizeof(T) / 2; ++i)
                std::swap(b[i], b[sizeof(T) - 1 - i]);
        T v;
        std::memcpy(&v, b, sizeof(T));
        p_ += sizeof(T);
        return v;
    }

    // The next `n` bytes, as a view into the input.
    std::string_view Bytes(size_t n, const char* what)
    {
        Need(n, what);
        std::string_view s(p_, n);
        p_ += n;
        return s;
    }

    // Bytes behind a 32-bit length prefix of at most `max`.
    std::string_view Str32(const char* what, size_t max = std::numeric_limits<size_t>::max())
    {
        uint32_t n = Get<uint32_t>(what);
        if (n > max)
            Errors::TooLong(what, n, max, Offset());
        return Bytes(n, what);
    }

private:
    const char* p_;
    const char* end_;
    const char* begin_;
};

}  // namespace zentar
