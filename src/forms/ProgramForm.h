// What a dialog needs from the program form that owns it: the broker, the
// date layout, the program code and the form's lookup keys. The small
// dialogs (confirm date, copy, options, find) live in their own library,
// below the document forms that open them; they reach their owner through
// this interface only.
#pragma once

#include "platform/Variant.h"

#include <string>
#include <vector>

class QObject;
class QWidget;

namespace zentar {

class TBrokers;
class TQVForm;

class IProgramForm {
public:
    virtual ~IProgramForm() = default;

    // The form as a window (the dialog's parent) and its broker (not owned).
    virtual TQVForm* ProgramWindow() = 0;
    virtual TBrokers* ProgramBroker() const = 0;
    // The date layout of the program: type 1..5 and the separator.
    virtual int ProgramDateType() const = 0;
    virtual std::string ProgramDateSeparator() const = 0;
    // The program code ("QTMI22").
    virtual std::string ProgramCode() const = 0;
    // The form's own F2 answer for a control (its lookup window).
    virtual void ProgramF2Pressed(int& key, QWidget* control) = 0;
};

// The program form that owns a dialog: `owner` itself or its nearest
// ancestor that is one; nullptr when there is none.
IProgramForm* ProgramFormOf(QObject* owner);

}  // namespace zentar
