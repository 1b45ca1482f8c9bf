// The query dialog's saved schemes: the list on the left with its tool bar,
// saving the dialog's state under a name, reopening, renaming in place and
// deleting. The state's encoding lives in QBEScheme.cpp.
#include "controls/ExceptionGuard.h"
#include "localisation/CodeConverter.h"
#include "platform/CodePage.h"
#include "platform/Text.h"
#include "query/DocuCondition.h"
#include "query/QBEForm.h"

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QStyledItemDelegate>
#include <QComboBox>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QTreeWidget>

#include <tuple>

namespace zentar {

namespace {

// Turns the UTF-8 literals of this file into interface strings.
QString U(const char* utf8) { return QString::fromUtf8(utf8); }
// Converts a UTF-8 literal into the storage code page, the form LangText takes its designed
// defaults in.
std::string Designed(const char* utf8) { return Utf8ToAnsi(utf8, 936); }

// Width in pixels added to the dialog for the scheme list.
constexpr int kSchemeWidth = 210;
enum GridColumn { gcField = 0, gcOperator = 1, gcValue = 2, gcConnective = 3 };
// Item role that holds the name as last loaded or renamed; open, delete and rename read it instead
// of the text, which the clerk may be editing.
constexpr int kOldName = Qt::UserRole;

// Enter ends an in-place rename at once: the stock editor hands the text
// over only on the next turn of the event loop, so a clerk who presses
// Enter and at once opens or deletes would act on the old name; and the
// key would reach the dialog's default button and close the dialog.
class TRenameDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    // The filter sees the editor's key events before the editor does.
    bool eventFilter(QObject* object, QEvent* event) override
    {
        auto* editor = qobject_cast<QWidget*>(object);
        if (editor && event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            // Committing and closing here hands the text over at once, and itemChanged fires
            // before the next user action.
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                emit commitData(editor);
                emit closeEditor(editor, QAbstractItemDelegate::NoHint);
                // Returning true swallows the key, so it never reaches the dialog's default
                // button.
                return true;
            }
        }
        // Every other key and event keeps the stock handling, such as Escape cancelling the edit.
        return QStyledItemDelegate::eventFilter(object, event);
    }
};

// The operator texts of the designed language: a scheme saved under another
// interface language still names its operators.
const char* const kDesignedOperators[][2] = {{"等于", "="},      {"大于或等于", ">="}, {"小于或等于", "<="},
                                             {"大于", ">"},      {"小于", "<"},        {"不等于", "<>"},
                                             {"起始于", "LLIKE"}, {"终止于", "RLIKE"},  {"包含", "ILIKE"},
                                             {"存在于", "IN"}};

// An 8-byte "yyyymmdd" becomes "yyyy/mm/dd"; a text of any other length is shown as stored.
std::string LocalDate(const std::string& yyyymmdd)
{
    if (yyyymmdd.size() != 8)
        return yyyymmdd;
    return yyyymmdd.substr(0, 4) + "/" + yyyymmdd.substr(4, 2) + "/" + yyyymmdd.substr(6, 2);
}

}  // namespace

