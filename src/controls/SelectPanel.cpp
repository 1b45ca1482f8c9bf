/*
 * Implements the selection panel, a group box in which the user gives either a range, through two
 * masked edits with lookup buttons, or a list of entries, through a list view with lookup, delete
 * and clear buttons; a check box switches between the two in the user-choice style. Setters for
 * style and words run ShowParts, ApplyWords and Relayout, which decide what is visible and where
 * it sits. When the focus moves from inside the panel to another control of the same window,
 * DoExit trims the bounds, swaps them when they are out of order and raises OnExit. An event
 * filter on every child forwards mouse and key events to the panel's own handlers.
 */
#include "SelectPanel.h"

#include "controls/ExceptionGuard.h"
#include "controls/Glyphs.h"
#include "controls/LibRTTI.h"
#include "platform/CodePage.h"
#include "platform/Dates.h"
#include "platform/Text.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScopedValueRollback>

#include <algorithm>

namespace zentar {

namespace {

QString U(const char* utf8) { return QString::fromUtf8(utf8); }

QString Line(const QStringList& lines, int i) { return i < lines.size() ? lines[i] : QString(); }

// The panel's lookup buttons: the request goes out for the edit or the list
// before the panel's own event runs, so a handler of OnOpenWinClick finds the
// lookup window's answer, if any, already there.
class TPanelLookupButton : public TF2Button {
public:
    // The panel is held through a QPointer, so a click arriving after the panel is gone does
    // nothing.
    TPanelLookupButton(QWidget* parent, TSelectPanel* panel) : TF2Button(parent), panel_(panel) {}

protected:
    void Click() override
    {
        if (panel_)
            panel_->LookupClick(F2Control());
    }

private:
    QPointer<TSelectPanel> panel_;
};

// Accepts one to nine digits after trimming and nothing else (no sign, no inner blank), so
// std::stoi cannot overflow: the largest accepted value is 999999999; "  07 " gives 7, "7a" and ""
// fail.
bool ParseNumberPart(const std::string& part, int& out)
{
    const std::string t = TrimText(part);
    if (t.empty() || t.size() > 9 || !std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    out = std::stoi(t);
    return true;
}

}  // namespace

// Turns a bound's text into a date value for comparing bounds, or 0 when it cannot: an empty sign,
// a count of signs other than one or two, a part that is not plain digits, or a date TryEncodeDate
// refuses. For example, "2023/05" with sign "/" in year-month-day order becomes "2023/05/01".
double BoundDate(const std::string& text, TDateType type, const std::string& sign)
{
    if (sign.empty())
        return 0;
    // Positions of every non-overlapping occurrence of the sign; stepping past the whole sign lets
    // multi-character signs work.
    std::vector<size_t> at;
    for (size_t p = text.find(sign); p != std::string::npos; p = text.find(sign, p + sign.size()))
        at.push_back(p);
    std::string full = text;
    if (at.size() == 1) {
        // Year and month only: the first day of that month.
        const std::string a = text.substr(0, at[0]), b = text.substr(at[0] + sign.size());
        if (type == dt_MMDDYYYY)
            full = a + sign + "01" + sign + b;
        else if (type == dt_DDMMYYYY)
            full = "01" + sign + a + sign + b;
        else
            full = a + sign + b + sign + "01";
    } else if (at.size() != 2) {
        return 0;
    }
    // The signs are searched again in the completed text, because the first-day insert moves them.
    const size_t p1 = full.find(sign), p2 = full.find(sign, p1 + sign.size());
    int n[3];
    if (!ParseNumberPart(full.substr(0, p1), n[0]) ||
        !ParseNumberPart(full.substr(p1 + sign.size(), p2 - p1 - sign.size()), n[1]) ||
        !ParseNumberPart(full.substr(p2 + sign.size()), n[2]))
        return 0;
    int year = n[0], month = n[1], day = n[2];
    switch (type) {
    case dt_MMDDYYYY: month = n[0]; day = n[1]; year = n[2]; break;
    case dt_DDMMYYYY: day = n[0]; month = n[1]; year = n[2]; break;
    case dt_YYMMDD:
    // Both short-year types add 1911 to the first part: "112/05/01" gives 2023-05-01.
    case dt_YYYMMDD: year = n[0] + 1911; break;
    default: break;  // year, month, day
    }
    // A day the month does not have, such as 2023/02/30, fails TryEncodeDate and so counts as 0.
    TDateTime out = 0;
    return TryEncodeDate(year, month, day, out) ? out : 0;
}

// ---------------------------------------------------------------- TOakMaskEdit

TOakMaskEdit::TOakMaskEdit(QWidget* parent) : QLineEdit(parent)
{
    // Every text change reaches OnChange, wrapped by GuardedCall, except while quiet_ is set.
    connect(this, &QLineEdit::textChanged, this, [this] {
        if (!quiet_ && OnChange)
            GuardedCall(this, [this] { OnChange(this); });
    });
}

// An unchanged mask text returns early and leaves the edit's text alone; setInputMask can rewrite
// the text, and quiet_ keeps that rewrite from reaching OnChange. The previous quiet_ value is
// restored rather than cleared, so a call made while already quiet stays quiet.
void TOakMaskEdit::SetEditMask(const std::string& mask)
{
    if (mask == maskSource_)
        return;
    const bool wasQuiet = quiet_;
    quiet_ = true;
    maskSource_ = mask;
    mask_ = TranslateEditMask(mask);
    setInputMask(mask_.inputMask);
    quiet_ = wasQuiet;
}

QString TOakMaskEdit::EditMaskText() const { return ToQString(maskSource_); }
void TOakMaskEdit::SetEditMaskText(const QString& mask) { SetEditMask(FromQString(mask)); }

// ---------------------------------------------------------------- TOakListView

TOakListView::TOakListView(QWidget* parent) : QTreeWidget(parent) {}

void TOakListView::mousePressEvent(QMouseEvent* event)
{
    // A left press gives the list the focus, when CanTakeFocus allows it, before the tree view
    // handles the press.
    if (event->button() == Qt::LeftButton && CanTakeFocus(this))
        setFocus(Qt::MouseFocusReason);
    QTreeWidget::mousePressEvent(event);
}

// ---------------------------------------------------------------- TSelectPanel

TSelectPanel::TSelectPanel(QWidget* parent) : QGroupBox(parent)
{
    hintWord_ = U("区间选择");
    beginWords_ = {U("起"), U("起")};
    finalWords_ = {U("止"), U("止")};
    childHints_ = {U("用户自定输入方式"),     U("区间选择-起始信息"), U("区间选择-起始信息开窗"),
                   U("区间选择-截止信息"),     U("区间选择-截止信息开窗"), U("多选-己选择的信息"),
                   U("多选-信息开窗"),         U("多选-删除一笔信息"),  U("多选-删除己选信息")};

    // Names a child and marks it as a sub-component of the panel.
    auto named = [](QWidget* w, const char* name) {
        w->setObjectName(QString::fromLatin1(name));
        SetSubComponent(w, true);
    };

    switch_ = new TOakCheckBox(this);
    named(switch_, "SwitchBox");
    switch_->SetChecked(userChoice_);
    // The switch matters only in the user-choice style; checked means a range, unchecked a list.
    switch_->OnClick = [this](QObject*) {
        if (style_ != sp_UserChoice)
            return;
        userChoice_ = switch_->Checked();
        Relayout();
        ShowParts();
        if (OnTypeClick)
            OnTypeClick(this);
    };

    rangePanel_ = new QFrame(this);
    named(rangePanel_, "RangePanel");
    rangePanel_->setFrameShape(QFrame::NoFrame);
    beginLabel_ = new QLabel(rangePanel_);
    named(beginLabel_, "BeginLabel");
    endLabel_ = new QLabel(rangePanel_);
    named(endLabel_, "EndLabel");
    beginEdit_ = new TOakMaskEdit(rangePanel_);
    named(beginEdit_, "BeginEdit");
    endEdit_ = new TOakMaskEdit(rangePanel_);
    named(endEdit_, "EndEdit");
    // The edits' heights set here are used by the layouts to centre and stack the rows.
    beginEdit_->resize(121, 24);
    endEdit_->resize(121, 24);
    // Makes a lookup button tied to the edit or list it serves; its clicks go through the panel's
    // LookupClick.
    auto lookupButton = [this, named](QWidget* parent, QWidget* control, const char* name) {
        auto* b = new TPanelLookupButton(parent, this);
        named(b, name);
        // Placed by the panel's layout, which knows the vertical row too.
        b->SetAutoAlign(false);
        b->SetF2Control(control);
        b->resize(23, 23);
        return b;
    };
    beginButton_ = lookupButton(rangePanel_, beginEdit_, "BeginButton");
    endButton_ = lookupButton(rangePanel_, endEdit_, "EndButton");

    listPanel_ = new QFrame(this);
    named(listPanel_, "ListPanel");
    listPanel_->setFrameShape(QFrame::NoFrame);
    list_ = new TOakListView(listPanel_);
    named(list_, "ListView");
    list_->setColumnCount(1);
    list_->setHeaderLabels({QStringLiteral("Data")});
    list_->setHeaderHidden(true);
    list_->setRootIsDecorated(false);
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setSortingEnabled(false);
    list_->setCursor(Qt::PointingHandCursor);
    list_->header()->setSectionsClickable(true);
    // A header click sorts by that column, toggling the direction on repeated clicks of the same
    // column.
    connect(list_->header(), &QHeaderView::sectionClicked, this,
            Guarded(this, [this](int column) { SortByColumn(column); }));
    connect(list_, &QTreeWidget::itemChanged, this, Guarded(this, [this](QTreeWidgetItem* item, int) {
                if (OnItemChange)
                    OnItemChange(list_, item);
            }));
    // The selection reports one index per column of each row; keeping column 0 reports every row
    // once.
    connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            Guarded(this, [this](const QItemSelection& on, const QItemSelection& off) {
                if (!OnItemSelect)
                    return;
                for (const QModelIndex& i : on.indexes())
                    if (i.column() == 0)
                        OnItemSelect(list_, list_->topLevelItem(i.row()), true);
                for (const QModelIndex& i : off.indexes())
                    if (i.column() == 0)
                        OnItemSelect(list_, list_->topLevelItem(i.row()), false);
            }));
    // A sorted list stays sorted whoever adds to it (the form's lookup window
    // does): the entries added are put in place once the adding is over.
    connect(list_->model(), &QAbstractItemModel::rowsInserted, this, [this] {
        // Skipped when sorting is off, during the panel's own reordering (Reorder re-inserts every
        // row, which would otherwise queue endless sorts), or when a sort is already queued;
        // queuing makes a batch of inserts sort once.
        if (!sortListBox_ || reordering_ || resortPending_)
            return;
        resortPending_ = true;
        QMetaObject::invokeMethod(this, Guarded(this, [this] {
                                      resortPending_ = false;
                                      if (sortListBox_)
                                          SortList();
                                  }),
                                  Qt::QueuedConnection);
    });
    listButton_ = lookupButton(listPanel_, list_, "ListButton");
    deleteButton_ = new TGSpeedButton(listPanel_);
    named(deleteButton_, "DeleteButton");
    deleteButton_->SetGlyphIndex(47);
    deleteButton_->resize(23, 23);
    deleteButton_->OnClick = [this](QObject*) { DeleteClick(); };
    clearButton_ = new TGSpeedButton(listPanel_);
    named(clearButton_, "ClearButton");
    clearButton_->SetGlyphIndex(4);
    clearButton_->SetNumGlyphs(2);
    clearButton_->resize(23, 23);
    clearButton_->OnClick = [this](QObject*) { ClearClick(); };

