/*
 * Gives document forms their shared behaviour: a menu bar, a toolbar, a client area and a
 * five-panel status bar. It drives the main client data set (cdsMain) of a TdmBase data module
 * through add, edit, delete, cancel, navigation and saving of grid views. UpdateCommands
 * recomputes which commands are available from the data set's state, from the per-document rights
 * that RecordMoved derives, from the form's Rights mask, and from the host's extra rights
 * (ExPower), which can only disable. Field lists of the form "dataset:field,field;dataset:..."
 * drive the required-field checks, the read-only or disabled field guards and the item-document
 * lookup.
 */
#include "forms/BaseCF.h"

#include "broker/Brokers.h"
#include "controls/ExceptionGuard.h"
#include "controls/FDBGrid.h"
#include "controls/Glyphs.h"
#include "controls/LibRTTI.h"
#include "controls/LibVCLs.h"
#include "controls/QvSearchDlg.h"
#include "controls/QvcEdit.h"
#include "datamodules/BaseCD.h"
#include "platform/CodePage.h"
#include "platform/Dispatch.h"
#include "platform/SysUtils.h"
#include "platform/Text.h"
#include "platform/data/DBClient.h"
#include "runtime/ZTERPGeneratorU.h"
#include "settings/MT_Doc.h"
#include "settings/UserDefINI.h"
#include "settings/UserDefine.h"

#if __has_include("platform/DesktopService.h")
#include "platform/DesktopService.h"
#define ZENTAR_HAS_DESKTOP_SERVICE 1
#endif

#include <QAbstractItemView>
#include <QAction>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QScopeGuard>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>


#include <algorithm>

