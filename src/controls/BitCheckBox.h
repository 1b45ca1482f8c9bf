// TBitCheckBox, a check box that paints itself: a picture per state (checked,
// unchecked, grayed) and the caption in the control's own font, so that the
// caption shows in whatever character set the code-page converter chose,
// whatever the desktop's style would draw. TFDbCheckBox shows a field of a
// data source through it: a boolean field as it is, any other field as a text
// compared with the lists of "checked" and "unchecked" values.
//
// A state picture is a strip of one or two cells: cell 0 is the normal
// picture, cell 1 (when present) the one shown while the box is disabled.
// Without a picture of its own a state shows the built-in one (19 × 14).
#pragma once

#include "controls/Colors.h"
#include "platform/DLLBaseCtrller.h"
#include "platform/data/DB.h"

#include <QImage>
#include <QWidget>

#include <memory>
#include <string>

namespace zentar {

class TFieldDataLink;

namespace bitcheck {
Q_NAMESPACE
enum TCheckBoxState { cbUnchecked, cbChecked, cbGrayed };
Q_ENUM_NS(TCheckBoxState)
// Which side the caption is on: taRightJustify puts the picture at the left
// and the caption right of it; taLeftJustify the caption at the left and the
// picture at the right edge. Numbered as TAlignment.
enum TLeftRight { taLeftJustify = zentar::taLeftJustify, taRightJustify = zentar::taRightJustify };
Q_ENUM_NS(TLeftRight)
}  // namespace bitcheck

using bitcheck::TCheckBoxState;
using bitcheck::cbUnchecked;
using bitcheck::cbChecked;
using bitcheck::cbGrayed;

// The built-in picture of a state (19 × 14, one cell, transparent background).
QImage DefaultCheckGlyph(TCheckBoxState state);

class TBitCheckBox : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString Caption READ CaptionText WRITE SetCaptionText)
    Q_PROPERTY(bool Checked READ Checked WRITE SetChecked)
    Q_PROPERTY(zentar::bitcheck::TCheckBoxState State READ State WRITE SetState)
    Q_PROPERTY(bool AllowGrayed READ AllowGrayed WRITE SetAllowGrayed)
    Q_PROPERTY(zentar::bitcheck::TLeftRight Alignment READ AlignmentSide WRITE SetAlignmentSide)
    Q_PROPERTY(QImage CheckedGlyph READ CheckedGlyph WRITE SetCheckedGlyph STORED false)
    Q_PROPERTY(QImage UncheckedGlyph READ UncheckedGlyph WRITE SetUncheckedGlyph STORED false)
    Q_PROPERTY(QImage GrayedGlyph READ GrayedGlyph WRITE SetGrayedGlyph STORED false)
    Q_PROPERTY(int CheckedNumGlyphs READ CheckedNumGlyphs WRITE SetCheckedNumGlyphs)
    Q_PROPERTY(int UncheckedNumGlyphs READ UncheckedNumGlyphs WRITE SetUncheckedNumGlyphs)
    Q_PROPERTY(int GrayedNumGlyphs READ GrayedNumGlyphs WRITE SetGrayedNumGlyphs)
    Q_PROPERTY(unsigned Color READ Color WRITE SetColor)
    Q_PROPERTY(bool Ctl3D READ Ctl3D WRITE SetCtl3D)
    Q_PROPERTY(bool Enabled READ Enabled WRITE SetEnabled)
    Q_PROPERTY(bool Visible READ Visible WRITE SetVisible)
    Q_PROPERTY(bool TabStop READ TabStop WRITE SetTabStop)
    Q_PROPERTY(QString Hint READ toolTip WRITE setToolTip)
    Q_PROPERTY(int Left READ Left WRITE SetLeft)
    Q_PROPERTY(int Top READ Top WRITE SetTop)
    Q_PROPERTY(int Width READ Width WRITE SetWidth)
    Q_PROPERTY(int Height READ Height WRITE SetHeight)