    // Hidden selection by default: the highlight disappears while the list has no focus.
    SetHideSelection(true);
    // The viewport is watched as well as the list, since the list's mouse events arrive at its
    // viewport.
    for (QWidget* w : std::initializer_list<QWidget*>{switch_, rangePanel_, beginLabel_, endLabel_, beginEdit_,
                                                      endEdit_, beginButton_, endButton_, listPanel_, list_,
                                                      list_->viewport(), listButton_, deleteButton_, clearButton_})
        Watch(w);
    // Leaving the panel is detected from the application's focus changes, not from the children's
    // own focus events.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) { FocusChanged(old, now); });

    // The starting size is set before the first layout so that Relayout places the parts for it.
    resize(353, 45);
    ApplyWords();
    ApplyHints();
    ShowParts();
    Relayout();
}

TSelectPanel::~TSelectPanel()
{
    // The children are deleted by the widget base, after this panel's members
    // are gone: nothing of theirs may call back into it any more.
    disconnect(qApp, nullptr, this, nullptr);
    for (QObject* child : findChildren<QObject*>()) {
        child->disconnect(this);
        child->removeEventFilter(this);
    }
    // The buttons' and switch's handlers capture this panel; clearing them keeps a late click from
    // reaching it.
    for (TGSpeedButton* b : {deleteButton_.data(), clearButton_.data()})
        if (b)
            b->OnClick = nullptr;
    if (switch_)
        switch_->OnClick = nullptr;
}

void TSelectPanel::SetCaption(const QString& caption)
{
    setTitle(caption);
    Relayout();
}

// ---------------------------------------------------------------- style

bool TSelectPanel::ListShown() const
{
    // The list shows in every style except the range style, and except the user-choice style with
    // the switch checked.
    return !(style_ == sp_Range || (style_ == sp_UserChoice && switch_->Checked()));
}

void TSelectPanel::ShowParts()
{
    switch_->setVisible(style_ == sp_UserChoice);
    const bool list = ListShown();
    rangePanel_->setVisible(!list);
    listPanel_->setVisible(list);
    (list ? listPanel_ : rangePanel_)->raise();
}

// OnStyleChanging sees the current and wanted styles and may change the wanted one or refuse the
// change.
void TSelectPanel::SetStyle(TSelectStyle style)
{
    TSelectStyle wanted = style;
    bool accept = true;
    if (OnStyleChanging)
        OnStyleChanging(this, style_, wanted, accept);
    if (!accept)
        return;
    const TSelectStyle old = style_;
    style_ = wanted;
    ShowParts();
    // Range and list need different room: the panel takes the size it had
    // (or was given) for the other kind and keeps this one for the way back.
    if (old != wanted && (old == sp_Range) != (wanted == sp_Range) && !useVertical_) {
        const QSize now = size();
        resize(otherWidth_, otherHeight_);
        otherWidth_ = now.width();
        otherHeight_ = now.height();
    }
    ApplyWords();
    Relayout();
    if (OnStyleChange)
        OnStyleChange(this, old, wanted);
}

// Unlike a click on the switch, this does not check the style and raises no OnTypeClick.
void TSelectPanel::SetUserChoice(bool range)
{
    userChoice_ = range;
    switch_->SetChecked(range);
    ShowParts();
    Relayout();
}

void TSelectPanel::SetHintWord(const QString& text)
{
    hintWord_ = text;
    switch_->SetCaptionText(text);
    Relayout();
}

void TSelectPanel::SetBeginWords(const QStringList& lines)
{
    beginWords_ = lines;
    ApplyWords();
    Relayout();
}

void TSelectPanel::SetFinalWords(const QStringList& lines)
{
    finalWords_ = lines;
    ApplyWords();
    Relayout();
}

void TSelectPanel::SetChildHints(const QStringList& lines)
{
    childHints_ = lines;
    ApplyHints();
}

void TSelectPanel::ApplyHints()
{
    QWidget* children[] = {switch_, beginEdit_, beginButton_, endEdit_, endButton_,
                           list_,   listButton_, deleteButton_, clearButton_};
    // Only as many hints as given are applied, at most nine; children without one keep their
    // tooltip.
    for (int i = 0; i < 9 && i < childHints_.size(); ++i)
        children[i]->setToolTip(childHints_[i]);
}

void TSelectPanel::ApplyWords()
{
    // The horizontal row has room for the short words only.
    const int line = style_ == sp_UserChoice || useVertical_ ? 1 : 0;
    beginLabel_->setText(Line(beginWords_, line));
    endLabel_->setText(Line(finalWords_, line));
    beginLabel_->adjustSize();
    endLabel_->adjustSize();
    switch_->SetCaptionText(hintWord_);
}

void TSelectPanel::SetUseVertical(bool on)
{
    // Ignored outside the range style.
    if (style_ != sp_Range)
        return;
    useVertical_ = on;
    ApplyWords();
    Relayout();
}

void TSelectPanel::SetCanOpenWin(bool on)
{
    canOpenWin_ = on;
    for (TF2Button* b : {beginButton_.data(), endButton_.data(), listButton_.data()})
        b->setVisible(on);
    Relayout();
}

void TSelectPanel::SetGlyphIndex(int index)
{
    QImage picture;
    // Index 0 is kept as it is; a negative index, one beyond GetMaxBmpID or one whose picture does
    // not load becomes 0.
    if (index != 0 && (index < 0 || index > GetMaxBmpID() || !LoadBmp(picture, index)))
        index = 0;
    for (TF2Button* b : {beginButton_.data(), endButton_.data(), listButton_.data()})
        b->SetGlyphIndex(index);
    glyphIndex_ = index;
}

void TSelectPanel::SetEditMask(const std::string& mask)
{
    editMask_ = mask;
    beginEdit_->SetEditMask(mask);
    endEdit_->SetEditMask(mask);
}

QString TSelectPanel::EditMaskText() const { return ToQString(editMask_); }
void TSelectPanel::SetEditMaskText(const QString& mask) { SetEditMask(FromQString(mask)); }
QString TSelectPanel::DateSignText() const { return ToQString(dateSign_); }
void TSelectPanel::SetDateSignText(const QString& sign) { dateSign_ = FromQString(sign); }
QString TSelectPanel::DiscardText() const { return ToQString(discard_); }
void TSelectPanel::SetDiscardText(const QString& text) { discard_ = FromQString(text); }

QString TSelectPanel::BeginText() const { return beginEdit_->Text(); }
void TSelectPanel::SetBeginText(const QString& text) { beginEdit_->setText(text); }
QString TSelectPanel::EndText() const { return endEdit_->Text(); }
void TSelectPanel::SetEndText(const QString& text) { endEdit_->setText(text); }

void TSelectPanel::SetEnabled(bool on)
{
    // Every descendant is set to the same state, so a child disabled on its own is enabled again
    // by SetEnabled(true).
    setEnabled(on);
    for (QWidget* w : findChildren<QWidget*>())
        w->setEnabled(on);
}

// ---------------------------------------------------------------- the list

QStringList TSelectPanel::Items() const
{
    QStringList out;
    for (int i = 0; i < list_->topLevelItemCount(); ++i)
        out << list_->topLevelItem(i)->text(0);
    return out;
}

void TSelectPanel::SetItems(const QStringList& items)
{
    // reordering_ keeps the rowsInserted handler from queuing a sort for these inserts; the list
    // is sorted directly below instead.
    QScopedValueRollback<bool> reordering(reordering_, true);
    list_->clear();
    for (const QString& text : items)
        list_->addTopLevelItem(new QTreeWidgetItem(QStringList{text}));
    if (sortListBox_)
        SortList();
}

QStringList TSelectPanel::ColumnCaptions() const
{
    QStringList out;
    for (int i = 0; i < list_->columnCount(); ++i)
        out << list_->headerItem()->text(i);
    return out;
}

void TSelectPanel::SetColumnCaptions(const QStringList& captions)
{
    // The list keeps at least one column; no captions give one column with an empty caption.
    list_->setColumnCount(std::max<int>(1, captions.size()));
    list_->setHeaderLabels(captions.isEmpty() ? QStringList{QString()} : captions);
    for (int i = 0; i < list_->columnCount(); ++i)
        list_->resizeColumnToContents(i);
}

bool TSelectPanel::ShowColumnHeader() const { return !list_->isHeaderHidden(); }
void TSelectPanel::SetShowColumnHeader(bool on) { list_->setHeaderHidden(!on); }

void TSelectPanel::SetColumnsAutoSize(bool on)
{
    columnsAutoSize_ = on;
    list_->header()->setStretchLastSection(on);
    if (on)
        for (int i = 0; i < list_->columnCount(); ++i)
            list_->resizeColumnToContents(i);
}

void TSelectPanel::SetHideSelection(bool on)
{
    hideSelection_ = on;
    QPalette p = list_->palette();
    const QPalette base = QApplication::palette(list_);
    if (on) {
        // Without the focus the selection does not show.
        p.setColor(QPalette::Inactive, QPalette::Highlight, base.color(QPalette::Inactive, QPalette::Base));
        p.setColor(QPalette::Inactive, QPalette::HighlightedText, base.color(QPalette::Inactive, QPalette::Text));
    } else {
        p.setColor(QPalette::Inactive, QPalette::Highlight, base.color(QPalette::Inactive, QPalette::Highlight));
        p.setColor(QPalette::Inactive, QPalette::HighlightedText,
                   base.color(QPalette::Inactive, QPalette::HighlightedText));
    }
    list_->setPalette(p);
}

void TSelectPanel::SetSortListBox(bool on)
{
    sortListBox_ = on;
    if (on)
        SortList();
}

void TSelectPanel::SetCheckDuplicate(TCheckDuplicate check)
{
    checkDuplicate_ = check;
    // A duplicate check turns sorting on, because RemoveDuplicates compares only neighbouring
    // entries.
    if (check != cd_None)
        SetSortListBox(true);
    if (check != cd_None && ListShown())
        RemoveDuplicates();
}

void TSelectPanel::RemoveDuplicates()
{
    // Walks from the end so that deleting entry i does not move entries not yet compared. With a
    // case-insensitive check, ["a", "A", "b"] drops "A" and keeps ["a", "b"].
    for (int i = list_->topLevelItemCount() - 1; i >= 1; --i) {
        QString a = list_->topLevelItem(i)->text(0), b = list_->topLevelItem(i - 1)->text(0);
        if (checkDuplicate_ == cd_CaseInsensitive) {
            a = a.toUpper();
            b = b.toUpper();
        }
        if (a == b)
            delete list_->takeTopLevelItem(i);
    }
}

namespace {

// Reorders a list's entries by a comparison of two entries (true: the first
// goes before the second), keeping equal ones in their order.
template <class Less>
void Reorder(QTreeWidget* list, Less less)
{
    // Takes every entry out, sorts the pointers and puts them back in their new order; the items
    // themselves survive.
    QList<QTreeWidgetItem*> items;
    while (list->topLevelItemCount() > 0)
        items << list->takeTopLevelItem(0);
    std::stable_sort(items.begin(), items.end(), less);
    list->addTopLevelItems(items);
}

int CompareEntry(const QString& a, const QString& b) { return CompareAnsi(FromQString(a), FromQString(b), true); }

}  // namespace

void TSelectPanel::SortList()
{
    QScopedValueRollback<bool> reordering(reordering_, true);
    Reorder(list_, [](QTreeWidgetItem* a, QTreeWidgetItem* b) {
        return CompareEntry(a->text(0), b->text(0)) < 0;
    });
}

void TSelectPanel::SortByColumn(int column)
{
    // A new column sorts ascending, the same column again flips the direction; ties are broken by
    // column 0, then column 1.
    if (column == sortColumn_) {
        sortDescending_ = !sortDescending_;
    } else {
        sortColumn_ = column;
        sortDescending_ = false;
    }
    const bool descending = sortDescending_;
    QScopedValueRollback<bool> reordering(reordering_, true);
    Reorder(list_, [column, descending](QTreeWidgetItem* a, QTreeWidgetItem* b) {
        int c = CompareEntry(a->text(column), b->text(column));
        if (c == 0)
            c = CompareEntry(a->text(0), b->text(0));
        if (c == 0)
            c = CompareEntry(a->text(1), b->text(1));
        return descending ? c > 0 : c < 0;
    });
}

// ---------------------------------------------------------------- buttons

void TSelectPanel::LookupClick(QWidget* control)
{
    // A null or disabled control is ignored; otherwise the control gets the focus when it can take
    // it, then the lookup request goes out, and OnOpenWinClick runs last.
    if (!control || !control->isEnabled())
        return;
    if (CanTakeFocus(control))
        control->setFocus(Qt::OtherFocusReason);
    SendLookupRequest(control, WM_F2LOOKUP);
    if (OnOpenWinClick)
        OnOpenWinClick(this, control);
}

void TSelectPanel::DeleteClick()
{
    bool accept = true;
    if (OnDeleteClick)
        OnDeleteClick(this, accept);
    if (!accept)
        return;
    // Deleting the selected items removes them from the list; OnDeleteClick can refuse first by
    // clearing accept.
    qDeleteAll(list_->selectedItems());
}

// Clears without asking, then gives the list the focus when it can take it, then raises
// OnClearClick.
void TSelectPanel::ClearClick()
{
    list_->clear();
    if (CanTakeFocus(list_))
        list_->setFocus(Qt::OtherFocusReason);
    if (OnClearClick)
        OnClearClick(this);
}

// ---------------------------------------------------------------- leaving

bool TSelectPanel::SkipSwap(const QString& bound) const
{
    // A bound equal to the edit's empty text (with or without its blanks), or to the discard text
    // when useDiscard_ is set, takes no part in the swap test.
    const QString empty = beginEdit_->EmptyText();
    if (!empty.isEmpty() && (bound == empty || bound == empty.trimmed()))
        return true;
    return useDiscard_ && FromQString(bound) == discard_;
}

void TSelectPanel::DoExit()
{
    QString b = beginEdit_->Text(), e = endEdit_->Text();
    // Bounds are trimmed unless the mask starts with '!', whose leading blanks are part of the
    // value; only an unmasked edit gets the trimmed text back.
    if (editMask_.empty() || editMask_[0] != '!') {
        b = b.trimmed();
        e = e.trimmed();
        // A masked edit shows its blanks whatever it is given.
        if (editMask_.empty()) {
            if (beginEdit_->text() != b)
                beginEdit_->setText(b);
            if (endEdit_->text() != e)
                endEdit_->setText(e);
        }
    }
    // Bounds are compared only when both are given.
    if (!b.isEmpty() && !e.isEmpty()) {
        bool swap = false;
        switch (valueType_) {
        case vt_Number: {
            auto number = [](const QString& s) {
                bool good = false;
                // A number that does not parse counts as 0: "12" and "abc" compare as 12 > 0, so
                // they are swapped.
                const qlonglong v = s.toLongLong(&good);
                return good ? v : 0;
            };
            swap = number(b) > number(e);
            break;
        }
        case vt_String:
        case vt_Time:
            swap = !SkipSwap(b) && !SkipSwap(e) && CompareAnsi(FromQString(b), FromQString(e), false) > 0;
            break;
        case vt_Date:
            // Dates are put in order only with autoChangeDateSite_ set; with a date type, an
            // unparseable bound counts as 0 through BoundDate.
            if (!autoChangeDateSite_ || SkipSwap(b) || SkipSwap(e))
                break;
            if (dateType_ == dt_NoneCare)
                swap = CompareAnsi(FromQString(b), FromQString(e), false) > 0;
            else
                swap = BoundDate(FromQString(b), dateType_, dateSign_) > BoundDate(FromQString(e), dateType_, dateSign_);
            break;
        case vt_Float: {
            auto number = [](const QString& s) {
                bool good = false;
                const double v = s.toDouble(&good);
                return good ? v : 0.0;
            };
            swap = number(e) < number(b);
            break;
        }
        case vt_OtherMask:
            break;
        }
        if (swap) {
            // The swap moves the edits' raw texts, not the trimmed or masked ones compared above.
            const QString first = beginEdit_->text();
            beginEdit_->setText(endEdit_->text());
            endEdit_->setText(first);
        }
    }
    if (OnExit)
        OnExit(this);
}

void TSelectPanel::FocusChanged(QWidget* old, QWidget* now)
{
    (void)old;
    // Focus arriving on any descendant marks the panel as entered; leaving is handled once, on the
    // first move out.
    const bool nowInside = now && isAncestorOf(now);
    if (nowInside) {
        inside_ = true;
        return;
    }
    // The window losing the focus (a lookup window opening, another program)
    // is no leaving of the panel: only another control of this window is.
    if (!inside_ || !now || now->window() != window())
        return;
    inside_ = false;
    GuardedCall(this, [this] { DoExit(); });
}

// ---------------------------------------------------------------- layout

void TSelectPanel::resizeEvent(QResizeEvent* event)
{
    QGroupBox::resizeEvent(event);
    Relayout();
}

void TSelectPanel::changeEvent(QEvent* event)
{
    QGroupBox::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        ApplyWords();
        Relayout();
    }
}