namespace zentar {

namespace {

// Turns ANSI text into a wide-string Variant, the form in which text goes to OleCall and to the
// broker.
Variant W(const std::string& ansi) { return Variant(AnsiToWide(ansi)); }

// The tab widget whose page `w` is (a page sits in the tab widget's stack).
QTabWidget* PageControlOfPage(QWidget* w)
{
    // indexOf rules out a stacked widget of some other kind that merely sits inside a tab widget.
    QWidget* stack = w ? w->parentWidget() : nullptr;
    if (!qobject_cast<QStackedWidget*>(stack))
        return nullptr;
    auto* tabs = qobject_cast<QTabWidget*>(stack->parentWidget());
    return tabs && tabs->indexOf(w) >= 0 ? tabs : nullptr;
}

std::string TextOf(const Variant& v)
{
    // Empty or null gives an empty string; a wide OLE string is converted back to ANSI, and
    // anything else goes through VarToStr.
    if (v.IsEmptyOrNull())
        return {};
    return v.Type() == varOleStr ? WideToAnsi(v.AsWide()) : VarToStr(v);
}

}  // namespace

// Compares case-insensitively in ASCII after trimming, e.g. " cdsMain" and "CDSMAIN" match.
bool SameName(const std::string& a, const std::string& b) { return SameTextAscii(TrimText(a), TrimText(b)); }

// ====================================================================== field lists by data set

std::vector<TFieldListEntry> ParseFieldLists(const std::string& fieldLists)
{
    // "cdsMain: A, B ;cdsItem" gives cdsMain with A and B, and cdsItem with no fields. Blank
    // entries and blank fields are dropped, as is an entry whose data set name is blank.
    std::vector<TFieldListEntry> entries;
    for (const std::string& raw : SplitText(fieldLists, ';')) {
        std::string entry = TrimText(raw);
        if (entry.empty())
            continue;
        TFieldListEntry e;
        size_t colon = entry.find(':');
        e.DataSetName = TrimText(entry.substr(0, colon));
        if (colon != std::string::npos)
            for (const std::string& f : SplitText(entry.substr(colon + 1), ',')) {
                std::string name = TrimText(f);
                if (!name.empty())
                    e.Fields.push_back(name);
            }
        if (!e.DataSetName.empty())
            entries.push_back(std::move(e));
    }
    return entries;
}

std::string MergeFieldLists(const std::string& fieldLists, const std::string& addition)
{
    // A data set new to the list is appended with its fields; a known one, matched by SameName,
    // gets only the fields it lacks, in order. E.g. "m:A" merged with "M:a,B" gives "m:A,B".
    std::vector<TFieldListEntry> entries = ParseFieldLists(fieldLists);
    for (TFieldListEntry& add : ParseFieldLists(addition)) {
        auto it = std::find_if(entries.begin(), entries.end(),
                               [&](const TFieldListEntry& e) { return SameName(e.DataSetName, add.DataSetName); });
        if (it == entries.end()) {
            entries.push_back(std::move(add));
            continue;
        }
        for (const std::string& f : add.Fields) {
            // Present means present as a whole item of the list.
            bool present = std::any_of(it->Fields.begin(), it->Fields.end(),
                                       [&](const std::string& have) { return SameName(have, f); });
            if (!present)
                it->Fields.push_back(f);
        }
    }
    // The result is rebuilt trimmed and without blank items; a data set with no fields is written
    // as "name:".
    std::string out;
    for (const TFieldListEntry& e : entries) {
        if (!out.empty())
            out += ";";
        out += e.DataSetName + ":";
        for (size_t i = 0; i < e.Fields.size(); ++i)
            out += (i ? "," : "") + e.Fields[i];
    }
    return out;
}

// ====================================================================== construction

TfrmBase::TfrmBase(QWidget* owner) : TfrmRadical(owner)
{
    // The layout must exist before CreateMenus, which hangs the menu bar on FormLayout.
    // CreateMenus must run before CreateToolBar, whose buttons trigger the menu actions.
    FormLayout = new QVBoxLayout(this);
    FormLayout->setContentsMargins(0, 0, 0, 0);
    FormLayout->setSpacing(0);
    CreateMenus();
    CreateToolBar();
    ClientArea = new QWidget(this);
    ClientArea->setObjectName("ClientArea");
    auto* clientLayout = new QVBoxLayout(ClientArea);
    clientLayout->setContentsMargins(0, 0, 0, 0);
    clientLayout->setSpacing(0);
    FormLayout->addWidget(ToolBar1);
    FormLayout->addWidget(ClientArea, 1);
    CreateStatusBar();
    FormLayout->addWidget(Status);
    CreateSearchDialog();
}

TfrmBase::~TfrmBase() = default;

// Maps a toolbar image index to a glyph; an index outside the table gives an empty icon.
QIcon TfrmBase::ToolBarImage(int index)
{
    // add, query, edit, delete, print, first, prior, next, last, refresh, OK, cancel
    static const int kGlyphOfImage[] = {3, 8, 5, 47, 7, 27, 28, 30, 31, 29, 1, 2};
    if (index < 0 || index >= static_cast<int>(std::size(kGlyphOfImage)))
        return QIcon();
    return GlyphIcon(kGlyphOfImage[index]);
}

void TfrmBase::CreateMenus()
{
    MainMenu = new QMenuBar(this);
    MainMenu->setObjectName("MainMenu");
    FormLayout->setMenuBar(MainMenu);

    auto menu = [this](const char* name, const QString& title) {
        auto* m = new QMenu(title, this);
        m->setObjectName(name);
        // The language files set a menu's caption as its window title.
        connect(m, &QWidget::windowTitleChanged, m, [m](const QString& t) {
            if (!t.isEmpty())
                m->setTitle(t);
        });
        MainMenu->addMenu(m);
        return m;
    };
    // Creates an action owned by the form, adds it to menu m, and connects its trigger through
    // Guarded to the handler, with the action as sender.
    auto item = [this](QMenu* m, const char* name, const QString& text, const QKeySequence& key,
                       void (TfrmBase::*handler)(QObject*)) {
        auto* a = new QAction(text, this);
        a->setObjectName(name);
        if (!key.isEmpty())
            a->setShortcut(key);
        m->addAction(a);
        addAction(a);  // the shortcut works while the menu is closed
        if (handler)
            connect(a, &QAction::triggered, this, Guarded(this, [this, a, handler] { (this->*handler)(a); }));
        return a;
    };
    auto separator = [this](QMenu* m, const char* name) {
        QAction* a = m->addSeparator();
        a->setObjectName(name);
        return a;
    };

    MenuItem1 = menu("MenuItem1", QStringLiteral("资料(&D)"));
    miAdd = item(MenuItem1, "miAdd", QStringLiteral("新增(&A)"), QKeySequence(Qt::Key_F5), &TfrmBase::miAddClick);
    miQuery = item(MenuItem1, "miQuery", QStringLiteral("查询(&Q)"), QKeySequence(Qt::Key_F6), &TfrmBase::miQueryClick);
    miEdit = item(MenuItem1, "miEdit", QStringLiteral("更改(&E)"), QKeySequence(Qt::Key_F7), &TfrmBase::miEditClick);
    miDelete =
        item(MenuItem1, "miDelete", QStringLiteral("删除(&D)"), QKeySequence(Qt::Key_F8), &TfrmBase::miDeleteClick);
    miViewItem = item(MenuItem1, "miViewItem", QStringLiteral("查看文档(&V)"), QKeySequence(Qt::Key_F10),
                      &TfrmBase::miViewItemClick);
    // UpdateCommands shows it only while a document is present and ItemFieldSpec names a field.
    miViewItem->setVisible(false);
    N1 = separator(MenuItem1, "N1");
    miFirst = item(MenuItem1, "miFirst", QStringLiteral("第一个(&F)"), QKeySequence(Qt::CTRL | Qt::Key_H),
                   &TfrmBase::miFirstClick);
    miPrior = item(MenuItem1, "miPrior", QStringLiteral("上一个(&P)"), QKeySequence(), &TfrmBase::miPriorClick);
    miNext = item(MenuItem1, "miNext", QStringLiteral("下一个(&N)"), QKeySequence(), &TfrmBase::miNextClick);
    miLast = item(MenuItem1, "miLast", QStringLiteral("最后一个(&L)"), QKeySequence(Qt::CTRL | Qt::Key_E),
                  &TfrmBase::miLastClick);
    N2 = separator(MenuItem1, "N2");
    NG = item(MenuItem1, "NG", QStringLiteral("保存视图(&G)"), QKeySequence(), &TfrmBase::NGClick);

    MenuItem11 = menu("MenuItem11", QStringLiteral("功能(&F)"));
    // Opening the menu enables quick find only when the focused control is in a grid
    // (MenuItem11Click).
    connect(MenuItem11, &QMenu::aboutToShow, this, Guarded(this, [this] { MenuItem11Click(MenuItem11); }));
    // Closed, the menu leaves quick find to its shortcut, which looks for a
    // grid itself.
    connect(MenuItem11, &QMenu::aboutToHide, this, [this] { mnSearch->setEnabled(true); });
    miToolBar = item(MenuItem11, "miToolBar", QStringLiteral("工具栏(&S)"), QKeySequence(Qt::CTRL | Qt::Key_S),
                     &TfrmBase::miToolBarClick);
    miToolBar->setCheckable(true);
    miToolBar->setChecked(true);
    miManager = item(MenuItem11, "miManager", QStringLiteral("管理字段(&M)"), QKeySequence(Qt::CTRL | Qt::Key_M),
                     &TfrmBase::miManagerClick);
    miManager->setCheckable(true);
    N3 = separator(MenuItem11, "N3");
    mnSearch = item(MenuItem11, "mnSearch", QStringLiteral("快速定位(&F)"), QKeySequence(Qt::CTRL | Qt::Key_F),
                    &TfrmBase::mnSearchClick);

    MenuItem16 = menu("MenuItem16", QStringLiteral("退出(&X)"));
    miExit = item(MenuItem16, "miExit", QStringLiteral("退出(&X)"), QKeySequence(), &TfrmBase::miExitClick);
}

// Image -1 leaves the button without an icon, and `before` places it ahead of an existing toolbar
// action instead of at the end. The event filter lets eventFilter keep a taken-away button
// disabled.
QToolButton* TfrmBase::AddToolButton(const char* name, const QString& caption, int image, QAction* action,
                                     QAction* before)
{
    auto* b = new QToolButton(ToolBar1);
    b->setObjectName(name);
    b->setText(caption);
    b->setToolTip(caption);
    b->setAutoRaise(true);
    b->setToolButtonStyle(Qt::ToolButtonIconOnly);
    b->setIconSize(QSize(18, 18));
    b->setMinimumSize(25, 25);
    if (image >= 0)
        b->setIcon(ToolBarImage(image));
    if (before)
        ToolBar1->insertWidget(before, b);
    else
        ToolBar1->addWidget(b);
    b->installEventFilter(this);
    if (action)
        // The button has its own enabled state: it runs the command directly,
        // whatever the menu item's state.
        connect(b, &QToolButton::clicked, action, [action] { emit action->triggered(action->isChecked()); });
    return b;
}

void TfrmBase::SetToolButtonVisible(QToolButton* button, bool visible)
{
    if (!button)
        return;
    // The toolbar lays out its items by the actions it holds, so the action carrying the button is
    // hidden as well as the button itself.
    for (QAction* place : ToolBar1->actions())
        if (ToolBar1->widgetForAction(place) == button)
            place->setVisible(visible);
    button->setVisible(visible);
}

void TfrmBase::CreateToolBar()
{
    ToolBar1 = new QToolBar(this);
    ToolBar1->setObjectName("ToolBar1");
    ToolBar1->setIconSize(QSize(18, 18));
    ToolBar1->setMovable(false);
    ToolBar1->setFloatable(false);
    // btnAdd starts disabled until UpdateCommands decides; btnPrint and btnReFresh get no action
    // to trigger.
    btnAdd = AddToolButton("btnAdd", QStringLiteral("新增"), 0, miAdd);
    btnAdd->setEnabled(false);
    btnQuery = AddToolButton("btnQuery", QStringLiteral("查询"), 1, miQuery);
    btnEdit = AddToolButton("btnEdit", QStringLiteral("更改"), 2, miEdit);
    btnDelete = AddToolButton("btnDelete", QStringLiteral("删除"), 3, miDelete);
    btnPrint = AddToolButton("btnPrint", QStringLiteral("打印"), 4);
    ToolButton5 = ToolBar1->addSeparator();
    ToolButton5->setObjectName("ToolButton5");
    btnFirst = AddToolButton("btnFirst", QStringLiteral("第一个"), 5, miFirst);
    btnPrior = AddToolButton("btnPrior", QStringLiteral("上一个"), 6, miPrior);
    btnNext = AddToolButton("btnNext", QStringLiteral("下一个"), 7, miNext);
    btnLast = AddToolButton("btnLast", QStringLiteral("最后一个"), 8, miLast);
    btnReFresh = AddToolButton("btnReFresh", QStringLiteral("重取"), 9);
    ToolButton6 = ToolBar1->addSeparator();
    ToolButton6->setObjectName("ToolButton6");
}

void TfrmBase::CreateStatusBar()
{
    Status = new QStatusBar(this);
    Status->setObjectName("Status");
    Status->setSizeGripEnabled(false);
    const char* names[] = {"StatusPanel0", "StatusPanel1", "StatusPanel2", "StatusPanel3", "StatusPanel4"};
    QLabel** panels[] = {&StatusPanel0, &StatusPanel1, &StatusPanel2, &StatusPanel3, &StatusPanel4};
    // A width of 0 leaves panel 1 without a minimum width; it alone gets stretch 1 and takes the
    // rest of the bar.
    const int widths[] = {60, 0, 80, 80, 150};
    for (int i = 0; i < 5; ++i) {
        auto* l = new QLabel(Status);
        l->setObjectName(names[i]);
        l->setFrameShape(QFrame::Panel);
        l->setFrameShadow(QFrame::Sunken);
        if (widths[i] > 0)
            l->setMinimumWidth(widths[i]);
        Status->addWidget(l, i == 1 ? 1 : 0);
        *panels[i] = l;
    }
    StatusPanel0->setText(QStringLiteral("浏览"));
    StatusPanel2->setText(QStringLiteral("单据笔数"));
    StatusPanel3->setText(QStringLiteral("0/0"));
}

// An index outside 0..4 gives null, which ShowStatusPanel ignores.
QLabel* TfrmBase::StatusPanel(int index) const
{
    switch (index) {
    case 0: return StatusPanel0;
    case 1: return StatusPanel1;
    case 2: return StatusPanel2;
    case 3: return StatusPanel3;
    case 4: return StatusPanel4;
    default: return nullptr;
    }
}

void TfrmBase::ShowStatusPanel(int panel, const std::string& text)
{
    if (QLabel* l = StatusPanel(panel))
        l->setText(ToQString(text));
}

TdmBase* TfrmBase::BaseModule() const { return qobject_cast<TdmBase*>(DataModule); }

// ====================================================================== life cycle

void TfrmBase::FormCreate(QObject* sender)
{
    TfrmRadical::FormCreate(sender);
    // The commands reflect the default rights before the real ones arrive.
    LoadRights();
}

void TfrmBase::FormShow(QObject* sender) { TfrmRadical::FormShow(sender); }

void TfrmBase::FormActivate(QObject*) {}

void TfrmBase::FormClose(QObject* sender, TCloseAction& action)
{
    TfrmRadical::FormClose(sender, action);
    // The query-by-example form is not part of this build; nothing is owned yet.
    QBEForm = nullptr;
}

void TfrmBase::ApplyLanguage(QObject* target)
{
    TfrmRadical::ApplyLanguage(target);
    if (target != this)
        return;
    // Tooltips follow the captions the language file set, without accelerator ampersands; an empty
    // caption or "=" leaves the old tooltip.
    for (QToolButton* b : ToolBar1->findChildren<QToolButton*>()) {
        QString tip = b->text();
        tip.remove('&');
        if (!tip.isEmpty() && tip != QStringLiteral("="))
            b->setToolTip(tip);
    }
}

void TfrmBase::InitSettings()
{
    TfrmRadical::InitSettings();
    UseItemMaster = true;
    LastSaveFailed = false;
    PreviewMode = false;
}

void TfrmBase::InitData()
{
    TfrmRadical::InitData();
    TdmBase* dm = BaseModule();
    if (!dm)
        return;
    // Field management starts off, matching the unchecked menu item.
    dm->ShowManageFields(false);
    miManager->setChecked(false);
    // Every data source of the module is relinked before AfterBind runs. The browse state and
    // RecordMoved then set the commands and the record counter for the current row.
    for (TDataSource* source : dm->findChildren<TDataSource*>())
        RelinkDataSource(source);
    dm->AfterBind();
    StateChanged(kStateCodeBrowse);
    RecordMoved(*dm->cdsMain);
    // Panel 4 shows the application server's address and port.
    StatusPanel4->setText(QString::fromStdString(dm->MIDAS.Address) + " - " + QString::number(dm->MIDAS.Port));
}

void TfrmBase::InitControls()
{
    TfrmRadical::InitControls();
    if (TdmBase* dm = BaseModule()) {
        // Field-group rights: 32/33 full use, 34/35 read only, neither: disabled.
        if (DataRights.Contains(34))
            ApplyFieldGuard(RightFields1, "ReadOnly");
        else if (!DataRights.Contains(32))
            ApplyFieldGuard(RightFields1, "Disabled");
        if (DataRights.Contains(35))
            ApplyFieldGuard(RightFields2, "ReadOnly");
        else if (!DataRights.Contains(33))
            ApplyFieldGuard(RightFields2, "Disabled");

        // SYS024 picks the parameter field groups to disable: 1 disables both, 2 only
        // ParamFields2, 3 only ParamFields1. Any other value, blank included, disables none.
        const std::string sys024 = TrimText(Broker ? Broker->GetSysParam("SYS024") : std::string());
        if (sys024 == "1") {
            ApplyFieldGuard(ParamFields1, "Disabled");
            ApplyFieldGuard(ParamFields2, "Disabled");
        } else if (sys024 == "2") {
            ApplyFieldGuard(ParamFields2, "Disabled");
        } else if (sys024 == "3") {
            ApplyFieldGuard(ParamFields1, "Disabled");
        }

        // A hint whose short part is blank keeps its long part off the
        // status line's short display: a space in front marks it as given.
        for (QWidget* w : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            QString hint = w->toolTip();
            if (hint.isEmpty())
                continue;
            if (hint.section('|', 0, 0).trimmed().isEmpty() && !hint.startsWith(' '))
                w->setToolTip(" " + hint);
        }
        dm->LoadNumberSettings();
    }
    // Both flags are read from the server; when it cannot answer, ReadInputSetting keeps the
    // default true.
    FocusPageOne = ReadInputSetting("InputSettings001", "IsFocusPageOne", true);
    KeepOnAdd = ReadInputSetting("InputSettings002", "IsKeepOnAdd", true);
}

void TfrmBase::InitOnShow()
{
    TfrmRadical::InitOnShow();
    // With OpenMode 10 no required fields come from the user settings; grid views load in every
    // mode.
    if (OpenMode != 10)
        LoadRequiredFields();
    LoadGridViews();
    AfterLoadViews();
}

void TfrmBase::LoadRequiredFields()
{
    TfrmRadical::LoadRequiredFields();
    TMT_Doc* settings = GetUserSettings();
    if (!settings)
        return;
    // The IDs of components whose Required attribute is -1 are merged in as fields of cdsMain.
    std::string marked = TrimText(settings->GetIDList("Components/*[Required='-1']"));
    if (!marked.empty())
        AddRequired("cdsMain:" + marked);
}

TMT_Doc* TfrmBase::GetUserSettings()
{
    // The settings are fetched once and cached. A failed GetFormat is logged and replaced by empty
    // settings, so later calls do not retry. Without a module, an app server object or a broker,
    // FromFormat gets an empty Variant.
    if (UserSettings)
        return UserSettings.get();
    TdmBase* dm = BaseModule();
    try {
        Variant answer;
        if (dm && dm->AppServer.IsObject() && Broker)
            answer = OleCall(dm->AppServer, "GetFormat", {W(Broker->CompanyID), W(Broker->ProgramID)});
        UserSettings = TMT_Doc::FromFormat(answer);
    } catch (const std::exception& e) {
        LogAlert(GetProgramCode(), std::string("GetFormat: ") + e.what());
        UserSettings = std::make_unique<TMT_Doc>();
    }
    UserSettings->Converter = QvConverter;
    return UserSettings.get();
}

bool TfrmBase::ReadInputSetting(const std::string& section, const std::string& key, bool defaultValue)
{
    try {
        // Any failure, a missing broker included, gives defaultValue.
        if (!Broker)
            return defaultValue;
        Variant answer = Broker->CallServer(
            "GetUserDefine", VarArrayOf({W(Broker->CompanyID), W(Broker->UserID), W(GetProgramCode()), W(section)}));
        return ReadUserDefineFlag(answer, key, defaultValue);
    } catch (const std::exception& e) {
        // The default stays; the form still opens.
        LogAlert(GetProgramCode(), "GetUserDefine " + section + ": " + e.what());
        return defaultValue;
    }
}

int TfrmBase::LocalMoneyDecimals()
{
    TdmBase* dm = BaseModule();
    // Returns -1 when the module or the broker is missing; otherwise the money decimals of the
    // currency named by SYS003.
    if (!dm || !Broker)
        return -1;
    return dm->GetCurrencyDecimals(TrimText(Broker->GetSysParam("SYS003")), cdtMoney);
}

// ====================================================================== rights and commands

void TfrmBase::LoadRights()
{
    // Rights 36, 37, 42 and 43 always set add, query, print and send. Because the method ends in
    // UpdateCommands, each call also refreshes the buttons and menu items.
    const TDataRights& r = DataRights;
    CanAdd = r.Contains(36);
    CanQuery = r.Contains(37);
    CanPrint = r.Contains(42);
    CanSend = r.Contains(43);
    // With rights by owner (31) these five follow the current document (RecordMoved).
    if (!r.Contains(31)) {
        CanEdit = r.Contains(38);
        CanDelete = r.Contains(39);
        CanConfirm = r.Contains(40);
        CanUnconfirm = r.Contains(41);
        CanInvalidate = r.Contains(45);
    }
    UpdateCommands();
}

void TfrmBase::RecordMoved(TDataSet& dataSet)
{
    // With right 31, edit, delete, confirm, unconfirm and invalidate depend on who created the
    // current document; LoadRights then leaves these five as they are set here.
    if (DataRights.Contains(31)) {
        auto text = [&](const char* name) {
            TField* f = dataSet.Active() ? dataSet.FindField(name) : nullptr;
            return f ? TrimText(f->AsString()) : std::string();
        };
        const std::string creator = text("CREATOR");
        const std::string group = text("USR_GROUP");
        const std::string user = TrimText(Broker ? Broker->UserID : std::string());
        // A document without a creator belongs to nobody in particular: it
        // counts as someone else's, never as the clerk's own.
        const bool own = !creator.empty() && creator == user;
        bool ofGroup = false;
        if (!own && !group.empty()) {
            // The group list holds quoted names ('G1','G2' or "G1","G2").
            for (const std::string& raw : SplitText(GroupList, ',')) {
                std::string g = TrimText(raw);
                if (g.size() >= 2 && (g.front() == '\'' || g.front() == '"') && g.back() == g.front())
                    g = TrimText(g.substr(1, g.size() - 2));
                if (!g.empty() && g == group) {
                    ofGroup = true;
                    break;
                }
            }
        }
        // Row 0 applies to the clerk's own documents, row 1 to documents of a group in GroupList,
        // and row 2 to all others. E.g. a document by another user of group G1, with GroupList
        // 'G1','G2', uses rights 47, 48, 49, 50 and 52.
        const int base = own ? 0 : ofGroup ? 1 : 2;
        static const int kElements[3][5] = {{38, 39, 40, 41, 45}, {47, 48, 49, 50, 52}, {54, 55, 56, 57, 59}};
        const int* e = kElements[base];
        CanEdit = DataRights.Contains(e[0]);
        CanDelete = DataRights.Contains(e[1]);
        CanConfirm = DataRights.Contains(e[2]);
        CanUnconfirm = DataRights.Contains(e[3]);
        CanInvalidate = DataRights.Contains(e[4]);
    }
    LoadRights();

    // Panel 3 shows recNo/total, e.g. 3/120, or only the total when there is no current record
    // number.
    int recNo = dataSet.Active() ? dataSet.RecNo() : 0;
    int total = 0;
    if (TdmBase* dm = BaseModule())
        total = dm->TotalRecordCount;
    StatusPanel3->setText(recNo > 0 ? QString("%1/%2").arg(recNo).arg(total) : QString::number(total));
}

bool TfrmBase::MainEditing() const
{
    TdmBase* dm = BaseModule();
    if (!dm)
        return false;
    // Insert counts as editing too, so the commands wait until the new document is saved or
    // cancelled.
    TDataSetState s = dm->cdsMain->State();
    return s == dsEdit || s == dsInsert;
}

bool TfrmBase::MainEmpty() const
{
    TdmBase* dm = BaseModule();
    // A missing module, a closed data set and an empty one all count as empty.
    return !dm || !dm->cdsMain->Active() || dm->cdsMain->IsEmpty();
}

void TfrmBase::EnableCommand(QToolButton* button, QAction* item, bool enabled)
{
    if (button)
        button->setEnabled(enabled);
    if (item)
        item->setEnabled(enabled);
}

void TfrmBase::UpdateCommands()
{
    TdmBase* dm = BaseModule();
    if (!dm)
        return;
    // Each command needs browsing, its Can flag and its bit in the Rights mask; edit, delete and
    // print also need a document. Navigation needs only browsing and a document, and exit is
    // blocked while editing.
    const bool browsing = !MainEditing();
    const bool empty = MainEmpty();
    auto allowed = [this](TFormRight r) { return (Rights & r) != 0; };
    EnableCommand(btnAdd, miAdd, browsing && CanAdd && allowed(frAdd));
    EnableCommand(btnQuery, miQuery, browsing && CanQuery && allowed(frQuery));
    EnableCommand(btnEdit, miEdit, browsing && !empty && CanEdit && allowed(frEdit));
    EnableCommand(btnDelete, miDelete, browsing && !empty && CanDelete && allowed(frDelete));
    EnableCommand(btnPrint, nullptr, browsing && !empty && CanPrint && allowed(frPrint));
    const bool navigate = browsing && !empty;
    EnableCommand(btnFirst, miFirst, navigate);
    EnableCommand(btnPrior, miPrior, navigate);
    EnableCommand(btnNext, miNext, navigate);
    EnableCommand(btnLast, miLast, navigate);
    miExit->setEnabled(browsing);
    const bool viewItem = !empty && !TrimText(ItemFieldSpec).empty();
    miViewItem->setVisible(viewItem);
    miViewItem->setEnabled(viewItem);
    // LastSaveFailed is cleared on every recompute. ApplyExtraRights runs last, so it can take
    // away what the rules above just enabled.
    LastSaveFailed = false;
    ApplyExtraRights();
}

QObject* TfrmBase::FindFormComponent(const std::string& name) const
{
    const QString n = QString::fromStdString(TrimText(name));
    if (n.isEmpty())
        return nullptr;
    // The first child whose object name matches case-insensitively wins; a blank name matches
    // nothing.
    for (QObject* o : findChildren<QObject*>())
        if (o->objectName().compare(n, Qt::CaseInsensitive) == 0)
            return o;
    return nullptr;
}

bool TfrmBase::IsTakenAway(QObject* component) const
{
    // Compares addresses; an entry whose object was destroyed holds null and matches no live
    // component.
    return std::any_of(takenAway_.begin(), takenAway_.end(),
                       [component](const QPointer<QObject>& p) { return p.data() == component; });
}

void TfrmBase::ApplyExtraRights()
{
    // The host's extra rights can only take a command away: "Y" leaves what
    // the rules decided, anything else disables. A command taken away goes
    // from both its button and its menu item, so that no shortcut or menu
    // path keeps it, and it stays away whatever a later rule enables.
    std::vector<QPointer<QObject>> taken;
    // Only widgets and actions can be taken. An action gets the changed handler only when the
    // current list does not hold it yet, so a repeated call adds no second connection. A widget
    // gets the event filter that eventFilter relies on.
    auto take = [&](QObject* o) {
        if (!o || !(qobject_cast<QWidget*>(o) || qobject_cast<QAction*>(o)))
            return;
        taken.emplace_back(o);
        if (auto* a = qobject_cast<QAction*>(o); a && !IsTakenAway(a))
            connect(a, &QAction::changed, this, [this, a] {
                if (a->isEnabled() && IsTakenAway(a))
                    a->setEnabled(false);
            });
        else if (auto* w = qobject_cast<QWidget*>(o))
            w->installEventFilter(this);
    };
    // ExPower has the form "name=value;name=value", and an item without "=" is ignored. The value
    // is not trimmed, so only an exact "Y" keeps the command: "btnAdd=Y" keeps it and "btnAdd=N"
    // takes it away.
    for (const std::string& raw : SplitText(ExPower, ';')) {
        size_t eq = raw.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string name = TrimText(raw.substr(0, eq));
        const std::string value = raw.substr(eq + 1);
        QObject* target = FindFormComponent(name);
        if (!target || !(qobject_cast<QWidget*>(target) || qobject_cast<QAction*>(target)) || value == "Y")
            continue;
        take(target);
        std::string partner;
        // A button and its menu item are paired by name: btnEdit takes miEdit with it and miEdit
        // takes btnEdit. The prefix test ignores case.
        if (name.size() > 3 && SameTextAscii(name.substr(0, 3), "btn"))
            partner = "mi" + name.substr(3);
        else if (name.size() > 2 && SameTextAscii(name.substr(0, 2), "mi"))
            partner = "btn" + name.substr(2);
        if (!partner.empty())
            take(FindFormComponent(partner));
    }
    // The list is replaced as a whole. A component dropped from ExPower is no longer forced off,
    // but it stays disabled until some rule enables it.
    takenAway_ = std::move(taken);
    for (const QPointer<QObject>& p : takenAway_) {
        if (auto* w = qobject_cast<QWidget*>(p.data()))
            w->setEnabled(false);
        else if (auto* a = qobject_cast<QAction*>(p.data()))
            a->setEnabled(false);
    }
}

bool TfrmBase::eventFilter(QObject* watched, QEvent* event)
{
    // A taken-away widget that becomes enabled is disabled again at once; the event still passes
    // on to the base filter.
    if (event->type() == QEvent::EnabledChange && !takenAway_.empty()) {
        auto* w = qobject_cast<QWidget*>(watched);
        if (w && w->isEnabled() && IsTakenAway(w))
            w->setEnabled(false);
    }
    return TfrmRadical::eventFilter(watched, event);
}

// ====================================================================== state

QString TfrmBase::StateText(int code) const
{
    // Code pages 936 and 950 get Chinese captions, with 950 using its own text for browse; any
    // other code page gets English. An unknown state code gives an empty text.
    const std::string cp = UICodePage();
    const bool chinese = cp == "936" || cp == "950";
    switch (code) {
    case kStateCodeBrowse:
        return chinese ? (cp == "950" ? QStringLiteral("瀏覽") : QStringLiteral("浏览")) : QStringLiteral("Browse");
    case kStateCodeEdit: return chinese ? QStringLiteral("更改") : QStringLiteral("Edit");
    case kStateCodeInsert: return chinese ? QStringLiteral("新增") : QStringLiteral("Insert");
    default: return QString();
    }
}

void TfrmBase::SetFormState(TFormState state)
{
    // fmBrowse, fmEdit and fmInsert update the state panel and the commands; any other state is
    // only stored.
    FormState = state;
    switch (state) {
    case fmBrowse: StateChanged(kStateCodeBrowse); break;
    case fmEdit: StateChanged(kStateCodeEdit); break;
    case fmInsert: StateChanged(kStateCodeInsert); break;
    default: break;
    }
}

void TfrmBase::StateChanged(int code)
{
    StatusPanel0->setText(StateText(code));
    UpdateCommands();
}

// ====================================================================== required fields and guards

void TfrmBase::AddRequired(const std::string& fieldLists) { RequiredSpec = MergeFieldLists(RequiredSpec, fieldLists); }

bool TfrmBase::CheckRequired(TDataSet& dataSet)
{
    // Outside edit and insert nothing is checked, and the check passes.
    if (FormState != fmEdit && FormState != fmInsert)
        return true;
    return CheckRequiredSpec(dataSet, RequiredSpec);
}

bool TfrmBase::CheckRequiredSpec(TDataSet& dataSet, const std::string& fieldLists)
{
    TField* field = nullptr;
    // The first empty required field is named in message 000003 and given the focus, and the check
    // fails; when no field is empty it passes.
    if (!FindEmptyRequired(&dataSet, fieldLists, field) || !field)
        return true;
    if (Broker)
        Broker->ShowCodeMessage("E", "000003", mbOK, true, 936, {W(field->DisplayLabel())});
    FocusField(dataSet, field);
    return false;
}

void TfrmBase::FocusField(TDataSet& dataSet, TField* field)
{
    if (!field)
        return;
    TdmBase* dm = BaseModule();
    // For a data set other than cdsMain, when the focused control is in a grid, that grid's column
    // of the field's name is selected and the search ends there.
    if (dm && &dataSet != dm->cdsMain) {
        if (auto* grid = qobject_cast<TFDBGrid*>(GridOf(ActiveControl()))) {
            grid->SetSelectedField(field->FieldName());
            return;
        }
    }
    // The control that shows the field: the last one made that can take the focus.
    QWidget* control = nullptr;
    const QList<QWidget*> widgets = findChildren<QWidget*>();
    // The search runs from the last created control backwards and skips controls that cannot take
    // the focus or are disabled. A grid matches by its data set and a column for the field; any
    // other control matches by its data source and its DataField property.
    for (auto it = widgets.rbegin(); it != widgets.rend() && !control; ++it) {
        QWidget* w = *it;
        if (w->focusPolicy() == Qt::NoFocus || !w->isEnabled())
            continue;
        if (auto* grid = qobject_cast<TFDBGrid*>(w)) {
            if (grid->DataSet() == &dataSet && grid->ColumnOfField(field->FieldName()) >= 0) {
                grid->SetSelectedField(field->FieldName());
                control = grid;
            }
            continue;
        }
        TDataSource* source = ControlDataSource(w);
        if (!source || source->DataSet() != &dataSet)
            continue;
        if (SameName(GetStrPropByName(w, "DataField"), field->FieldName()))
            control = w;
    }
    if (!control)
        return;
    // Bring its pages to the front, innermost first, up to the form.
    for (QWidget* w = control; w && w != this; w = w->parentWidget()) {
        QTabWidget* tabs = PageControlOfPage(w);
        if (!tabs)
            continue;
        // A hidden or disabled tab widget stops the walk and leaves the outer pages as they are; a
        // hidden tab is not switched to.
        if (!tabs->isVisibleTo(this) || !tabs->isEnabled())
            break;
        int index = tabs->indexOf(w);
        if (tabs->isTabVisible(index))
            tabs->setCurrentIndex(index);
    }
    control->setFocus(Qt::OtherFocusReason);
}

void TfrmBase::ApplyFieldGuard(const std::string& fieldLists, const std::string& mode)
{
    TdmBase* dm = BaseModule();
    if (!dm)
        return;
    // The mode is matched ignoring case; any other mode does nothing.
    const bool readOnly = SameTextAscii(mode, "ReadOnly");
    const bool disabled = SameTextAscii(mode, "Disabled");
    if (!readOnly && !disabled)
        return;
    const QColor formColor = palette().color(QPalette::Window);
    const QList<QObject*> components = findChildren<QObject*>();
    for (const TFieldListEntry& entry : ParseFieldLists(fieldLists)) {
        TDataSet* ds = nullptr;
        // Data sets are looked up anywhere under the module; an unknown data set or field is
        // skipped.
        for (TDataSet* candidate : dm->findChildren<TDataSet*>())
            if (SameName(candidate->objectName().toStdString(), entry.DataSetName)) {
                ds = candidate;
                break;
            }
        if (!ds)
            continue;
        for (const std::string& name : entry.Fields) {
            TField* f = ds->FindField(name);
            if (!f)
                continue;
            // Read-only makes the field read-only, and disabled hides it.
            if (readOnly)
                f->SetReadOnly(true);
            else
                f->SetVisible(false);
            // Every component bound by DataField to a field of that name is changed too, whatever
            // its data source. Read-only ones lose the focus; disabled ones are unbound and
            // disabled. All take the form's window colour as their base colour.
            for (QObject* c : components) {
                if (!HasProperty(c, "DataField") || !SameName(GetStrPropByName(c, "DataField"), name))
                    continue;
                auto* w = qobject_cast<QWidget*>(c);
                if (readOnly) {
                    if (HasProperty(c, "ReadOnly"))
                        SetPropertyByPath(c, "ReadOnly", Variant(true));
                    if (w)
                        w->setFocusPolicy(Qt::NoFocus);
                } else {
                    SetStrPropByName(c, "DataField", std::string());
                    if (w)
                        w->setEnabled(false);
                }
                if (w) {
                    QPalette p = w->palette();
                    p.setColor(QPalette::Base, formColor);
                    w->setPalette(p);
                }
            }
        }
    }
}

// ====================================================================== commands

bool TfrmBase::DoAdd(bool /*fresh*/)
{
    TdmBase* dm = BaseModule();
    if (!dm)
        return false;
    dm->RefreshToday();
    // An empty list that fetches no documents: the new one is the only row.
    OpenWithCondition(dm->cdsMain, "1=2", dm->KeyFields);
    // The state is set both before and after Append, so the form is in insert state while Append's
    // own events run as well as afterwards.
    SetFormState(fmInsert);
    dm->cdsMain->Append();
    SetFormState(fmInsert);
    return true;
}

bool TfrmBase::DoEdit()
{
    TdmBase* dm = BaseModule();
    if (!dm)
        return false;
    TClientDataSet* cds = dm->cdsMain;
    // Only a browsing, non-empty main data set that the module can modify is put into edit;
    // otherwise nothing changes and the method returns false.
    if (!cds->Active() || cds->State() != dsBrowse || cds->IsEmpty() || !dm->CanModify())
        return false;
    dm->RefreshToday();
    SetFormState(fmEdit);
    cds->Edit();
    SetFormState(fmEdit);
    return true;
}

bool TfrmBase::DoDelete(bool ask)
{
    TdmBase* dm = BaseModule();
    if (!dm)
        return false;
    TClientDataSet* cds = dm->cdsMain;
    bool result = false;
    // Every return from here on, early or not, puts the form back into browse.
    auto toBrowse = qScopeGuard([this] { SetFormState(fmBrowse); });
    if (!cds->Active() || cds->State() != dsBrowse || cds->IsEmpty() || !dm->CanModify())
        return false;
    // With ask set, any answer other than OK to confirmation 000001 stops the delete.
    if (ask && Broker && Broker->ShowCodeMessage("C", "000001") != mrOk)
        return false;

    // The document's key, to find it again should the server refuse.
    const std::string keyFields = ReplaceAll(dm->KeyFields, ",", ";", true);
    Variant keyValues;
    if (!TrimText(keyFields).empty()) {
        try {
            std::vector<Variant> values;
            for (const std::string& k : SplitText(keyFields, ';'))
                values.push_back(cds->FieldByName(TrimText(k)).Value());
            // One key field gives its value and several give a variant array. A key that cannot be
            // read leaves keyValues empty, and the record number is used instead.
            keyValues = values.size() == 1 ? values[0] : VarArrayOf(values);
        } catch (const std::exception&) {
            keyValues = Variant();
        }
    }
    const int recNo = cds->RecNo();
    try {
        // The delete goes to the server at once. A false ApplyDataSet is turned into an exception,
        // so both kinds of failure take the same recovery.
        DeleteDocument(cds, true, true);
        if (!dm->ApplyDataSet(*cds))
            throw Exception("the application server did not take the delete");
        result = true;
    } catch (const std::exception& e) {
        LogAlert("BaseCF-484", e.what());
        // The document was not deleted: it comes back, where it stood.
        try {
            if (cds->State() != dsBrowse)
                cds->Cancel();
            // CancelUpdates brings the deleted row back before it is located again.
            cds->CancelUpdates();
            if (!keyValues.IsEmptyOrNull())
                cds->Locate(keyFields, keyValues);
            else if (recNo > 0)
                cds->SetRecNo(recNo);
        } catch (const std::exception& again) {
            LogAlert("BaseCF-484", again.what());
        }
        if (Broker)
            Broker->ShowCodeMessage("E", "000007");
        result = false;
    }
    return result;
}

bool TfrmBase::DoQuery() { return true; }

bool TfrmBase::DoPrint() { return true; }

bool TfrmBase::DoCancel(bool ask)
{
    TdmBase* dm = BaseModule();
    if (!dm)
        return true;
    TClientDataSet* cds = dm->cdsMain;
    // The clerk is asked only when something changed, ask is set and a broker exists; otherwise
    // the cancel goes ahead.
    const bool changed = HasChanges();
    bool goOn = true;
    if (changed && ask && Broker) {
        if (FormState == fmInsert)
            goOn = Broker->ShowCodeMessage("C", "000004") == mrOk;
        else if (FormState == fmEdit)
            goOn = Broker->ShowCodeMessage("C", "000002") == mrOk;
    }
    // Declining keeps the clerk's changes, after a failed save too: nothing
    // typed is thrown away without a yes.
    if (!goOn)
        return false;
    if (cds->Active()) {
        if (cds->State() == dsEdit || cds->State() == dsInsert)
            cds->Cancel();
        // Pending updates are discarded as well, including those left by a failed save.
        cds->CancelUpdates();
    }
    SetFormState(fmBrowse);
    // With CloseAfterSave the data set is also closed and OpenData is cleared.
    if (CloseAfterSave) {
        OpenData = Variant();
        cds->Close();
    }
    return true;
}

bool TfrmBase::KeepFailedEdits() { return false; }

bool TfrmBase::HasChanges() const
{
    TdmBase* dm = BaseModule();
    if (!dm || !dm->cdsMain->Active())
        return false;
    TClientDataSet* cds = dm->cdsMain;
    // Pending changes of the main data set, or of any open detail data set whose master is
    // cdsMain, count first.
    if (cds->ChangeCount() > 0)
        return true;
    for (TClientDataSet* nested : dm->findChildren<TClientDataSet*>())
        if (nested != cds && nested->MasterDataSet() == cds && nested->Active() && nested->ChangeCount() > 0)
            return true;
    // A modified record that is not in edit, an insert for example, counts as changed.
    if (!cds->Modified())
        return false;
    if (cds->State() != dsEdit)
        return true;
    // Entering edit stamps the audit columns: only a value the clerk changed counts.
    for (TField* f : cds->Fields()) {
        // Calculated and lookup fields, nested data sets and audit fields are ignored. E.g. an
        // edit that only stamped the audit columns counts as unchanged.
        if (f->FieldKind() != fkData || f->DataType() == ftDataSet || TdmRadical::IsAuditField(f->FieldName()))
            continue;
        if (f->Value() != f->OldValue())
            return true;
    }
    return false;
}

bool TfrmBase::DoExit()
{
    Close();
    return true;
}

void TfrmBase::FormCloseQuery(QObject*, bool& canClose)
{
    canClose = true;
    // Without a module or a broker nothing is asked, and the form closes.
    if (!BaseModule() || !Broker)
        return;
    // In edit or insert the clerk is asked whether to save. Yes closes only if the save succeeds,
    // no cancels without a second question, and any other answer keeps the form open. In any other
    // state the form simply closes.
    int answer = mrNone;
    if (FormState == fmEdit)
        answer = Broker->ShowCodeMessage("D", "000002", mbYes);
    else if (FormState == fmInsert)
        answer = Broker->ShowCodeMessage("D", "000001", mbYes);
    else
        return;
    if (answer == mrYes)
        canClose = DoSave();
    else if (answer == mrNo)
        canClose = DoCancel(false);
    else
        canClose = false;
}

bool TfrmBase::CloseQuery()
{
    bool canClose = false;
    // GuardedCall handles any error of the query, so it does not leave CloseQuery.
    GuardedCall(this, [&] { FormCloseQuery(this, canClose); });
    return canClose;
}

void TfrmBase::FormKeyDown(QObject* sender, int& key, Qt::KeyboardModifiers shift)
{
    TfrmRadical::FormKeyDown(sender, key, shift);
    if (key != Qt::Key_Escape || !BaseModule())
        return;
    // Only a bare Escape acts, and it is then consumed: in browse it closes the form, in edit or
    // insert it cancels after asking.
    if (shift & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier))
        return;
    key = 0;
    if (FormState == fmBrowse)
        DoExit();
    else
        DoCancel(true);
}