// Builds the scheme panel left of the query pages and widens the dialog by kSchemeWidth so the old
// layout keeps its size.
void TQBEForm::CreateSchemePanel()
{
    // The list sits left of the pages; the dialog grows by its width.
    resize(width() + kSchemeWidth, height());
    // The pages and the OK and Cancel buttons move right by the same width to make room for the
    // list.
    ExtPageControl1->move(ExtPageControl1->x() + kSchemeWidth, ExtPageControl1->y());
    for (QFrame* panel : {Panel2, Panel1})
        panel->resize(width(), panel->height());
    for (QPushButton* b : {BBOK, BBCancel})
        b->move(b->x() + kSchemeWidth, b->y());

    pnlCondition = new QFrame(this);
    pnlCondition->setObjectName("pnlCondition");
    pnlCondition->setFrameShape(QFrame::StyledPanel);
    // The panel is as tall as the page control so the list lines up with the pages.
    pnlCondition->setGeometry(4, 4, kSchemeWidth - 6, ExtPageControl1->height());
    const int w = pnlCondition->width();
    lblCondition = new QLabel(U(" 查询方案"), pnlCondition);
    lblCondition->setObjectName("lblCondition");
    lblCondition->setGeometry(2, 2, w - 4, 20);
    QFont bold = lblCondition->font();
    bold.setBold(true);
    lblCondition->setFont(bold);
    // Creates one text-only flat tool button in the row at y 24.
    auto tool = [this](const char* name, const char* text, int x, int width) {
        auto* b = new QToolButton(pnlCondition);
        b->setObjectName(name);
        b->setText(U(text));
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        b->setAutoRaise(true);
        b->setGeometry(x, 24, width, 24);
        return b;
    };
    btnInsert = tool("btnInsert", "保存(&N)", 2, 56);
    btnOpen = tool("btnOpen", "开启(&O)", 58, 56);
    btnDelete = tool("btnDelete", "删除(&D)", 114, 56);
    btnView = new QToolButton(pnlCondition);
    btnView->setObjectName("btnView");
    btnView->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    btnView->setAutoRaise(true);
    btnView->setGeometry(172, 24, w - 174, 24);
    btnView->setPopupMode(QToolButton::MenuButtonPopup);
    pmView = new QMenu(this);
    pmView->setObjectName("pmView");
    auto view = [this](const char* name, const char* text, int style) {
        QAction* a = pmView->addAction(U(text));
        a->setObjectName(name);
        a->setCheckable(true);
        connect(a, &QAction::triggered, this, [this, style] { SetViewStyle(style); });
        return a;
    };
    ViewIcon = view("ViewIcon", "大型图标(&G)", 0);
    ViewSmallIcon = view("ViewSmallIcon", "小型图标(&M)", 1);
    ViewList = view("ViewList", "清单(&L)", 2);
    ViewReport = view("ViewReport", "详细信息(&D)", 3);
    btnView->setMenu(pmView);
    // The Tag property is where btnViewClick starts its cycling; it begins at the current view
    // style.
    btnView->setProperty("Tag", viewStyle_);

    lstCondition = new QTreeWidget(pnlCondition);
    lstCondition->setObjectName("lstCondition");
    lstCondition->setGeometry(2, 50, w - 4, pnlCondition->height() - 52);
    lstCondition->setColumnCount(2);
    lstCondition->setRootIsDecorated(false);
    // Renaming starts with the edit key or a click on an already selected item, not with a double
    // click, which opens the scheme.
    lstCondition->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    lstCondition->setItemDelegate(new TRenameDelegate(lstCondition));
    lstCondition->setHeaderLabels({U("方案名称"), U("保存日期")});
    SetViewStyle(viewStyle_);

    connect(btnInsert, &QToolButton::clicked, this, [this] { GuardedCall(this, [this] { btnInsertClick(); }); });
    connect(btnOpen, &QToolButton::clicked, this, [this] { GuardedCall(this, [this] { btnOpenClick(); }); });
    connect(btnDelete, &QToolButton::clicked, this, [this] { GuardedCall(this, [this] { btnDeleteClick(); }); });
    connect(btnView, &QToolButton::clicked, this, [this] { GuardedCall(this, [this] { btnViewClick(); }); });
    connect(lstCondition, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem*, int) { GuardedCall(this, [this] { btnOpenClick(); }); });
    // Fires for every change of an item's text, including changes the code makes itself.
    connect(lstCondition, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int column) {
        // renaming_ is set while the code sets texts itself, so only the clerk's edits of the name
        // column reach RenameScheme.
        if (renaming_ || column != 0)
            return;
        GuardedCall(this, [this, item] { RenameScheme(item, FromQString(item->text(0))); });
    });
}

// Does nothing before CreateSchemePanel has built the panel.
void TQBEForm::ApplySchemeLanguage()
{
    if (!pnlCondition)
        return;
    // Looks up each text under this form's key, falling back to the designed text converted to the
    // storage code page.
    auto text = [this](const char* key, const char* designed) {
        return ToQString(LangText("TQBEForm", key, true, Designed(designed)));
    };
    lblCondition->setText(text("lblCondition", " 查询方案"));
    btnInsert->setText(text("btnInsert", "保存(&N)"));
    btnOpen->setText(text("btnOpen", "开启(&O)"));
    btnDelete->setText(text("btnDelete", "删除(&D)"));
    btnView->setToolTip(text("btnView", "检视"));
    ViewIcon->setText(text("ViewIcon", "大型图标(&G)"));
    ViewSmallIcon->setText(text("ViewSmallIcon", "小型图标(&M)"));
    ViewList->setText(text("ViewList", "清单(&L)"));
    ViewReport->setText(text("ViewReport", "详细信息(&D)"));
    // The column headers come from the dialog's message lines rather than from LangText keys.
    lstCondition->setHeaderLabels({ToQString(MessageLine(smNameColumn)), ToQString(MessageLine(smDateColumn))});
    lstCondition->headerItem()->setTextAlignment(0, Qt::AlignRight | Qt::AlignVCenter);
    lstCondition->headerItem()->setTextAlignment(1, Qt::AlignLeft | Qt::AlignVCenter);
}

