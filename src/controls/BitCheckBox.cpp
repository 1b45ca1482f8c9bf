/*
 * Implements a check box that paints its own caption and per-state picture strips, and a
 * data-aware subclass that shows a field through it. TBitCheckBox keeps a state, caption,
 * alignment and three picture strips. paintEvent fills the background, draws the caption in
 * CaptionRect and the focus frame, then draws the cell from ShownGlyph at GlyphOrigin. A left
 * press and release inside the box, or Space, runs Click, which toggles, calls OnClick and emits
 * clicked; the caption's mnemonic arrives as a Shortcut event and only toggles. TFDbCheckBox sets
 * its state from the field through StateOfField on each data change, toggles only after the link's
 * EditField agrees, and asks the link to UpdateRecord when the focus leaves; the link's
 * OnUpdateData callback is UpdateData.
 */
#include "BitCheckBox.h"

#include "controls/ExceptionGuard.h"
#include "controls/F2Button.h"
#include "controls/QvcEdit.h"
#include "platform/CodePage.h"
#include "platform/Text.h"

#include <QKeyEvent>
#include <QKeySequence>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>

#include <algorithm>

namespace zentar {

namespace {

// The built-in pictures: a sunken 13 × 13 box at the left of a 19 × 14 cell,
// white (checked, unchecked) or light grey (grayed), the check mark black or
// grey. Everything outside the box is transparent.
QImage DrawCheckGlyph(TCheckBoxState state)
{
    // ARGB32 lets the transparent fill give alpha 0 to every pixel outside the box.
    QImage img(19, 14, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    const QRgb dark = qRgb(128, 128, 128), black = qRgb(0, 0, 0), white = qRgb(255, 255, 255),
               light = qRgb(192, 192, 192), face = state == cbGrayed ? qRgb(192, 192, 192) : white,
               mark = state == cbGrayed ? qRgb(128, 128, 128) : black;
    const int l = 2, t = 0, s = 13;  // the box: x 2..14, y 0..12
    // The sunken bevel is two rings: the outer one dark on top and left and white on bottom and
    // right, the inner one black and light.
    for (int i = 0; i < s; ++i) {
        img.setPixel(l + i, t, dark);            // outer top
        img.setPixel(l, t + i, dark);            // outer left
        img.setPixel(l + i, t + s - 1, white);   // outer bottom
        img.setPixel(l + s - 1, t + i, white);   // outer right
    }
    for (int i = 1; i < s - 1; ++i) {
        img.setPixel(l + i, t + 1, black);       // inner top
        img.setPixel(l + 1, t + i, black);       // inner left
        img.setPixel(l + i, t + s - 2, light);   // inner bottom
        img.setPixel(l + s - 2, t + i, light);   // inner right
    }
    // The face fills the 9 × 9 interior, x 4..12 and y 2..10.
    for (int y = t + 2; y < t + s - 2; ++y)
        for (int x = l + 2; x < l + s - 2; ++x)
            img.setPixel(x, y, face);
    // The inner loop's last pass paints these two inner corners black, so they are set back to
    // light afterwards.
    img.setPixel(l + s - 2, t + 1, light);
    img.setPixel(l + 1, t + s - 2, light);
    if (state != cbUnchecked) {
        // A check mark three pixels thick: down from (3,5) to (5,7), then up to (9,3).
        static const int column[] = {5, 6, 7, 6, 5, 4, 3};
        for (int i = 0; i < 7; ++i) {
            int x = l + 3 + i, y = t + column[i];
            for (int k = 0; k < 3; ++k)
                img.setPixel(x, y + k, mark);
        }
    }
    return img;
}

// A picture with its transparent colour made transparent: one without an
// alpha channel takes its bottom-left pixel's colour as the transparent one.
QImage Transparent(const QImage& image)
{
    // A null image comes back unchanged, so the painted copy is null as well.
    if (image.isNull())
        return image;
    QImage out = image.convertToFormat(QImage::Format_ARGB32);
    // An image that already has alpha is kept as converted, with no colour keyed out.
    if (image.hasAlphaChannel())
        return out;
    const QRgb key = out.pixel(0, out.height() - 1);
    for (int y = 0; y < out.height(); ++y) {
        // The scan line can be written as QRgb because the converted format holds 32 bits per
        // pixel.
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x)
            if (line[x] == key)
                line[x] = qRgba(0, 0, 0, 0);
    }
    return out;
}

TCheckBoxState ValidState(int state)
{
    // Any other value, such as 7 or -1, becomes cbUnchecked, so indexes into glyphs_ stay within
    // 0..2.
    return state == cbChecked ? cbChecked : state == cbGrayed ? cbGrayed : cbUnchecked;
}

}  // namespace

QImage DefaultCheckGlyph(TCheckBoxState state) { return DrawCheckGlyph(ValidState(state)); }

// ---------------------------------------------------------------- TBitCheckBox

TBitCheckBox::TBitCheckBox(QWidget* parent) : QWidget(parent)
{
    // The built-in pictures already carry alpha, so painted can be the same image without keying.
    for (TCheckBoxState s : {cbUnchecked, cbChecked, cbGrayed}) {
        glyphs_[s].image = DefaultCheckGlyph(s);
        glyphs_[s].painted = glyphs_[s].image;
    }
    setFocusPolicy(Qt::StrongFocus);
    // paintEvent fills the whole rectangle itself, so Qt need not erase the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(97, 17);
}

TBitCheckBox::~TBitCheckBox() = default;

void TBitCheckBox::SetCaptionText(const QString& caption)
{
    if (caption == caption_)
        return;
    caption_ = caption;
    // The old grab is released before the new one, so a letter the caption no longer marks stops
    // firing.
    UpdateShortcut();
    update();
}

std::string TBitCheckBox::Caption() const { return FromQString(caption_); }
void TBitCheckBox::SetCaption(const std::string& ansi) { SetCaptionText(ToQString(ansi)); }

void TBitCheckBox::UpdateShortcut()
{
    if (shortcutId_)
        releaseShortcut(shortcutId_);
    shortcutId_ = 0;
    // An empty sequence means the caption marks no letter; shortcutId_ then stays 0, meaning
    // nothing is grabbed.
    QKeySequence key = QKeySequence::mnemonic(caption_);
    if (!key.isEmpty())
        shortcutId_ = grabShortcut(key);
}

void TBitCheckBox::SetState(TCheckBoxState state)
{
    // The state is normalised before the comparison, so a value that maps to the current state
    // emits nothing.
    state = ValidState(state);
    if (state == state_)
        return;
    state_ = state;
    update();
    // The signal fires only on a real change, including changes from code and data.
    emit stateChanged(int(state_));
}

void TBitCheckBox::SetAlignment(TAlignment alignment)
{
    // Anything but taLeftJustify, taCenter included, is kept as taRightJustify.
    alignment = alignment == taLeftJustify ? taLeftJustify : taRightJustify;
    if (alignment == alignment_)
        return;
    alignment_ = alignment;
    update();
}

void TBitCheckBox::SetGlyph(TCheckBoxState state, const QImage& glyph)
{
    StateGlyph& g = glyphs_[ValidState(state)];
    if (glyph.isNull()) {
        g.image = DefaultCheckGlyph(state);
    } else {
        g.image = glyph;
        // For example, a 38 × 19 image gives 2 cells and 57 × 19 gives 3, kept at 2. A 20 × 19
        // image is not a multiple, so the cell count stays as it was.
        if (glyph.height() > 0 && glyph.width() % glyph.height() == 0)
            g.cells = std::clamp(glyph.width() / glyph.height(), 1, 2);
    }
    // Painting reads only painted, so it is rebuilt from image on every assignment.
    g.painted = Transparent(g.image);
    update();
}

void TBitCheckBox::SetNumGlyphs(TCheckBoxState state, int cells)
{
    // The count divides the strip's width everywhere it is used: 0 becomes 1 and 5 becomes 2.
    glyphs_[ValidState(state)].cells = std::clamp(cells, 1, 2);
    update();
}

void TBitCheckBox::SetColor(TColor color)
{
    color_ = color;
    update();
}

void TBitCheckBox::SetCtl3D(bool on)
{
    ctl3D_ = on;
    update();
}

QRect TBitCheckBox::CaptionRect() const
{
    const StateGlyph& g = glyphs_[state_];
    // The caption's left edge depends on the current state's cell width, so pictures of different
    // widths move the caption when the state changes.
    const int cellWidth = g.image.width() / g.cells;
    const QFontMetrics fm = fontMetrics();
    int textWidth = fm.horizontalAdvance(caption_);
    // The marker "&" is not drawn, so its advance is taken off once.
    if (caption_.contains(u'&'))
        textWidth -= fm.horizontalAdvance(u'&');
    const int textHeight = fm.height();
    const int left = alignment_ == taRightJustify ? cellWidth + 4 : 1;
    const int right = left + textWidth;
    // Example: height 17 with a 13-pixel font gives top (17 − 13) / 2 − 2 = 0 and bottom 16, so
    // the rectangle covers y 0..15 before it is clipped to the widget.
    const int top = (height() - textHeight) / 2 - 2;
    const int bottom = top + textHeight + 3;
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)).intersected(rect());
}

