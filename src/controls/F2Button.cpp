/*
 * Finds the form that owns a control and sends it a lookup request event, and provides TF2Button,
 * a flat glyph button that sits to the right of one control and sends that request for it when
 * clicked. SetF2Control first checks that no other button of the same parent already serves the
 * control, then moves the event filter from the old control to the new one and places the button.
 * From then on the filter sees the control's Move and Resize events and re-places the button, as
 * long as AutoAlign is on. A click runs the base click, focuses the control and sends the request
 * to the owner form.
 */
#include "F2Button.h"

#include "platform/CodePage.h"
#include "platform/MessageService.h"

#include <QCoreApplication>
#include <QWidget>

namespace zentar {

QWidget* OwnerFormOf(QWidget* control)
{
    // A null control has no form; SendLookupRequest turns this into false.
    if (!control)
        return nullptr;
    // The framework's forms may sit inside a host window; the request goes to
    // the form, not to the host.
    for (QWidget* w = control->parentWidget(); w; w = w->parentWidget())
        if (w->inherits("zentar::TQVForm"))
            return w;
    // Starting from the parent means the control itself is never taken as its own form; without an
    // enclosing TQVForm its top-level window answers, which is the control itself when it has no
    // parent.
    return control->window();
}

bool SendLookupRequest(QWidget* control, QEvent::Type message)
{
    QWidget* form = OwnerFormOf(control);
    if (!form)
        return false;
    // The event lives on the stack only for the synchronous sendEvent below, so the form must not
    // keep a pointer to it.
    TLookupRequestEvent request(message, control);
    QCoreApplication::sendEvent(form, &request);
    return true;
}

bool CanTakeFocus(const QWidget* control)
{
    // isVisible is true only when the control and all its ancestors are shown.
    return control && control->isVisible() && control->isEnabled();
}

// ---------------------------------------------------------------- TF2Button

TF2Button::TF2Button(QWidget* parent) : TGSpeedButton(parent)
{
    SetFlat(true);
    SetGlyphIndex(8);
}

TF2Button::~TF2Button() { UnhookControl(); }

void TF2Button::SetF2Control(QWidget* control)
{
    // IsUniqueTarget is false also when this button already serves the control, so setting the
    // same control again changes nothing; null always passes and clears the binding.
    if (control && !IsUniqueTarget(control))
        return;
    UnhookControl();
    if (control) {
        control_ = control;
        HookControl();
        AlignToControl();
    } else {
        control_ = nullptr;
    }
}

void TF2Button::SetAutoAlign(bool on)
{
    autoAlign_ = on;
    // Unhooking first keeps a single filter on the control; the hook is installed even with
    // AutoAlign off, and AlignToControl does the checking.
    UnhookControl();
    HookControl();
    AlignToControl();
}

void TF2Button::SetGap(int gap)
{
    // For example, a gap of 300 becomes 255 and -5 becomes 0; an unchanged gap does not move the
    // button.
    gap = std::clamp(gap, 0, 255);
    if (gap == gap_)
        return;
    gap_ = gap;
    AlignToControl();
}

bool TF2Button::IsUniqueTarget(QWidget* control) const
{
    QWidget* parent = parentWidget();
    if (!parent)
        return true;
    bool unique = true;
    // Only direct children of this button's parent are checked; this button itself makes the
    // result false without a box, and each other button found raises its own error box.
    for (QObject* child : parent->children()) {
        auto* other = qobject_cast<TF2Button*>(child);
        if (!other || other->F2Control() != control)
            continue;
        unique = false;
        if (other != this)
            MessageDlg(Utf8ToAnsi("不能同时有两个 F2Button 指到同一个 Edit."), TMsgDlgType::mtError, Buttons({mbOK}));
    }
    return unique;
}

void TF2Button::AlignToControl()
{
    if (!control_ || !autoAlign_)
        return;
    QRect r = control_->geometry();
    // A control under another parent is measured in this button's parent.
    if (parentWidget() && control_->parentWidget() != parentWidget())
        r.moveTopLeft(parentWidget()->mapFromGlobal(control_->mapToGlobal(QPoint(0, 0))));
    // For example, a control at (10, 20) that is 100 × 21 with a gap of 2 puts the button at (112,
    // 20), 21 × 21.
    int side = r.height();
    setGeometry(r.x() + r.width() + gap_, r.y(), side, side);
}

// The button follows its control's moves and size changes, which keeps it
// beside the control whatever a form or a settings document does to it.
void TF2Button::HookControl()
{
    if (control_)
        control_->installEventFilter(this);
}

void TF2Button::UnhookControl()
{
    if (control_)
        control_->removeEventFilter(this);
}

bool TF2Button::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == control_ && (event->type() == QEvent::Move || event->type() == QEvent::Resize))
        AlignToControl();
    // The event is always passed on, so the control still gets its own Move and Resize handling.
    return TGSpeedButton::eventFilter(watched, event);
}

void TF2Button::Click()
{
    TGSpeedButton::Click();
    // A handler run by the base click may destroy or disable the control; the QPointer copy shows
    // this as null.
    QPointer<QWidget> control = control_;
    if (!control || !control->isEnabled())
        return;
    if (CanTakeFocus(control))
        control->setFocus(Qt::OtherFocusReason);
    // The focus is checked again because setFocus can fail, and the request is sent only for a
    // control that ends up holding the focus.
    if (control && control->hasFocus())
        SendLookupRequest(control);
}

}  // namespace zentar