void TSelectPanel::Relayout()
{
    if (!rangePanel_ || !listPanel_)
        return;
    // The caption's height is taken from the group box's font, so a font change reaches the layout
    // through changeEvent.
    const int captionHeight = fontMetrics().height();
    constexpr int bevel = 1;  // the panels' bevel width, though they draw no bevel
    if (style_ == sp_UserChoice) {
        const QFontMetrics fm = switch_->fontMetrics();
        QString text = hintWord_;
        // '&' marks a mnemonic and is not drawn, so it is left out of the measured width.
        text.remove(u'&');
        const int textHeight = fm.height();
        // The switch sits under the caption, its width the text's advance plus 24 pixels.
        switch_->setGeometry(16, captionHeight + 1, fm.horizontalAdvance(text) + 24, textHeight + 2);
        const int top = switch_->y() + textHeight + 2;
        // In the user-choice style both kinds of panel fill the room below the switch, and the
        // range is always laid out vertically.
        const QRect r(2, top, width() - 4, height() - top - 2);
        rangePanel_->setGeometry(r);
        listPanel_->setGeometry(r);
        LayoutRangeVertical();
    } else {
        const int left = 2, top = captionHeight + 3;
        const QRect r(left, top, width() - left - bevel - 2, height() - top - bevel - 2);
        rangePanel_->setGeometry(r);
        listPanel_->setGeometry(r);
        if (useVertical_)
            LayoutRangeVertical();
        else
            LayoutRangeHorizontal();
    }
    LayoutList();
}

