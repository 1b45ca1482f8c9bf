/*
 * Draws the check box, the radio button and the checked list used by the forms. For the two
 * buttons, the style draws only the box or circle, mirrored to the right edge when the caption is
 * on the left. The caption is then written over it by DrawCaption, at a rectangle that
 * CaptionOffset or LeftCaptionCorner derive from the font's point size and the control's size.
 * TFCheckListBox keeps each item's check state in a data role on the item. Its delegate passes all
 * item painting to PaintItem, and a left click on the glyph or the Space key flips the state
 * through SetChecked, which also fires the notifications.
 */
#include "QvControls.h"

#include "controls/ExceptionGuard.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QKeyEvent>
#include <QPainterPath>
#include <QStyledItemDelegate>

#include <cmath>

namespace zentar {

// Steps up with the font size. For example, 12 points falls in the 9 to 15 band and gives 19, 50
// points gives 31, and zero, negative or above-80 sizes fall through to 44.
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
    // R is the client's right edge plus one. With client (0,0) 97 x 17, R is 97.
    const int R = client.left() + client.width();
    const int T = client.top();
    // The caption counts 6 pixels a unit. Caption "Case" (length 4) in a 97-wide control gives W =
    // 97 - 24 = 73, so the corner's x at 9 points is 97 - 73 = 24.
    const int W = controlSize.width() - 6 * captionLength;
    // A control exactly 17 high gives h = 0. A 14-high one gives -3 / 2 = -1, not -2.
    const int h = (controlSize.height() - 17) / 2;  // C++ division truncates toward zero
    // Fonts below 9 points sit as the 9-point one does: right-aligned before
    // the box, about centred in a box-high control.
    if (pt <= 11 || (pt >= 13 && pt <= 15)) return QPoint(R - W, T + h + 2);
    // Only 12 points is shifted right by 14 and gets no vertical nudge.
    if (pt == 12) return QPoint(R - W + 14, T + h);
    // Reached only for 16 and 17, since 13 to 15 were taken above.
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
    // A font set in pixels reports a point size of -1, so the pixel branch handles it.
    if (font.pointSizeF() > 0)
        return static_cast<int>(std::lround(font.pointSizeF()));
    // At 96 dpi, 16 pixels gives 16 * 72 / 96 = 12 points.
    if (font.pixelSize() > 0)
        return static_cast<int>(std::lround(font.pixelSize() * 72.0 / 96.0));
    // With neither size set, the caption is placed as for 9 points.
    return 9;
}

int CaptionLength(const QString& caption)
{
    int n = 0;
    // A character beyond Latin-1 counts two. A surrogate pair counts two through its high half
    // only, because the low half is skipped. "Aé中" gives 1 + 1 + 2 = 4.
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
    // The state is rebuilt by hand because only the indicator is drawn. Sunken or raised follows
    // the pressed state, and a partially checked check box shows the no-change state instead of on
    // or off.
    opt.state |= button->isDown() ? QStyle::State_Sunken : QStyle::State_Raised;
    if (auto* check = qobject_cast<QCheckBox*>(button); check && check->checkState() == Qt::PartiallyChecked)
        opt.state |= QStyle::State_NoChange;
    else
        opt.state |= button->isChecked() ? QStyle::State_On : QStyle::State_Off;
    if (button->underMouse())
        opt.state |= QStyle::State_MouseOver;
    // Text and icon are dropped so the style draws no caption of its own; DrawCaption writes it
    // afterwards.
    opt.text.clear();
    opt.icon = QIcon();
    // Flipping the drawing direction makes the style place the indicator at the other edge. For a
    // left-to-right widget, that puts the box at the right for a caption at the left.
    if (alignment == taLeftJustify)
        opt.direction = button->layoutDirection() == Qt::LeftToRight ? Qt::RightToLeft : Qt::LeftToRight;
    p.drawControl(element, opt);
}

// The caption again, over the style's drawing, with the control's font and
// colour. The style drew no text of its own (its option has none), so the
// area behind it is cleared only on a control that fills its background; a
// see-through one keeps the look of what it sits on (a group box's face).
void DrawCaption(QWidget* w, const QString& text, const QRect& fill, const QRect& where, int flags)
{
    QPainter p(w);
    if (w->autoFillBackground()) {
        QColor back = w->palette().color(w->backgroundRole());
        p.setPen(back);
        p.setBrush(back);
        // Shrinking by one pixel keeps the outlined and filled rectangle within `fill`, since
        // drawRect with a pen covers one pixel more in each direction.
        p.drawRect(fill.adjusted(0, 0, -1, -1));
    }
    p.setFont(w->font());
    p.setPen(w->palette().color(w->foregroundRole()));
    // TextShowMnemonic draws the & accelerator as an underline instead of showing the ampersand.
    p.drawText(where, flags | Qt::TextShowMnemonic, text);
}

