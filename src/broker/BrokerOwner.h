// What the broker needs from the program form that owns it. The broker is
// the form's gateway to the host; it reads a handful of the form's settings
// (interface code page, product, data rights, how lookups are handled while
// the host drives the form) and hands lookup parameters back. It sees them
// through this interface only, so that the broker does not depend on the
// forms.
#pragma once

#include "platform/Variant.h"

#include <cstdint>
#include <string>

namespace zentar {

// A 64-element set of data rights.
class TDataRights {
public:
    bool Contains(int element) const { return element >= 0 && element < 64 && ((bits_ >> element) & 1u); }
    void Include(int element)
    {
        if (element >= 0 && element < 64)
            bits_ |= uint64_t{1} << element;
    }
    void IncludeRange(int from, int to)
    {
        for (int e = from; e <= to; ++e)
            Include(e);
    }
    void Clear() { bits_ = 0; }
    uint64_t Bits() const { return bits_; }

private:
    uint64_t bits_ = 0;
};

// How the lookup window is handled.
enum class TLookupMode : uint8_t {
    Open = 0,          // the broker opens the host's lookup window
    KeepParams = 1,    // the host collects the parameters instead (KeepLookupParams)
    HostAnswers = 2,   // the host has already chosen: its answer is the result
};

class IBrokerOwner {
public:
    // The interface code page ("936", "950", "437") and conversion mode
    // (0 none, 1 Big5 to GB, 2 GB to Big5, 4 GB on a Big5 system).
    virtual std::string UICodePage() const = 0;
    virtual uint8_t UIConvertMode() const = 0;
    // The owner window's caption (ANSI, process code page) and its native
    // handle (0 when it has none), for dialogs and the host's windows.
    virtual std::string Caption() const = 0;
    virtual intptr_t WindowHandle() const = 0;
    // The product code the validator and the lookup window are told about.
    virtual int32_t CurrentProductCode() const = 0;
    // The data rights the lookup window's field-group flags come from.
    virtual TDataRights CurrentDataRights() const = 0;
    virtual TLookupMode CurrentLookupMode() const = 0;
    // Receives the lookup parameters in TLookupMode::KeepParams.
    virtual void KeepLookupParams(const Variant& params) = 0;
    // The host's answer in TLookupMode::HostAnswers.
    virtual Variant HostLookupAnswer() const = 0;
    // Runs after every coded message.
    virtual void AfterMessage() = 0;

protected:
    ~IBrokerOwner() = default;
};

}  // namespace zentar