void TSelectPanel::LayoutRangeHorizontal()
{
    // The row is centred in the range panel; with a caption 16 pixels high in a 45-pixel panel,
    // the room is 45 - 19 - 1 - 2 = 23 pixels, and 24-pixel edits give (23 - 24) / 2 = 0.
    const int top = (rangePanel_->height() - beginEdit_->height()) / 2;
    beginLabel_->move(2, top);
    // The width left for the two edits after the begin label, the end label and 4 pixels; the
    // buttons take theirs when shown, and each edit gets half less 1.
    int room = rangePanel_->width() - beginLabel_->x() - beginLabel_->width() - endLabel_->width() - 4;
    if (canOpenWin_)
        room -= beginButton_->width() + endButton_->width() + 4;
    const int editWidth = room / 2 - 1;
    beginEdit_->setGeometry(beginLabel_->x() + beginLabel_->width() + 1, top, editWidth, beginEdit_->height());
    beginButton_->move(beginEdit_->x() + beginEdit_->width() + 2, top);
    endLabel_->move(canOpenWin_ ? beginButton_->x() + beginButton_->width() + 2 : beginEdit_->x() + beginEdit_->width() + 4,
                    top);
    endEdit_->setGeometry(endLabel_->x() + endLabel_->width() + 2, top, editWidth, endEdit_->height());
    endButton_->move(endEdit_->x() + endEdit_->width() + 2, top);
}

