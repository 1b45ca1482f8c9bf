// TSelectPanel: a group box for entering a selection condition, either as a
// range (a "from" and a "to" edit, each with a lookup button) or as a list of
// discrete values (a list with a lookup button and buttons to delete entries);
// a third style lets the clerk switch between the two with a check box.
//
// The lookup buttons ask the owning form for its lookup window exactly as F2
// in the edit or the list would, so a form needs nothing special to serve the
// panel. On leaving the panel the range is put in order: bounds given the
// wrong way round are exchanged, compared as the value type says.
#pragma once

#include "controls/BitCheckBox.h"
#include "controls/F2Button.h"
#include "controls/GSpdBtn.h"
#include "controls/QvcEdit.h"

#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QStringList>
#include <QTreeWidget>

#include <functional>
#include <string>

namespace zentar {

namespace selectpanel {
Q_NAMESPACE
enum TSelectStyle { sp_Range, sp_Discrete, sp_UserChoice };
Q_ENUM_NS(TSelectStyle)
enum TValueType { vt_String, vt_Number, vt_Date, vt_Time, vt_Float, vt_OtherMask };
Q_ENUM_NS(TValueType)
enum TDateType { dt_NoneCare, dt_YYYYMMDD, dt_MMDDYYYY, dt_DDMMYYYY, dt_YYMMDD, dt_YYYMMDD };
Q_ENUM_NS(TDateType)
enum TCheckDuplicate { cd_None, cd_CheckCase, cd_CaseInsensitive };
Q_ENUM_NS(TCheckDuplicate)
}  // namespace selectpanel

using selectpanel::TSelectStyle;
using selectpanel::TValueType;
using selectpanel::TDateType;
using selectpanel::TCheckDuplicate;
using selectpanel::sp_Range;
using selectpanel::sp_Discrete;
using selectpanel::sp_UserChoice;
using selectpanel::vt_String;
using selectpanel::vt_Number;
using selectpanel::vt_Date;
using selectpanel::vt_Time;
using selectpanel::vt_Float;
using selectpanel::vt_OtherMask;
using selectpanel::dt_NoneCare;
using selectpanel::dt_YYYYMMDD;
using selectpanel::dt_MMDDYYYY;
using selectpanel::dt_DDMMYYYY;
using selectpanel::dt_YYMMDD;
using selectpanel::dt_YYYMMDD;
using selectpanel::cd_None;
using selectpanel::cd_CheckCase;
using selectpanel::cd_CaseInsensitive;

// A date bound as a day number (0: no date). The number of `sign`
// separators decides: with one the day is missing and is taken as the 1st;
// with two the three numbers are read in the order `type` gives (two- and
// three-digit years of the Republic calendar count from 1911). Anything
// else, a non-number or an impossible date is no date.
double BoundDate(const std::string& text, TDateType type, const std::string& sign);

// The panel's switch between range and list.
class TOakCheckBox : public TBitCheckBox {
    Q_OBJECT
public:
    using TBitCheckBox::TBitCheckBox;
};

// A masked edit whose change event stays quiet while its panel rewrites the
// mask. The mask is given as the framework writes it ("9999/99/99;1;_").
class TOakMaskEdit : public QLineEdit {
    Q_OBJECT
    Q_PROPERTY(QString EditMask READ EditMaskText WRITE SetEditMaskText)
    Q_PROPERTY(QString Text READ Text WRITE SetText)

public:
    explicit TOakMaskEdit(QWidget* parent = nullptr);

    const std::string& EditMask() const { return maskSource_; }
    void SetEditMask(const std::string& mask);
    QString EditMaskText() const;
    void SetEditMaskText(const QString& mask);
    // The text as a field would take it: unfilled positions as spaces, the
    // literals kept or dropped as the mask says.
    QString Text() const { return MaskedText(displayText(), mask_); }
    void SetText(const QString& text) { setText(text); }
    // The text of the edit with nothing entered.
    QString EmptyText() const { return MaskedText(QString(), mask_); }

