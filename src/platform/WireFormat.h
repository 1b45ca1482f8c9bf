// The wire encoding of variants for calls across TCP. A frame is
//   "ZV" | version (1 byte) | flags (1 byte) | payload length (u32, little endian) | payload
// and the payload is one encoded variant. Every length read is checked against
// the bytes that are left and against the configured maximum before anything
// is allocated, so a malformed, truncated or oversized frame is refused with
// EWireError and never crashes the reader or makes it allocate without bound.
// An array's element count is only a claim: its elements are collected as
// they decode, and every value counts against a budget for the whole frame,
// so what the reader holds grows with the bytes that really arrived, never
// with the counts they announce.
#pragma once

#include "Dispatch.h"
#include "Variant.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace zentar {

class ZENTAR_API EWireError : public Exception {
public:
    using Exception::Exception;
};

constexpr uint8_t kWireVersion = 1;
constexpr size_t kFrameHeaderSize = 8;

struct WireLimits {
    size_t maxFrame = 64u * 1024u * 1024u;  // payload bytes
    int maxDepth = 16;                      // arrays nested in arrays
    // Values in one frame, at every nesting level (an array counts as
    // several: it costs more than a value). Packets travel as byte arrays,
    // so real calls stay far below; the budget is what bounds the memory of
    // a frame of a million one-byte elements.
    size_t maxValues = 1u << 18;
};

// Object references cross the wire as handles the two ends agree on. Without
// a mapper, encoding an object reference is refused.
struct WireObjectMapper {
    std::function<uint64_t(const DispatchPtr&)> toHandle;
    std::function<DispatchPtr(uint64_t)> fromHandle;
};

std::string EncodeVariant(const Variant& value, const WireObjectMapper* mapper = nullptr);
Variant DecodeVariant(std::string_view payload, const WireLimits& limits = {}, const WireObjectMapper* mapper = nullptr);

std::string EncodeFrame(const Variant& value, const WireLimits& limits = {}, const WireObjectMapper* mapper = nullptr);
// Checks a frame header (at least kFrameHeaderSize bytes) and returns the
// payload length it announces.
size_t FramePayloadLength(std::string_view header, const WireLimits& limits = {});
// Decodes one complete frame; bytes after the payload are refused.
Variant DecodeFrame(std::string_view frame, const WireLimits& limits = {}, const WireObjectMapper* mapper = nullptr);

// A late-bound call and its answer, as they travel.
struct WireCall {
    uint64_t object = 0;  // the handle of the target object (0 = the session's root object)
    std::string member;   // UTF-8
    InvokeKind kind = InvokeKind::Method;
    VariantArgs args;
};

struct WireReply {
    bool ok = true;
    Variant result;
    VariantArgs args;     // the arguments after the call (by-reference results)
    std::string error;    // UTF-8 message when !ok
};

Variant CallToVariant(const WireCall& call);
WireCall CallFromVariant(const Variant& v);
Variant ReplyToVariant(const WireReply& reply);
WireReply ReplyFromVariant(const Variant& v);

}  // namespace zentar