void TQBEForm::SetSchemeStore(std::unique_ptr<TSchemeStore> store) { schemes_ = std::move(store); }

// The message line comes first, then the detail on its own line; with no message line only the
// detail shows.
void TQBEForm::ShowSchemeError(int line, const std::string& detail)
{
    std::string text = MessageLine(line);
    if (!detail.empty())
        text += (text.empty() ? "" : "\r\n") + detail;
    ShowMessageDlg(text, TMsgDlgType::mtError, Buttons({mbOK}));
}

// ---------------------------------------------------------------- list

void TQBEForm::LoadSchemeList()
{
    // Returns before the panel exists.
    if (!lstCondition)
        return;
    // The list is filled in list style and the chosen style is put back afterwards, on success and
    // on failure.
    const int kept = viewStyle_;
    SetViewStyle(2);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Blocks itemChanged while items are created, so loading is never taken for a rename.
    renaming_ = true;
    try {
        lstCondition->clear();
        schemeEntries_ = schemes_ ? schemes_->Load() : std::vector<TSchemeEntry>{};
        const QIcon icon = style()->standardIcon(QStyle::SP_FileIcon);
        for (const TSchemeEntry& e : schemeEntries_) {
            auto* item = new QTreeWidgetItem(lstCondition);
            item->setText(0, ToQString(e.Name));
            item->setText(1, ToQString(LocalDate(e.Date)));
            item->setData(0, kOldName, ToQString(e.Name));
            item->setIcon(0, icon);
            item->setFlags(item->flags() | Qt::ItemIsEditable);
        }
    } catch (...) {
        // Undoes the cursor, the flag and the view style before rethrowing, so a failed load
        // leaves the dialog usable.
        renaming_ = false;
        QApplication::restoreOverrideCursor();
        SetViewStyle(kept);
        throw;
    }
    renaming_ = false;
    QApplication::restoreOverrideCursor();
    SetViewStyle(kept);
    // Columns are sized only after the final style is back, when the date column may be shown.
    lstCondition->resizeColumnToContents(0);
    lstCondition->resizeColumnToContents(1);
}

// Styles: 0 large icons, 1 small icons, 2 list, 3 report.
void TQBEForm::SetViewStyle(int style)
{
    // Any style outside 0..3 becomes 3, so 7 shows the report.
    viewStyle_ = (style < 0 || style > 3) ? 3 : style;
    if (!lstCondition)
        return;
    // Report shows the dates under a header; the others only the names,
    // with large or small pictures.
    lstCondition->setHeaderHidden(viewStyle_ != 3);
    // The date column is shown only in report style.
    lstCondition->setColumnHidden(1, viewStyle_ != 3);
    lstCondition->setIconSize(viewStyle_ == 0 ? QSize(32, 32) : QSize(16, 16));
    // Actions may not exist yet when this runs, hence the null checks.
    for (QAction* a : {ViewIcon, ViewSmallIcon, ViewList, ViewReport})
        if (a)
            a->setChecked(false);
    // Exactly one action, the one at the style's index, ends up checked.
    QAction* chosen[] = {ViewIcon, ViewSmallIcon, ViewList, ViewReport};
    if (chosen[viewStyle_])
        chosen[viewStyle_]->setChecked(true);
}

void TQBEForm::btnViewClick()
{
    int tag = btnView->property("Tag").toInt();
    // Cycles 0, 1, 2, 3 and back to 0.
    tag = tag >= 3 ? 0 : tag + 1;
    btnView->setProperty("Tag", tag);
    static const char* const handlers[] = {"ViewIcon", "ViewSmallIcon", "ViewList", "ViewReport"};
    // Triggering the action runs its SetViewStyle handler, so the menu check follows the button.
    if (auto* a = findChild<QAction*>(handlers[tag]))
        a->trigger();
}

