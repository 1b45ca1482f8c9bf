// The lookup requests a control sends to the form that owns it: a lookup
// button, or anything else that wants the form's F2/F3/F4/F11 logic to run
// for a control, posts (or sends) one of these events to the form. The form
// runs the matching key operation for the control the event carries.
#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>

namespace zentar {

// The event numbers are those of the original's window messages.
constexpr QEvent::Type WM_F2LOOKUP = static_cast<QEvent::Type>(1034);
constexpr QEvent::Type WM_F3LOOKUP = static_cast<QEvent::Type>(1035);
constexpr QEvent::Type WM_F4LOOKUP = static_cast<QEvent::Type>(1036);
constexpr QEvent::Type WM_F11LOOKUP = static_cast<QEvent::Type>(1037);

inline bool IsLookupRequest(QEvent::Type type) { return type >= WM_F2LOOKUP && type <= WM_F11LOOKUP; }

class TLookupRequestEvent : public QEvent {
public:
    TLookupRequestEvent(QEvent::Type type, QWidget* control) : QEvent(type), Control(control) {}
    // Guarded: a posted request may outlive the control it names.
    QPointer<QWidget> Control;
};

// Posts a request for `control` to `form` (the event queue owns the event).
inline void PostLookupRequest(QObject* form, QEvent::Type type, QWidget* control)
{
    if (form)
        QCoreApplication::postEvent(form, new TLookupRequestEvent(type, control));
}

}  // namespace zentar