QRect LeftCaptionRect(const QWidget* w)
{
    const QRect client = w->rect();
    // The static_cast requires `w` to be a button; both callers pass themselves.
    QPoint corner =
        LeftCaptionCorner(FontPointSize(w->font()), client, w->size(), CaptionLength(static_cast<const QAbstractButton*>(w)->text()));
    // From the client's left to the right edge, from the top to the client's bottom.
    return QRect(QPoint(client.left(), corner.y()), QPoint(corner.x() - 1, client.bottom()));
}

}  // namespace

// ---------------------------------------------------------------- TQVCheckBox

TQVCheckBox::TQVCheckBox(QWidget* parent) : QCheckBox(parent)
{
    // Starts at the same 97 x 17 that sizeHint reports.
    resize(97, 17);
    // The handler runs through GuardedCall and only when one is assigned.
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
    // Any value other than taLeftJustify is stored as taRightJustify. Setting the current value
    // again causes no repaint.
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
    // Only 9 points is moved down by 2 pixels. At 9 points the caption starts at x 19, y 2.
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
    // The fill reaches 4 pixels beyond the caption rectangle on every side, so any earlier drawing
    // around the glyphs is covered too.
    if (alignment_ == taLeftJustify)
        return CaptionRect().adjusted(-4, -4, 4, 4);
    QRect r = rect();
    // For a caption at the right, the fill starts 4 pixels left of the caption offset and runs
    // past the widget's right and bottom edges.
    return QRect(QPoint(CaptionOffset(FontPointSize(font())) - 4, r.top() - 4), QPoint(r.right() + 4, r.bottom() + 4));
}

QSize TQVCheckBox::sizeHint() const { return QSize(97, 17); }

// The whole control, caption area included, presses the button, not just the style's own hit area.
bool TQVCheckBox::hitButton(const QPoint& pos) const { return rect().contains(pos); }

void TQVCheckBox::paintEvent(QPaintEvent*)
{
    // The box must be drawn first, because DrawCaption may paint the control's background over the
    // caption area.
    DrawBox(this, QStyle::CE_CheckBox, alignment_);
    DrawCaption(this, text(), CaptionFill(), CaptionRect(), CaptionFlags());
}

// ---------------------------------------------------------------- TQvRadioButton

TQvRadioButton::TQvRadioButton(QWidget* parent) : QRadioButton(parent)
{
    // Starts at the same 113 x 17 that sizeHint reports.
    resize(113, 17);
    // Qt unchecks the other auto-exclusive buttons of the parent before
    // `toggled` reaches here: change first, then click, as the original.
    connect(this, &QAbstractButton::toggled, this, [this](bool on) {
        // Only the button being checked reports OnChange. The buttons Qt unchecks are skipped.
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
        // Unlike the check box, the caption area starts at the control's top, because the flags
        // centre it vertically.
        r.setTop(rect().top());
        return r;
    }
    QRect r = rect();
    r.setLeft(CaptionOffset(FontPointSize(font())));
    return r;
}

int TQvRadioButton::CaptionFlags() const
{
    // The flags centre the caption vertically on one line. The check box's flags instead align it
    // to the top.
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
        // Consuming the Shortcut event stops QRadioButton from checking the button on its
        // accelerator.
        setFocus(Qt::ShortcutFocusReason);
        return true;
    }
    return QRadioButton::event(e);
}

