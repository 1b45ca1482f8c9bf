// TDBLabel, a label that belongs to a control: it keeps its place beside the
// control (Pos, Gap) whenever the control moves or is resized, and can take
// the display label of the control's field as its caption.
//
// At most one TDBLabel under a parent serves one control: a second one is
// refused with an error box and keeps what it had. The label holds the
// control weakly: a destroyed control leaves it with none.
#pragma once

#include <QEvent>
#include <QLabel>
#include <QPointer>

namespace zentar {

namespace dblabel {
Q_NAMESPACE
enum TLabelPos { psTop, psLeft, psRight, psBottom };
Q_ENUM_NS(TLabelPos)
}  // namespace dblabel

using dblabel::TLabelPos;
using dblabel::psTop;
using dblabel::psLeft;
using dblabel::psRight;
using dblabel::psBottom;

class TDBLabel : public QLabel {
    Q_OBJECT
    Q_PROPERTY(QString Caption READ text WRITE SetCaption)
    Q_PROPERTY(QWidget* FocusControl READ FocusControl WRITE SetFocusControl)
    Q_PROPERTY(zentar::dblabel::TLabelPos Pos READ Pos WRITE SetPos)
    Q_PROPERTY(int Gap READ Gap WRITE SetGap)
    Q_PROPERTY(bool AutoAlign READ AutoAlign WRITE SetAutoAlign)
    Q_PROPERTY(bool AutoCaption READ AutoCaption WRITE SetAutoCaption)
    Q_PROPERTY(int Left READ Left WRITE SetLeft)
    Q_PROPERTY(int Top READ Top WRITE SetTop)
    Q_PROPERTY(int Width READ Width WRITE SetWidth)
    Q_PROPERTY(int Height READ Height WRITE SetHeight)

public:
    // Caption "挂靠标签", psLeft, gap 4, AutoAlign and AutoCaption on.
    explicit TDBLabel(QWidget* parent = nullptr);
    ~TDBLabel() override;

    QWidget* FocusControl() const { return control_; }
    // Ignored when another TDBLabel of the same parent serves the control
    // (with the error box) or this one does already (silently).
    void SetFocusControl(QWidget* control);
    TLabelPos Pos() const { return pos_; }
    void SetPos(TLabelPos pos);
    int Gap() const { return gap_; }
    void SetGap(int gap);  // 0..255
    bool AutoAlign() const { return autoAlign_; }
    void SetAutoAlign(bool on);
    bool AutoCaption() const { return autoCaption_; }
    void SetAutoCaption(bool on);

    void SetCaption(const QString& caption);

    int Left() const { return x(); }
    int Top() const { return y(); }
    int Width() const { return width(); }
    int Height() const { return height(); }
    void SetLeft(int v) { move(v, y()); }
    void SetTop(int v) { move(x(), v); }
    void SetWidth(int v) { resize(v, height()); }
    void SetHeight(int v) { resize(width(), v); }

    // Caption from the control's field (AutoCaption), then the place beside
    // the control (AutoAlign).
    void Refresh();
    // The event that has a label refresh caption and placement: a form that
    // rebinds a control's field (or renames it) posts it to the label. Each
    // label posts it to itself once at creation, so that what the form sets
    // right after creating it is taken into account.
    static QEvent::Type RefreshEventType();

    // The label's top-left corner for a control's bounds.
    static QPoint Placement(TLabelPos pos, const QRect& control, const QSize& label, int gap);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void UpdateCaption();
    void CaptionFromField();
    void Place();
    void Hook();
    void Unhook();

    QPointer<QWidget> control_;
    TLabelPos pos_ = psLeft;
    int gap_ = 4;
    bool autoAlign_ = true;
    bool autoCaption_ = true;
    bool placing_ = false;
};

}  // namespace zentar
