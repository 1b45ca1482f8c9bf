// The labelled controls every header field of a document form is entered
// through: a data-aware edit (TQvDBEdit), the same edit with a lookup button
// (TQvBtnDBEdit), a data-aware mapped combo box (TQvDBComboBox) and a plain
// combo box (TQvComboBox).
//
// Each carries its caption label ("EditLabel"), which keeps beside the control
// whatever happens to it: moved, resized, shown, hidden, enabled, disabled or
// put on another parent. The label (and the lookup button) is a sibling of the
// control, so that it is drawn outside the control's rectangle; the control
// owns it all the same and destroys it with itself.
//
// The data-aware ones show a field of a data source: its display text while
// the control does not have the focus, its edit text while the user edits. The
// typed value is written to the field when the control loses the focus or the
// data set posts; a value the field refuses (its handler raises, silently or
// with a message) keeps the text in the control and the focus on it. As with
// the original's data-aware edits, a control without a field takes no input.
//
// Texts cross between the framework (ANSI, the process code page) and the
// widgets (Unicode) through ToQString/FromQString.
#pragma once

#include "controls/F2Button.h"
#include "controls/GSpdBtn.h"
#include "controls/LibRTTI.h"
#include "platform/CodePage.h"
#include "platform/data/DB.h"

#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zentar {

namespace qvcedit {
Q_NAMESPACE
// The side of the control its label sits on.
enum TLabelPosition { lpAbove, lpBelow, lpLeft, lpRight };
Q_ENUM_NS(TLabelPosition)
// Combo box styles. The owner-drawn ones behave as the style they are drawn
// for (csOwnerDrawFixed as a drop-down list, csOwnerDrawVariable as an
// editable drop-down): the code-page converter switches to them.
enum TComboStyle { csDropDown, csSimple, csDropDownList, csOwnerDrawFixed, csOwnerDrawVariable };
Q_ENUM_NS(TComboStyle)
}  // namespace qvcedit

using qvcedit::TComboStyle;
using qvcedit::TLabelPosition;
using qvcedit::lpAbove;
using qvcedit::lpBelow;
using qvcedit::lpLeft;
using qvcedit::lpRight;
using qvcedit::csDropDown;
using qvcedit::csSimple;
using qvcedit::csDropDownList;
using qvcedit::csOwnerDrawFixed;
using qvcedit::csOwnerDrawVariable;

// ---------------------------------------------------------------- edit masks

// An edit mask of the original ("9999/99/99;1; ": the mask, whether literals
// are kept in the text, the blank character) translated to a Qt input mask.
// Mask characters: '0' digit required, '9' digit optional, '#' digit or sign
// optional, 'L'/'l' letter, 'A'/'a' letter or digit, 'C'/'c' any character
// (upper case required, lower case optional), '>' '<' '<>' case conversion,
// '!' optional characters as leading blanks, '_' a space, '\' the next
// character as it is; everything else is a literal.
struct TEditMask {
    QString inputMask;        // for QLineEdit::setInputMask; empty: no mask
    bool saveLiterals = true; // the field's text keeps the literals
    QChar blank = u'_';       // shown in unfilled positions
    QString literals;         // per position: the literal, or a null character for an entry position
    bool IsMasked() const { return !inputMask.isEmpty(); }
};

// An empty mask, or one Qt cannot express (a literal ';'), gives no mask.
TEditMask TranslateEditMask(const std::string& editMask);
// The text of a masked edit as the field takes it: unfilled positions as
// spaces, the literals kept or dropped as the mask says.
QString MaskedText(const QString& displayText, const TEditMask& mask);

// ---------------------------------------------------------------- field link

// The link of a control that shows one field of a data source.
class TFieldDataLink : public TDataLink {
public:
    explicit TFieldDataLink(QWidget* control);
    ~TFieldDataLink() override;