// ---------------------------------------------------------------- navigation

void TfrmBase::miAddClick(QObject*) { DoAdd(true); }
void TfrmBase::miQueryClick(QObject*) { DoQuery(); }
void TfrmBase::miEditClick(QObject*) { DoEdit(); }
void TfrmBase::miDeleteClick(QObject*) { DoDelete(true); }

void TfrmBase::miFirstClick(QObject*)
{
    if (TdmBase* dm = BaseModule())
        dm->cdsMain->First();
}

void TfrmBase::miPriorClick(QObject*)
{
    // Prior is skipped when the cursor is already at the beginning.
    if (TdmBase* dm = BaseModule(); dm && !dm->cdsMain->Bof())
        dm->cdsMain->Prior();
}

void TfrmBase::miNextClick(QObject*)
{
    TdmBase* dm = BaseModule();
    if (!dm)
        return;
    dm->cdsMain->Next();
    if (dm->cdsMain->Eof())
        dm->cdsMain->Next();
}

void TfrmBase::miLastClick(QObject*)
{
    // At the end of what has been fetched, the next packet comes; so repeated
    // presses walk through a large result.
    if (TdmBase* dm = BaseModule())
        LastOrNextPacket(dm->cdsMain);
}

void TfrmBase::miExitClick(QObject*) { Close(); }