public:
    // Unchecked, no grayed state, picture left of the caption, 97 × 17, in
    // the tab order.
    explicit TBitCheckBox(QWidget* parent = nullptr);
    ~TBitCheckBox() override;

    // The caption; an "&" marks the accelerator letter ("&&" a literal "&").
    QString CaptionText() const { return caption_; }
    void SetCaptionText(const QString& caption);
    std::string Caption() const;  // ANSI
    void SetCaption(const std::string& ansi);

    TCheckBoxState State() const { return state_; }
    void SetState(TCheckBoxState state);
    // True exactly when the state is checked; setting it checks or unchecks.
    bool Checked() const { return state_ == cbChecked; }
    void SetChecked(bool on) { SetState(on ? cbChecked : cbUnchecked); }
    // Whether a click passes through the grayed state.
    bool AllowGrayed() const { return allowGrayed_; }
    void SetAllowGrayed(bool on) { allowGrayed_ = on; }

    TAlignment Alignment() const { return alignment_; }
    void SetAlignment(TAlignment alignment);  // taCenter counts as taRightJustify
    bitcheck::TLeftRight AlignmentSide() const { return bitcheck::TLeftRight(alignment_); }
    void SetAlignmentSide(bitcheck::TLeftRight side) { SetAlignment(TAlignment(side)); }

    // The picture of a state; a null image gives back the built-in one. A
    // picture whose width is a multiple of its height sets the state's cell
    // count to width ÷ height (kept within 1..2).
    QImage Glyph(TCheckBoxState state) const { return glyphs_[state].image; }
    void SetGlyph(TCheckBoxState state, const QImage& glyph);
    int NumGlyphs(TCheckBoxState state) const { return glyphs_[state].cells; }
    void SetNumGlyphs(TCheckBoxState state, int cells);  // kept within 1..2

    QImage CheckedGlyph() const { return Glyph(cbChecked); }
    void SetCheckedGlyph(const QImage& g) { SetGlyph(cbChecked, g); }
    QImage UncheckedGlyph() const { return Glyph(cbUnchecked); }
    void SetUncheckedGlyph(const QImage& g) { SetGlyph(cbUnchecked, g); }
    QImage GrayedGlyph() const { return Glyph(cbGrayed); }
    void SetGrayedGlyph(const QImage& g) { SetGlyph(cbGrayed, g); }
    int CheckedNumGlyphs() const { return NumGlyphs(cbChecked); }
    void SetCheckedNumGlyphs(int n) { SetNumGlyphs(cbChecked, n); }
    int UncheckedNumGlyphs() const { return NumGlyphs(cbUnchecked); }
    void SetUncheckedNumGlyphs(int n) { SetNumGlyphs(cbUnchecked, n); }
    int GrayedNumGlyphs() const { return NumGlyphs(cbGrayed); }
    void SetGrayedNumGlyphs(int n) { SetNumGlyphs(cbGrayed, n); }

    // The background (clBtnFace unless set).
    TColor Color() const { return color_; }
    void SetColor(TColor color);
    // The 3D look: a disabled caption is drawn embossed.
    bool Ctl3D() const { return ctl3D_; }
    void SetCtl3D(bool on);

    bool Enabled() const { return isEnabled(); }
    void SetEnabled(bool on) { setEnabled(on); }
    bool Visible() const { return !isHidden(); }
    void SetVisible(bool on) { setVisible(on); }
    bool TabStop() const { return focusPolicy() == Qt::StrongFocus || focusPolicy() == Qt::TabFocus; }
    void SetTabStop(bool on) { setFocusPolicy(on ? Qt::StrongFocus : Qt::ClickFocus); }
    int Left() const { return x(); }
    int Top() const { return y(); }
    int Width() const { return width(); }
    int Height() const { return height(); }
    void SetLeft(int v) { move(v, y()); }
    void SetTop(int v) { move(x(), v); }
    void SetWidth(int v) { resize(v, height()); }
    void SetHeight(int v) { resize(width(), v); }

    // Where the parts are painted, in client coordinates: the caption's
    // rectangle (before the focus rectangle grows it), the picture's top-left
    // corner, and which cell of the current state's strip is shown.
    QRect CaptionRect() const;
    QPoint GlyphOrigin() const;
    int ShownCell() const;
    // The current state's picture as it is painted (the shown cell).
    QImage ShownGlyph() const;

    // The click cycle: unchecked → grayed (with AllowGrayed) or checked;
    // checked → unchecked; grayed → checked.
    virtual void Toggle();
    // A click: toggles, runs OnClick, then takes the focus when it can.
    void Click();

    QSize sizeHint() const override { return {97, 17}; }

    // Runs after every click (mouse, Space, Click()); not for the accelerator.
    TNotifyEvent OnClick;