    const std::string& FieldName() const { return fieldName_; }
    void SetFieldName(const std::string& name);
    TField* Field() const { return field_; }
    // The field can take a value through this link now.
    bool CanModify() const;
    // Puts the data set into edit state when the field can be modified;
    // true when the link is then editing.
    bool EditField();
    bool IsModified() const { return modified_; }
    void Modified() { modified_ = true; }
    // Shows the field's value again, dropping what the user typed.
    void Reset();

    std::function<void()> OnDataChange;     // the field's value (or the field) changed
    std::function<void()> OnEditingChange;  // the data set entered or left edit state
    std::function<void()> OnUpdateData;     // write the control's value to the field

protected:
    void ActiveChanged() override;
    void RecordChanged(TField* field) override;
    void DataSetChanged() override;
    void EditingChanged() override;
    void LayoutChanged() override;
    void UpdateData() override;
    void FocusControl(TField* field) override;

private:
    TField* Resolve() const;
    void SetField(TField* field);

    QWidget* control_;
    std::string fieldName_;
    QPointer<TField> field_;
    bool modified_ = false;
};

// ---------------------------------------------------------------- labelled controls

// What the three labelled controls share: the label and the controls that
// follow this one (the label, a lookup button).
template <class Base>
class TLabelledControl : public Base {
public:
    QLabel* EditLabel() const { return label_; }

    QString CaptionText() const { return label_ ? label_->text() : QString(); }
    void SetCaptionText(const QString& text)
    {
        if (!label_)
            return;
        label_->setText(text);
        label_->adjustSize();
        PlaceLabel();
    }
    std::string Caption() const { return FromQString(CaptionText()); }  // ANSI
    void SetCaption(const std::string& ansi) { SetCaptionText(ToQString(ansi)); }

    TLabelPosition LabelPosition() const { return labelPosition_; }
    void SetLabelPosition(TLabelPosition position)
    {
        labelPosition_ = position;
        PlaceLabel();
    }
    int LabelSpacing() const { return labelSpacing_; }
    void SetLabelSpacing(int spacing)
    {
        if (spacing < 0)
            return;
        labelSpacing_ = spacing;
        PlaceLabel();
    }

    // A control out of the tab order can still be clicked into.
    bool TabStop() const { return this->focusPolicy() == Qt::StrongFocus || this->focusPolicy() == Qt::TabFocus; }
    void SetTabStop(bool on) { this->setFocusPolicy(on ? Qt::StrongFocus : Qt::ClickFocus); }

    int Left() const { return this->x(); }
    int Top() const { return this->y(); }
    int Width() const { return this->width(); }
    int Height() const { return this->height(); }
    void SetLeft(int v) { SetBounds(v, this->y(), this->width(), this->height()); }
    void SetTop(int v) { SetBounds(this->x(), v, this->width(), this->height()); }
    void SetWidth(int v) { SetBounds(this->x(), this->y(), v, this->height()); }
    void SetHeight(int v) { SetBounds(this->x(), this->y(), this->width(), v); }
    // Places the control and, at once, what follows it (also while hidden,
    // when Qt holds the move back until the control is shown).
    void SetBounds(int left, int top, int width, int height)
    {
        this->setGeometry(left, top, width, height);
        BoundsChanged();
    }

    // The label's place for the current position and spacing (nothing
    // without a label).
    void PlaceLabel();

    void setVisible(bool visible) override
    {
        Base::setVisible(visible);
        for (const QPointer<QWidget>& f : followers_)
            if (f)
                ShowFollower(f, visible);
    }

protected:
    explicit TLabelledControl(QWidget* parent);
    ~TLabelledControl() override
    {
        for (const QPointer<QWidget>& f : followers_)
            delete f.data();
    }

    // A control that keeps parent, visibility and enabled state with this one.
    void AddFollower(QWidget* follower)
    {
        followers_.emplace_back(follower);
        SetSubComponent(follower, true);
        if (this->parentWidget() != follower->parentWidget())
            follower->setParent(this->parentWidget());
        SyncFollower(follower);
    }
    // Runs after every change of the control's bounds.
    virtual void BoundsChanged() { PlaceLabel(); }