QPoint TBitCheckBox::GlyphOrigin() const
{
    const StateGlyph& g = glyphs_[state_];
    const int cellWidth = g.image.width() / g.cells;
    // Example: the built-in 19 × 14 picture on a 97 × 17 box with the caption at the left is drawn
    // at (97 − 19, (17 − 14) / 2) = (78, 1).
    return {alignment_ == taRightJustify ? 0 : width() - cellWidth, (height() - g.image.height()) / 2};
}

// Cell 1 is used only while the box is disabled and the strip has two cells; otherwise cell 0.
int TBitCheckBox::ShownCell() const { return !isEnabled() && glyphs_[state_].cells == 2 ? 1 : 0; }

QImage TBitCheckBox::ShownGlyph() const
{
    const StateGlyph& g = glyphs_[state_];
    // Example: a two-cell strip 38 wide is cut into cells 19 wide, and the disabled one starts at
    // x 19.
    const int cellWidth = g.painted.width() / g.cells;
    return g.painted.copy(ShownCell() * cellWidth, 0, cellWidth, g.painted.height());
}

void TBitCheckBox::Toggle()
{
    switch (state_) {
    case cbUnchecked: SetState(allowGrayed_ ? cbGrayed : cbChecked); break;
    case cbChecked: SetState(cbUnchecked); break;
    case cbGrayed: SetState(cbChecked); break;
    }
}