    // After every change of the text, except one the mask causes.
    TNotifyEvent OnChange;

private:
    TEditMask mask_;
    std::string maskSource_;
    bool quiet_ = false;
};

// The panel's list: one that takes the focus on a left click before the
// click is handled (so that the panel's leaving logic sees it entered).
class TOakListView : public QTreeWidget {
    Q_OBJECT
public:
    explicit TOakListView(QWidget* parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent* event) override;
};

class TSelectPanel : public QGroupBox {
    Q_OBJECT
    Q_PROPERTY(QString Caption READ title WRITE SetCaption)
    Q_PROPERTY(zentar::selectpanel::TSelectStyle Style READ Style WRITE SetStyle)
    Q_PROPERTY(bool UserChoice READ UserChoice WRITE SetUserChoice)
    Q_PROPERTY(QString HintWord READ HintWord WRITE SetHintWord)
    Q_PROPERTY(QStringList BeginWords READ BeginWords WRITE SetBeginWords)
    Q_PROPERTY(QStringList FinalWords READ FinalWords WRITE SetFinalWords)
    Q_PROPERTY(QStringList ChildHints READ ChildHints WRITE SetChildHints)
    Q_PROPERTY(bool UseVertical READ UseVertical WRITE SetUseVertical)
    Q_PROPERTY(bool CanOpenWin READ CanOpenWin WRITE SetCanOpenWin)
    Q_PROPERTY(int GlyphIndex READ GlyphIndex WRITE SetGlyphIndex)
    Q_PROPERTY(QString EditMask READ EditMaskText WRITE SetEditMaskText)
    Q_PROPERTY(zentar::selectpanel::TValueType ValueType READ ValueType WRITE SetValueType)
    Q_PROPERTY(zentar::selectpanel::TDateType DateType READ DateType WRITE SetDateType)
    Q_PROPERTY(QString DateSign READ DateSignText WRITE SetDateSignText)
    Q_PROPERTY(bool AutoChangeDateSite READ AutoChangeDateSite WRITE SetAutoChangeDateSite)
    Q_PROPERTY(bool UseDiscard READ UseDiscard WRITE SetUseDiscard)
    Q_PROPERTY(QString Discard READ DiscardText WRITE SetDiscardText)
    Q_PROPERTY(zentar::selectpanel::TCheckDuplicate CheckDuplicate READ CheckDuplicate WRITE SetCheckDuplicate)
    Q_PROPERTY(bool SortListBox READ SortListBox WRITE SetSortListBox)
    Q_PROPERTY(int OtherWidth READ OtherWidth WRITE SetOtherWidth)
    Q_PROPERTY(int OtherHeight READ OtherHeight WRITE SetOtherHeight)
    Q_PROPERTY(QStringList Items READ Items WRITE SetItems)
    Q_PROPERTY(QStringList ColumnCaptions READ ColumnCaptions WRITE SetColumnCaptions)
    Q_PROPERTY(bool ShowColumnHeader READ ShowColumnHeader WRITE SetShowColumnHeader)
    Q_PROPERTY(bool ColumnsAutoSize READ ColumnsAutoSize WRITE SetColumnsAutoSize)
    Q_PROPERTY(bool HideSelection READ HideSelection WRITE SetHideSelection)
    Q_PROPERTY(QString BeginText READ BeginText WRITE SetBeginText)
    Q_PROPERTY(QString EndText READ EndText WRITE SetEndText)
    Q_PROPERTY(bool Enabled READ isEnabled WRITE SetEnabled)
    Q_PROPERTY(int Left READ Left WRITE SetLeft)
    Q_PROPERTY(int Top READ Top WRITE SetTop)
    Q_PROPERTY(int Width READ Width WRITE SetWidth)
    Q_PROPERTY(int Height READ Height WRITE SetHeight)

public:
    // Range style, 353 × 45.
    explicit TSelectPanel(QWidget* parent = nullptr);
    ~TSelectPanel() override;

    void SetCaption(const QString& caption);