void TSelectPanel::LayoutRangeVertical()
{
    // The free height is split in three equal gaps: above the begin row, between the rows and
    // below the end row.
    const int gap = (rangePanel_->height() - beginEdit_->height() - endEdit_->height()) / 3;
    beginLabel_->move(2, gap);
    const int editLeft = beginLabel_->x() + beginLabel_->width() + 2;
    const int editWidth = canOpenWin_ ? rangePanel_->width() - beginLabel_->x() - beginLabel_->width() - beginButton_->width() - 4
                                      : rangePanel_->width() - beginLabel_->x() - beginLabel_->width() - 2;
    beginEdit_->setGeometry(editLeft, gap, editWidth, beginEdit_->height());
    beginButton_->move(beginEdit_->x() + beginEdit_->width() + 1, gap);
    const int endTop = 2 * gap + beginEdit_->height();
    endLabel_->move(beginLabel_->x(), endTop);
    endEdit_->setGeometry(editLeft, endTop, editWidth, endEdit_->height());
    endButton_->move(beginButton_->x(), endTop);
}

void TSelectPanel::LayoutList()
{
    // The list takes the panel's full height and width but for the column of buttons and 3 pixels.
    const int listWidth = listPanel_->width() - 0 - listButton_->width() - 3;
    list_->setGeometry(0, 0, listWidth, listPanel_->height());
    listButton_->move(list_->width() + 2, list_->y());
    deleteButton_->move(listButton_->x(), listButton_->y() + listButton_->height());
    clearButton_->move(listButton_->x(), deleteButton_->y() + deleteButton_->height());
}