    void moveEvent(QMoveEvent* event) override
    {
        Base::moveEvent(event);
        BoundsChanged();
    }
    void resizeEvent(QResizeEvent* event) override
    {
        Base::resizeEvent(event);
        BoundsChanged();
    }
    void changeEvent(QEvent* event) override
    {
        Base::changeEvent(event);
        if (event->type() == QEvent::EnabledChange)
            for (const QPointer<QWidget>& f : followers_)
                if (f)
                    f->setEnabled(OwnEnabled());
    }
    bool event(QEvent* event) override
    {
        bool result = Base::event(event);
        if (event->type() == QEvent::ParentChange) {
            for (const QPointer<QWidget>& f : followers_)
                if (f) {
                    if (f->parentWidget() != this->parentWidget())
                        f->setParent(this->parentWidget());
                    SyncFollower(f);
                }
            BoundsChanged();
        }
        return result;
    }

private:
    // The control's own Enabled, whatever its parent's.
    bool OwnEnabled() const { return this->parentWidget() ? this->isEnabledTo(this->parentWidget()) : this->isEnabled(); }
    static void ShowFollower(QWidget* f, bool visible)
    {
        // Without a parent a follower would become a window of its own.
        if (!f->parentWidget())
            f->hide();
        else
            f->setVisible(visible);
    }
    void SyncFollower(QWidget* f)
    {
        f->setEnabled(OwnEnabled());
        if (!f->parentWidget())
            f->hide();
        else if (this->testAttribute(Qt::WA_WState_ExplicitShowHide))
            f->setVisible(!this->isHidden());
        // Otherwise neither was shown or hidden on purpose: both appear with the parent.
    }

    QPointer<QLabel> label_;
    std::vector<QPointer<QWidget>> followers_;
    TLabelPosition labelPosition_ = lpLeft;
    int labelSpacing_ = 4;
};

// The label's top-left corner for a control's bounds (truncating halves).
QPoint LabelOrigin(TLabelPosition position, const QRect& control, const QSize& label, int spacing);

template <class Base>
TLabelledControl<Base>::TLabelledControl(QWidget* parent) : Base(parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName("EditLabel");
    label->setBuddy(this);
    label_ = label;
    AddFollower(label);
}

template <class Base>
void TLabelledControl<Base>::PlaceLabel()
{
    if (label_)
        label_->move(LabelOrigin(labelPosition_, this->geometry(), label_->size(), labelSpacing_));
}

// ---------------------------------------------------------------- TQvDBEdit

class TQvDBEdit : public TLabelledControl<QLineEdit> {
    Q_OBJECT
    Q_PROPERTY(QString Caption READ CaptionText WRITE SetCaptionText)
    Q_PROPERTY(zentar::qvcedit::TLabelPosition LabelPosition READ LabelPosition WRITE SetLabelPosition)
    Q_PROPERTY(int LabelSpacing READ LabelSpacing WRITE SetLabelSpacing)
    Q_PROPERTY(QLabel* EditLabel READ EditLabel)
    Q_PROPERTY(QString DataField READ DataFieldText WRITE SetDataFieldText)
    Q_PROPERTY(zentar::TDataSource* DataSource READ DataSource WRITE SetDataSource)
    Q_PROPERTY(bool ReadOnly READ ReadOnly WRITE SetReadOnly)
    Q_PROPERTY(bool TabStop READ TabStop WRITE SetTabStop)
    Q_PROPERTY(int Left READ Left WRITE SetLeft)
    Q_PROPERTY(int Top READ Top WRITE SetTop)
    Q_PROPERTY(int Width READ Width WRITE SetWidth)
    Q_PROPERTY(int Height READ Height WRITE SetHeight)

public:
    explicit TQvDBEdit(QWidget* parent = nullptr);
    ~TQvDBEdit() override;