void TBitCheckBox::Click()
{
    // OnClick may delete the widget; the QPointer shows that, and no member is touched afterwards.
    QPointer<TBitCheckBox> self(this);
    Toggle();
    if (OnClick)
        OnClick(this);
    if (!self)
        return;
    emit clicked();
    if (self && CanTakeFocus(this))
        setFocus(Qt::MouseFocusReason);
}

void TBitCheckBox::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), ColorFromBGR(color_, palette()));
    p.setFont(font());
    const QRect caption = CaptionRect();
    const int flags = Qt::TextSingleLine | Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic;
    if (isEnabled()) {
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(caption, flags, caption_);
    } else {
        // The embossed look is a highlight copy offset by (1, 1) with the grey text drawn over it.
        if (ctl3D_) {
            p.setPen(ColorFromBGR(clBtnHighlight, palette()));
            p.drawText(caption.translated(1, 1), flags, caption_);
        }
        p.setPen(ColorFromBGR(clGrayText, palette()));
        p.drawText(caption, flags, caption_);
    }
    if (hasFocus()) {
        QStyleOptionFocusRect option;
        option.initFrom(this);
        // The focus frame sits one pixel outside the caption and is clipped to the widget.
        option.rect = caption.adjusted(-1, -1, 1, 1).intersected(rect());
        option.backgroundColor = ColorFromBGR(color_, palette());
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &p, this);
    }
    // The picture is drawn last, so it covers the caption where the two overlap.
    p.drawImage(GlyphOrigin(), ShownGlyph());
}