void TfrmBase::miToolBarClick(QObject*) { ToolBar1->setVisible(miToolBar->isChecked()); }

void TfrmBase::miManagerClick(QObject*)
{
    if (TdmBase* dm = BaseModule())
        dm->ShowManageFields(miManager->isChecked());
}

void TfrmBase::NGClick(QObject*) { SaveGridViews(); }

// ---------------------------------------------------------------- grid views

void TfrmBase::SaveGridViews()
{
    TdmBase* dm = BaseModule();
    if (!dm || !Broker)
        return;
    // Each data set directly under the module saves its view under the user and the program code
    // with "C" appended, e.g. program ABC uses ABCC. LoadGridViews reads the same key.
    for (TDataSet* ds : dm->findChildren<TDataSet*>(Qt::FindDirectChildrenOnly))
        SaveGridView(Broker->UserID, GetProgramCode() + "C", ds, -1);
}

void TfrmBase::LoadGridViews()
{
    TdmBase* dm = BaseModule();
    if (!dm || !Broker)
        return;
    for (TDataSet* ds : dm->findChildren<TDataSet*>(Qt::FindDirectChildrenOnly)) {
        try {
            LoadGridView(Broker->UserID, GetProgramCode() + "C", ds, -1);
        } catch (const std::exception& e) {
            // A damaged view file leaves the designed layout.
            LogAlert(GetProgramCode(), std::string("LoadGridView: ") + e.what());
        }
    }
}

