// TInteraParam: what a host that takes over a lookup (a lookup combo of its
// own, in place of the program's F2 window) asks of the program form through
// GetBaseClassParam. The form fills it with the lookup parameters its F2
// logic would have opened the window with, plus what the host needs to show
// and convert values the way the form does.
#pragma once

#include "platform/Variant.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <string>

namespace zentar {

class TInteraParam : public QObject {
    Q_OBJECT
public:
    explicit TInteraParam(QObject* owner = nullptr) : QObject(owner) {}

    // A conversion applied to a value in place; the form is its context, so
    // it does nothing once the form is gone.
    using TVariantInPlace = std::function<void(Variant&)>;

    // The lookup parameters the form collected (the broker's 14-element
    // array, or empty when the control has no lookup).
    void SetFF2OpenParam(const Variant& params) { FF2OpenParam_ = params; }
    const Variant& FF2OpenParam() const { return FF2OpenParam_; }

    int DateType = 1;               // how dates are written (system parameter SYS001)
    std::string DateSeparator;      // SYS002
    bool FieldGroup1 = false;       // data right 32 (full use) or 34 (read only)
    bool FieldGroup2 = false;       // data right 33 or 35
    bool FastInput = false;         // the user's fast-input setting
    TVariantInPlace ToUIInPlace;    // storage/design text to the interface code page
    TVariantInPlace DBToUIInPlace;  // database text to the interface code page
    std::string Caption;            // the form's caption (process code page)
    std::string UICodePage;         // "936", "950", "437"

private:
    Variant FF2OpenParam_;
};

}  // namespace zentar
