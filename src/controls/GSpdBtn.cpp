/*
 * A flat QToolButton that takes its picture by number from the glyph library. SetGlyphIndex loads
 * a strip, SetGlyph and SetNumGlyphs store it, and each of these setters ends in UpdateLook, which
 * rebuilds the icon and chooses between text and picture. Clicks reach the virtual Click through
 * GuardedCall, and Click runs OnClick.
 */
#include "GSpdBtn.h"

#include "controls/ExceptionGuard.h"
#include "controls/Glyphs.h"
#include "platform/CodePage.h"
#include "platform/MessageService.h"

namespace zentar {


TGSpeedButton::TGSpeedButton(QWidget* parent) : QToolButton(parent)
{
    // A speed button never takes the focus from the control it serves.
    setFocusPolicy(Qt::NoFocus);
    UpdateLook();
    connect(this, &QAbstractButton::clicked, this, [this] {
        GuardedCall(this, [this] { Click(); });
    });
}

TGSpeedButton::~TGSpeedButton() = default;

void TGSpeedButton::Click()
{
    if (OnClick)
        OnClick(this);
}

void TGSpeedButton::SetGlyphIndex(int index)
{
    // A new button already holds 0, so calling SetGlyphIndex(0) on it returns here and its caption
    // stays empty.
    if (index == glyphIndex_)
        return;
    glyphIndex_ = index;
    // The number becomes the caption first and is cleared only once a picture loads: 8 gives a
    // 16×16 picture with no text, while 10 has no entry and keeps the caption "10".
    setText(QString::number(index));
    try {
        QImage picture;
        // A number the library cannot show leaves no stale picture behind.
        if (index == 0 || index > GetMaxBmpID() || !LoadBmp(picture, index)) {
            SetGlyph(QImage());
            SetNumGlyphs(1);
        } else {
            setText(QString());
            SetGlyph(picture);
            SetNumGlyphs(GlyphCellCount(picture));
        }
    } catch (...) {
        // Whatever the library raises: the button shows its number instead.
        MessageDlg(Utf8ToAnsi("读取 BMP 发生错误"), TMsgDlgType::mtError, Buttons({mbOK}));
    }
    UpdateLook();
}

void TGSpeedButton::SetGlyph(const QImage& glyph)
{
    glyph_ = glyph;
    UpdateLook();
}

void TGSpeedButton::SetNumGlyphs(int count)
{
    // Out-of-range counts are pulled into 1..4, so 0 becomes 1 and 6 becomes 4.
    numGlyphs_ = std::clamp(count, 1, 4);
    UpdateLook();
}

std::string TGSpeedButton::Caption() const { return FromQString(text()); }
void TGSpeedButton::SetCaption(const std::string& ansi)
{
    setText(ToQString(ansi));
    UpdateLook();
}

void TGSpeedButton::UpdateLook()
{
    QIcon icon = GlyphStripIcon(glyph_, numGlyphs_);
    setIcon(icon);
    if (!icon.isNull())
        setIconSize(GlyphCell(glyph_, numGlyphs_, 0).size());
    // With no picture the button shows text only, and with a picture but no caption it shows the
    // picture only.
    if (icon.isNull())
        setToolButtonStyle(Qt::ToolButtonTextOnly);
    else if (text().isEmpty())
        setToolButtonStyle(Qt::ToolButtonIconOnly);
    else
        setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
}

}  // namespace zentar