void TBitCheckBox::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        pressed_ = true;
    QWidget::mousePressEvent(event);
}

void TBitCheckBox::mouseReleaseEvent(QMouseEvent* event)
{
    // A click needs the left press to have started on this box and the release to land inside it;
    // dragging out cancels the click.
    const bool click = pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    if (event->button() == Qt::LeftButton)
        pressed_ = false;
    if (click)
        GuardedCall(this, [this] { Click(); });
    QWidget::mouseReleaseEvent(event);
}

void TBitCheckBox::keyPressEvent(QKeyEvent* event)
{
    // Only a plain, non-repeated Space clicks, so holding the key does not cycle the states; every
    // other key goes to QWidget.
    if (event->key() == Qt::Key_Space && !event->isAutoRepeat() && event->modifiers() == Qt::NoModifier) {
        GuardedCall(this, [this] { Click(); });
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TBitCheckBox::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    // Repainting draws or removes the focus frame.
    update();
}

void TBitCheckBox::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    update();
}

void TBitCheckBox::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // These changes alter the grey text, the font metrics used by CaptionRect, or the palette
    // colours.
    switch (event->type()) {
    case QEvent::EnabledChange:
    case QEvent::FontChange:
    case QEvent::PaletteChange:
    case QEvent::StyleChange:
        update();
        break;
    default:
        break;
    }
}

bool TBitCheckBox::event(QEvent* event)
{
    if (event->type() == QEvent::Shortcut) {
        // The caption's accelerator: into the box and toggled, without OnClick.
        GuardedCall(this, [this] {
            if (CanTakeFocus(this))
                setFocus(Qt::ShortcutFocusReason);
            // The box toggles only if it actually holds the focus. Toggle is virtual, so
            // TFDbCheckBox's edit check applies here too.
            if (hasFocus())
                Toggle();
        });
        // Returning true consumes the shortcut event.
        return true;
    }
    return QWidget::event(event);
}

// ---------------------------------------------------------------- TFDbCheckBox

TFDbCheckBox::TFDbCheckBox(QWidget* parent) : TBitCheckBox(parent), link_(std::make_unique<TFieldDataLink>(this))
{
    link_->OnDataChange = [this] { DataChange(); };
    link_->OnUpdateData = [this] { UpdateData(); };
}

TFDbCheckBox::~TFDbCheckBox()
{
    // The callbacks are cleared before the source is detached, so detaching cannot call back into
    // the box during destruction.
    link_->OnDataChange = nullptr;
    link_->OnUpdateData = nullptr;
    link_->SetDataSource(nullptr);
}

TDataSource* TFDbCheckBox::DataSource() const { return link_->DataSource(); }

void TFDbCheckBox::SetDataSource(TDataSource* source)
{
    if (source == link_->DataSource())
        return;
    link_->SetDataSource(nullptr);
    link_->SetDataSource(source);
    // After the source changes, the state is read again from the new field.
    DataChange();
}

std::string TFDbCheckBox::DataField() const { return link_->FieldName(); }
void TFDbCheckBox::SetDataField(const std::string& name)
{
    link_->SetFieldName(name);
    DataChange();
}
QString TFDbCheckBox::DataFieldText() const { return ToQString(DataField()); }
void TFDbCheckBox::SetDataFieldText(const QString& name) { SetDataField(FromQString(name)); }
TField* TFDbCheckBox::Field() const { return link_->Field(); }

void TFDbCheckBox::SetReadOnly(bool on)
{
    readOnly_ = on;
    link_->ReadOnly = on;
}