    TSelectStyle Style() const { return style_; }
    void SetStyle(TSelectStyle style);
    bool UserChoice() const { return userChoice_; }
    void SetUserChoice(bool range);
    QString HintWord() const { return hintWord_; }
    void SetHintWord(const QString& text);
    QStringList BeginWords() const { return beginWords_; }
    void SetBeginWords(const QStringList& lines);
    QStringList FinalWords() const { return finalWords_; }
    void SetFinalWords(const QStringList& lines);
    // Hints of the switch, begin edit, begin button, end edit, end button,
    // list, list button, delete button and clear button, in that order.
    QStringList ChildHints() const { return childHints_; }
    void SetChildHints(const QStringList& lines);
    bool UseVertical() const { return useVertical_; }
    void SetUseVertical(bool on);  // only in the range style
    bool CanOpenWin() const { return canOpenWin_; }
    void SetCanOpenWin(bool on);
    int GlyphIndex() const { return glyphIndex_; }
    void SetGlyphIndex(int index);
    const std::string& EditMask() const { return editMask_; }
    void SetEditMask(const std::string& mask);
    QString EditMaskText() const;
    void SetEditMaskText(const QString& mask);
    TValueType ValueType() const { return valueType_; }
    void SetValueType(TValueType type) { valueType_ = type; }
    TDateType DateType() const { return dateType_; }
    void SetDateType(TDateType type) { dateType_ = type; }
    const std::string& DateSign() const { return dateSign_; }
    void SetDateSign(const std::string& sign) { dateSign_ = sign; }
    QString DateSignText() const;
    void SetDateSignText(const QString& sign);
    bool AutoChangeDateSite() const { return autoChangeDateSite_; }
    void SetAutoChangeDateSite(bool on) { autoChangeDateSite_ = on; }
    bool UseDiscard() const { return useDiscard_; }
    void SetUseDiscard(bool on) { useDiscard_ = on; }
    const std::string& Discard() const { return discard_; }
    void SetDiscard(const std::string& text) { discard_ = text; }
    QString DiscardText() const;
    void SetDiscardText(const QString& text);
    TCheckDuplicate CheckDuplicate() const { return checkDuplicate_; }
    // Anything but cd_None also sorts the list; while the list is the part
    // shown, neighbouring equal entries are removed.
    void SetCheckDuplicate(TCheckDuplicate check);
    // Sorted ascending (case ignored); entries added later are put in place
    // once control returns to the event loop.
    bool SortListBox() const { return sortListBox_; }
    void SetSortListBox(bool on);
    int OtherWidth() const { return otherWidth_; }
    void SetOtherWidth(int w) { otherWidth_ = w; }
    int OtherHeight() const { return otherHeight_; }
    void SetOtherHeight(int h) { otherHeight_ = h; }

    // The list's entries (their captions) and its columns.
    QStringList Items() const;
    void SetItems(const QStringList& items);
    QStringList ColumnCaptions() const;
    void SetColumnCaptions(const QStringList& captions);  // recreates the columns, each sized to fit
    bool ShowColumnHeader() const;
    void SetShowColumnHeader(bool on);
    bool ColumnsAutoSize() const { return columnsAutoSize_; }
    void SetColumnsAutoSize(bool on);
    bool HideSelection() const { return hideSelection_; }
    void SetHideSelection(bool on);

    // The range bounds as they are entered.
    QString BeginText() const;
    void SetBeginText(const QString& text);
    QString EndText() const;
    void SetEndText(const QString& text);

    // Enables or disables the panel and every control in it.
    void SetEnabled(bool on);

    int Left() const { return x(); }
    int Top() const { return y(); }
    int Width() const { return width(); }
    int Height() const { return height(); }
    void SetLeft(int v) { move(v, y()); }
    void SetTop(int v) { move(x(), v); }
    // Laid out at once: a hidden widget hears of its new size only when shown.
    void SetWidth(int v)
    {
        resize(v, height());
        Relayout();
    }
    void SetHeight(int v)
    {
        resize(width(), v);
        Relayout();
    }

    TOakCheckBox* SwitchBox() const { return switch_; }
    QFrame* RangePanel() const { return rangePanel_; }
    QFrame* ListPanel() const { return listPanel_; }
    QLabel* BeginLabel() const { return beginLabel_; }
    QLabel* EndLabel() const { return endLabel_; }
    TOakMaskEdit* BeginEdit() const { return beginEdit_; }
    TOakMaskEdit* EndEdit() const { return endEdit_; }
    TF2Button* BeginButton() const { return beginButton_; }
    TF2Button* EndButton() const { return endButton_; }
    TOakListView* ListView() const { return list_; }
    TF2Button* ListButton() const { return listButton_; }
    TGSpeedButton* DeleteButton() const { return deleteButton_; }
    TGSpeedButton* ClearButton() const { return clearButton_; }

