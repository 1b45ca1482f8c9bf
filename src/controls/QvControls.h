// Small controls the forms use instead of Qt's own, so that their text is
// painted with the control's own font (the one the code-page converter picks
// for the user's language), or so that they carry a little extra behaviour:
// - TQVCheckBox and TQvRadioButton: the check box and the radio button whose
//   caption is painted again over the style's drawing, at a place that
//   follows the font size;
// - TFCheckListBox: a list whose items each carry a check glyph.
#pragma once

#include "platform/DLLBaseCtrller.h"
#include "platform/data/DB.h"

#include <QCheckBox>
#include <QListWidget>
#include <QRadioButton>

#include <functional>

namespace zentar {

namespace qvcontrols {
Q_NAMESPACE
// Which side the caption takes; the same numbers as TAlignment's first two.
// taLeftJustify: caption at the left, box at the right edge;
// taRightJustify: box at the left, caption right of it.
enum TLeftRight { taLeftJustify = 0, taRightJustify = 1 };
Q_ENUM_NS(TLeftRight)
}  // namespace qvcontrols

// The caption's distance from the control's left edge for a font size in
// points (taRightJustify): the box grows with the font.
int CaptionOffset(int pointSize);
// The caption's right edge and top for taLeftJustify (caption right-aligned
// before the box). `client` is the control's client rectangle, `controlSize`
// its size, `captionLength` the caption's length in characters as the
// framework counts them (a double-byte character counts two).
QPoint LeftCaptionCorner(int pointSize, const QRect& client, const QSize& controlSize, int captionLength);
// A font's size in whole points (a font given in pixels is converted at 96 dpi).
int FontPointSize(const QFont& font);
// The caption length the framework counts: characters of the double-byte
// code pages (beyond Latin-1) count two.
int CaptionLength(const QString& caption);

// ---------------------------------------------------------------- TQVCheckBox

class TQVCheckBox : public QCheckBox {
    Q_OBJECT
    Q_PROPERTY(QString Caption READ text WRITE SetCaption)
    Q_PROPERTY(bool Checked READ isChecked WRITE setChecked)
    Q_PROPERTY(zentar::qvcontrols::TLeftRight Alignment READ AlignmentValue WRITE SetAlignmentValue)
    Q_PROPERTY(int Left READ Left WRITE SetLeft)
    Q_PROPERTY(int Top READ Top WRITE SetTop)
    Q_PROPERTY(int Width READ Width WRITE SetWidth)
    Q_PROPERTY(int Height READ Height WRITE SetHeight)

public:
    // 97 x 17, caption right of the box.
    explicit TQVCheckBox(QWidget* parent = nullptr);
    ~TQVCheckBox() override;

    void SetCaption(const QString& caption);
    TAlignment Alignment() const { return alignment_; }
    void SetAlignment(TAlignment alignment);  // taLeftJustify or taRightJustify
    qvcontrols::TLeftRight AlignmentValue() const { return static_cast<qvcontrols::TLeftRight>(alignment_); }
    void SetAlignmentValue(qvcontrols::TLeftRight v) { SetAlignment(static_cast<TAlignment>(v)); }

    // Where the caption is written (in client coordinates) and with which
    // flags; the area filled with the control's colour before it.
    QRect CaptionRect() const;
    int CaptionFlags() const;
    QRect CaptionFill() const;

    int Left() const { return x(); }
    int Top() const { return y(); }
    int Width() const { return width(); }
    int Height() const { return height(); }
    void SetLeft(int v) { move(v, y()); }
    void SetTop(int v) { move(x(), v); }
    void SetWidth(int v) { resize(v, height()); }
    void SetHeight(int v) { resize(width(), v); }

    QSize sizeHint() const override;

    TNotifyEvent OnClick;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    TAlignment alignment_ = taRightJustify;
};

// ---------------------------------------------------------------- TQvRadioButton

// Checking one unchecks the other radio buttons of its parent (then the
// change and the click fire); its accelerator key only focuses it.
class TQvRadioButton : public QRadioButton {
    Q_OBJECT
    Q_PROPERTY(QString Caption READ text WRITE SetCaption)
    Q_PROPERTY(bool Checked READ isChecked WRITE setChecked)
    Q_PROPERTY(zentar::qvcontrols::TLeftRight Alignment READ AlignmentValue WRITE SetAlignmentValue)
    Q_PROPERTY(int Left READ Left WRITE SetLeft)
    Q_PROPERTY(int Top READ Top WRITE SetTop)
    Q_PROPERTY(int Width READ Width WRITE SetWidth)
    Q_PROPERTY(int Height READ Height WRITE SetHeight)

public:
    // 113 x 17, caption right of the circle.
    explicit TQvRadioButton(QWidget* parent = nullptr);
    ~TQvRadioButton() override;

    void SetCaption(const QString& caption);
    TAlignment Alignment() const { return alignment_; }
    void SetAlignment(TAlignment alignment);
    qvcontrols::TLeftRight AlignmentValue() const { return static_cast<qvcontrols::TLeftRight>(alignment_); }
    void SetAlignmentValue(qvcontrols::TLeftRight v) { SetAlignment(static_cast<TAlignment>(v)); }

    QRect CaptionRect() const;
    int CaptionFlags() const;
    QRect CaptionFill() const;

    int Left() const { return x(); }
    int Top() const { return y(); }
    int Width() const { return width(); }
    int Height() const { return height(); }
    void SetLeft(int v) { move(v, y()); }
    void SetTop(int v) { move(x(), v); }
    void SetWidth(int v) { resize(v, height()); }
    void SetHeight(int v) { resize(width(), v); }

    QSize sizeHint() const override;

    TNotifyEvent OnClick;
    TNotifyEvent OnChange;
    TNotifyEvent OnDblClick;

signals:
    void DoubleClicked();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    TAlignment alignment_ = taRightJustify;
};

}  // namespace zentar
