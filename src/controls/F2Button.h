// TF2Button, a glyph button bound to an edit control, and the sending of
// lookup requests.
//
// Pressing F2 in a control, or clicking the lookup button beside it, asks the
// form that owns the control to open the lookup window for it. The request is
// window message 1034 of the original (WM_USER + 10, the control in LParam);
// here it is the lookup request event of that type (LookupRequest.h), sent
// synchronously to the owner form, which answers it exactly as an F2 key
// press in that control.
#pragma once

#include "controls/GSpdBtn.h"
#include "controls/LookupRequest.h"

#include <QPointer>

namespace zentar {

// The form that owns a control: the nearest enclosing form of the framework
// (a TQVForm), else the control's window.
QWidget* OwnerFormOf(QWidget* control);
// Sends the request synchronously to the control's owner form; false when
// there is no control or no form.
bool SendLookupRequest(QWidget* control, QEvent::Type message = WM_F2LOOKUP);

// Whether a control can take the focus now: shown and enabled up to its window.
bool CanTakeFocus(const QWidget* control);

class TF2Button : public TGSpeedButton {
    Q_OBJECT
    Q_PROPERTY(QWidget* F2Control READ F2Control WRITE SetF2Control)
    Q_PROPERTY(bool AutoAlign READ AutoAlign WRITE SetAutoAlign)
    Q_PROPERTY(int Gap READ Gap WRITE SetGap)

public:
    // Flat, glyph 8, glued to the right of its control with a gap of 2.
    explicit TF2Button(QWidget* parent = nullptr);
    ~TF2Button() override;

    // The control the button serves (not owned). The button forgets it when
    // the control is destroyed.
    QWidget* F2Control() const { return control_; }
    // Ignored when another TF2Button of the same parent already serves the
    // control (with an error box) or this one does (silently).
    void SetF2Control(QWidget* control);
    bool AutoAlign() const { return autoAlign_; }
    void SetAutoAlign(bool on);
    int Gap() const { return gap_; }
    void SetGap(int gap);  // 0..255

    // False when a TF2Button among the parent's children serves the control
    // already; a button other than this one is reported in an error box.
    bool IsUniqueTarget(QWidget* control) const;
    // Square, as high as the control, `Gap` pixels to its right (AutoAlign only).
    void AlignToControl();

protected:
    // The form's click handler first, then the lookup request for the control.
    void Click() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void HookControl();
    void UnhookControl();

    QPointer<QWidget> control_;
    bool autoAlign_ = true;
    int gap_ = 2;
};

}  // namespace zentar