void TfrmBase::AfterLoadViews() {}

// ---------------------------------------------------------------- conditions

void TfrmBase::AdjustWhere(const std::string& where, std::string& result) { result = where; }

void TfrmBase::OpenWithCondition(TDataSet* dataSet, const std::string& where, const std::string& order)
{
    // Only a client data set can be reopened with a condition; any other data set, or null,
    // raises.
    auto* cds = dynamic_cast<TClientDataSet*>(dataSet);
    if (!cds)
        throw Exception("OpenWithCondition: " +
                        (dataSet ? dataSet->objectName().toStdString() : std::string("(none)")) +
                        " is no client data set");
    TdmBase* dm = BaseModule();
    // Only for cdsMain is the condition remembered, and the colour data set reopened with it,
    // before the main data set itself is reopened.
    if (dm && cds == dm->cdsMain) {
        FLastWhere = where;
        FLastOrder = order;
        ApplyColorCondition(where, order);
    }
    ReopenDataSet(cds, where, order);
}

bool TfrmBase::ApplyColorCondition(const std::string& where, const std::string& order)
{
    TdmBase* dm = BaseModule();
    // Colours are reopened only where the form manages them; otherwise the
    // colour data set stays closed (no colour query).
    if (!dm || !ColorManaged())
        return false;
    // Any error of the colour query is swallowed and reported as false, so the main data set still
    // opens.
    try {
        ReopenDataSet(dm->cdsMainColor, where, order);
        ColorConditionApplied();
        return true;
    } catch (...) {
        return false;
    }
}