signals:
    void clicked();
    void stateChanged(int state);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;

private:
    struct StateGlyph {
        QImage image;       // what was assigned, or the built-in picture
        QImage painted;     // the same with its transparent colour made transparent
        int cells = 1;
    };
    void UpdateShortcut();

    QString caption_;
    TCheckBoxState state_ = cbUnchecked;
    bool allowGrayed_ = false;
    TAlignment alignment_ = taRightJustify;
    StateGlyph glyphs_[3];
    TColor color_ = clBtnFace;
    bool ctl3D_ = true;
    bool pressed_ = false;
    int shortcutId_ = 0;
};

// The data-aware check box. ValueChecked and ValueUnchecked are lists of
// values separated by ";": a field text equal (ignoring case) to any of them
// shows checked or unchecked, and the first one is what the box writes. A
// text in neither list shows grayed; an empty field, or no field, unchecked.
class TFDbCheckBox : public TBitCheckBox {
    Q_OBJECT
    Q_PROPERTY(QString DataField READ DataFieldText WRITE SetDataFieldText)
    Q_PROPERTY(zentar::TDataSource* DataSource READ DataSource WRITE SetDataSource)
    Q_PROPERTY(bool ReadOnly READ ReadOnly WRITE SetReadOnly)
    Q_PROPERTY(QString ValueChecked READ ValueCheckedText WRITE SetValueCheckedText)
    Q_PROPERTY(QString ValueUnchecked READ ValueUncheckedText WRITE SetValueUncheckedText)
    Q_PROPERTY(bool AutoCaption READ AutoCaption WRITE SetAutoCaption)

public:
    explicit TFDbCheckBox(QWidget* parent = nullptr);
    ~TFDbCheckBox() override;

    TDataSource* DataSource() const;
    void SetDataSource(TDataSource* source);
    std::string DataField() const;  // ANSI
    void SetDataField(const std::string& name);
    QString DataFieldText() const;
    void SetDataFieldText(const QString& name);
    TField* Field() const;
    TFieldDataLink* DataLink() const { return link_.get(); }

    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool on);
    // ANSI value lists ("Y", "N" unless set).
    const std::string& ValueChecked() const { return valueChecked_; }
    void SetValueChecked(const std::string& values);
    const std::string& ValueUnchecked() const { return valueUnchecked_; }
    void SetValueUnchecked(const std::string& values);
    QString ValueCheckedText() const;
    void SetValueCheckedText(const QString& values);
    QString ValueUncheckedText() const;
    void SetValueUncheckedText(const QString& values);
    // Set to true with a field bound: the caption becomes the field's label.
    bool AutoCaption() const { return autoCaption_; }
    void SetAutoCaption(bool on);

    // The state a field shows (no field: unchecked).
    TCheckBoxState StateOfField(const TField* field) const;

    // Toggles only once the data set is editing (a refusal changes nothing),
    // and marks the value for writing.
    void Toggle() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void DataChange();
    void UpdateData();

    std::unique_ptr<TFieldDataLink> link_;
    bool readOnly_ = false;
    std::string valueChecked_ = "Y";
    std::string valueUnchecked_ = "N";
    bool autoCaption_ = true;
};

}  // namespace zentar