void TFDbCheckBox::SetValueChecked(const std::string& values)
{
    valueChecked_ = values;
    DataChange();
}

void TFDbCheckBox::SetValueUnchecked(const std::string& values)
{
    valueUnchecked_ = values;
    DataChange();
}

QString TFDbCheckBox::ValueCheckedText() const { return ToQString(valueChecked_); }
void TFDbCheckBox::SetValueCheckedText(const QString& values) { SetValueChecked(FromQString(values)); }
QString TFDbCheckBox::ValueUncheckedText() const { return ToQString(valueUnchecked_); }
void TFDbCheckBox::SetValueUncheckedText(const QString& values) { SetValueUnchecked(FromQString(values)); }

void TFDbCheckBox::SetAutoCaption(bool on)
{
    autoCaption_ = on;
    // This takes effect only when switching on with a field bound; switching off keeps the current
    // caption.
    if (on && Field())
        SetCaption(Field()->DisplayLabel());
}

TCheckBoxState TFDbCheckBox::StateOfField(const TField* field) const
{
    if (!field || field->IsNull())
        return cbUnchecked;
    if (field->DataType() == ftBoolean)
        return field->AsBoolean() ? cbChecked : cbUnchecked;
    const std::string text = field->Text();
    // Example: with ValueChecked "Y;Yes;1", a field text "yes" shows checked. The checked list is
    // tried first, so a text in both lists counts as checked.
    auto listed = [&](const std::string& list) {
        for (const std::string& value : SplitList(list, ';'))
            if (CompareAnsi(value, text, true) == 0)
                return true;
        return false;
    };
    if (listed(valueChecked_))
        return cbChecked;
    if (listed(valueUnchecked_))
        return cbUnchecked;
    // With the default lists, a text such as "Maybe" shows grayed.
    return cbGrayed;
}

// Each data change overwrites the state and may emit stateChanged.
void TFDbCheckBox::DataChange() { SetState(StateOfField(Field())); }

void TFDbCheckBox::UpdateData()
{
    TField* f = Field();
    if (!f)
        return;
    // The grayed state writes a null value.
    if (State() == cbGrayed) {
        f->Clear();
        return;
    }
    if (f->DataType() == ftBoolean) {
        f->SetAsBoolean(Checked());
        return;
    }
    // Only the first entry is written: checked with "Y;Yes" writes "Y", and an empty list writes
    // "".
    const std::vector<std::string> values = SplitList(Checked() ? valueChecked_ : valueUnchecked_, ';');
    f->SetText(values.empty() ? std::string() : values.front());
}

void TFDbCheckBox::Toggle()
{
    // If the link refuses to edit, nothing changes; otherwise the value is marked modified after
    // toggling.
    if (!link_->EditField())
        return;
    TBitCheckBox::Toggle();
    link_->Modified();
}

void TFDbCheckBox::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Backspace:
    case Qt::Key_Space:
        // Backspace and Space ask the link to edit before the base handler, where Space clicks.
        GuardedCall(this, [this] { link_->EditField(); });
        break;
    case Qt::Key_Escape:
        // Escape resets the link and is consumed, so the base handler never sees it.
        GuardedCall(this, [this] { link_->Reset(); });
        event->accept();
        return;
    default:
        break;
    }
    TBitCheckBox::keyPressEvent(event);
}

void TFDbCheckBox::focusOutEvent(QFocusEvent* event)
{
    TBitCheckBox::focusOutEvent(event);
    // Another window or a menu taking the focus is no leaving of the box.
    if (event->reason() == Qt::PopupFocusReason || event->reason() == Qt::ActiveWindowFocusReason)
        return;
    // Leaving the box writes the value back; on failure the focus returns to the box and the
    // exception is rethrown into GuardedCall.
    GuardedCall(this, [this] {
        try {
            link_->UpdateRecord();
        } catch (...) {
            setFocus(Qt::OtherFocusReason);
            throw;
        }
    });
}

}  // namespace zentar