bool TfrmBase::ApplyColorKeyCondition()
{
    TdmBase* dm = BaseModule();
    if (!dm)
        return false;
    try {
        // Builds "table.key=value and ..." from the current document's key fields. E.g. with
        // M11_TABLE "T", text key NO='A1' and numeric SEQ=3, the result is T.NO='A1' and T.SEQ=3.
        // Key names missing from cdsMain are skipped.
        const std::string table = TrimText(Broker ? Broker->ServerData.Value("M11_TABLE") : std::string());
        std::string condition;
        for (const std::string& raw : SplitText(dm->KeyFields, ',')) {
            const std::string name = TrimText(raw);
            TField* f = name.empty() ? nullptr : dm->cdsMain->FindField(name);
            if (!f)
                continue;
            std::string value = f->AsString();
            if (!IsNumericType(f->DataType()))
                value = QuotedStr(value);
            if (!condition.empty())
                condition += " and ";
            condition += (table.empty() ? std::string() : table + ".") + name + "=" + value;
        }
        // FLastWhere takes the key condition even when the form does not manage colours.
        FLastWhere = condition;
        if (!ColorManaged())
            return false;
        ReopenDataSet(dm->cdsMainColor, condition, std::string());
        ColorConditionApplied();
        return true;
    } catch (...) {
        return false;
    }
}