    TDataSource* DataSource() const;
    void SetDataSource(TDataSource* source);
    std::string DataField() const;  // ANSI
    void SetDataField(const std::string& name);
    QString DataFieldText() const { return ToQString(DataField()); }
    void SetDataFieldText(const QString& name) { SetDataField(FromQString(name)); }
    TField* Field() const;

    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool on);

    // The text as the field takes it (ANSI): with a mask, unfilled positions
    // are spaces and the literals are kept or dropped as the mask says.
    std::string EditText() const;
    // The mask in use (the field's edit mask, translated).
    const TEditMask& Mask() const { return mask_; }
    // Whether the user changed the text since it was last shown or written.
    bool Modified() const;

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;

private:
    void DataChange();
    void UpdateData();
    void UpdateReadOnly();
    void ApplyFieldLook(TField* field);
    bool BeginUserEdit();
    void TextEdited();

    std::unique_ptr<TFieldDataLink> link_;
    bool readOnly_ = false;
    bool focused_ = false;   // entered and not yet left (a refused entry keeps it)
    bool loading_ = false;   // the text is being set from the field
    TEditMask mask_;
    std::string maskSource_;
};

// ---------------------------------------------------------------- TQvBtnDBEdit

class TQvBtnDBEdit : public TQvDBEdit {
    Q_OBJECT
    Q_PROPERTY(int ButtonSpacing READ ButtonSpacing WRITE SetButtonSpacing)
    Q_PROPERTY(int GlyphIndex READ GlyphIndex WRITE SetGlyphIndex)
    Q_PROPERTY(QString ButtonHint READ ButtonHintText WRITE SetButtonHintText)
    Q_PROPERTY(zentar::TGSpeedButton* F2Button READ Button)

public:
    explicit TQvBtnDBEdit(QWidget* parent = nullptr);
    ~TQvBtnDBEdit() override;

    // The lookup button ("F2Button"), flat, square, ButtonSpacing to the right.
    TGSpeedButton* Button() const { return button_; }
    int ButtonSpacing() const { return buttonSpacing_; }
    void SetButtonSpacing(int spacing);
    int GlyphIndex() const { return glyphIndex_; }
    void SetGlyphIndex(int index);
    QString ButtonHintText() const;
    void SetButtonHintText(const QString& hint);

    void AlignButton();
    // The button's click: OnDialog when assigned; otherwise the edit takes
    // the focus and, when it has it, its form gets the lookup request.
    void ButtonClick();
    TNotifyEvent OnDialog;

protected:
    void BoundsChanged() override;

private:
    QPointer<TGSpeedButton> button_;
    int buttonSpacing_ = 2;
    int glyphIndex_ = 8;
};

// ---------------------------------------------------------------- combo boxes

// The mapped data-aware combo box. With MapList every item is a display text,
// a tab and the stored value: the box shows the display text, the field holds
// the value. A choice from the list is written to the field at once; a typed
// text (editable styles) when the box loses the focus.
class TQvDBComboBox : public TLabelledControl<QComboBox> {
    Q_OBJECT
    Q_PROPERTY(QString Caption READ CaptionText WRITE SetCaptionText)
    Q_PROPERTY(zentar::qvcedit::TLabelPosition LabelPosition READ LabelPosition WRITE SetLabelPosition)
    Q_PROPERTY(int LabelSpacing READ LabelSpacing WRITE SetLabelSpacing)
    Q_PROPERTY(QLabel* EditLabel READ EditLabel)
    Q_PROPERTY(QString DataField READ DataFieldText WRITE SetDataFieldText)
    Q_PROPERTY(zentar::TDataSource* DataSource READ DataSource WRITE SetDataSource)
    Q_PROPERTY(QStringList Items READ Items WRITE SetItems)
    Q_PROPERTY(bool MapList READ MapList WRITE SetMapList)
    Q_PROPERTY(zentar::qvcedit::TComboStyle Style READ Style WRITE SetStyle)
    Q_PROPERTY(bool ShowMatchText READ ShowMatchText WRITE SetShowMatchText)
    Q_PROPERTY(bool AllowClearKey READ AllowClearKey WRITE SetAllowClearKey)
    Q_PROPERTY(bool ReadOnly READ ReadOnly WRITE SetReadOnly)
    Q_PROPERTY(bool TabStop READ TabStop WRITE SetTabStop)
    Q_PROPERTY(int Left READ Left WRITE SetLeft)
    Q_PROPERTY(int Top READ Top WRITE SetTop)
    Q_PROPERTY(int Width READ Width WRITE SetWidth)
    Q_PROPERTY(int Height READ Height WRITE SetHeight)

public:
    explicit TQvDBComboBox(QWidget* parent = nullptr);
    ~TQvDBComboBox() override;