void TQvRadioButton::mouseDoubleClickEvent(QMouseEvent* e)
{
    // The base handler runs first, so any press handling is done before DoubleClicked and
    // OnDblClick fire.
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

// ---------------------------------------------------------------- TFCheckListBox

namespace zentar {

namespace {

// Each item keeps its check state with itself (unchecked until first set).
constexpr int kCheckRole = Qt::UserRole + 0x51;

// The glyphs: a ticked box and an empty one, an up and a down arrow. The
// "on" glyph of a pair is red, the other one black (the highlight text
// colour on a selected item).
void DrawGlyph(QPainter& p, const QRect& box, bool tickedBox, bool emptyBox, bool upArrow, const QColor& colour)
{
    // The painter state is saved so the pen, brush and antialiasing set here do not leak into
    // PaintItem's text drawing.
    p.save();
    // The pen grows with the box. A 16-pixel box gives pen 1 and a 12 x 12 frame (inset 2 on each
    // side). A 24-pixel box gives pen 2 and an inset of 3.
    const int pw = std::max(1, box.width() / 12);
    const QRect frame = box.adjusted(pw + 1, pw + 1, -pw - 1, -pw - 1);
    const QRectF r(frame);
    if (tickedBox || emptyBox) {
        // The frame crisp, the tick smooth.
        p.setPen(QPen(colour, pw, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
        p.setBrush(Qt::NoBrush);
        p.drawRect(frame);
        p.setRenderHint(QPainter::Antialiasing, true);
        if (tickedBox) {
            QPainterPath tick;
            // The tick's points are fractions of the frame, so it scales with the box size.
            tick.moveTo(r.left() + r.width() * 0.2, r.top() + r.height() * 0.5);
            tick.lineTo(r.left() + r.width() * 0.42, r.top() + r.height() * 0.75);
            tick.lineTo(r.left() + r.width() * 0.82, r.top() + r.height() * 0.22);
            p.setPen(QPen(colour, pw * 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.drawPath(tick);
        }
    } else {
        // A thick arrow up or down.
        const qreal cx = r.center().x(), w = r.width(), h = r.height();
        QPolygonF arrow;
        arrow << QPointF(cx, r.top()) << QPointF(r.left() + w, r.top() + h * 0.5)
              << QPointF(cx + w * 0.18, r.top() + h * 0.5) << QPointF(cx + w * 0.18, r.bottom())
              << QPointF(cx - w * 0.18, r.bottom()) << QPointF(cx - w * 0.18, r.top() + h * 0.5)
              << QPointF(r.left(), r.top() + h * 0.5);
        if (!upArrow) {
            QTransform flip;
            // Translating by top + bottom and scaling y by -1 maps each y to top + bottom - y.
            // This mirrors the up arrow inside the same frame.
            flip.translate(0, r.top() + r.bottom());
            flip.scale(1, -1);
            arrow = flip.map(arrow);
        }
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        p.drawPolygon(arrow);
    }
    p.restore();
}

}  // namespace

class TFCheckListDelegate : public QStyledItemDelegate {
public:
    explicit TFCheckListDelegate(TFCheckListBox* list) : QStyledItemDelegate(list), list_(list) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // Every item is ItemHeight tall, and its width is the text's width plus the glyph and an
        // 8-pixel gap.
        return QSize(QStyledItemDelegate::sizeHint(option, index).width() + list_->BoxSize() + 8, list_->ItemHeight());
    }
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // Painting is handed to the list entirely. The style's item drawing, including the focus
        // frame, is not used.
        list_->PaintItem(*painter, option.rect, index.row(), option.state & QStyle::State_Selected);
    }

private:
    TFCheckListBox* list_;
};

TFCheckListBox::TFCheckListBox(QWidget* parent) : QListWidget(parent)
{
    QFont f;
    f.setFamilies({QString::fromUtf8("宋体"), QStringLiteral("SimSun")});
    f.setPointSize(11);
    setFont(f);
    // Uniform sizes hold because the delegate gives every item the same height.
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setItemDelegate(new TFCheckListDelegate(this));
}

TFCheckListBox::~TFCheckListBox() = default;

void TFCheckListBox::SetItemHeight(int height)
{
    // The height is at least 1, and the box is shrunk if it no longer fits. The layout is redone
    // because the delegate's sizeHint reads the new height.
    itemHeight_ = std::max(1, height);
    boxSize_ = std::min(boxSize_, itemHeight_);
    doItemsLayout();
    viewport()->update();
}

void TFCheckListBox::SetBoxSize(int size)
{
    // The box is kept between 0 and the item height. For example, 30 with items 20 high becomes
    // 20.
    boxSize_ = std::clamp(size, 0, itemHeight_);
    viewport()->update();
}

void TFCheckListBox::SetBarColor(TColor color)
{
    barColor_ = color;
    viewport()->update();
}

void TFCheckListBox::SetCheckStyle(int style)
{
    checkStyle_ = style;
    viewport()->update();
}

bool TFCheckListBox::Checked(int index) const
{
    const QListWidgetItem* it = item(index);
    // False for a row that does not exist or was never set, because an unset role converts to
    // false.
    return it && it->data(kCheckRole).toBool();
}

void TFCheckListBox::SetChecked(int index, bool checked)
{
    QListWidgetItem* it = item(index);
    if (!it)
        return;
    // Only a real change is stored and repainted, and the repaint is limited to that item's
    // rectangle.
    if (it->data(kCheckRole).toBool() != checked) {
        it->setData(kCheckRole, checked);
        viewport()->update(visualItemRect(it));
    }
    // The signal and OnCheck fire on every call with an existing row, even when the state was
    // already `checked`.
    GuardedCall(this, [&] {
        emit CheckChanged(index);
        if (OnCheck)
            OnCheck(this, index);
    });
}

void TFCheckListBox::Toggle(int index)
{
    if (item(index))
        SetChecked(index, !Checked(index));
}

QRect TFCheckListBox::GlyphRect(int index) const
{
    const QListWidgetItem* it = item(index);
    // An empty rectangle for style 0 or below makes the glyph unclickable. Any positive style
    // gives a box left-aligned 4 pixels in and vertically centred.
    if (!it || checkStyle_ <= 0)
        return QRect();
    const QRect r = visualItemRect(it);
    return QRect(r.left() + 4, r.top() + (itemHeight_ - boxSize_) / 2, boxSize_, boxSize_);
}

int TFCheckListBox::TextLeft(int index) const
{
    const QListWidgetItem* it = item(index);
    const int left = it ? visualItemRect(it).left() : 0;
    // For a row that does not exist, the left edge is taken as 0.
    return checkStyle_ > 0 ? left + boxSize_ + 8 : left + 8;
}

void TFCheckListBox::PaintItem(QPainter& p, const QRect& rect, int index, bool selected) const
{
    p.save();
    const QPalette& pal = palette();
    p.fillRect(rect, selected ? ColorFromBGR(barColor_, pal) : ColorFromBGR(clWindow, pal));
    const bool checked = Checked(index);
    if (checkStyle_ >= 1 && checkStyle_ <= 4) {
        // Styles 2 and 4 show the pair the other way round.
        const bool on = (checkStyle_ == 1 || checkStyle_ == 3) ? checked : !checked;
        const QColor ink = on ? ColorFromBGR(clRed) : ColorFromBGR(selected ? clHighlightText : clBlack, pal);
        const QRect box(rect.left() + 4, rect.top() + (itemHeight_ - boxSize_) / 2, boxSize_, boxSize_);
        // Styles 1 and 2 draw boxes, and 3 and 4 draw arrows. Other values draw no glyph, but the
        // text still leaves room for one when the style is positive.
        const bool boxes = checkStyle_ <= 2;
        DrawGlyph(p, box, boxes && on, boxes && !on, on, ink);
    }
    p.setFont(font());
    p.setPen(selected ? ColorFromBGR(clHighlightText, pal) : ColorFromBGR(clWindowText, pal));
    const int x = rect.left() + (checkStyle_ > 0 ? boxSize_ + 8 : 8);
    // The text sits centred on the item: its bottom at top + (item + font height) / 2.
    const int fh = QFontMetrics(font()).height();
    // With items 20 high and a 14-pixel font, the bottom lands at top + 17, so the text spans top
    // + 3 to top + 17.
    const int bottom = rect.top() + (itemHeight_ + fh) / 2;
    const QListWidgetItem* it = item(index);
    p.drawText(QRect(x, bottom - fh, std::max(0, rect.right() - x + 1), fh), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               it ? it->text() : QString());
    p.restore();
}

void TFCheckListBox::mousePressEvent(QMouseEvent* event)
{
    // The base handler runs first, so the clicked row is already current and selected when it is
    // toggled.
    QListWidget::mousePressEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    const QModelIndex index = indexAt(event->position().toPoint());
    // Only a left press inside the glyph toggles. A press on the text just selects.
    if (index.isValid() && GlyphRect(index.row()).contains(event->position().toPoint()))
        Toggle(index.row());
}

void TFCheckListBox::keyPressEvent(QKeyEvent* event)
{
    // Space with no modifiers toggles the current row. It is consumed even when no row is current,
    // so the base list never sees it.
    if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier) {
        if (currentRow() >= 0)
            Toggle(currentRow());
        event->accept();
        return;
    }
    QListWidget::keyPressEvent(event);
}

}  // namespace zentar