// ---------------------------------------------------------------- state

TSchemeState TQBEForm::SchemeState() const
{
    // Reads the dialog back into a TSchemeState, the form EncodeScheme takes.
    TSchemeState s;
    s.Page = ExtPageControl1->currentIndex();
    // A page index outside 0..2 is kept as the grid page.
    if (s.Page < 0 || s.Page > 2)
        s.Page = 0;
    s.TopRow = FromQString(cbTopRow->currentText());
    if (s.Page == 0) {
        for (int r = 0; r < sg1->rowCount(); ++r) {
            auto* field = qobject_cast<QComboBox*>(sg1->cellWidget(r, gcField));
            auto* op = qobject_cast<QComboBox*>(sg1->cellWidget(r, gcOperator));
            auto* value = qobject_cast<QLineEdit*>(sg1->cellWidget(r, gcValue));
            auto* conn = qobject_cast<QComboBox*>(sg1->cellWidget(r, gcConnective));
            // The field is kept as its combo's item data, while operator and connective keep their
            // shown text; ApplyScheme maps operator texts back to codes. A missing cell widget
            // gives an empty cell.
            s.Rows.push_back({field ? FromQString(field->currentData().toString()) : std::string(),
                              op ? FromQString(op->currentText()) : std::string(),
                              value ? FromQString(value->text()) : std::string(),
                              conn ? FromQString(conn->currentText()) : std::string()});
        }
        return s;
    }
    s.Memo1 = FromQString(Memo1->toPlainText());
    // A checked sort item means descending.
    for (int i = 0; i < ListBox2->count(); ++i)
        s.Sort.push_back({FromQString(ListBox2->item(i)->text()), ListBox2->item(i)->checkState() == Qt::Checked});
    s.Body = chkBody->isChecked();
    s.Memo2 = FromQString(Memo2->toPlainText());
    return s;
}

bool TQBEForm::SaveScheme(const std::string& name, bool replace)
{
    schemeError_.clear();
    // Every failure is reported on the save line unless an EQBEScheme names its own line.
    schemeErrorLine_ = smSaveFailed;
    if (!schemes_) {
        schemeError_ = "no place to keep schemes";
        return false;
    }
    try {
        const std::string text = EncodeScheme(SchemeState());
        // The page passed to the store is the one the text was encoded for.
        schemeError_ = schemes_->Insert(name, text, SchemeState().Page, replace);
    } catch (const EQBEScheme& e) {
        schemeErrorLine_ = e.Line();
        schemeError_ = e.what();
    } catch (const std::exception& e) {
        schemeError_ = e.what();
    }
    // Saved exactly when the store answered with an empty error text.
    return schemeError_.empty();
}

// Finds the operator code for a stored display text: first the current interface texts, then the
// designed texts, then the codes themselves.
std::string TQBEForm::OperatorCodeOfScheme(const std::string& display) const
{
    const std::string d = TrimText(display);
    for (const auto& [text, code] : operators_)
        if (text == d)
            return code;
    // A designed text matches either after conversion to the interface or as the raw storage text,
    // so schemes saved under another language still open.
    for (const auto& [text, code] : kDesignedOperators)
        if (QvConverter->DBToUI(Variant(Designed(text))).AsText() == d || Designed(text) == d)
            return code;
    // A text that is itself a code matches ASCII case-insensitively, so "ilike" gives the "ILIKE"
    // spelling when operators_ holds that code.
    for (const auto& [text, code] : operators_)
        if (SameTextAscii(code, d))
            return code;
    // An empty result makes ApplyScheme refuse the scheme.
    return std::string();
}

