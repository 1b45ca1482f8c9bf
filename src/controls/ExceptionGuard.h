// The one place where an exception raised while Qt calls into the framework
// lands. Throwing out of a slot, an event handler or a delegate callback is
// undefined in Qt, so every such entry runs its body through GuardedCall, which
// does what the application's exception handler did:
//   - the silent abort (EAbort) stays silent: the operation is simply over;
//   - any other exception (zentar::Exception, std::exception, anything else)
//     shows an error box with its text through the message service and is
//     written to the alert log (tag "ExceptionGuard").
// Nothing ever leaves GuardedCall, not even a failure of the box or the log.
//
// A plug-in cannot override QApplication::notify, and an event filter only
// runs before a handler, never around it, so there is no process-wide net to
// fall into: every entry from Qt is guarded where it is written.
//   - slots and lambdas:  connect(btn, &QPushButton::clicked, form, Guarded(form, [=] { ... }));
//   - overridden handlers of a widget class: derive from TGuardedEvents<QWidgetClass>,
//     which routes event() (and with it every xxxEvent handler) through the guard;
//   - anything else Qt calls (model data, delegate callbacks): GuardedCall inline.
#pragma once

#include <QEvent>
#include <QObject>
#include <QPointer>

#include <concepts>
#include <exception>
#include <functional>
#include <string>
#include <utility>

namespace zentar {

// Runs `body`. True when it returned normally; false when it raised (the
// silent abort included). `context` is the object Qt called (or null): the
// error box takes the caption of its window and the log line names it.
bool GuardedCall(QObject* context, const std::function<void()>& body) noexcept;

// Reports an exception already caught (std::current_exception() inside a
// catch block) the way GuardedCall does. Never throws.
void ReportGuardedException(QObject* context, std::exception_ptr error) noexcept;

// The alert-log tag of the guard's lines.
inline constexpr const char* GuardLogTag = "ExceptionGuard";

// A callable for QObject::connect that runs `fn` with the signal's arguments
// through the guard. The context is held weakly: a guarded slot that outlives
// its form reports without a caption.
template <class F>
auto Guarded(QObject* context, F fn)
{
    // Constrained, so that connect() finds how many of the signal's arguments
    // the function takes, as it does for a plain lambda.
    return [ctx = QPointer<QObject>(context), fn = std::move(fn)](auto&&... args) mutable
        requires std::invocable<F&, decltype(args)...>
    {
        GuardedCall(ctx.data(), [&] { fn(std::forward<decltype(args)>(args)...); });
    };
}

// A widget (or any QObject) class whose event handlers are all guarded:
// event() dispatches to paintEvent, keyPressEvent, ... so one override covers
// them. An event whose handler raised counts as handled.
template <class Base>
class TGuardedEvents : public Base {
public:
    using Base::Base;

protected:
    bool event(QEvent* e) override
    {
        bool handled = true;
        GuardedCall(this, [&] { handled = Base::event(e); });
        return handled;
    }
};

}  // namespace zentar
