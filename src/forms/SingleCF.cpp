/*
 * Builds and runs a form for entering one document at a time. The constructor adds its menus,
 * toolbar buttons and a page control: data pages, a hidden UDF page and a browse grid bound to the
 * data module's main data set. The base form's life-cycle hooks then bind that grid, record the
 * last focusable control of each page and mark key and required controls, and InitOnShow opens the
 * form in the mode given by OpenMode. Keys move between pages, and Enter on a page's last control
 * either turns the page or saves. The grid keeps its row selection as a set of key texts, so
 * painting can test any row without moving the cursor, and Ctrl+click on a link cell follows a
 * link definition fetched from the server.
 */
#include "forms/SingleCF.h"
#include "forms/DocLinks.h"

#include "query/ColorComponents.h"
#include "query/ColorQBEForm.h"
#include "query/QBEForm.h"

#include "controls/WaitCursor.h"

#include "broker/Brokers.h"
#include "controls/Colors.h"
#include "controls/ExceptionGuard.h"
#include "controls/ExtPageControl.h"
#include "controls/FDBGrid.h"
#include "controls/LibRTTI.h"
#include "controls/LibVCLs.h"
#include "controls/QvcEdit.h"
#include "datamodules/SingleCD.h"
#include "localisation/CodeConverter.h"
#include "platform/CodePage.h"
#include "platform/Dispatch.h"
#include "platform/SysUtils.h"
#include "platform/Text.h"
#include "platform/data/DBClient.h"
#include "settings/MT_Doc.h"
#include "settings/OptionsDlg.h"
#include "settings/UserDefINI.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScopedValueRollback>
#include <QTextEdit>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

#include <pugixml.hpp>

#include <algorithm>
#include <set>