// Any exception, a decode fault included, ends as false, which callers report on the open-failed
// line.
bool TQBEForm::ApplyScheme(int page, const std::string& text)
{
    try {
        const TSchemeState s = DecodeScheme(page, text);
        // Everything is checked before the dialog changes, so that a scheme
        // this program cannot show leaves the clerk's conditions alone.
        std::vector<std::string> codes;
        for (const TSchemeGridRow& r : s.Rows) {
            // A field the grid does not offer refuses the scheme; an empty field is allowed.
            if (!r.Field.empty() && !FindQBEField(gridFields_, r.Field))
                return false;
            // Codes are kept by row index for the grid loop below.
            std::string code = r.Operator.empty() ? std::string() : OperatorCodeOfScheme(r.Operator);
            if (!r.Operator.empty() && code.empty())
                return false;
            codes.push_back(code);
        }
        std::vector<QListWidgetItem*> sources;
        for (const TSchemeSortItem& item : s.Sort) {
            QListWidgetItem* found = nullptr;
            const QString wanted = ToQString(item.Text);
            // The last blank-separated word of the sort text, compared with each source item's
            // key: "Total  PRICE" gives "PRICE", which matches an item keyed "price".
            const QString column = wanted.trimmed().section(' ', -1);
            for (int i = 0; i < ListBox1->count() && !found; ++i)
                if (ListBox1->item(i)->text() == wanted)
                    found = ListBox1->item(i);
            // The key match runs only when no item has exactly the stored text.
            for (int i = 0; i < ListBox1->count() && !found; ++i)
                if (ListBox1->item(i)->data(Qt::UserRole).toString().compare(column, Qt::CaseInsensitive) == 0)
                    found = ListBox1->item(i);
            if (!found)
                return false;
            sources.push_back(found);
        }
        // A scheme with line conditions needs a dialog that has them.
        if (s.Body && !bodySet_)
            return false;

        // An empty row limit leaves the current one in place.
        if (!s.TopRow.empty()) {
            const QString top = ToQString(s.TopRow);
            int at = cbTopRow->findText(top);
            // A limit the combo lacks is added at the top and selected.
            if (at < 0) {
                cbTopRow->insertItem(0, top);
                at = 0;
            }
            cbTopRow->setCurrentIndex(at);
        }
        if (s.Page == 0) {
            sg1->setRowCount(0);
            for (size_t i = 0; i < s.Rows.size(); ++i) {
                const TSchemeGridRow& r = s.Rows[i];
                // A stored row without a connective gets "AND".
                SetGridRow(static_cast<int>(i), r.Field, codes[i], r.Value,
                           r.Connective.empty() ? std::string("AND") : r.Connective);
            }
            // The grid always keeps at least one row, even for a scheme with none.
            if (sg1->rowCount() == 0)
                AddGridRow();
            // A value that is only blanks is no value.
            for (int r = 0; r < sg1->rowCount(); ++r)
                if (auto* value = qobject_cast<QLineEdit*>(sg1->cellWidget(r, gcValue));
                    value && value->text().trimmed().isEmpty())
                    value->clear();
            chkBody->setChecked(false);
            ExtPageControl1->setCurrentIndex(0);
            return true;
        }
        // The sort list is rebuilt from the checked source items, in the stored order.
        ListBox2->clear();
        Memo1->setPlainText(ToQString(s.Memo1));
        for (size_t i = 0; i < s.Sort.size(); ++i) {
            // The copy keeps the source item's key, so later saves and key matches behave as if
            // the clerk had moved the item.
            auto* copy = new QListWidgetItem(sources[i]->text(), ListBox2);
            copy->setData(Qt::UserRole, sources[i]->data(Qt::UserRole));
            copy->setFlags(copy->flags() | Qt::ItemIsUserCheckable);
            copy->setCheckState(s.Sort[i].Descending ? Qt::Checked : Qt::Unchecked);
        }
        chkBody->setChecked(s.Body);
        Memo2->setPlainText(ToQString(s.Memo2));
        // The AND and OR choices of each memo are enabled only when it holds text other than
        // blanks.
        for (auto [memo, rAnd, rOr] : {std::tuple{Memo1, rbAnd, rbOr}, std::tuple{Memo2, rbAnd2, rbOr2}}) {
            const bool lines = !memo->toPlainText().trimmed().isEmpty();
            rAnd->setEnabled(lines);
            rOr->setEnabled(lines);
        }
        // Line conditions reopen on the line page, whichever page was saved.
        ExtPageControl1->setCurrentIndex(s.Body ? ExtPageControl1->indexOf(TabSheet3) : 1);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Opens the first cached entry with this name, using its saved page; false when no entry has it.
bool TQBEForm::OpenScheme(const std::string& name)
{
    for (const TSchemeEntry& e : schemeEntries_)
        if (e.Name == name)
            return ApplyScheme(e.Page, e.Text);
    return false;
}

// ---------------------------------------------------------------- tool bar

void TQBEForm::btnInsertClick()
{
    // A pending entry of the grid is taken when the focus leaves it.
    if (sg1->isAncestorOf(QApplication::focusWidget()) || QApplication::focusWidget() == sg1) {
        // Moving the focus to the list makes the grid take a pending entry before the state is
        // read.
        lstCondition->setFocus(Qt::OtherFocusReason);
        // When the grid keeps the focus, the entry was not taken and nothing is saved.
        if (sg1->isAncestorOf(QApplication::focusWidget()))
            return;
    }
    const TSchemeNameAnswer answer = AskSchemeName(this, schemes_.get());
    // An empty name ends the click without saving.
    if (answer.Name.empty())
        return;
    if (!SaveScheme(answer.Name, answer.Replace)) {
        ShowSchemeError(schemeErrorLine_, schemeError_);
        return;
    }
    // The list is reloaded so it shows the new entry and date, and listeners learn of the change.
    LoadSchemeList();
    if (OnSchemesChanged)
        OnSchemesChanged();
}

void TQBEForm::btnOpenClick()
{
    QTreeWidgetItem* item = lstCondition->currentItem();
    if (!item)
        return;
    // The name comes from the item's role, not from its text, so a rename being typed does not
    // change what opens.
    if (!OpenScheme(FromQString(item->data(0, kOldName).toString())))
        ShowSchemeError(smOpenFailed, std::string());
}

void TQBEForm::btnDeleteClick()
{
    QTreeWidgetItem* item = lstCondition->currentItem();
    if (!item || !schemes_)
        return;
    const std::string name = FromQString(item->data(0, kOldName).toString());
    // The confirmation joins the message line and the name with nothing between them.
    if (ShowMessageDlg(MessageLine(smDeleteAsk) + name, TMsgDlgType::mtConfirmation, Buttons({mbYes, mbNo})) != mrYes)
        return;
    const std::string error = schemes_->Delete(name);
    // A store error is raised as an exception, and the list is not reloaded.
    if (!error.empty())
        throw Exception(error);
    LoadSchemeList();
    if (OnSchemesChanged)
        OnSchemesChanged();
}

bool TQBEForm::RenameScheme(QTreeWidgetItem* item, const std::string& newText)
{
    if (!item || !schemes_)
        return false;
    const std::string oldName = FromQString(item->data(0, kOldName).toString());
    // Blanks around the typed name are dropped before every check.
    const std::string name = TrimText(newText);
    // Puts the old name back while itemChanged is blocked, shows the message and reports failure.
    auto keepOld = [this, item, &oldName](int line, const std::string& detail) {
        renaming_ = true;
        item->setText(0, ToQString(oldName));
        renaming_ = false;
        ShowSchemeError(line, detail);
        return false;
    };
    if (name.empty())
        return keepOld(smRenameEmpty, std::string());
    // The byte checks run on the name in storage form, since that is what the server limits.
    if (int fault = SchemeNameFault(schemes_->StoredName(name)); fault != 0)
        return keepOld(fault, std::string());
    for (int i = 0; i < lstCondition->topLevelItemCount(); ++i) {
        QTreeWidgetItem* other = lstCondition->topLevelItem(i);
        // A name taken by another item of the list is refused before the server is asked.
        if (other != item && FromQString(other->data(0, kOldName).toString()) == name)
            return keepOld(smNameTaken, std::string());
    }
    // A name that differs only in its blanks just gets its display text back; " A " for "A" needs
    // no server call.
    if (name == oldName) {
        renaming_ = true;
        item->setText(0, ToQString(oldName));
        renaming_ = false;
        return true;
    }
    const std::string error = schemes_->Rename(oldName, name);
    if (!error.empty()) {
        // The server's error text is shown under the rename-failed line.
        keepOld(smRenameFailed, error);
        return false;
    }
    renaming_ = true;
    item->setText(0, ToQString(name));
    // The role is updated too, so later opens, deletes and renames use the new name.
    item->setData(0, kOldName, ToQString(name));
    renaming_ = false;
    // The cached entries follow, so OpenScheme finds the scheme under its new name without a
    // reload.
    for (TSchemeEntry& e : schemeEntries_)
        if (e.Name == oldName)
            e.Name = name;
    if (OnSchemesChanged)
        OnSchemesChanged();
    return true;
}

}  // namespace zentar