    TDataSource* DataSource() const;
    void SetDataSource(TDataSource* source);
    std::string DataField() const;
    void SetDataField(const std::string& name);
    QString DataFieldText() const { return ToQString(DataField()); }
    void SetDataFieldText(const QString& name) { SetDataField(FromQString(name)); }
    TField* Field() const;

    // The items as given ("display<TAB>value" lines with MapList).
    QStringList Items() const { return items_; }
    void SetItems(const QStringList& items);
    bool MapList() const { return mapList_; }
    void SetMapList(bool on);
    TComboStyle Style() const { return style_; }
    void SetStyle(TComboStyle style);
    bool ShowMatchText() const { return showMatchText_; }
    void SetShowMatchText(bool on) { showMatchText_ = on; }
    // Delete and Backspace clear the box (and so the field).
    bool AllowClearKey() const { return allowClearKey_; }
    void SetAllowClearKey(bool on) { allowClearKey_ = on; }
    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool on) { readOnly_ = on; }

    // The value the box stands for (ANSI): the chosen item's stored value; a
    // typed text is the value of the item showing it, or the text itself.
    std::string Value() const;
    // The item whose stored value is `value` (a value padded with blanks
    // matches too), -1 when none.
    int IndexOfValue(const QString& value) const;

    void showPopup() override;

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void RebuildItems();
    void DataChange();
    void UpdateData();
    bool BeginUserEdit();
    void UserChose(int index);
    void UserTyped();
    QString ValueOfText(const QString& text) const;

    std::unique_ptr<TFieldDataLink> link_;
    QStringList items_;
    bool mapList_ = false;
    TComboStyle style_ = csDropDown;
    bool showMatchText_ = false;
    bool allowClearKey_ = false;
    bool readOnly_ = false;
    bool loading_ = false;
    bool focused_ = false;
};

// The plain labelled combo box.
class TQvComboBox : public TLabelledControl<QComboBox> {
    Q_OBJECT
    Q_PROPERTY(QString Caption READ CaptionText WRITE SetCaptionText)
    Q_PROPERTY(zentar::qvcedit::TLabelPosition LabelPosition READ LabelPosition WRITE SetLabelPosition)
    Q_PROPERTY(int LabelSpacing READ LabelSpacing WRITE SetLabelSpacing)
    Q_PROPERTY(QLabel* EditLabel READ EditLabel)
    Q_PROPERTY(zentar::qvcedit::TComboStyle Style READ Style WRITE SetStyle)
    Q_PROPERTY(bool TabStop READ TabStop WRITE SetTabStop)
    Q_PROPERTY(int Left READ Left WRITE SetLeft)
    Q_PROPERTY(int Top READ Top WRITE SetTop)
    Q_PROPERTY(int Width READ Width WRITE SetWidth)
    Q_PROPERTY(int Height READ Height WRITE SetHeight)

public:
    explicit TQvComboBox(QWidget* parent = nullptr);
    ~TQvComboBox() override;

    TComboStyle Style() const { return style_; }
    void SetStyle(TComboStyle style);
    std::string Text() const;  // ANSI: the shown text
    void SetText(const std::string& ansi);

private:
    TComboStyle style_ = csDropDown;
};

}  // namespace zentar