namespace zentar {

namespace {

// Wraps ANSI text as a wide-string Variant; the server calls below pass their SQL and arguments in
// this form.
Variant W(const std::string& ansi) { return Variant(AnsiToWide(ansi)); }

// Matches names through SameName, so its comparison rules decide what counts as equal; an empty
// list gives false.
bool InList(const std::vector<std::string>& list, const std::string& name)
{
    return std::any_of(list.begin(), list.end(), [&](const std::string& n) { return SameName(n, name); });
}

// Whether `w` is `ancestor` or sits inside it.
bool Within(const QWidget* w, const QWidget* ancestor)
{
    // Climbs the parent chain to the top-level widget; a null `w` gives false at once.
    for (; w; w = w->parentWidget())
        if (w == ancestor)
            return true;
    return false;
}

// Colours both the Base role (editors) and the Button role (buttons and combo boxes), so both
// kinds of control show the colour.
void SetBackground(QWidget* w, const QColor& color)
{
    QPalette p = w->palette();
    p.setColor(QPalette::Base, color);
    p.setColor(QPalette::Button, color);
    w->setPalette(p);
    // Without auto-fill, a widget that paints no background of its own would not show the new
    // colour.
    w->setAutoFillBackground(true);
}

}  // namespace

// ====================================================================== construction

TfrmSingle::TfrmSingle(QWidget* owner) : TfrmBase(owner)
{
    // Menus come before pages, and both use widgets that already exist on the base form: MainMenu,
    // MenuItem16, ToolButton6, btnPrint and ClientArea.
    CreateSingleMenus();
    CreatePages();
}

// Every child widget and action is parented to the form, so Qt deletes them with it.
TfrmSingle::~TfrmSingle() = default;

// Gives null when DataModule is not a TdmSingle, which is why nearly every method below returns
// early without one.
TdmSingle* TfrmSingle::SingleModule() const { return qobject_cast<TdmSingle*>(DataModule); }

void TfrmSingle::CreateSingleMenus()
{
    // Creates a named action with an optional shortcut. It is also added to the form itself, so
    // the shortcut works while no menu is open. A null handler leaves the action unconnected, as
    // with the F2–F4 items.
    auto action = [this](QMenu* m, const char* name, const QString& text, const QKeySequence& key,
                         void (TfrmSingle::*handler)(QObject*)) {
        auto* a = new QAction(text, this);
        a->setObjectName(name);
        if (!key.isEmpty())
            a->setShortcut(key);
        if (m)
            m->addAction(a);
        addAction(a);
        if (handler)
            connect(a, &QAction::triggered, this, Guarded(this, [this, a, handler] { (this->*handler)(a); }));
        return a;
    };
    // Creates a named menu. With a parent it becomes a submenu; with `inBar` it goes into the menu
    // bar before MenuItem16; otherwise it is a standalone popup.
    auto menu = [this](const char* name, const QString& title, QMenu* parent, bool inBar) {
        auto* m = new QMenu(title, this);
        m->setObjectName(name);
        // A later non-empty window title set on the menu becomes its visible title; an empty one
        // leaves the title unchanged.
        connect(m, &QWidget::windowTitleChanged, m, [m](const QString& t) {
            if (!t.isEmpty())
                m->setTitle(t);
        });
        if (parent)
            parent->addMenu(m);
        else if (inBar)
            MainMenu->insertMenu(MenuItem16->menuAction(), m);
        return m;
    };

    // MenuItem1: printing.
    MenuItem1->addSeparator();
    // Preview, print and the format submenu start disabled; UpdateCommands enables them once a
    // printable document is shown.
    miPreview = action(MenuItem1, "miPreview", QStringLiteral("预览(&B)"), QKeySequence(), &TfrmSingle::miPreviewClick);
    miPrint = action(MenuItem1, "miPrint", QStringLiteral("打印(&T)"), QKeySequence(), &TfrmSingle::miPrintClick);
    miVoucherFormats = menu("miVoucherFormats", QStringLiteral("凭证格式"), MenuItem1, false);
    miPreview->setEnabled(false);
    miPrint->setEnabled(false);
    miVoucherFormats->setEnabled(false);
    // The shortcuts go on the base form's record-navigation actions.
    miPrior->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
    miNext->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
    // The format submenu is filled or re-checked each time MenuItem1 opens, so the default-format
    // mark follows the current document.
    connect(MenuItem1, &QMenu::aboutToShow, this, Guarded(this, [this] { MenuItem1Click(MenuItem1); }));

    // MenuItem11: OK and Cancel.
    N4 = MenuItem11->addSeparator();
    N4->setObjectName("N4");
    // F12 saves, through DoSave.
    miOK = action(MenuItem11, "miOK", QStringLiteral("确定"), QKeySequence(Qt::Key_F12), &TfrmSingle::miOKClick);
    miCancel = action(MenuItem11, "miCancel", QStringLiteral("取消"), QKeySequence(), &TfrmSingle::miCancelClick);

    // Export, batch and tools menus all go into the menu bar, ahead of MenuItem16.
    miExport = menu("miExport", QStringLiteral("汇出(&E)"), nullptr, true);
    miTable2Excel = action(miExport, "miTable2Excel", QStringLiteral("资料转Excel(含格式)"),
                           QKeySequence(Qt::CTRL | Qt::Key_F1), &TfrmSingle::miTable2ExcelClick);
    miTable2Excel2 = action(miExport, "miTable2Excel2", QStringLiteral("资料转Excel(不含格式)"),
                            QKeySequence(Qt::CTRL | Qt::Key_F2), &TfrmSingle::miTable2Excel2Click);

    P1 = menu("P1", QStringLiteral("整批处理(&P)"), nullptr, true);
    // Batch items are recomputed as the menu opens, so their state matches the current grid and
    // rights.
    connect(P1, &QMenu::aboutToShow, this, Guarded(this, [this] { P1Click(P1); }));
    miBBPrint = action(P1, "miBBPrint", QStringLiteral("整批打印"), QKeySequence(), &TfrmSingle::miBBPrintClick);
    P1->addSeparator();
    miBBSelectAll = action(P1, "miBBSelectAll", QStringLiteral("全选"), QKeySequence(), &TfrmSingle::miBBSelectAllClick);
    miBBUnSelectAll =
        action(P1, "miBBUnSelectAll", QStringLiteral("全不选"), QKeySequence(), &TfrmSingle::miBBUnSelectAllClick);

    miTools = menu("miTools", QStringLiteral("工具(&T)"), nullptr, true);
    // The calculator entry shares its handler with btnCalc.
    miCacl = action(miTools, "miCacl", QStringLiteral("计算器"), QKeySequence(), &TfrmSingle::btnCalcClick);
    miOptions = action(miTools, "miOptions", QStringLiteral("选项(&O)"), QKeySequence(), &TfrmSingle::miOptionsClick);

    // popPrint is never placed in the menu bar; it drops down from btnPrint.
    popPrint = menu("popPrint", QStringLiteral("打印"), nullptr, false);
    // The format submenu of the popup is refreshed each time the popup opens.
    connect(popPrint, &QMenu::aboutToShow, this, Guarded(this, [this] { popPrintPopup(popPrint); }));
    miDirectPrint =
        action(popPrint, "miDirectPrint", QStringLiteral("直接打印"), QKeySequence(), &TfrmSingle::miPrintClick);
    miPriewPrint =
        action(popPrint, "miPriewPrint", QStringLiteral("打印预览"), QKeySequence(), &TfrmSingle::miPreviewClick);
    popPrint->addSeparator();
    miVoucherFormatsPrint = menu("miVoucherFormatsPrint", QStringLiteral("凭证格式"), popPrint, false);

    // The F2–F4 items have no handler here.
    popOpenF2Window = menu("popOpenF2Window", QString(), nullptr, false);
    miOpenF2Window = action(popOpenF2Window, "miOpenF2Window", QStringLiteral("F2 查询窗口"), QKeySequence(), nullptr);
    miOpenF3Window = action(popOpenF2Window, "miOpenF3Window", QStringLiteral("F3 查询窗口"), QKeySequence(), nullptr);
    miOpenF4Window = action(popOpenF2Window, "miOpenF4Window", QStringLiteral("F4 查询窗口"), QKeySequence(), nullptr);

    // mnCondition is filled by FillSchemeMenu, and pmColorCondition drops down from btnColorQuery.
    mnCondition = menu("mnCondition", QString(), nullptr, false);
    pmColorCondition = menu("pmColorCondition", QString(), nullptr, false);
    pmMultiSelect = menu("pmMultiSelect", QString(), nullptr, false);
    // The grid's multi-select popup reuses the batch select-all and select-none handlers.
    miSelectAll = action(pmMultiSelect, "miSelectAll", QStringLiteral("全选"), QKeySequence(), &TfrmSingle::miBBSelectAllClick);
    miUnSelectAll =
        action(pmMultiSelect, "miUnSelectAll", QStringLiteral("全不选"), QKeySequence(), &TfrmSingle::miBBUnSelectAllClick);

    // The toolbar: OK and Cancel before the run-time buttons.
    btnOK = AddToolButton("btnOK", QStringLiteral("保存"), 10, miOK, ToolButton6);
    btnCancel = AddToolButton("btnCancel", QStringLiteral("取消"), 11, miCancel, ToolButton6);
    // With MenuButtonPopup, the button face prints directly and the arrow opens popPrint.
    btnPrint->setMenu(popPrint);
    btnPrint->setPopupMode(QToolButton::MenuButtonPopup);
    connect(btnPrint, &QToolButton::clicked, this, Guarded(this, [this] { miPrintClick(btnPrint); }));
    // Run-time buttons behind ToolButton6: the colour filter (shown only
    // where colours are managed) and the calculator.
    btnColorQuery = AddToolButton("btnColorQuery", QStringLiteral("颜色筛选"), 1);
    btnColorQuery->setMenu(pmColorCondition);
    btnColorQuery->setPopupMode(QToolButton::MenuButtonPopup);
    // Hidden until FormShow knows whether colours are managed.
    SetToolButtonVisible(btnColorQuery, false);
    connect(btnColorQuery, &QToolButton::clicked, this,
            Guarded(this, [this] { btnColorQueryClick(btnColorQuery); }));
    btnCalc = AddToolButton("btnCalc", QStringLiteral("计算器"), -1, miCacl);
    // The calculator button shows "=" as its face text.
    btnCalc->setText(QStringLiteral("="));
}

void TfrmSingle::CreatePages()
{
    // Assumes ClientArea already has a QVBoxLayout; the header panel and page control stack in it.
    auto* layout = qobject_cast<QVBoxLayout*>(ClientArea->layout());
    pnlHead = new QWidget(ClientArea);
    pnlHead->setObjectName("pnlHead");
    // The header panel starts hidden; StateChanged still enables and disables it and its buttons.
    pnlHead->setVisible(false);
    layout->addWidget(pnlHead);

    pgHead = new TExtPageControl(ClientArea);
    pgHead->setObjectName("pgHead");
    pgHead->setFocusPolicy(Qt::NoFocus);
    // Stretch 1 gives the page control all the height the header does not use.
    layout->addWidget(pgHead, 1);
    auto sheet = [this](const char* name, const QString& caption) {
        auto* page = new TTabSheet(pgHead, caption);
        page->setObjectName(name);
        return page;
    };
    tbsHead1 = sheet("tbsHead1", QStringLiteral("详细字段"));
    tbsUDF = sheet("tbsUDF", QStringLiteral("自定义信息"));
    tbsBrowse = sheet("tbsBrowse", QStringLiteral("信息浏览"));
    // The UDF tab is hidden; InitControls hides it again after base set-up.
    pgHead->SetTabVisible(tbsUDF, false);

    auto* browseLayout = new QVBoxLayout(tbsBrowse);
    browseLayout->setContentsMargins(0, 0, 0, 0);
    gdHead = new TFDBGrid(tbsBrowse);
    gdHead->setObjectName("gdHead");
    browseLayout->addWidget(gdHead);
    // Browse grid set-up: read-only, title buttons for sorting, alternate row colour. Multi-select
    // is on here but is turned off in InitSettings.
    gdHead->SetReadOnly(true);
    gdHead->SetTitleButtons(true);
    gdHead->SetMultiSelect(true);
    gdHead->SetRowSelect(false);
    gdHead->GridColors().SetOddRecColor(kOddRecColor);
    // Title painting and cell-colour callbacks run on every paint and are not wrapped by
    // GuardedCall, unlike the user-action callbacks below.
    gdHead->OnCalcTitleAttributes = [this](TField* f, QColor& bg, QFont& font) { gdHeadCalcTitleAttributes(f, bg, font); };
    gdHead->OnCalcTitleImage = [this](TField* f) { return gdHeadCalcTitleImage(f); };
    gdHead->OnCalcCellColors = [this](TField* f, int row, bool current, QColor& bg, QColor& fg, QFont& font) {
        gdHeadCalcCellColors(f, row, current, bg, fg, font);
    };
    gdHead->OnTitleButtonClick = [this](TField* f) { GuardedCall(this, [&] { gdHeadTitleButtonClick(f); }); };
    gdHead->OnColEnter = [this] { GuardedCall(this, [&] { gdHeadColEnter(); }); };
    // A double-click passes the row and the field of the clicked column, so the selection column
    // can be told from data cells.
    connect(gdHead, &QAbstractItemView::doubleClicked, this, Guarded(this, [this](const QModelIndex& index) {
                gdHeadDblClick(index.row(), gdHead->FieldOfColumn(index.column()));
            }));
    // Each change of grid selection rebuilds the key set that painting reads, then repaints.
    connect(gdHead, &TFDBGrid::SelectedRowsChanged, this, [this] {
        RememberSelectedKeys();
        gdHead->viewport()->update();
    });

    // Mouse, key and hint events of the grid drive link following. OnMouseDown reports whether the
    // press followed a link.
    auto* headLinks = new TGridLinkEvents(gdHead);
    headLinks->OnMouseMove = [this](QMouseEvent& e) {
        GuardedCall(this, [&] { gdHeadMouseMove(e.position().toPoint(), e.modifiers()); });
    };
    headLinks->OnMouseDown = [this](QMouseEvent& e) {
        bool taken = false;
        GuardedCall(this, [&] { taken = gdHeadMouseDown(e.button(), e.position().toPoint(), e.modifiers()); });
        return taken;
    };
    headLinks->OnKeyUp = [this](QKeyEvent& e) { GuardedCall(this, [&] { gdHeadKeyUp(e.key(), e.modifiers()); }); };
    headLinks->OnHint = [this](QHelpEvent& e) { return ShowGridHint(gdHead, e.globalPos(), e.pos()); };

    // Changing records the page being left; Change may send the user back to it.
    pgHead->OnChanging = [this](bool& allow) { pgHeadChanging(allow); };
    pgHead->OnChange = [this] { GuardedCall(this, [&] { pgHeadChange(pgHead); }); };
}

QWidget* TfrmSingle::AddDataPage(const char* name, const QString& caption)
{
    // New data pages are inserted just before tbsUDF, so data pages stay ahead of the UDF and
    // browse pages. With [tbsHead1, tbsUDF, tbsBrowse], the new page lands at index 1.
    auto* page = new TTabSheet(nullptr, caption);
    page->setObjectName(name);
    pgHead->insertTab(pgHead->indexOf(tbsUDF), page, caption);
    return page;
}

int TfrmSingle::PageCount() const { return pgHead->count(); }
QWidget* TfrmSingle::Page(int index) const { return pgHead->widget(index); }
// A null page gives -1, like a page that is not in the control.
int TfrmSingle::PageIndex(QWidget* page) const { return page ? pgHead->indexOf(page) : -1; }
QWidget* TfrmSingle::ActivePage() const { return pgHead->ActivePage(); }
void TfrmSingle::SetActivePage(QWidget* page)
{
    // A null page or the page already shown causes no page change and so no Changing/Change
    // events.
    if (page && page != ActivePage())
        pgHead->SetActivePage(page);
}

// ====================================================================== life cycle

void TfrmSingle::FormCreate(QObject* sender)
{
    // The page-end and attachment lists are emptied before the base creation runs.
    PageEndControls.clear();
    AttachmentKeys.clear();
    TfrmBase::FormCreate(sender);
}

void TfrmSingle::FormDestroy(QObject* sender)
{
    // The colour query form is freed explicitly, and the pointer is nulled so later checks see
    // none.
    if (ColorQBEForm)
        ColorQBEForm->Free();
    ColorQBEForm = nullptr;
    ColorComponents.reset();
    PageEndControls.clear();
    AttachmentKeys.clear();
    TfrmBase::FormDestroy(sender);
}

void TfrmSingle::FormClose(QObject* sender, TCloseAction& action)
{
    TfrmBase::FormClose(sender, action);
    // The host learns how the opening ended: 1 for a form opened to add or
    // change one document, 2 otherwise.
    ReturnCode = (OpenMode == 7 || OpenMode == 8) ? 1 : 2;
}

void TfrmSingle::resizeEvent(QResizeEvent* event)
{
    TfrmBase::resizeEvent(event);
    // Resize events can arrive before the status panels exist; the width fitting needs
    // StatusPanel1.
    if (StatusPanel1)
        FormResize(this);
}

void TfrmSingle::FormResize(QObject*)
{
    // The other panels are wider than the 290 pixels the designed ones took:
    // the free text gets what they leave, so that it never widens the form.
    int others = 0;
    // Panels 0, 2, 3 and 4 each take their hinted width plus 8 pixels of spacing.
    for (int i : {0, 2, 3, 4})
        if (QLabel* panel = StatusPanel(i))
            others += panel->sizeHint().width() + 8;
    // Example: a 1000-pixel form with 400 pixels of other panels gives min(710, 584) = 584. When
    // the others take more than the form, the minimum falls to 0.
    StatusPanel1->setMinimumWidth(std::max(0, std::min(width() - 290, width() - others - 16)));
}

void TfrmSingle::FormShow(QObject* sender)
{
    // InitOnShow sets this flag when a start condition opened the data; after the base show it
    // decides whether document colours are refreshed.
    InitialFilterApplied = false;
    SetUpColors();
    // The colour filter shows only with colour management on, a visible query button and an
    // existing colour query form.
    SetToolButtonVisible(btnColorQuery, FColorManaged && btnQuery->isVisible() && ColorQBEForm != nullptr);
    TfrmBase::FormShow(sender);
    if (InitialFilterApplied)
        if (TdmSingle* dm = SingleModule())
            dm->RefreshColors();
    // Code page "437" selects the English tooltips; every other code page gets the Chinese ones.
    const bool english = UICodePage() == "437";
    btnColorQuery->setToolTip(english ? QStringLiteral("Colour filter") : QStringLiteral("颜色筛选"));
    btnCalc->setToolTip(english ? QStringLiteral("Calculator") : QStringLiteral("计算器"));
    // Saved query schemes and link definitions are loaded from the server on each show.
    LoadSchemeMenu();
    LoadLinkFields();
    // The close is queued so it runs after the show finishes; ImportDocuments sets
    // CloseAfterImport only when every document saved.
    if (CloseAfterImport)
        QMetaObject::invokeMethod(this, [this] { Close(); }, Qt::QueuedConnection);
}

void TfrmSingle::InitSettings()
{
    TfrmBase::InitSettings();
    AttachmentsEnabled = false;
    // Attachments start off, and title clicks sort the grid.
    TitleSortEnabled = true;
    // Rows are picked through the selection column, not by the grid's own
    // multi-selection.
    gdHead->SetMultiSelect(false);
}

void TfrmSingle::InitData()
{
    TfrmBase::InitData();
    TdmSingle* dm = SingleModule();
    if (!dm)
        return;
    // The grid is bound only when it is not already on dsMain, so a repeated InitData does not
    // rebind it.
    if (gdHead->DataSource() != dm->dsMain)
        gdHead->SetDataSource(dm->dsMain);
    // Page 0 is shown before the page-end controls are gathered and the UDF set-up runs.
    SetActivePage(Page(0));
    FindPageEndControls();
    InitUDF();
}

void TfrmSingle::FindPageEndControls()
{
    // Rebuilt from scratch, so a repeated call does not stack old entries.
    PageEndControls.clear();
    LastDataControl = nullptr;
    int dataPages = 0;
    // At most 16 data pages are scanned; the UDF and browse pages are not counted.
    for (int i = 0; i < PageCount() && dataPages < 16; ++i) {
        QWidget* page = Page(i);
        if (page == tbsUDF || page == tbsBrowse)
            continue;
        ++dataPages;
        // The last control of the page in tab order that can take the focus.
        QWidget* last = nullptr;
        // Walks the whole focus chain from the page and back to it, keeping the last match. The
        // 10000-step cap stops the walk should the chain never return to the page.
        QWidget* w = page->nextInFocusChain();
        for (int guard = 0; w && w != page && guard < 10000; ++guard, w = w->nextInFocusChain()) {
            if (!Within(w, page) || w == page)
                continue;
            // Only controls that take Tab focus and are enabled and visible relative to the page
            // count; this holds even while the page itself is hidden or disabled.
            if (!(w->focusPolicy() & Qt::TabFocus) || !w->isEnabledTo(page) || !w->isVisibleTo(page))
                continue;
            // A composite control's inner editor stands for the control.
            last = w;
        }
        // A page with no focusable control adds nothing, and LastDataControl keeps the previous
        // page's control.
        if (!last)
            continue;
        // Controls are stored by object name; FormKeyPress matches the focused control and its
        // parents against these names.
        PageEndControls.push_back(last->objectName().toStdString());
        // After the loop, LastDataControl holds the end control of the last data page that has
        // one; Enter there saves.
        LastDataControl = last;
    }
}

void TfrmSingle::InitControls()
{
    TfrmBase::InitControls();
    // Required combo fields are added once the base controls are set up.
    RequireComboFields();
    pgHead->SetTabVisible(tbsUDF, false);
    // Colour management defaults to off and fast input to on when the settings are absent.
    FColorManaged = ReadInputSetting("InputSettings003", "IsColorManage", false);
    FastInput = ReadInputSetting("InputSettings004", "FastInputEnabled", true);
}

void TfrmSingle::LoadRequiredFields()
{
    TfrmBase::LoadRequiredFields();
    TdmSingle* dm = SingleModule();
    TMT_Doc* settings = GetUserSettings();
    // The saved grid layout for gdHead is applied to the main data set, but only when both the
    // data module and the user settings exist.
    if (dm && settings)
        settings->ApplyToGrid(dm->cdsMain, settings->GridElement("gdHead"));
}

void TfrmSingle::InitUDF() { TfrmBase::InitUDF(); }

void TfrmSingle::RequireComboFields()
{
    TdmSingle* dm = SingleModule();
    // Nothing is added when both the UI and the database use code page "936".
    if (!dm || (UICodePage() == "936" && DBCodePage() == "936"))
        return;
    // Starts from the cdsMain fields already required; when several cdsMain entries are present,
    // the last one wins.
    std::vector<std::string> present;
    for (const TFieldListEntry& e : ParseFieldLists(RequiredSpec))
        if (SameName(e.DataSetName, "cdsMain"))
            present = e.Fields;
    std::string list;
    // Only data-aware combo boxes count; UDF combos (by name), hidden or disabled ones, and those
    // bound elsewhere are skipped.
    for (QComboBox* combo : findChildren<QComboBox*>()) {
        if (!dynamic_cast<TQvDBComboBox*>(combo) || combo->objectName().contains("cboUDF", Qt::CaseInsensitive))
            continue;
        if (!combo->isVisibleTo(this) || !combo->isEnabled())
            continue;
        TDataSource* source = ControlDataSource(combo);
        if (!source || source->DataSet() != dm->cdsMain)
            continue;
        TField* f = dm->cdsMain->FindField(TrimText(GetStrPropByName(combo, "DataField")));
        // Read-only fields and fields already listed are skipped, so each field is added once.
        if (!f || f->ReadOnly() || InList(present, f->FieldName()))
            continue;
        present.push_back(f->FieldName());
        list += (list.empty() ? "" : ",") + f->FieldName();
    }
    // Example: combos on A and B with A already required give AddRequired("cdsMain:B").
    if (!list.empty())
        AddRequired("cdsMain:" + list);
}

void TfrmSingle::InitOnShow()
{
    // The controls' own colours are saved after the base show and before any document colours
    // them.
    TfrmBase::InitOnShow();
    // The controls' own look, with the key and required colours the views
    // gave them, before the first document colours them.
    if (ColorComponents)
        ColorComponents->SaveOwnColors();
    TdmSingle* dm = SingleModule();
    // Mode 11 uses QueryCondition as import text, not as a filter, so the data is not opened with
    // it.
    if (dm && !QueryCondition.empty() && OpenMode != 11) {
        InitialFilterApplied = true;
        try {
            OpenWithCondition(dm->cdsMain, QueryCondition, std::string());
        } catch (const std::exception& e) {
            // The error is logged under a fixed class tag and rethrown, stopping the rest of the
            // show set-up.
            LogAlert("Class BaseCF-476", e.what());
            throw;
        }
    }
    AfterOpenHook();
    // The text is copied and then cleared, so later opens never reuse it as a condition.
    const std::string importText = QueryCondition;
    QueryCondition.clear();
    // Modes 1 and 3 add or edit, 5 prints directly without preview, 7 and 8 add or edit with
    // OpenData as preset values, and 11 imports the copied text.
    switch (OpenMode) {
    case 1: DoAdd(true); break;
    case 3: DoEdit(); break;
    case 5:
        PreviewMode = false;
        DoPrint();
        break;
    case 7: AddWithParams(OpenData); break;
    case 8: EditWithParams(OpenData); break;
    case 11: ImportDocuments(importText); break;
    default: break;
    }
}

// Empty by default; it runs after the start condition is applied and before the mode is handled.
void TfrmSingle::AfterOpenHook() {}

void TfrmSingle::AddWithParams(const Variant& params)
{
    // The form closes after one successful save or after a cancel; the preset values must be in
    // place before DoAdd reads them.
    CloseAfterSave = true;
    if (TdmSingle* dm = SingleModule())
        dm->PresetValues = params;
    DoAdd(true);
}

void TfrmSingle::EditWithParams(const Variant& params)
{
    // Same as AddWithParams, but the current document is opened for editing.
    CloseAfterSave = true;
    if (TdmSingle* dm = SingleModule())
        dm->PresetValues = params;
    DoEdit();
}

// ====================================================================== state and commands

std::vector<QWidget*> TfrmSingle::ControlsOfField(const std::string& fieldName) const
{
    // Collects every control whose DataField matches the name. Controls with no data source are
    // kept; controls on another data set are dropped only when a data module exists.
    std::vector<QWidget*> out;
    TdmSingle* dm = SingleModule();
    for (QWidget* w : findChildren<QWidget*>()) {
        if (!HasProperty(w, "DataField") || !SameName(GetStrPropByName(w, "DataField"), fieldName))
            continue;
        TDataSource* source = ControlDataSource(w);
        if (dm && source && source->DataSet() != dm->cdsMain)
            continue;
        out.push_back(w);
    }
    return out;
}

void TfrmSingle::StateChanged(int code)
{
    // Every state except browse counts as editing. Besides pages and buttons, the controls of each
    // key field are disabled in the edit state, so a stored key cannot change, but stay enabled
    // for insert.
    const bool editing = code != kStateCodeBrowse;
    const int last = PageCount() - 1;
    // The browse page is usable only while browsing. Pages 0–14 open for editing only when
    // DataRights contains their index; pages past 14 keep their state.
    for (int i = 0; i <= last; ++i) {
        QWidget* page = Page(i);
        if (page == tbsBrowse)
            page->setEnabled(!editing);
        else if (i <= 14)
            page->setEnabled(editing && DataRights.Contains(i));
    }
    // The header panel follows the rights of page 0.
    pnlHead->setEnabled(editing && DataRights.Contains(0));
    // Buttons placed on the data pages and the header area work only while editing.
    auto buttons = [editing](QWidget* parent) {
        // Only direct push and tool buttons are toggled; buttons nested deeper in a page keep
        // their own state.
        for (QAbstractButton* b : parent->findChildren<QAbstractButton*>(Qt::FindDirectChildrenOnly))
            if (qobject_cast<QPushButton*>(b) || qobject_cast<QToolButton*>(b))
                b->setEnabled(editing);
    };
    for (int i = 0; i <= last; ++i)
        if (Page(i) != tbsBrowse)
            buttons(Page(i));
    buttons(pnlHead);
    // The key of a stored document is not changed.
    if (TdmSingle* dm = SingleModule())
        for (const std::string& key : SplitText(dm->KeyFields, ','))
            if (!TrimText(key).empty())
                for (QWidget* w : ControlsOfField(TrimText(key)))
                    w->setEnabled(code != kStateCodeEdit);
    // The base state handling runs after the page, button and key-control enabling above.
    TfrmBase::StateChanged(code);
}

void TfrmSingle::UpdateCommands()
{
    // The base commands are updated first; the commands below are then set over them, and
    // ApplyExtraRights gets the last word.
    TfrmBase::UpdateCommands();
    TdmSingle* dm = SingleModule();
    if (!dm)
        return;
    TClientDataSet* cds = dm->cdsMain;
    // An inactive data set counts as having no records.
    const bool hasRecords = cds->Active() && !cds->IsEmpty();
    // Printing needs a print definition, the browse state, a current record, CanPrint and the
    // print right. All print entries share this one result.
    const bool print = !TrimText(PrintDefinition).empty() && FormState == fmBrowse && hasRecords && CanPrint &&
                       (Rights & frPrint) != 0;
    btnPrint->setEnabled(print);
    miPrint->setEnabled(print);
    miPreview->setEnabled(print);
    miVoucherFormats->setEnabled(print);
    miDirectPrint->setEnabled(print);
    miPriewPrint->setEnabled(print);
    miVoucherFormatsPrint->setEnabled(print);
    // OK and Cancel are available only in the edit or insert state.
    const bool editing = FormState == fmEdit || FormState == fmInsert;
    EnableCommand(btnOK, miOK, editing);
    EnableCommand(btnCancel, miCancel, editing);
    // Export is refused while the main data set is being edited.
    const bool export_ = hasRecords && !MainEditing() && CanPrint;
    miTable2Excel->setEnabled(export_);
    miTable2Excel2->setEnabled(export_);
    UpdateBatchCommands();
    // The browse tab is shown only while browsing, so it cannot be reached while editing.
    pgHead->SetTabVisible(tbsBrowse, FormState == fmBrowse);
    // The colour filter follows the query button's enabled and visible state.
    btnColorQuery->setEnabled(btnQuery->isEnabled() && btnQuery->isVisible());
    // Anything the extra rights took away stays away.
    ApplyExtraRights();
}

void TfrmSingle::UpdateBatchCommands()
{
    // Each batch entry depends on the one before it: batch print on the print commands, select-all
    // on batch print in browse, and select-none and the popup items on select-all.
    miBBPrint->setEnabled(miDirectPrint->isEnabled() && btnPrint->isEnabled() && !TrimText(PrintDefinition).empty());
    miBBSelectAll->setEnabled(FormState == fmBrowse && miBBPrint->isEnabled());
    miBBUnSelectAll->setEnabled(miBBSelectAll->isEnabled());
    miSelectAll->setEnabled(miBBSelectAll->isEnabled());
    miUnSelectAll->setEnabled(miBBUnSelectAll->isEnabled());
    // The selection column is shown exactly while select-all is enabled; it is only switched when
    // it differs, so repeated updates do not rebuild the grid.
    if (TdmSingle* dm = SingleModule())
        if (dm->ShowSelectColumn != miBBSelectAll->isEnabled())
            dm->SetShowSelectColumn(miBBSelectAll->isEnabled());
}

void TfrmSingle::P1Click(QObject*) { UpdateBatchCommands(); }

void TfrmSingle::MenuItem1Click(QObject*) { FillFormatMenu(miVoucherFormats, false); }

void TfrmSingle::popPrintPopup(QObject*) { FillFormatMenu(miVoucherFormatsPrint, false); }

// ---------------------------------------------------------------- pages and keys

void TfrmSingle::pgHeadChanging(bool&)
{
    // During a page change made by pgHeadChange itself, the page being left is not recorded, so
    // PreviousPage keeps the user's page.
    if (!pageChanging_)
        PreviousPage = ActivePage();
}

void TfrmSingle::pgHeadChange(QObject*)
{
    // The flag stops the page change below from running this check again on itself.
    if (!SingleModule() || pageChanging_)
        return;
    QWidget* page = ActivePage();
    // The flag stays set until return, even if SetActivePage throws.
    QScopedValueRollback<bool> busy(pageChanging_, true);
    const bool editing = FormState == fmEdit || FormState == fmInsert;
    // With FocusPageOne, the browse page is refused while editing and the previous page comes
    // back.
    if (editing && page == tbsBrowse && FocusPageOne && PreviousPage) {
        pgHead->SetActivePage(PreviousPage);
        return;
    }
    // Example: choosing page 2 while DataRights contains 17 sends the user back to the page left;
    // the first page and pages past 14 are never refused here.
    const int index = PageIndex(page);
    // Page rights: 15 + i refuses page i.
    if (index >= 1 && index <= 14 && DataRights.Contains(15 + index) && PreviousPage && PreviousPage != page)
        pgHead->SetActivePage(PreviousPage);
}

namespace {

// The next (or previous) page whose tab shows, from `from`, wrapping.
QWidget* NextTabPage(TExtPageControl* pages, QWidget* from, bool forward)
{
    // Returns null when no tab is visible or the control has no pages.
    const int n = pages->count();
    int i = pages->indexOf(from);
    for (int step = 0; step < n; ++step) {
        // Adding n before the modulo keeps the index non-negative. With n = 4, from index 0
        // backward gives 3, and from index 3 forward gives 0; a missing page (-1) starts forward
        // at 0.
        i = (i + (forward ? 1 : -1) + n) % n;
        if (pages->TabVisible(pages->widget(i)))
            return pages->widget(i);
    }
    return nullptr;
}

// The first control of a page that takes the focus by Tab.
QWidget* FirstControlOf(QWidget* page)
{
    // Follows the focus chain only until it returns to the page, so the first match in tab order
    // wins.
    for (QWidget* w = page->nextInFocusChain(); w && w != page; w = w->nextInFocusChain()) {
        if (!Within(w, page))
            continue;
        if ((w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w->isVisibleTo(page))
            return w;
    }
    return nullptr;
}

}  // namespace

void TfrmSingle::SelectPage(bool forward)
{
    // Browsing can reach every visible tab. Editing never lands on the browse page; it wraps
    // across the data pages instead.
    const bool browsing = FormState == fmBrowse;
    QWidget* active = ActivePage();
    QWidget* target = nullptr;
    // Forward while editing: when the next visible tab is the browse page, page 0 is used.
    if (forward) {
        QWidget* next = NextTabPage(pgHead, active, true);
        // Editing on the last data page: round to the first page, never onto
        // the browse page.
        target = (browsing || next != tbsBrowse) ? next : Page(0);
    } else {
        // Backward steps to the previous visible tab. While editing, the browse page is stepped
        // past to the tab before it.
        if (browsing || PageIndex(active) != 0) {
            target = NextTabPage(pgHead, active, false);
            if (!browsing && target == tbsBrowse)
                target = NextTabPage(pgHead, tbsBrowse, false);
        } else {
            // Editing on the first page: the last data page with a tab.
            for (int i = PageIndex(tbsBrowse) - 1; i >= 0 && !target; --i)
                if (pgHead->TabVisible(Page(i)))
                    target = Page(i);
        }
    }
    // Focus moves to the first control only when the page really changed, since pgHeadChange may
    // have sent it back.
    if (target && target != active) {
        SetActivePage(target);
        if (!browsing && ActivePage() == target)
            if (QWidget* first = FirstControlOf(target))
                first->setFocus(Qt::TabFocusReason);
    }
}

void TfrmSingle::FormKeyDown(QObject* sender, int& key, Qt::KeyboardModifiers shift)
{
    // Page keys and the calculator keys work only with a TdmSingle; otherwise everything goes to
    // the base handler.
    if (SingleModule()) {
        const bool ctrl = shift & Qt::ControlModifier;
        const bool shiftKey = shift & Qt::ShiftModifier;
        // Ctrl+Shift+Tab (also seen as Backtab) and Ctrl+PageUp go to the previous page. Setting
        // key to 0 keeps the base handler and the widget from seeing it.
        if ((ctrl && (key == Qt::Key_Backtab || (key == Qt::Key_Tab && shiftKey))) ||
            (ctrl && key == Qt::Key_PageUp)) {
            SelectPage(false);
            key = 0;
            return;
        }
        // Ctrl+Tab and Ctrl+PageDown go to the next page; Shift excludes this case, since it was
        // handled above.
        if (ctrl && !shiftKey && (key == Qt::Key_Tab || key == Qt::Key_PageDown)) {
            SelectPage(true);
            key = 0;
            return;
        }
        // Enter in the browse grid opens the first page. pgHeadChange is called directly, so its
        // rights check runs even when the page did not change.
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && !ctrl && ActivePage() == tbsBrowse &&
            GridOf(ActiveControl()) == gdHead) {
            SetActivePage(Page(0));
            pgHeadChange(pgHead);
            key = 0;
            return;
        }
        // Space on the selection column toggles the row. If the grid handler left the key set, the
        // key falls through to the checks below.
        if (key == Qt::Key_Space && GridOf(ActiveControl()) == gdHead) {
            gdHeadKeyDown(key, shift);
            if (key == 0)
                return;
        }
        // +, * and / open the calculator, but only on a numeric field, whether in a grid or a
        // data-aware control; other fields take the key as text.
        if ((key == Qt::Key_Plus || key == Qt::Key_Asterisk || key == Qt::Key_Slash) && !ctrl) {
            QWidget* control = ActiveControl();
            TField* field = nullptr;
            if (auto* grid = qobject_cast<TFDBGrid*>(GridOf(control)))
                field = grid->SelectedField();
            else if (TDataSource* source = ControlDataSource(control); source && source->DataSet())
                field = source->DataSet()->FindField(TrimText(GetStrPropByName(control, "DataField")));
            if (field && IsNumericType(field->DataType())) {
                key = 0;
                RunCalculator(control);
                return;
            }
        }
    }
    // Keys not taken above go to the base form.
    TfrmBase::FormKeyDown(sender, key, shift);
}

void TfrmSingle::FormKeyPress(QObject* sender, char& key)
{
    TdmSingle* dm = SingleModule();
    QWidget* control = ActiveControl();
    // Without a data module the state counts as inactive, so Enter is never handled here.
    const TDataSetState state = dm ? dm->cdsMain->State() : dsInactive;
    // Enter is taken only while the main data set is being edited or inserted, and never in
    // multi-line editors, where it breaks the line.
    if (key == '\r' && control && (state == dsEdit || state == dsInsert) &&
        !qobject_cast<QPlainTextEdit*>(control) && !qobject_cast<QTextEdit*>(control)) {
        // Enter on the last data control saves; this check comes before the page-end check, so the
        // last page saves rather than wrapping.
        if (LastDataControl && Within(control, LastDataControl)) {
            key = 0;
            DoSave();
            return;
        }
        // The focused control or one of its parents matching a page-end name turns to the next
        // page.
        for (QWidget* w = control; w && w != this; w = w->parentWidget()) {
            if (!InList(PageEndControls, w->objectName().toStdString()))
                continue;
            key = 0;
            SelectPage(true);
            return;
        }
    }
    TfrmBase::FormKeyPress(sender, key);
}

// ---------------------------------------------------------------- document commands

bool TfrmSingle::DoAdd(bool fresh)
{
    TdmSingle* dm = SingleModule();
    if (!dm)
        return false;
    // A fresh add drops the values carried over from the previous document; DoSave's keep-on-add
    // path passes false to keep them.
    if (fresh)
        dm->ClearCarryValues();
    // Adding starts on page 0 before the base add runs.
    SetActivePage(Page(0));
    bool result = TfrmBase::DoAdd(fresh);
    // Focus goes to AddFocusControl only when it exists, is enabled and is visible in the form.
    if (AddFocusControl && AddFocusControl->isEnabled() && AddFocusControl->isVisibleTo(this))
        AddFocusControl->setFocus(Qt::OtherFocusReason);
    return result;
}

bool TfrmSingle::DoEdit()
{
    TdmSingle* dm = SingleModule();
    if (!dm)
        return false;
    // Editing returns to page 0 when FocusPageOne is set or when the browse page is showing.
    if (FocusPageOne || ActivePage() == tbsBrowse)
        SetActivePage(Page(0));
    // With colour management, the controls' own colours come back before editing; a failure there
    // does not stop the edit.
    if (FColorManaged) {
        try {
            RestoreOwnColors();
        } catch (...) {
        }
    }
    // The base edit runs first; EditFocusControl then takes the focus under the same conditions as
    // in DoAdd.
    bool result = TfrmBase::DoEdit();
    if (EditFocusControl && EditFocusControl->isEnabled() && EditFocusControl->isVisibleTo(this))
        EditFocusControl->setFocus(Qt::OtherFocusReason);
    return result;
}

bool TfrmSingle::DoSave()
{
    TdmSingle* dm = SingleModule();
    if (!dm)
        return false;
    // The steps run in order: post pending field changes, give a new document's key to its detail
    // sets, then apply the data set through the data module.
    TClientDataSet* cds = dm->cdsMain;
    bool result = false;
    // OK waits while the save runs; whatever happens, it comes back with the
    // state (a failed save leaves it enabled for the next try).
    EnableCommand(btnOK, miOK, false);
    // The guard runs on every return, after the state has changed, so OK ends up enabled exactly
    // when the form is still editing or inserting.
    auto after = qScopeGuard([&] {
        const bool editing = FormState == fmEdit || FormState == fmInsert;
        EnableCommand(btnOK, miOK, editing);
        LastSaveFailed = !result;
    });
    // A refusal by a check (EAbort) is kept apart from other failures, so no second message is
    // shown for it.
    bool refused = false;
    try {
        if (cds->State() == dsEdit || cds->State() == dsInsert)
            cds->Post();
        if (FormState == fmInsert)
            dm->PropagateKeys();
        result = dm->ApplyDataSet(*cds);
    } catch (const EAbort&) {
        // A check refused the document and has said why.
        refused = true;
    } catch (const std::exception& e) {
        // Other exceptions are logged with the program code and count as a failed save.
        LogAlert(GetProgramCode(), std::string("DoSave: ") + e.what());
        result = false;
    }
    if (result) {
        // After a successful save, CloseAfterSave returns to browse and queues the close.
        if (CloseAfterSave) {
            SetFormState(fmBrowse);
            QMetaObject::invokeMethod(this, [this] { Close(); }, Qt::QueuedConnection);
        } else if (KeepOnAdd && FormState == fmInsert) {
            DoAdd(false);
        } else {
            SetFormState(fmBrowse);
        }
        return true;
    }
    // A failure that was not a refusal shows message "000008" through the broker.
    if (!refused && Broker)
        Broker->ShowCodeMessage("E", "000008");
    // The document stays in hand with the clerk's changes.
    if (cds->Active() && cds->State() == dsBrowse && !cds->IsEmpty() && FormState != fmBrowse)
        cds->Edit();
    // On failure, the data set is put back into edit when it is browsing a record while the form
    // is not.
    return false;
}

bool TfrmSingle::DoCancel(bool ask)
{
    // Only a cancel that went through resets the last filter to "1=1" and, with CloseAfterSave,
    // queues the close.
    bool result = TfrmBase::DoCancel(ask);
    if (result) {
        FLastWhere = "1=1";
        if (CloseAfterSave)
            QMetaObject::invokeMethod(this, [this] { Close(); }, Qt::QueuedConnection);
    }
    // Document colours are refreshed whether or not the cancel went through.
    if (TdmSingle* dm = SingleModule())
        dm->RefreshColors();
    return result;
}

bool TfrmSingle::DoDelete(bool ask)
{
    // The server deletes the document's attachments in the transaction
    // that deletes the document (a failure keeps both); the list here only
    // forgets the key.
    const std::string key = AttachmentsEnabled ? AttachmentKeyOf() : std::string();
    // The key was read before the base delete, because the record is gone afterwards.
    bool result = TfrmBase::DoDelete(ask);
    if (result && !key.empty()) {
        // The list is sorted by LoadAttachmentList, so lower_bound finds the key; erasing keeps
        // the list in order.
        auto it = std::lower_bound(AttachmentKeys.begin(), AttachmentKeys.end(), key);
        if (it != AttachmentKeys.end() && *it == key)
            AttachmentKeys.erase(it);
    }
    // After a successful delete, RecordMoved is called for the record that is now current.
    if (TdmSingle* dm = SingleModule(); dm && result)
        RecordMoved(*dm->cdsMain);
    return result;
}

// Returns false here.
bool TfrmSingle::KeepFailedEdits() { return false; }

bool TfrmSingle::DoQuery()
{
    TdmSingle* dm = SingleModule();
    if (!dm)
        return false;
    // The query dialog is created on first use.
    if (!EnsureQBEForm())
        return false;
    std::string condition, order;
    // A cancelled dialog leaves the data as it is and returns false.
    if (!QBEForm->Execute(condition, order))
        return false;
    // With SQLType 0 and an application server, the dialog's row limit is sent before the query. A
    // server that refuses it is ignored.
    if (SQLType == 0 && !dm->AppServer.IsEmpty()) {
        try {
            OleCall(dm->AppServer, "SetTopRow", {Variant(int32_t{QBEForm->GetTopRows()})});
        } catch (const std::exception&) {
            // A server without a row limit lists every document.
        }
    }
    // An empty condition is sent as "All".
    RunQuery(TrimText(condition).empty() ? std::string("All") : condition, order);
    return true;
}

TQBEForm* TfrmSingle::EnsureQBEForm()
{
    // The dialog is built once and reused; later calls return the same instance.
    if (QBEForm)
        return QBEForm;
    TdmSingle* dm = SingleModule();
    if (!dm)
        return nullptr;
    // The query context comes from the data module: main data set, table, select list, key fields,
    // date masks and date rules, plus the broker's database name when there is one.
    auto* dialog = new TQBEForm(this);
    dialog->AfterConstruction();
    TQBEFieldHints hints;
    hints.DateMask = dm->DateFieldEditMask();
    hints.YearMonthMask = dm->YMFieldEditMask();
    dialog->SetQueryContext(dm->cdsMain, dm->TableName, SQLType, dm->MainSelectList, dm->KeyFields, hints,
                            TQBEDateRules{dm->DateType, dm->DateSeparator}, Broker ? Broker->DBName : std::string());
    // Parameter SYS151 sets the default row limit.
    const std::string top = Broker ? TrimText(Broker->GetSysParam("SYS151")) : std::string();
    // Only a string of digits shorter than 10 characters is used, so stoi cannot overflow: "500"
    // gives 500, while "5 00" or an empty value leave the dialog's own limit.
    if (!top.empty() && top.find_first_not_of("0123456789") == std::string::npos && top.size() < 10)
        dialog->SetTopRows(std::stoi(top));
    // Saved schemes are stored on the server; each change to them rebuilds the scheme menu.
    dialog->SetSchemeStore(std::make_unique<TServerSchemeStore>(dm, Broker, QvConverter));
    dialog->OnSchemesChanged = [this] { FillSchemeMenu(); };
    QBEForm = dialog;
    return QBEForm;
}

void TfrmSingle::LoadSchemeMenu()
{
    TdmSingle* dm = SingleModule();
    // Schemes need an application server and a query button.
    if (!dm || dm->AppServer.IsEmpty() || !btnQuery)
        return;
    try {
        // A failed load is logged; the menu is still rebuilt from whatever the dialog holds.
        if (TQBEForm* f = EnsureQBEForm())
            f->LoadSchemeList();
    } catch (const std::exception& e) {
        // Without the list the query button still queries.
        LogAlert("Class SingleCF-schemes", e.what());
    }
    FillSchemeMenu();
}

void TfrmSingle::FillSchemeMenu()
{
    // Rebuilt from scratch; without a query dialog the list is empty.
    mnCondition->clear();
    const std::vector<TSchemeEntry> none;
    const std::vector<TSchemeEntry>& entries = QBEForm ? QBEForm->SchemeEntries() : none;
    for (size_t i = 0; i < entries.size(); ++i) {
        QAction* item = mnCondition->addAction(ToQString(entries[i].Name));
        // Items are named mnu0, mnu1, … in list order; SavedQueryClick looks a scheme up by its
        // item's text, not its name.
        item->setObjectName(QString("mnu%1").arg(i));
        connect(item, &QAction::triggered, this, Guarded(this, [this, item] { SavedQueryClick(item); }));
    }
    // With no schemes the query button loses its menu; with some, the arrow part opens them.
    if (entries.empty()) {
        btnQuery->setMenu(nullptr);
        btnQuery->setPopupMode(QToolButton::DelayedPopup);
    } else {
        btnQuery->setMenu(mnCondition);
        btnQuery->setPopupMode(QToolButton::MenuButtonPopup);
    }
}

void TfrmSingle::SavedQueryClick(QAction* item)
{
    TdmSingle* dm = SingleModule();
    // The dialog is created if needed, so a scheme can run before the query button was ever used.
    TQBEForm* f = item ? EnsureQBEForm() : nullptr;
    if (!dm || !f)
        return;
    // An unknown or unreadable scheme shows the dialog's error line and stops.
    if (!f->OpenScheme(FromQString(item->text()))) {
        ShowMessageDlg(f->MessageLine(smOpenFailed), TMsgDlgType::mtError, Buttons({mbOK}));
        return;
    }
    std::string condition, order;
    // If no condition can be built, nothing is queried.
    if (!f->BuildCondition(condition, order))
        return;
    // The condition is converted from the UI code page to the database code page before it is
    // sent.
    condition = QvConverter->UIToDB(Variant(condition)).AsText();
    if (SQLType == 0 && !dm->AppServer.IsEmpty()) {
        try {
            OleCall(dm->AppServer, "SetTopRow", {Variant(int32_t{f->GetTopRows()})});
        } catch (const std::exception&) {
            // A server without a row limit lists every document.
        }
    }
    RunQuery(TrimText(condition).empty() ? std::string("All") : condition, order);
}

void TfrmSingle::RunQuery(const std::string& where, const std::string& order)
{
    TdmSingle* dm = SingleModule();
    if (!dm)
        return;
    {
        // The wait cursor lasts through the open; on error it is released first, so the messages
        // show the normal pointer.
        TWaitCursor cursor;
        try {
            std::string adjusted;
            // AdjustWhere rewrites the condition before the open; any failure shows the error
            // text, then warning "000001", and the form stays in browse.
            AdjustWhere(where, adjusted);
            OpenWithCondition(dm->cdsMain, adjusted, order);
            SetFormState(fmBrowse);
        } catch (const std::exception& e) {
            cursor.Release();
            ShowMessageDlg(e.what(), TMsgDlgType::mtError, Buttons({mbOK}));
            if (Broker)
                Broker->ShowCodeMessage("W", "000001", mbOK, false);
            SetFormState(fmBrowse);
        }
    }
    // The results are always shown on the browse page, with the grid focused when it can take
    // focus.
    SetActivePage(tbsBrowse);
    if (gdHead->isVisible() && gdHead->isEnabled())
        gdHead->setFocus(Qt::OtherFocusReason);
}

bool TfrmSingle::CheckRequired(TDataSet& dataSet)
{
    TdmSingle* dm = SingleModule();
    // Only the main data set, and only while editing or inserting with key fields defined, checks
    // the key first; a missing key refuses the save before the other required checks.
    if (dm && &dataSet == dm->cdsMain && (dataSet.State() == dsEdit || dataSet.State() == dsInsert) &&
        !TrimText(dm->KeyFields).empty()) {
        // The key first: a document without its key is refused before anything else.
        if (!CheckRequiredSpec(dataSet, "cdsMain:" + dm->KeyFields))
            return false;
    }
    return TfrmBase::CheckRequired(dataSet);
}

void TfrmSingle::OpenWithCondition(TDataSet* dataSet, const std::string& where, const std::string& order)
{
    TfrmBase::OpenWithCondition(dataSet, where, order);
    TdmSingle* dm = SingleModule();
    // When the data set is sorted by field names, the first name becomes the sort field that the
    // title image marks.
    if (dm && dataSet == dm->cdsMain && !dm->cdsMain->IndexFieldNames().empty()) {
        // Example: "DOCNO;DATE" makes DOCNO the sort field; a name with no such field leaves
        // SortField unchanged.
        std::string first = TrimText(SplitText(dm->cdsMain->IndexFieldNames(), ';').front());
        if (TField* f = dm->cdsMain->FindField(first))
            dm->SortField = f;
    }
    // The reopened data changes what the selection keys point at, so they are rebuilt.
    RememberSelectedKeys();
}

// ---------------------------------------------------------------- marking and sorting

void TfrmSingle::AfterLoadViews()
{
    TfrmBase::AfterLoadViews();
    TdmSingle* dm = SingleModule();
    if (!dm)
        return;
    // The required list is the last cdsMain entry of RequiredSpec; key names are trimmed, and
    // empty entries are dropped.
    std::vector<std::string> required;
    for (const TFieldListEntry& e : ParseFieldLists(RequiredSpec))
        if (SameName(e.DataSetName, "cdsMain"))
            required = e.Fields;
    std::vector<std::string> keys;
    for (const std::string& k : SplitText(dm->KeyFields, ','))
        if (!TrimText(k).empty())
            keys.push_back(TrimText(k));
    const QColor keyColor = ColorFromBGR(kKeyColor);
    const QColor requiredColor = ColorFromBGR(kRequiredColor);
    // Only data-aware controls on the main data set are coloured.
    for (QWidget* w : findChildren<QWidget*>()) {
        if (!HasProperty(w, "DataField"))
            continue;
        TDataSource* source = ControlDataSource(w);
        if (!source || source->DataSet() != dm->cdsMain)
            continue;
        const std::string field = GetStrPropByName(w, "DataField");
        // Choices (combo boxes, radio groups, check boxes) show only the key colour.
        const bool choice = qobject_cast<QComboBox*>(w) || qobject_cast<QGroupBox*>(w) ||
                            qobject_cast<QAbstractButton*>(w);
        // The key colour wins over the required colour; choice controls never get the required
        // colour.
        if (InList(keys, field))
            SetBackground(w, keyColor);
        else if (!choice && InList(required, field))
            SetBackground(w, requiredColor);
    }
    // The grid repaints so its title colours follow the key fields.
    gdHead->viewport()->update();
}

void TfrmSingle::gdHeadCalcTitleAttributes(TField* field, QColor& background, QFont&)
{
    TdmSingle* dm = SingleModule();
    if (!dm || !field)
        return;
    // A key column's title gets the key colour; titles of other columns are left as the grid set
    // them.
    for (const std::string& k : SplitText(dm->KeyFields, ','))
        if (SameName(k, field->FieldName()))
            background = ColorFromBGR(kKeyColor);
}

int TfrmSingle::gdHeadCalcTitleImage(TField* field)
{
    TdmSingle* dm = SingleModule();
    // Only the sort field's title shows an image; -1 means none.
    if (!dm || !field || dm->SortField.data() != field)
        return -1;
    TClientDataSet* cds = dm->cdsMain;
    // The current named index is looked up only when the data set is sorted by index name.
    const TIndexDef* current = cds->IndexName().empty() ? nullptr : cds->IndexDefs.Find(cds->IndexName());
    // Sorting by field names always counts as ascending (image 0); only a named index with
    // ixDescending gives image 1.
    const bool ascending = !cds->IndexFieldNames().empty() || !current || !(current->options & ixDescending);
    return ascending ? 0 : 1;
}

void TfrmSingle::gdHeadTitleButtonClick(TField* field)
{
    TdmSingle* dm = SingleModule();
    // The selection column is never sorted, and title clicks do nothing while TitleSortEnabled is
    // off.
    if (!dm || !field || field == dm->SelectField.data() || !TitleSortEnabled)
        return;
    dm->SortMainBy(field->FieldName());
    gdHead->viewport()->update();
}

void TfrmSingle::gdHeadColEnter() {}

void TfrmSingle::gdHeadDblClick(int row, TField* field)
{
    TdmSingle* dm = SingleModule();
    if (!dm)
        return;
    // A double-click on the selection column toggles that row and stays on the browse page.
    if (field && field == dm->SelectField.data()) {
        if (row >= 0)
            gdHead->ToggleRowSelected(row);
        return;
    }
    // A double-click on any other cell opens the document on page 0.
    SetActivePage(Page(0));
}

void TfrmSingle::gdHeadKeyDown(int& key, Qt::KeyboardModifiers)
{
    TdmSingle* dm = SingleModule();
    // Only Space on the selection column is taken; any other key is left as it came.
    if (!dm || key != Qt::Key_Space || !dm->SelectField || gdHead->SelectedField() != dm->SelectField.data())
        return;
    key = 0;
    // Toggles the current row, then updates the commands so the batch entries follow the
    // selection.
    gdHead->ToggleRowSelected(gdHead->currentIndex().row());
    UpdateCommands();
}

std::string TfrmSingle::KeyTextOfCurrent() const
{
    TdmSingle* dm = SingleModule();
    if (!dm)
        return {};
    std::string text;
    // Each key field's value is followed by the 0x1F separator, so keys "A,B" with values "1" and
    // "2" give "1\x1F2\x1F". A blank or unknown key name adds an empty slot.
    for (const std::string& k : SplitText(dm->KeyFields, ',')) {
        TField* f = TrimText(k).empty() ? nullptr : dm->cdsMain->FindField(TrimText(k));
        text += (f ? f->AsString() : std::string()) + '\x1f';
    }
    return text;
}

void TfrmSingle::RememberSelectedKeys()
{
    // Cleared first, so an inactive data set or an empty selection leaves no stale keys.
    selectedKeys_.clear();
    TdmSingle* dm = SingleModule();
    if (!dm || !dm->cdsMain->Active() || gdHead->SelectedCount() == 0)
        return;
    TClientDataSet* cds = dm->cdsMain;
    const int rows = cds->RowCount();
    // ReadRow runs the lambda while the fields show row r, so each selected row adds its key text
    // without moving the cursor.
    for (int r = 0; r < rows; ++r)
        if (gdHead->IsRowSelected(r))
            cds->ReadRow(r, [&] { selectedKeys_.insert(KeyTextOfCurrent()); });
}

bool TfrmSingle::IsRecordSelected(TDataSet& dataSet) const
{
    TdmSingle* dm = SingleModule();
    // Only the main data set has selected keys; every other data set reads as unselected.
    if (!dm || &dataSet != dm->cdsMain || selectedKeys_.empty())
        return false;
    // The fields show the row being read (a grid paints row by row), so the
    // row is found by its key.
    return selectedKeys_.count(KeyTextOfCurrent()) > 0;
}

// ---------------------------------------------------------------- batch work

void TfrmSingle::miBBSelectAllClick(QObject*)
{
    TdmSingle* dm = SingleModule();
    if (!dm)
        return;
    // Rows are selected on the browse page.
    SetActivePage(tbsBrowse);
    // Scroll fetching is off while every row is selected; the guard restores the old setting even
    // if the selection throws.
    const bool scroll = dm->ScrollFetch;
    dm->ScrollFetch = false;
    auto restore = qScopeGuard([&] { dm->ScrollFetch = scroll; });
    gdHead->SelectAllRows();
    RememberSelectedKeys();
}

void TfrmSingle::miBBUnSelectAllClick(QObject*)
{
    // The grid selection is cleared, then the key set.
    gdHead->ClearSelectedRows();
    RememberSelectedKeys();
}

void TfrmSingle::miBBPrintClick(QObject*)
{
    TdmSingle* dm = SingleModule();
    if (!dm)
        return;
    TClientDataSet* cds = dm->cdsMain;
    // Controls are detached while the loop moves from bookmark to bookmark; the guard attaches
    // them again even if a print throws.
    cds->DisableControls();
    auto enable = qScopeGuard([cds] { cds->EnableControls(); });
    // Each still-valid bookmark is made current and printed in turn; bookmarks of deleted rows are
    // skipped.
    for (const TBookmark& mark : gdHead->SelectedRows()) {
        if (!cds->BookmarkValid(mark))
            continue;
        cds->GotoBookmark(mark);
        DoPrint();
    }
    // After the loop, the selection and its keys are cleared.
    gdHead->ClearSelectedRows();
    RememberSelectedKeys();
}

// ---------------------------------------------------------------- printing and formats

void TfrmSingle::miPrintClick(QObject*)
{
    // Prints directly, without preview.
    PreviewMode = false;
    DoPrint();
}

void TfrmSingle::miPreviewClick(QObject*)
{
    PreviewMode = true;
    // Preview mode lasts only for this call, so a later direct print does not preview.
    auto reset = qScopeGuard([this] { PreviewMode = false; });
    DoPrint();
}

void TfrmSingle::GetFormatKey(std::string& value)
{
    // The value is empty when there is no active data set, no usable field name or no such field.
    value.clear();
    TdmSingle* dm = SingleModule();
    if (!dm || !dm->cdsMain->Active())
        return;
    // FormatKeyField decides, and without it the first key field is used: KeyFields "DOCNO,LINE"
    // gives the DOCNO value.
    std::string name = TrimText(FormatKeyField);
    if (name.empty())
        name = TrimText(SplitText(dm->KeyFields, ',').empty() ? std::string() : SplitText(dm->KeyFields, ',').front());
    if (TField* f = name.empty() ? nullptr : dm->cdsMain->FindField(name))
        value = f->AsString();
}

void TfrmSingle::FillFormatMenu(QMenu* item, bool refresh)
{
    // Nothing is done without a menu or a broker.
    if (!item || !Broker)
        return;
    // The report name is trimmed and upper-cased to match NT001 and to key the stored default.
    const std::string report = UpperAscii(TrimText(PrintDefinition));
    // The items are built once, on the first fill or when refresh is asked. Later calls only
    // update the check marks.
    if (refresh || item->actions().isEmpty()) {
        item->clear();
        Variant rows;
        // Without a print definition no query is sent, and the menu gets only the placeholder.
        if (!report.empty()) {
            try {
                // Lists the formats whose NT001 contains the report name, ordered by NT002. A
                // server failure is logged and treated as no rows.
                rows = Broker->CallServer(
                    "SimpleSql",
                    VarArrayOf({W("select NT001,NT002 from WARRANT where UPPER(NT001) like " +
                                  QuotedStr("%" + report + "%") + " order by NT002")}));
            } catch (const std::exception& e) {
                LogAlert(GetProgramCode(), std::string("FillFormatMenu: ") + e.what());
            }
        }
        bool any = false;
        // The answer is a 2-D array indexed [column, row]. The second column (low bound + 1)
        // becomes each item's caption, after conversion to the UI code page.
        if (rows.IsArray() && VarArrayDimCount(rows) == 2) {
            for (int r = VarArrayLowBound(rows, 2); r <= VarArrayHighBound(rows, 2); ++r) {
                Variant caption = rows.At(VarArrayLowBound(rows, 1) + 1, r);
                auto* a = item->addAction(ToQString(VarToStr(ToUI(caption))));
                a->setCheckable(true);
                connect(a, &QAction::triggered, this, Guarded(this, [this, a] { VoucherFormatClick(a); }));
                any = true;
            }
        }
        // With no formats, one disabled item shows "<无格式>" or its language text; since it is not
        // checkable, the marking below skips it.
        if (!any) {
            QAction* none = item->addAction(
                ToQString(LangText("TfrmSingle", "sQuery", true, Utf8ToAnsi("<无格式>", 936))));
            none->setEnabled(false);
        }
    }
    // The stored default depends on both the report and the current document's format key.
    std::string key;
    GetFormatKey(key);
    // kNoDefault marks that no default is stored; then no item is checked.
    const std::string current = TUserDefIni().GetDefaultFormat(report, key);
    for (QAction* a : item->actions()) {
        if (!a->isCheckable())
            continue;
        // An item is checked only when its text equals the stored default exactly.
        a->setChecked(current != TUserDefIni::kNoDefault && FromQString(a->text()) == current);
    }
}

void TfrmSingle::VoucherFormatClick(QAction* item)
{
    if (!item || !Broker)
        return;
    // The click toggled the check already: the question is about the state before it.
    const bool wasChecked = !item->isChecked();
    // The item is put back to its state before the click, so it shows the right mark until the
    // user answers.
    item->setChecked(wasChecked);
    std::string question =
        wasChecked ? LangText("TfrmSingle", "sCancelDefaultFormat", true, Utf8ToAnsi("是否要取消本机默认格式?", 936))
                   : FormatMessageText(LangText("TfrmSingle", "sSetDefaultFormat", true,
                                                Utf8ToAnsi("将格式[%s]设为本机默认格式?", 936)),
                                       {Variant(FromQString(item->text()))});
    // Any answer other than OK leaves both the mark and the stored default unchanged.
    if (Broker->ShowCodeMessage("W", "100079", mbOK, false, 936, {Variant(question)}) != mrOk)
        return;
    // After OK, the click's toggle is applied again.
    item->setChecked(!wasChecked);
    std::string key;
    GetFormatKey(key);
    const std::string report = UpperAscii(TrimText(PrintDefinition));
    try {
        TUserDefIni ini;
        // A checked item stores itself as the default for this report and key; an unchecked one
        // deletes the stored default.
        if (item->isChecked())
            ini.SetDefaultFormat(report, key, FromQString(item->text()));
        else
            ini.DeleteDefaultFormat(report, key);
        // One default per report: the other items lose their mark.
        if (item->isChecked())
            if (auto* menu = qobject_cast<QMenu*>(item->parent()))
                for (QAction* other : menu->actions())
                    if (other != item)
                        other->setChecked(false);
    } catch (const std::exception&) {
        // On failure, the mark goes back to its state before the click and "000032" reports the
        // error.
        item->setChecked(wasChecked);
        Broker->ShowCodeMessage("E", "000032", mbOK, true, 936,
                                {Variant(LangText("TfrmSingle", "sUpdError", true, Utf8ToAnsi("更新失败!", 936)))});
    }
}

// ---------------------------------------------------------------- import

void TfrmSingle::ImportDocuments(const std::string& xml)
{
    // Empty or blank text imports nothing and leaves CloseAfterImport as it was.
    if (TrimText(xml).empty())
        return;
    TdmSingle* dm = SingleModule();
    if (!dm)
        return;
    // KeepOnAdd is switched off, so DoSave after each document returns to browse rather than
    // starting another add.
    KeepOnAdd = false;
    std::vector<std::string> failed;
    bool whole = false;
    // Parse errors are thrown into the outer catch, which reports the whole import as failed.
    try {
        pugi::xml_document doc;
        // The ANSI text is converted to UTF-8 for pugixml, and each attribute value is converted
        // back to ANSI before it is written to a field.
        const std::string utf8 = AnsiToUtf8(xml);
        if (!doc.load_string(utf8.c_str()))
            throw Exception("the import text is no XML document");
        // The first dataimport element anywhere in the document is the root; its headfields and
        // bodyfields attributes list field names separated by "|".
        pugi::xml_node root = doc.select_node("//dataimport").node();
        if (!root)
            throw Exception("the import text has no dataimport element");
        const std::vector<std::string> headFields = SplitText(root.attribute("headfields").value(), '|');
        const std::vector<std::string> bodyFields = SplitText(root.attribute("bodyfields").value(), '|');
        // A field is imported only when it exists, is writable, is no audit field and is not
        // computed; other attributes are ignored.
        auto importable = [](TField* f) {
            // Audit columns and fields the program keeps for itself never come
            // from outside.
            return f && !f->ReadOnly() && !TdmRadical::IsAuditField(f->FieldName()) && !f->IsComputed();
        };
        // Detail lines go to the module's data set named cdsBody1; without one, body rows are
        // ignored.
        TClientDataSet* lines = nullptr;
        for (TClientDataSet* ds : dm->findChildren<TClientDataSet*>())
            if (ds->objectName() == "cdsBody1")
                lines = ds;
        int n = 0;
        // Each element child of the root is one document, holding head/row for header values and
        // body children for lines; `n` counts them from 1.
        for (pugi::xml_node document : root.children()) {
            if (document.type() != pugi::node_element)
                continue;
            ++n;
            pugi::xml_node head = document.child("head").child("row");
            std::string key;
            // The document's label for messages joins its key values with "-", e.g. "A-7". Without
            // key values the label is "#n", e.g. "#3".
            for (const std::string& k : SplitText(dm->KeyFields, ','))
                if (!TrimText(k).empty())
                    key += (key.empty() ? "" : "-") + Utf8ToAnsi(head.attribute(TrimText(k).c_str()).value());
            if (TrimText(key).empty())
                key = "#" + std::to_string(n);
            bool saved = false;
            try {
                // Each document starts as a fresh add, so no values carry over from the previous
                // one.
                DoAdd(true);
                for (const std::string& name : headFields) {
                    TField* f = dm->cdsMain->FindField(TrimText(name));
                    pugi::xml_attribute a = head.attribute(TrimText(name).c_str());
                    if (a && importable(f))
                        SetFieldText(f, Utf8ToAnsi(a.value()), true);
                }
                // Every element in body adds one line: append, set the listed attributes, post.
                if (lines)
                    for (pugi::xml_node row : document.child("body").children()) {
                        if (row.type() != pugi::node_element)
                            continue;
                        lines->Append();
                        for (const std::string& name : bodyFields) {
                            TField* f = lines->FindField(TrimText(name));
                            pugi::xml_attribute a = row.attribute(TrimText(name).c_str());
                            if (a && importable(f))
                                SetFieldText(f, Utf8ToAnsi(a.value()), true);
                        }
                        lines->Post();
                    }
                // A field, line or save error is logged under the document's label, and the
                // document counts as unsaved.
                saved = DoSave();
            } catch (const std::exception& e) {
                LogAlert(GetProgramCode(), "ImportDocuments " + key + ": " + e.what());
            }
            // A failed cancel is logged too; either way the label goes on the failure list.
            if (!saved) {
                // A document that did not save is dropped, not left half made.
                try {
                    DoCancel(false);
                } catch (const std::exception& e) {
                    LogAlert(GetProgramCode(), "ImportDocuments cancel " + key + ": " + e.what());
                }
                failed.push_back(key);
            }
        }
        // The import is complete only when no document failed; a root with no documents also
        // counts as complete.
        whole = failed.empty();
    } catch (const std::exception& e) {
        LogAlert(GetProgramCode(), std::string("ImportDocuments: ") + e.what());
        // A whole-import failure puts the error text itself on the list.
        failed.push_back(e.what());
    }
    // All failures are reported in one "000032" message, joined by ", ".
    if (!failed.empty() && Broker) {
        std::string list;
        for (const std::string& k : failed)
            list += (list.empty() ? "" : ", ") + k;
        Broker->ShowCodeMessage("E", "000032", mbOK, true, 936, {Variant(list)});
    }
    // Only an import that went through closes the form as done; otherwise the
    // clerk sees what is left.
    CloseAfterImport = whole;
}

// ---------------------------------------------------------------- hooks for later parts

TField* TfrmSingle::FindTableField(const std::string& table, const std::string& field)
{
    TdmSingle* dm = SingleModule();
    // Only the table named by the server's M11_TABLE value maps to the main data set; any other
    // table gives null.
    if (!dm || !Broker || !SameName(table, Broker->ServerData.Value("M11_TABLE")))
        return nullptr;
    return dm->cdsMain->FindField(TrimText(field));
}

// The current document's key text: the values of the data module's key
// fields in key order, joined by "||"; a new document numbered by the server
// goes by the number it was given (NewDocNo). Empty without a document.
std::string TfrmSingle::AttachmentKeyOf() const
{
    TdmSingle* dm = const_cast<TfrmSingle*>(this)->SingleModule();
    if (!dm || !dm->cdsMain->Active() || dm->cdsMain->IsEmpty())
        return {};
    std::string text;
    bool first = true;
    // ";" counts as a separator too, so "CO;DOCNO" with values "A" and "7" gives "A||7". A key
    // name with no field makes the whole key empty.
    for (const std::string& raw : SplitText(ReplaceAll(dm->KeyFields, ";", ",", true), ',')) {
        const std::string name = TrimText(raw);
        if (name.empty())
            continue;
        TField* field = dm->cdsMain->FindField(name);
        if (!field)
            return {};
        std::string value = field->AsString();
        // While inserting, the FormatKeyField value is replaced by NewDocNo once the server has
        // assigned a number.
        if (FormState == fmInsert && !NewDocNo.empty() && SameName(name, FormatKeyField))
            value = NewDocNo;
        text += (first ? "" : "||") + value;
        first = false;
    }
    return text;
}

std::string TfrmSingle::AttachmentKeyFieldNames() const
{
    // The names follow the same order and "||" joining as AttachmentKeyOf, e.g. "CO||DOCNO", so
    // the key text and its names line up.
    TdmSingle* dm = const_cast<TfrmSingle*>(this)->SingleModule();
    std::string names;
    if (dm)
        for (const std::string& raw : SplitText(ReplaceAll(dm->KeyFields, ";", ",", true), ','))
            if (!TrimText(raw).empty())
                names += (names.empty() ? "" : "||") + TrimText(raw);
    return names;
}

// The attachment window of the current document; the list of documents
// with attachments is read again afterwards by the caller.
void TfrmSingle::ShowAttachments()
{
    // Attachments need the feature on, a stored document and a broker; a document being inserted
    // has none.
    if (!AttachmentsEnabled || FormState == fmInsert || !Broker)
        return;
    // Outside editing, the window opens only when miLast is enabled.
    if (FormState != fmEdit && !(miLast && miLast->isEnabled()))
        return;
    // The key shown is kept in LastAttachmentKey; a document without a key text opens no window.
    LastAttachmentKey = AttachmentKeyOf();
    if (LastAttachmentKey.empty())
        return;
    // The window is created through OLE automation, and Init receives company, user, program code,
    // key text, key field names and "1".
    Variant window = CreateOleObject("AttachC.Class1");
    OleCall(window, "Init",
            {VarArrayOf({W(Broker->CompanyID), W(Broker->UserID), W(GetProgramCode()), W(LastAttachmentKey),
                         W(AttachmentKeyFieldNames()), W("1")})});
    // The form's native handle is passed so the modal window sits over this form.
    OlePut(window, "ParentHandle", Variant(static_cast<int64_t>(WindowHandle())));
    OleCall(window, "ShowModal");
}

// Whether the current document has files attached: one binary search of
// the sorted key texts, whatever the number of documents.
bool TfrmSingle::HasAttachments()
{
    // An empty list answers false without reading the current key.
    if (AttachmentKeys.empty())
        return false;
    const std::string key = AttachmentKeyOf();
    // binary_search needs AttachmentKeys sorted, which LoadAttachmentList and DoDelete keep.
    return !key.empty() && std::binary_search(AttachmentKeys.begin(), AttachmentKeys.end(), key);
}

// The key texts of this company's documents of the program that have files
// attached. A failure leaves the list empty (no marker) and is logged.
void TfrmSingle::LoadAttachmentList()
{
    // The old list is dropped first, so a failure below leaves it empty rather than stale.
    AttachmentKeys.clear();
    if (!Broker)
        return;
    Variant rows;
    try {
        // Distinct key texts of this program and company are read from ATTACH through the broker's
        // SimpleSql call.
        rows = Broker->CallServer(
            "SimpleSql", VarArrayOf({W(" SELECT DISTINCT KeyValues FROM ATTACH WHERE Parent = " +
                                       QuotedStr(GetProgramCode()) + " AND CompanyID = " + QuotedStr(Broker->CompanyID)),
                                     W("KeyValues"), W(Broker->DBName), W("N")}));
    } catch (const std::exception& e) {
        LogAlert(GetProgramCode(), std::string("LoadAttachmentList: ") + e.what());
        return;
    }
    // An answer that is not an array leaves the list empty.
    if (!rows.IsArray())
        return;
    for (const Variant& row : rows.Array().Items()) {
        // Each row may be an array of columns or a single value; the first column, or the value
        // itself, is the key text. Empty and null values are skipped.
        Variant v = row.IsArray() && !row.Array().Items().empty() ? row.Array().Items()[0] : row;
        if (!v.IsEmptyOrNull())
            AttachmentKeys.push_back(VarToStr(ToUI(v)));
    }
    // Sorted so HasAttachments and DoDelete can search it.
    std::sort(AttachmentKeys.begin(), AttachmentKeys.end());
}
// Hooks with empty defaults: no UDF value, no reaction to a changed UDF source, and empty approval
// flow, setting and values.
void TfrmSingle::QueryUDFValue(const std::string&, const Variant&, Variant& value) { value = Variant(); }
void TfrmSingle::UDFSourceChanged(TField*) {}
// UDF source names resolve to main data set fields; without a data module the result is null.
TField* TfrmSingle::FindUDFSourceField(const std::string& name)
{
    TdmSingle* dm = SingleModule();
    return dm ? dm->cdsMain->FindField(TrimText(name)) : nullptr;
}
void TfrmSingle::GetApprovalFlow(const std::string&, const std::string&, std::string& result) { result.clear(); }
void TfrmSingle::GetApprovalSetting(const std::string&, const std::string&, std::string& result) { result.clear(); }
void TfrmSingle::GetApprovalValues(Variant& values) { values = Variant(); }
void TfrmSingle::miOptionsClick(QObject*)
{
    auto* dialog = new TfrmOptions(this);
    // The dialog is freed on every exit path, including a throw from ShowModal or ApplyOptions.
    auto freeDialog = qScopeGuard([dialog] { dialog->Free(); });
    dialog->AfterConstruction();
    dialog->ShowModal();
    // The options are applied whatever button closed the dialog; ApplyOptions reads only the
    // stored values.
    ApplyOptions(*dialog);
}

void TfrmSingle::ApplyOptions(const TfrmOptions& options)
{
    // What the server holds is what applies: after OK every box, after a
    // refused save given up with Cancel what was stored before. Colour
    // management and fuzzy input change how the form is built: they take
    // effect the next time the program opens.
    KeepOnAdd = options.Stored(options.chkKeepOnAdd);
    // The remaining options go to the base data module; without one, only the two form flags
    // change.
    FocusPageOne = options.Stored(options.chkFocusPageOne);
    TdmBase* dm = BaseModule();
    if (!dm)
        return;
    // The four number formats before and after are compared, so data is redrawn only when one
    // changed.
    const bool numbers[] = {dm->QuantityAutoZero, dm->QuantityThousand, dm->MoneyAutoZero, dm->MoneyThousand};
    dm->QuantityAutoZero = options.Stored(options.chkNumberAutoZero);
    dm->QuantityThousand = options.Stored(options.chkNumberThousand);
    dm->MoneyAutoZero = options.Stored(options.chkMoneyAutoZero);
    dm->MoneyThousand = options.Stored(options.chkMoneyThousand);
    const bool now[] = {dm->QuantityAutoZero, dm->QuantityThousand, dm->MoneyAutoZero, dm->MoneyThousand};
    // Unchanged formats stop here.
    if (std::equal(std::begin(numbers), std::end(numbers), std::begin(now)))
        return;
    // The numbers on screen show in the new format at once.
    for (TClientDataSet* ds : dm->findChildren<TClientDataSet*>())
        if (ds->Active())
            ds->DataEvent(deDataSetChange);
}

// Export with formatting goes to Excel, while miTable2Excel2Click exports to a file through
// ExportToFile.
void TfrmSingle::miTable2ExcelClick(QObject*)
{
    if (TdmSingle* dm = SingleModule())
        dm->ExportToExcel(dm->cdsMain, this, true);
}

void TfrmSingle::miTable2Excel2Click(QObject*)
{
    if (TdmSingle* dm = SingleModule())
        dm->ExportToFile(dm->cdsMain, this);
}

// OK saves directly; Cancel goes through DoCancel with its confirmation.
void TfrmSingle::miOKClick(QObject*) { DoSave(); }
void TfrmSingle::miCancelClick(QObject*) { DoCancel(true); }

// ---------------------------------------------------------------- document links

void TfrmSingle::LoadLinkFields()
{
    // Without a broker, the links already loaded stay as they are.
    if (!Broker)
        return;
    Variant rows;
    try {
        // The program's link field definitions are read through SimpleSql; a failure is logged and
        // keeps the old set.
        rows = Broker->CallServer("SimpleSql", VarArrayOf({W(LinkFieldsSql(Broker->ProgramID)), W(kLinkFieldsColumns),
                                                           W(Broker->DBName), W("N")}));
    } catch (const std::exception& e) {
        // Without the definitions the grids simply show no links.
        LogAlert(GetProgramCode(), std::string("LoadLinkFields: ") + e.what());
        return;
    }
    // No answer keeps what was loaded before; an answer, even without rows,
    // is the whole set.
    if (!rows.IsArray())
        return;
    // A new set replaces the old one entirely, and the armed state is dropped because it may point
    // at a field no longer linked.
    LinkFields = BuildLinkFields(rows);
    LinkArmed = false;
}

void TfrmSingle::MarkLinkCell(TField* field, QColor& foreground, QFont& font) const
{
    // Link cells are marked only while browsing.
    if (!field || FormState != fmBrowse || !IsLinkField(LinkFields, field->FieldName()))
        return;
    foreground = ColorFromBGR(0xFF0000);  // blue
    font.setUnderline(true);
}

// Link cells first; the colour rules may then recolour them.
void TfrmSingle::gdHeadCalcCellColors(TField* field, int row, bool, QColor& background, QColor& foreground,
                                      QFont& font)
{
    // For example, a link cell the colour rules leave untouched stays blue and underlined.
    MarkLinkCell(field, foreground, font);
    gdHeadColorCell(field, row, background, foreground, font);
}

void TfrmSingle::LinkHintOff(TFDBGrid* grid, bool hideHints)
{
    // Clears the tooltip and pointer and disarms. With hideHints, ShowHint is switched off too, so
    // ShowGridHint hides any tip.
    grid->setToolTip(QString());
    if (hideHints)
        grid->setProperty("ShowHint", false);
    grid->viewport()->unsetCursor();
    LinkArmed = false;
    QToolTip::hideText();
}

bool TfrmSingle::LinkHover(TFDBGrid* grid, const QPoint& pos, Qt::KeyboardModifiers shift, bool hideHints)
{
    // Returns true only when the pointer rests on a non-empty link cell in browse; only then can a
    // Ctrl+click follow.
    const bool ctrl = shift & Qt::ControlModifier;
    if (FormState != fmBrowse) {
        // While editing the pointer arms nothing.
        if (LinkArmed || !grid->toolTip().isEmpty())
            LinkHintOff(grid, hideHints);
        return false;
    }
    // Without Ctrl the hand pointer is dropped at once.
    if (!ctrl)
        grid->viewport()->unsetCursor();
    // The row under the pointer, read where it is: the cursor stays put.
    const int row = grid->rowAt(pos.y());
    // The field comes from the column under the pointer, and ReadRow reads that row's value
    // without moving the grid's cursor.
    TField* field = grid->FieldOfColumn(grid->columnAt(pos.x()));
    TDataSet* dataSet = grid->DataSet();
    std::string text;
    // With no row, field or active data set the text stays empty, and the next check ends the
    // hover before the field is used.
    if (row >= 0 && field && dataSet && dataSet->Active())
        dataSet->ReadRow(row, [&] { text = field->AsString(); });
    if (TrimText(text).empty() || !IsLinkField(LinkFields, field->FieldName())) {
        LinkHintOff(grid, hideHints);
        return false;
    }
    // A hovered link cell shows the "hold CTRL and click" tip from the language texts.
    grid->setToolTip(ToQString(
        LangText("TfrmSingle", "sGridHint", true, Utf8ToAnsi("按住CTRL并单击鼠标以跟踪链接", 936))));
    grid->setProperty("ShowHint", true);
    // Only with Ctrl held does the pointer become a hand and the link become armed, ready for
    // LinkPress.
    if (ctrl)
        grid->viewport()->setCursor(Qt::PointingHandCursor);
    else
        grid->viewport()->unsetCursor();
    LinkArmed = ctrl;
    return true;
}

bool TfrmSingle::LinkPress(TFDBGrid* grid, TDataSet* dataSet, Qt::MouseButton button, const QPoint& pos,
                           Qt::KeyboardModifiers shift)
{
    // Ctrl must still be held: a plain click never follows, even when the
    // key's release went to another control.
    const bool follow =
        LinkArmed && button == Qt::LeftButton && (shift & Qt::ControlModifier) && FormState == fmBrowse;
    // Disarmed on every press, so one arming follows at most one click.
    LinkArmed = false;
    // A press outside any cell follows nothing.
    const QModelIndex index = grid->indexAt(pos);
    if (!follow || !index.isValid()) {
        grid->viewport()->unsetCursor();
        return false;
    }
    // The clicked cell becomes the current one, as the click would make it.
    grid->setFocus(Qt::MouseFocusReason);
    // The clicked cell becomes current before following, since FollowLink reads the grid's
    // selected field.
    grid->setCurrentIndex(index);
    grid->viewport()->unsetCursor();
    GuardedCall(this, [&] { FollowLink(grid, dataSet); });
    return true;
}

// Any key release on the grid disarms, so releasing Ctrl ends the armed state.
void TfrmSingle::LinkDisarm(TFDBGrid* grid)
{
    LinkArmed = false;
    grid->viewport()->unsetCursor();
}

bool TfrmSingle::ShowGridHint(TFDBGrid* grid, const QPoint& globalPos, const QPoint& pos)
{
    // Without a tooltip the help event is left to the grid.
    const QString hint = grid->toolTip();
    if (hint.isEmpty())
        return false;
    // A tooltip with ShowHint off is eaten and hidden, so the stale text never shows.
    if (!grid->property("ShowHint").toBool()) {
        QToolTip::hideText();
        return true;
    }
    // The tip is tied to the cell's rectangle, so moving off the cell hides it.
    QToolTip::showText(globalPos, hint, grid->viewport(), grid->visualRect(grid->indexAt(pos)));
    return true;
}

// The grid's pointer moves drive the link hover, hiding hints when it leaves a link.
void TfrmSingle::gdHeadMouseMove(const QPoint& pos, Qt::KeyboardModifiers shift) { LinkHover(gdHead, pos, shift, true); }

// A press is used for links only with a data module; otherwise the grid handles it.
bool TfrmSingle::gdHeadMouseDown(Qt::MouseButton button, const QPoint& pos, Qt::KeyboardModifiers shift)
{
    TdmSingle* dm = SingleModule();
    return dm && LinkPress(gdHead, dm->cdsMain, button, pos, shift);
}

void TfrmSingle::gdHeadKeyUp(int, Qt::KeyboardModifiers) { LinkDisarm(gdHead); }

// The message text comes from the language table under `key`, with `chinese` as the fallback, and
// `args` fill its "%s" places.
void TfrmSingle::TellNoLink(const char* key, const char* chinese, const std::vector<std::string>& args)
{
    if (!Broker)
        return;
    std::vector<Variant> values;
    for (const std::string& a : args)
        values.emplace_back(a);
    // Info message "200010" shows the text; nothing is shown without a broker.
    const std::string text = FormatMessageText(LangText("TfrmSingle", key, true, Utf8ToAnsi(chinese, 936)), values);
    Broker->ShowCodeMessage("I", "200010", mbOK, false, 936, {Variant(text)});
}

void TfrmSingle::FollowLink(QObject* gridObject, TDataSet* dataSet)
{
    // The grid's selected field is the clicked cell, made current by LinkPress.
    auto* grid = qobject_cast<TFDBGrid*>(gridObject);
    TField* clicked = grid ? grid->SelectedField() : nullptr;
    if (!clicked || !dataSet || !dataSet->Active() || !Broker)
        return;
    const std::string label = clicked->DisplayLabel();
    // A blank cell value stops with the "no value" message before any server call.
    if (TrimText(clicked->AsString()).empty()) {
        TellNoLink("sLinkNoValue", "[%s] 没有值, 没有可跟踪的链接!", {label});
        return;
    }
    // The wait cursor covers the server call; it is released before each message, so the message
    // shows the normal pointer.
    TWaitCursor wait;
    // The definitions for this program and field are read in one SimpleSql call.
    const Variant answer = Broker->CallServer(
        "SimpleSql", VarArrayOf({W(LinkDefinitionsSql(Broker->ProgramID, clicked->FieldName())),
                                 W(kLinkDefinitionColumns), W(Broker->DBName), W("N")}));
    const std::vector<TLinkDefinition> rows = LinkDefinitionsOf(answer);
    // No definitions at all gives the "no link set" message.
    if (rows.empty()) {
        wait.Release();
        TellNoLink("sLinkNotDefined", "[%s] 没有链接设置!", {label});
        return;
    }
    // A selector field the data set lacks raises with the field's name.
    const TLinkDefinition* link =
        ChooseLinkDefinition(rows, [&](const std::string& name) { return dataSet->FieldByName(name).AsString(); });
    // No definition matching the selector's value names the selector field of the first definition
    // and its current value.
    if (!link) {
        TField& selector = dataSet->FieldByName(rows.front().SelectorField);
        wait.Release();
        TellNoLink("sLinkNoSelector", "[%s] 为 [%s] 时没有链接设置!", {selector.DisplayLabel(), TrimText(selector.AsString())});
        return;
    }
    // Source2 defaults to Source1, so a one-field link reads the same field twice.
    TField& first = dataSet->FieldByName(link->Source1);
    TField& second = dataSet->FieldByName(link->Source2.empty() ? link->Source1 : link->Source2);
    // The condition is built from the two source values for the current SQL type.
    const std::string condition = BuildLinkCondition(*link, first.AsString(), second.AsString(), SQLType);
    wait.Release();
    // A matching definition with no target program still counts as not defined.
    if (link->Program.empty()) {
        TellNoLink("sLinkNotDefined", "[%s] 没有链接设置!", {label});
        return;
    }
    // An empty condition names one field, or both fields when the link has two.
    if (condition.empty()) {
        TellNoLink("sLinkNoValue", "[%s] 没有值, 没有可跟踪的链接!",
                   {&first == &second ? first.DisplayLabel() : first.DisplayLabel() + ", " + second.DisplayLabel()});
        return;
    }
    // The host opens the program and shows why when it cannot.
    RunProgramSimple(link->Program, condition);
}

// ---------------------------------------------------------------- calculator

void TfrmSingle::btnCalcClick(QObject*) { RunCalculator(ActiveControl()); }

// Nothing happens without a broker, since the broker runs the calculation.
void TfrmSingle::RunCalculator(QWidget* control)
{
    if (!Broker)
        return;
    try {
        // The field comes from the selected grid column, or from the data-aware control's
        // DataField on its data set.
        TField* field = nullptr;
        auto* grid = qobject_cast<TFDBGrid*>(GridOf(control));
        if (grid)
            field = grid->SelectedField();
        else if (TDataSource* source = control ? ControlDataSource(control) : nullptr; source && source->DataSet())
            field = source->DataSet()->FindField(TrimText(GetStrPropByName(control, "DataField")));
        // A plain line edit with no field uses its own text; anything else sends an empty input.
        auto* line = qobject_cast<QLineEdit*>(control);
        std::string input = field ? field->Text() : line ? FromQString(line->text()) : std::string();
        // An empty answer changes nothing.
        const std::string answer = Broker->Calculate(input);
        if (TrimText(answer).empty())
            return;
        // A field is written only when its data set can be modified and the field is writable.
        // Outside a grid the control must also be enabled and, for a line edit, not read-only.
        if (field) {
            const bool editable = field->DataSet().CanModify() && !field->ReadOnly() &&
                                  (grid || (control->isEnabled() && !(line && line->isReadOnly())));
            // Combo boxes never take the answer, even when their field is numeric.
            if (!editable || dynamic_cast<QComboBox*>(control))
                return;
            TDataSet& ds = field->DataSet();
            // The data set is put into edit if it is neither editing nor inserting.
            if (ds.State() != dsEdit && ds.State() != dsInsert)
                ds.Edit();
            const std::string display = field->DisplayText();
            // When the displayed value ends in "%" and differs from the stored text, the answer
            // counts as a fraction: "0.125" is stored as 12.5. An answer that is not a number
            // changes nothing.
            if (display != field->Text() && !display.empty() && display.back() == '%') {
                double v = 0;
                if (TryStrToFloat(answer, v))
                    field->SetAsFloat(v * 100);
                return;
            }
            // Otherwise the answer goes in as field text, so the field's own conversion applies.
            field->SetText(answer);
            return;
        }
        // Without a field, an enabled and writable line edit takes the answer as its text.
        if (line && line->isEnabled() && !line->isReadOnly())
            line->setText(ToQString(answer));
    } catch (const EAbort&) {
        // An abort passes through to the caller, unlike other errors.
        throw;
    } catch (...) {
        // The calculator is an aid: its errors leave the value as it was.
    }
}

}  // namespace zentar