void TfrmBase::ColorConditionApplied() {}

void TfrmBase::ApplyQBECondition()
{
    // The query-by-example form is not part of this build: its condition is
    // "all documents".
    if (TdmBase* dm = BaseModule())
        OpenWithCondition(dm->cdsMain, "All", std::string());
}

std::string TfrmBase::GetHelpTopic(const std::string& prefix)
{
    // In browse the topic is the prefix plus "0000", e.g. "AB" gives "AB0000"; other states use
    // the base topic.
    if (FormState == fmBrowse)
        return prefix + "0000";
    return TfrmRadical::GetHelpTopic(prefix);
}

// ---------------------------------------------------------------- lookups

void TfrmBase::F2Pressed(int& key, QWidget* control)
{
    TfrmRadical::F2Pressed(key, control);
    // A read-only control swallows the key after the base handling has run; F3 and F4 below do the
    // same.
    if (control && HasProperty(control, "ReadOnly") && GetOrdPropByName(control, "ReadOnly") != 0)
        key = 0;
}

void TfrmBase::F3Pressed(int& key, QWidget* control)
{
    TfrmRadical::F3Pressed(key, control);
    if (control && HasProperty(control, "ReadOnly") && GetOrdPropByName(control, "ReadOnly") != 0)
        key = 0;
}

void TfrmBase::F4Pressed(int& key, QWidget* control)
{
    TfrmRadical::F4Pressed(key, control);
    if (control && HasProperty(control, "ReadOnly") && GetOrdPropByName(control, "ReadOnly") != 0)
        key = 0;
}

void TfrmBase::F11Pressed(int& key, QWidget* control)
{
    TfrmRadical::F11Pressed(key, control);
    // F11 is always consumed. The character picker opens only outside OpenMode 10, with a control,
    // a non-blank ItemFieldSpec and a broker.
    key = 0;
    TdmBase* dm = BaseModule();
    if (OpenMode == 10 || !dm || !control || TrimText(ItemFieldSpec).empty() || !Broker)
        return;
    if ((dynamic_cast<TQvBtnDBEdit*>(control) || dynamic_cast<TQvDBComboBox*>(control)) &&
        HasProperty(control, "ReadOnly") && GetOrdPropByName(control, "ReadOnly") != 0)
        return;
    TDataSet* ds = nullptr;
    TField* field = nullptr;
    // The field is the grid's selected column or the control's DataField, and it must be writable
    // in a data set that can be modified.
    if (auto* grid = qobject_cast<TFDBGrid*>(GridOf(control))) {
        ds = grid->DataSet();
        field = grid->SelectedField();
    } else if (TDataSource* source = ControlDataSource(control)) {
        ds = source->DataSet();
        if (ds)
            field = ds->FindField(TrimText(GetStrPropByName(control, "DataField")));
    }
    if (!ds || !ds->CanModify() || !field || field->ReadOnly())
        return;
    // The field must be listed in ItemFieldSpec under its data set's name.
    bool itemField = false;
    for (const TFieldListEntry& e : ParseFieldLists(ItemFieldSpec))
        if (SameName(e.DataSetName, ds->objectName().toStdString()))
            for (const std::string& f : e.Fields)
                itemField = itemField || SameName(f, field->FieldName());
    if (!itemField)
        return;
    Variant result;
    Broker->PickCharacters(2, false, result, WindowHandle(), Broker->UserID, Broker->CompanyID);
    // The picker's first element is written as the field's text, and only while the form is
    // editing or inserting; a result that is not an array writes nothing.
    if (!result.IsArray() || (FormState != fmEdit && FormState != fmInsert))
        return;
    if (ds->State() != dsEdit && ds->State() != dsInsert)
        ds->Edit();
    SetFieldText(field, TextOf(result[VarArrayLowBound(result, 1)]), true);
}

// ---------------------------------------------------------------- item document

void TfrmBase::miViewItemClick(QObject*) { DoViewItemDocument(); }

bool TfrmBase::DoViewItemDocument()
{
    TdmBase* dm = BaseModule();
    if (!dm)
        return false;
    std::vector<TFieldListEntry> entries = ParseFieldLists(ItemFieldSpec);
    // Only the first field of the first entry in ItemFieldSpec names the item. A missing field, an
    // empty value or a missing broker ends quietly with true; false comes only without a module.
    if (entries.empty() || entries[0].Fields.empty() || !Broker)
        return true;
    TDataSet* ds = nullptr;
    for (TDataSet* candidate : dm->findChildren<TDataSet*>())
        if (SameName(candidate->objectName().toStdString(), entries[0].DataSetName))
            ds = candidate;
    TField* field = ds && ds->Active() ? ds->FindField(entries[0].Fields[0]) : nullptr;
    if (!field)
        return true;
    const std::string value = TrimText(field->AsString());
    if (value.empty())
        return true;
    Variant found;
    // UseItemMaster chooses which of the two broker lookups checks the value.
    const bool ok = UseItemMaster ? Broker->CheckValue("INVMB", "12", found, VarArrayOf({W(value)}))
                                  : Broker->CheckValue("CMSMV", "07", found, VarArrayOf({W(value)}));
    if (!ok || !found.IsArray() || VarArrayHighBound(found, 1) < VarArrayLowBound(found, 1))
        return true;
    const int low = VarArrayLowBound(found, 1);
    const Variant first = found[low];
    if (TrimText(TextOf(first)).empty())
        return true;
    // The second element is passed only when the lookup returned one; otherwise an empty wide
    // string is passed.
    const Variant second = VarArrayHighBound(found, 1) > low ? found[low + 1] : Variant(u"");
    // The document path comes only from the document-management object,
    // which checks that it names an ordinary file; the desktop service checks
    // again before it opens anything.
    Variant dms = CreateOleObject("DmsC.DMSClass1");
    Variant out;
    // CheckOut gets the user, "R", both lookup values and an empty string, and fills `out` by
    // reference. A negative answer or an empty array stops here.
    const int answer =
        OleCall(dms, "CheckOut", {VarArrayOf({W(Broker->UserID), W("R"), first, second, W("")}), ByRef(out)})
            .AsInteger();
    if (answer < 0 || !out.IsArray() || VarArrayHighBound(out, 1) < VarArrayLowBound(out, 1))
        return true;
    const std::string path = TextOf(out[VarArrayLowBound(out, 1)]);
    if (TrimText(path).empty())
        return true;
#ifdef ZENTAR_HAS_DESKTOP_SERVICE
    Desktop().OpenDocument(path);
#else
    throw Exception("No desktop service is available to open " + path);
#endif
    return true;
}