// ---------------------------------------------------------------- children's events

void TSelectPanel::Watch(QWidget* child) { child->installEventFilter(this); }

QObject* TSelectPanel::SenderFor(QObject* child)
{
    // Events of the list's viewport are reported as the list's, the edits' as their own, and every
    // other child's as the panel's.
    if (child == list_ || (list_ && child == list_->viewport()))
        return list_;
    if (child == beginEdit_ || child == endEdit_)
        return child;
    return this;
}

bool TSelectPanel::eventFilter(QObject* watched, QEvent* event)
{
    auto* w = qobject_cast<QWidget*>(watched);
    if (!w)
        return QGroupBox::eventFilter(watched, event);
    bool swallow = false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove: {
        auto* m = static_cast<QMouseEvent*>(event);
        // Positions are given in the panel's coordinates whichever child was pressed.
        const QPoint at = w->mapTo(this, m->position().toPoint());
        QObject* sender = SenderFor(watched);
        GuardedCall(this, [&] {
            if (event->type() == QEvent::MouseButtonPress && OnMouseDown)
                OnMouseDown(sender, m->button(), m->modifiers(), at);
            else if (event->type() == QEvent::MouseButtonRelease) {
                if (OnMouseUp)
                    OnMouseUp(sender, m->button(), m->modifiers(), at);
                // A click is a left-button release still inside the child's rectangle.
                if (OnClick && m->button() == Qt::LeftButton && w->rect().contains(m->position().toPoint()))
                    OnClick(sender);
            } else if (event->type() == QEvent::MouseButtonDblClick && OnDblClick)
                OnDblClick(sender);
            else if (event->type() == QEvent::MouseMove && OnMouseMove)
                OnMouseMove(sender, m->modifiers(), at);
        });
        break;
    }
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        // Keys reach both viewport and list; reporting only the list's keeps each key from being
        // reported twice.
        if (watched == list_->viewport())
            break;  // the list itself reports its keys
        auto* k = static_cast<QKeyEvent*>(event);
        QObject* sender = SenderFor(watched);
        GuardedCall(this, [&] {
            int key = k->key();
            if (event->type() == QEvent::KeyPress) {
                if (OnKeyDown) {
                    OnKeyDown(sender, key, k->modifiers());
                    // A handler swallows a key by setting it to 0; OnKeyPress only sees keys whose
                    // first character is printable, and it swallows one by setting it to a null
                    // character.
                    swallow = key == 0;
                }
                if (!swallow && OnKeyPress && !k->text().isEmpty() && k->text().at(0).isPrint()) {
                    QChar c = k->text().at(0);
                    OnKeyPress(sender, c);
                    swallow = c.isNull();
                }
            } else if (OnKeyUp) {
                OnKeyUp(sender, key, k->modifiers());
                swallow = key == 0;
            }
        });
        break;
    }
    default:
        break;
    }
    // A swallowed key never reaches the child.
    if (swallow)
        return true;
    return QGroupBox::eventFilter(watched, event);
}

}  // namespace zentar
