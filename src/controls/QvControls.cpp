#include "QvControls.h"

#include "controls/ExceptionGuard.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionButton>
#include <QStylePainter>

#include <cmath>

namespace zentar {

int CaptionOffset(int pt)
{
    if (pt >= 1 && pt <= 8) return 17;
    if (pt >= 9 && pt <= 15) return 19;
    if (pt >= 16 && pt <= 17) return 20;
    if (pt >= 18 && pt <= 23) return 21;
    if (pt >= 24 && pt <= 29) return 23;
    if (pt >= 30 && pt <= 35) return 25;
    if (pt >= 36 && pt <= 41) return 27;
    if (pt >= 42 && pt <= 43) return 29;
    if (pt >= 44 && pt <= 60) return 31;
    if (pt >= 61 && pt <= 80) return 39;
    return 44;
}

QPoint LeftCaptionCorner(int pt, const QRect& client, const QSize& controlSize, int captionLength)
{
    const int R = client.left() + client.width();
    const int T = client.top();
    const int W = controlSize.width() - 6 * captionLength;
    const int h = (controlSize.height() - 17) / 2;  // C++ division truncates toward zero
    // Fonts below 9 points sit as the 9-point one does: right-aligned before
    // the box, about centred in a box-high control.
    if (pt <= 11 || (pt >= 13 && pt <= 15)) return QPoint(R - W, T + h + 2);
    if (pt == 12) return QPoint(R - W + 14, T + h);
    if (pt <= 17) return QPoint(R - W - 10, T + h + 1);
    if (pt <= 23) return QPoint(R - W, T + h);
    if (pt <= 29) return QPoint(R - W - 4, T + h - 2);
    if (pt <= 35) return QPoint(R - W - 6, T + h - 4);
    if (pt <= 41) return QPoint(R - W - 8, T + h - 6);
    if (pt <= 43) return QPoint(R - W - 10, T + h - 8);
    if (pt <= 60) return QPoint(R - W - 12, T + h - 10);
    if (pt <= 80) return QPoint(R - W - 20, T + h - 18);
    return QPoint(R - W - 25, T + h - 23);
}

int FontPointSize(const QFont& font)
{
    if (font.pointSizeF() > 0)
        return static_cast<int>(std::lround(font.pointSizeF()));
    if (font.pixelSize() > 0)
        return static_cast<int>(std::lround(font.pixelSize() * 72.0 / 96.0));
    return 9;
}

int CaptionLength(const QString& caption)
{
    int n = 0;
    for (QChar c : caption)
        if (!c.isLowSurrogate())
            n += c.unicode() > 0xFF ? 2 : 1;
    return n;
}

namespace {

// The style draws the box alone (no text), at the right edge for a caption
// at the left.
template <class Button>
void DrawBox(Button* button, QStyle::ControlElement element, TAlignment alignment)
{
    QStylePainter p(button);
    QStyleOptionButton opt;
    opt.initFrom(button);
    opt.state |= button->isDown() ? QStyle::State_Sunken : QStyle::State_Raised;
    if (auto* check = qobject_cast<QCheckBox*>(button); check && check->checkState() == Qt::PartiallyChecked)
        opt.state |= QStyle::State_NoChange;
    else
        opt.state |= button->isChecked() ? QStyle::State_On : QStyle::State_Off;
    if (button->underMouse())
        opt.state |= QStyle::State_MouseOver;
    opt.text.clear();
    opt.icon = QIcon();
    if (alignment == taLeftJustify)
        opt.direction = button->layoutDirection() == Qt::LeftToRight ? Qt::RightToLeft : Qt::LeftToRight;
    p.drawControl(element, opt);
}

// The caption again, over the style's drawing, with the control's font and
// colour, after the area behind it is cleared in the control's colour.
void DrawCaption(QWidget* w, const QString& text, const QRect& fill, const QRect& where, int flags)
{
    QPainter p(w);
    QColor back = w->palette().color(w->backgroundRole());
    p.setPen(back);
    p.setBrush(back);
    p.drawRect(fill.adjusted(0, 0, -1, -1));
    p.setFont(w->font());
    p.setPen(w->palette().color(w->foregroundRole()));
    p.drawText(where, flags | Qt::TextShowMnemonic, text);
}

QRect LeftCaptionRect(const QWidget* w)
{
    const QRect client = w->rect();
    QPoint corner =
        LeftCaptionCorner(FontPointSize(w->font()), client, w->size(), CaptionLength(static_cast<const QAbstractButton*>(w)->text()));
    // From the client's left to the right edge, from the top to the client's bottom.
    return QRect(QPoint(client.left(), corner.y()), QPoint(corner.x() - 1, client.bottom()));
}

}  // namespace

// ---------------------------------------------------------------- TQVCheckBox

TQVCheckBox::TQVCheckBox(QWidget* parent) : QCheckBox(parent)
{
    resize(97, 17);
    connect(this, &QAbstractButton::clicked, this, [this] {
        GuardedCall(this, [this] {
            if (OnClick)
                OnClick(this);
        });
    });
}

TQVCheckBox::~TQVCheckBox() = default;

void TQVCheckBox::SetCaption(const QString& caption)
{
    setText(caption);
    update();
}

void TQVCheckBox::SetAlignment(TAlignment alignment)
{
    if (alignment != taLeftJustify)
        alignment = taRightJustify;
    if (alignment == alignment_)
        return;
    alignment_ = alignment;
    update();
}

QRect TQVCheckBox::CaptionRect() const
{
    if (alignment_ == taLeftJustify)
        return LeftCaptionRect(this);
    const int pt = FontPointSize(font());
    QRect r = rect();
    r.setLeft(CaptionOffset(pt));
    if (pt == 9)
        r.setTop(r.top() + 2);
    return r;
}

int TQVCheckBox::CaptionFlags() const
{
    return alignment_ == taLeftJustify ? int(Qt::AlignRight | Qt::AlignTop) : int(Qt::AlignLeft | Qt::AlignTop);
}

QRect TQVCheckBox::CaptionFill() const
{
    if (alignment_ == taLeftJustify)
        return CaptionRect().adjusted(-4, -4, 4, 4);
    QRect r = rect();
    return QRect(QPoint(CaptionOffset(FontPointSize(font())) - 4, r.top() - 4), QPoint(r.right() + 4, r.bottom() + 4));
}

QSize TQVCheckBox::sizeHint() const { return QSize(97, 17); }

bool TQVCheckBox::hitButton(const QPoint& pos) const { return rect().contains(pos); }

void TQVCheckBox::paintEvent(QPaintEvent*)
{
    DrawBox(this, QStyle::CE_CheckBox, alignment_);
    DrawCaption(this, text(), CaptionFill(), CaptionRect(), CaptionFlags());
}

// ---------------------------------------------------------------- TQvRadioButton

TQvRadioButton::TQvRadioButton(QWidget* parent) : QRadioButton(parent)
{
    resize(113, 17);
    // Qt unchecks the other auto-exclusive buttons of the parent before
    // `toggled` reaches here: change first, then click, as the original.
    connect(this, &QAbstractButton::toggled, this, [this](bool on) {
        if (!on)
            return;
        GuardedCall(this, [this] {
            if (OnChange)
                OnChange(this);
        });
    });
    connect(this, &QAbstractButton::clicked, this, [this] {
        GuardedCall(this, [this] {
            if (OnClick)
                OnClick(this);
        });
    });
}

TQvRadioButton::~TQvRadioButton() = default;

void TQvRadioButton::SetCaption(const QString& caption)
{
    setText(caption);
    update();
}

void TQvRadioButton::SetAlignment(TAlignment alignment)
{
    if (alignment != taLeftJustify)
        alignment = taRightJustify;
    if (alignment == alignment_)
        return;
    alignment_ = alignment;
    update();
}

QRect TQvRadioButton::CaptionRect() const
{
    if (alignment_ == taLeftJustify) {
        // Right-aligned before the circle, over the whole height.
        QRect r = LeftCaptionRect(this);
        r.setTop(rect().top());
        return r;
    }
    QRect r = rect();
    r.setLeft(CaptionOffset(FontPointSize(font())));
    return r;
}

int TQvRadioButton::CaptionFlags() const
{
    return int(alignment_ == taLeftJustify ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter | Qt::TextSingleLine;
}

QRect TQvRadioButton::CaptionFill() const
{
    if (alignment_ == taLeftJustify)
        return CaptionRect().adjusted(-4, -4, 4, 4);
    QRect r = rect();
    return QRect(QPoint(CaptionOffset(FontPointSize(font())) - 4, r.top() - 4), QPoint(r.right() + 4, r.bottom() + 4));
}

QSize TQvRadioButton::sizeHint() const { return QSize(113, 17); }

bool TQvRadioButton::hitButton(const QPoint& pos) const { return rect().contains(pos); }

bool TQvRadioButton::event(QEvent* e)
{
    // The accelerator key brings the focus only; the clerk checks it with
    // Space or a click.
    if (e->type() == QEvent::Shortcut) {
        setFocus(Qt::ShortcutFocusReason);
        return true;
    }
    return QRadioButton::event(e);
}

void TQvRadioButton::mouseDoubleClickEvent(QMouseEvent* e)
{
    QRadioButton::mouseDoubleClickEvent(e);
    GuardedCall(this, [this] {
        emit DoubleClicked();
        if (OnDblClick)
            OnDblClick(this);
    });
}

void TQvRadioButton::paintEvent(QPaintEvent*)
{
    DrawBox(this, QStyle::CE_RadioButton, alignment_);
    DrawCaption(this, text(), CaptionFill(), CaptionRect(), CaptionFlags());
}

}  // namespace zentar