    // Whether the list (rather than the range) is the part shown.
    bool ListShown() const;
    // Shows the parts of the current style and lays them out.
    void ShowParts();
    void Relayout();
    // What leaving the panel does: trims the bounds (unless the mask keeps
    // blanks), puts them in order, then runs OnExit.
    void DoExit();
    // The buttons' work, as a click does it.
    void LookupClick(QWidget* control);
    void DeleteClick();
    void ClearClick();
    // Sorts the list by a column (the same column again reverses the order).
    void SortByColumn(int column);

    std::function<void(QObject* senderParent, QObject* sender)> OnOpenWinClick;
    TNotifyEvent OnClearClick;
    std::function<void(QObject* sender, bool& accept)> OnDeleteClick;
    TNotifyEvent OnTypeClick;
    std::function<void(QObject* sender, TSelectStyle nowStyle, TSelectStyle& newStyle, bool& accept)> OnStyleChanging;
    std::function<void(QObject* sender, TSelectStyle oldStyle, TSelectStyle newStyle)> OnStyleChange;
    TNotifyEvent OnExit;
    std::function<void(QObject* sender, QTreeWidgetItem* item, bool selected)> OnItemSelect;
    std::function<void(QObject* sender, QTreeWidgetItem* item)> OnItemChange;
    // The children's mouse and key events, as the panel's own (the list and
    // the edits are passed as themselves, everything else as the panel);
    // positions in the panel's coordinates. A key handler may set the key to
    // 0 to swallow it.
    TNotifyEvent OnClick;
    TNotifyEvent OnDblClick;
    std::function<void(QObject* sender, Qt::MouseButton, Qt::KeyboardModifiers, QPoint)> OnMouseDown;
    std::function<void(QObject* sender, Qt::MouseButton, Qt::KeyboardModifiers, QPoint)> OnMouseUp;
    std::function<void(QObject* sender, Qt::KeyboardModifiers, QPoint)> OnMouseMove;
    std::function<void(QObject* sender, int& key, Qt::KeyboardModifiers)> OnKeyDown;
    std::function<void(QObject* sender, int& key, Qt::KeyboardModifiers)> OnKeyUp;
    std::function<void(QObject* sender, QChar& key)> OnKeyPress;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void LayoutRangeHorizontal();
    void LayoutRangeVertical();
    void LayoutList();
    void ApplyHints();
    void ApplyWords();
    void RemoveDuplicates();
    void SortList();
    void FocusChanged(QWidget* old, QWidget* now);
    void Watch(QWidget* child);
    QObject* SenderFor(QObject* child);
    bool SkipSwap(const QString& bound) const;

    TSelectStyle style_ = sp_Range;
    bool userChoice_ = true;
    QString hintWord_;
    QStringList beginWords_, finalWords_, childHints_;
    bool useVertical_ = false;
    bool canOpenWin_ = true;
    int glyphIndex_ = 8;
    std::string editMask_;
    TValueType valueType_ = vt_String;
    TDateType dateType_ = dt_NoneCare;
    std::string dateSign_ = "/";
    bool autoChangeDateSite_ = true;
    bool useDiscard_ = false;
    std::string discard_;
    TCheckDuplicate checkDuplicate_ = cd_None;
    bool sortListBox_ = false;
    int otherWidth_ = 200, otherHeight_ = 105;
    bool columnsAutoSize_ = false;
    bool hideSelection_ = true;
    int sortColumn_ = -1;
    bool sortDescending_ = false;
    bool inside_ = false;  // the focus is in the panel
    bool reordering_ = false;
    bool resortPending_ = false;

    QPointer<TOakCheckBox> switch_;
    QPointer<QFrame> rangePanel_, listPanel_;
    QPointer<QLabel> beginLabel_, endLabel_;
    QPointer<TOakMaskEdit> beginEdit_, endEdit_;
    QPointer<TF2Button> beginButton_, endButton_, listButton_;
    QPointer<TOakListView> list_;
    QPointer<TGSpeedButton> deleteButton_, clearButton_;
};

}  // namespace zentar