// ---------------------------------------------------------------- date editors

void TfrmBase::DateFieldDBComboDlgExit(QObject* sender)
{
    auto* editor = qobject_cast<QWidget*>(sender);
    TdmBase* dm = BaseModule();
    if (!editor || !dm)
        return;
    // Separators from SYS002 are removed before deciding whether the text is blank, e.g. with "/"
    // the text "  /  /  " counts as blank.
    const std::string separator = Broker ? Broker->GetSysParam("SYS002") : std::string();
    auto withoutSeparators = [&](std::string text) {
        if (!separator.empty())
            text = ReplaceAll(text, separator, "", false);
        return TrimText(text);
    };
    QString shown;
    if (auto* line = qobject_cast<QLineEdit*>(editor))
        shown = line->text();
    else
        shown = GetTextPropByName(editor, "Text");
    // Only an editor that shows nothing but separators is handled.
    if (!withoutSeparators(FromQString(shown)).empty())
        return;
    TDataSource* source = ControlDataSource(editor);
    TDataSet* ds = source ? source->DataSet() : nullptr;
    TField* field = ds ? ds->FindField(TrimText(GetStrPropByName(editor, "DataField"))) : nullptr;
    if (!field || !ds->CanModify() || field->ReadOnly() || field->IsNull())
        return;
    // An untouched mask: the field holds nothing but the mask's separators.
    if (!withoutSeparators(field->AsString()).empty())
        return;
    if (ds->State() != dsEdit && ds->State() != dsInsert)
        ds->Edit();
    // Clearing makes the field null instead of leaving it holding the mask's separators.
    field->Clear();
}

// ---------------------------------------------------------------- quick find

void TfrmBase::MenuItem11Click(QObject*) { mnSearch->setEnabled(SearchGrid() != nullptr); }

// Quick find works on the grid that holds the focused control; without one there is none.
QAbstractItemView* TfrmBase::SearchGrid() const { return GridOf(ActiveControl()); }

void TfrmBase::CreateSearchDialog()
{
    QvUserIntl1 = new TQvUserIntl(this);
    QvUserIntl1->setObjectName("QvUserIntl1");
    // The dialog's font and texts are set here; qvSearchDialog1InitDialog later applies the
    // language file to the dialog.
    QFont font(QStringLiteral("宋体"));
    font.setPixelSize(13);
    QvUserIntl1->DialogFont = font;
    TQvUserMessages& messages = *QvUserIntl1->UserMessages();
    messages.SearchedTextBlank = QStringLiteral("查找的值不可为空。");
    messages.SearchedTextNotFound = QStringLiteral("\"%s\"没有找到");
    TQvUserDialogInfo& info = *QvUserIntl1->UserDialogInfo();
    info.LblSearchText = QStringLiteral("查找内容(&T)");
    info.BtnNext = QStringLiteral("下一个(&N)");
    info.BtnClose = QStringLiteral("关闭(&O)");
    info.GrpOptions = QStringLiteral("选项");
    info.ChkCaseSentitive = QStringLiteral("区分大小写(&C)");
    info.ChkWholeWords = QStringLiteral("整个栏位相同(&W)");
    info.GrpFields = QStringLiteral("查找栏位(&S)");
    info.GrpDirection = QStringLiteral("方向");
    info.RbForward = QStringLiteral("向下(&D)");
    info.RbBackward = QStringLiteral("向上(&B)");
    info.GrpOrigin = QStringLiteral("起点");
    info.RbFromCursor = QStringLiteral("从目前位置(&F)");
    info.RbFromBeginning = QStringLiteral("从头开始(&E)");

    qvSearchDialog1 = new TqvSearchDialog(this);
    qvSearchDialog1->setObjectName("qvSearchDialog1");
    qvSearchDialog1->Caption = QStringLiteral("快速定位");
    qvSearchDialog1->CaseSensitive = false;
    qvSearchDialog1->Direction = sdForward;
    qvSearchDialog1->Origin = soFromCursor;
    qvSearchDialog1->ShowMessages = false;
    qvSearchDialog1->SortFields = sfSortByFieldName;
    qvSearchDialog1->UserIntl = QvUserIntl1;
    qvSearchDialog1->OnInitDialog = [this](TfrmSearchDlg* d) { qvSearchDialog1InitDialog(d); };
    qvSearchDialog1->OnSelectField = [this](TfrmSearchDlg* d, const std::string& name, const std::string& label) {
        qvSearchDialog1SelectField(d, name, label);
    };
    qvSearchDialog1->BeforeSearch = [this](TfrmSearchDlg* d) { qvSearchDialog1BeforeSearch(d); };
    qvSearchDialog1->AfterSearch = [this](TfrmSearchDlg* d, bool& found) { qvSearchDialog1AfterSearch(d, found); };
}

void TfrmBase::mnSearchClick(QObject*)
{
    auto* grid = qobject_cast<TFDBGrid*>(SearchGrid());
    if (!grid)
        return;
    qvSearchDialog1->SearchGrid = grid;
    // The cursor moves once, to the record found; the packet a move to the end
    // would fetch is the search's own business meanwhile.
    TdmBase* dm = BaseModule();
    // ScrollFetch is off during the search, and the scope guard restores it however Execute ends,
    // exceptions included.
    const bool scroll = dm ? dm->ScrollFetch : false;
    if (dm)
        dm->ScrollFetch = false;
    auto restore = qScopeGuard([&] {
        if (dm)
            dm->ScrollFetch = scroll;
    });
    qvSearchDialog1->Execute();
}

void TfrmBase::qvSearchDialog1InitDialog(TfrmSearchDlg* dialog)
{
    dialog->setFont(ToolBar1->font());
    ApplyLanguageToComponent(dialog);
    // The language files are read as the characters they hold, Big5 included:
    // the caption needs no conversion of its own here.
    dialog->setWindowTitle(qvSearchDialog1->Caption);
    try {
        auto* grid = qvSearchDialog1->SearchGrid.data();
        // The dialog starts on the grid's selected field; an error leaves the first field
        // selected.
        if (TField* field = grid ? grid->SelectedField() : nullptr)
            dialog->SelectFieldByLabel(ToQString(field->DisplayLabel()));
    } catch (...) {
        // The field box keeps its first entry.
    }
}

void TfrmBase::qvSearchDialog1SelectField(TfrmSearchDlg*, const std::string& fieldName, const std::string&)
{
    if (TFDBGrid* grid = qvSearchDialog1->SearchGrid)
        grid->SetSelectedField(fieldName);
}

void TfrmBase::qvSearchDialog1BeforeSearch(TfrmSearchDlg* dialog)
{
    // A blank search text shows message 000032, puts the focus back in the text box, and stops the
    // search through Abort.
    if (!TrimText(FromQString(dialog->cbbText->currentText())).empty())
        return;
    if (Broker)
        Broker->ShowCodeMessage("E", "000032", mbOK, true, 936,
                                {Variant(QvUserIntl1->UserMessages()->SearchedTextBlank.toStdU16String())});
    dialog->cbbText->setFocus();
    Abort();
}

void TfrmBase::qvSearchDialog1AfterSearch(TfrmSearchDlg* dialog, bool& found)
{
    if (found || !Broker)
        return;
    QString message = QvUserIntl1->UserMessages()->SearchedTextNotFound;
    // %s in the not-found text is replaced by the searched text, e.g. "%s" followed by the
    // not-found words becomes "abc" followed by them.
    message.replace(QStringLiteral("%s"), dialog->cbbText->currentText());
    Broker->ShowCodeMessage("E", "000032", mbOK, true, 936, {Variant(message.toStdU16String())});
}

// ---------------------------------------------------------------- helpers

void TfrmBase::LogAlert(const std::string& tag, const std::string& text) const
{
    try {
        WriteAlertLog(tag, text, "D");
    } catch (...) {
        // A log that cannot be written does not stop the work it reports on.
    }
}

}  // namespace zentar
