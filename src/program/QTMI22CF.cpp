#include "QTMI22CF.h"

#include "QTMI22CD.h"
#include "broker/Brokers.h"
#include "controls/DataSetModel.h"
#include "controls/ExceptionGuard.h"
#include "controls/QvcEdit.h"
#include "platform/CodePage.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

namespace zentar {

namespace {

QString U(const char* utf8) { return QString::fromUtf8(utf8); }

// Places a labelled control; its caption sits above it so that a longer
// translated caption never runs into the neighbouring control.
template <class C>
C* Place(C* control, const char* name, const char* caption, int left, int top, int width)
{
    control->setObjectName(name);
    control->SetLabelPosition(lpAbove);
    control->SetCaptionText(U(caption));
    control->SetBounds(left, top, width, 22);
    return control;
}

// A button edit whose lookup button shows a glyph of the library.
TQvBtnDBEdit* LookupEdit(QWidget* page, const char* name, const char* caption, int left, int top, int width,
                         const char* hint, int glyph, const char* buttonHint)
{
    auto* edit = Place(new TQvBtnDBEdit(page), name, caption, left, top, width);
    edit->setToolTip(U(hint));
    edit->SetGlyphIndex(glyph);
    edit->SetButtonHintText(U(buttonHint));
    return edit;
}

}  // namespace

TfrmQTMi22::TfrmQTMi22(QWidget* owner) : TfrmRadical(owner)
{
    setObjectName("frmQTMi22");
    Version = "20030329-5.0.0.0";
    SetCaption(Utf8ToAnsi("员工限销商品"));
    resize(762, 505);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* head = new QWidget(this);
    head->setObjectName("pnlHead");
    head->setMinimumHeight(200);
    BuildHeader(head);
    layout->addWidget(head);
    BuildPages(this);
    layout->addWidget(pcMain, 1);
    sbMain = new QStatusBar(this);
    sbMain->setObjectName("sbMain");
    sbMain->setSizeGripEnabled(false);
    for (int i = 0; i < 4; ++i) {
        auto* panel = new QLabel(sbMain);
        panel->setObjectName(QString("sbPanel%1").arg(i));
        panel->setMinimumWidth(i == 0 ? 260 : 90);
        sbMain->addWidget(panel, i == 0 ? 1 : 0);
        panels_.push_back(panel);
    }
    layout->addWidget(sbMain);
}

TfrmQTMi22::~TfrmQTMi22() = default;

TdmQTMI22* TfrmQTMi22::dm() const { return static_cast<TdmQTMI22*>(DataModule); }

void TfrmQTMi22::BuildHeader(QWidget* page)
{
    const int c1 = 12, c2 = 262, c3 = 512, r1 = 24, r2 = 70, r3 = 116, r4 = 162;
    edTJ001 = LookupEdit(page, "edTJ001", "员工编号", c1, r1, 110, "[F2]员工基本信息查询", 39, "员工基本信息查询");
    txtTJ001C = Place(new TQvDBEdit(page), "txtTJ001C", "", c1 + 140, r1, 96);
    edTJ002 = LookupEdit(page, "edTJ002", "单据日期", c2, r1, 110, "[F2]日期快手", 9, "日期快手");
    cboTJ003 = Place(new TQvDBComboBox(page), "cboTJ003", "限销类别", c3, r1, 150);
    cboTJ003->SetMapList(true);
    cboTJ003->SetStyle(qvcedit::csDropDownList);
    cboTJ003->SetShowMatchText(true);
    cboTJ003->SetAllowClearKey(false);
    cboTJ003->SetItems({U("1.商品分类\t1"), U("2.品号\t2")});
    cboTJ003->setMaxVisibleItems(2);

    edTJ011 = LookupEdit(page, "edTJ011", "申请者", c1, r2, 110, "[F2]员工基本信息查询", 39, "员工基本信息查询");
    txtTJ011C = Place(new TQvDBEdit(page), "txtTJ011C", "", c1 + 140, r2, 96);
    edTJ010 = LookupEdit(page, "edTJ010", "申请部门", c2, r2, 80, "[F2]部门信息查询", 78, "部门信息查询");
    txtTJ010C = Place(new TQvDBEdit(page), "txtTJ010C", "", c2 + 110, r2, 130);

    edTJ004 = LookupEdit(page, "edTJ004", "限销原因", c1, r3, 700, "[F2]常用语查询", 11, "常用语查询");

    edTJ005 = Place(new TQvDBEdit(page), "edTJ005", "限销日期", c1, r4, 110);
    edTJ005->setToolTip(U("[F2]日期快手"));
    edTJ005->setEnabled(false);
    edTJ006 = Place(new TQvDBEdit(page), "edTJ006", "打印次数", c2, r4, 60);
    edTJ007 = Place(new TQvDBEdit(page), "edTJ007", "审核者", c3, r4, 80);
    txtTJ007C = Place(new TQvDBEdit(page), "txtTJ007C", "", c3 + 90, r4, 110);
    edTJ012 = Place(new TQvDBEdit(page), "edTJ012", "传送次数", c2 + 120, r4, 60);
    for (TQvDBEdit* counter : {edTJ006, edTJ007, edTJ012}) {
        counter->setEnabled(false);
        counter->SetReadOnly(true);
        counter->SetTabStop(false);
    }
    // The name fields are data labels: shown, never typed into.
    for (TQvDBEdit* name : {txtTJ001C, txtTJ011C, txtTJ010C, txtTJ007C}) {
        name->SetReadOnly(true);
        name->SetTabStop(false);
        name->setFrame(false);
    }
    QWidget* order[] = {edTJ001, edTJ002, cboTJ003, edTJ011, edTJ010, edTJ004, edTJ005};
    for (size_t i = 1; i < std::size(order); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
}

void TfrmQTMi22::BuildPages(QWidget* parent)
{
    pcMain = new QTabWidget(parent);
    pcMain->setObjectName("pcMain");
    auto grid = [this](const char* name, TDataSetModel*& model) {
        auto* g = new QTableView(pcMain);
        g->setObjectName(name);
        g->verticalHeader()->setDefaultSectionSize(20);
        g->horizontalHeader()->setHighlightSections(false);
        g->setSelectionBehavior(QAbstractItemView::SelectRows);
        model = new TDataSetModel(g);
        g->setModel(model);
        return g;
    };
    auto page = [this](const char* name, QWidget* content, const char* caption) {
        auto* p = new QWidget(pcMain);
        p->setObjectName(name);
        auto* l = new QVBoxLayout(p);
        l->setContentsMargins(0, 0, 0, 0);
        content->setParent(p);
        l->addWidget(content);
        pcMain->addTab(p, U(caption));
    };
    gdMain = grid("gdMain", mainModel_);
    gdMain->setEditTriggers(QAbstractItemView::NoEditTriggers);
    gdBody1 = grid("gdBody1", bodyModel_);
    gdBody1->setSelectionBehavior(QAbstractItemView::SelectItems);
    page("tsBrowse", gdMain, "浏览");
    page("tsBody", gdBody1, "单身");
    // The counters follow the page: documents on the list, lines on the lines.
    connect(pcMain, &QTabWidget::currentChanged, this, Guarded(this, [this](int) {
                if (DataModule && dm()->cdsMain->Active())
                    dm()->cdsMainAfterScroll(*dm()->cdsMain);
            }));
}

bool TfrmQTMi22::HeadPageActive() const { return pcMain->currentIndex() == 0; }
bool TfrmQTMi22::LineGridShowing() const { return pcMain->currentIndex() == 1; }

void TfrmQTMi22::FormCreate(QObject* sender)
{
    // The program's data module exists before the inherited create handlers,
    // which hand it the broker.
    auto* module = new TdmQTMI22(this);
    module->SetOwnerForm(this);
    module->AfterConstruction();
    DataModule = module;
    TfrmRadical::FormCreate(sender);
    cboTJ003->installEventFilter(this);
    // Only the clerk's own choice is checked, not the box following the cursor.
    connect(cboTJ003, &QComboBox::activated, this, Guarded(this, [this](int) { cboTJ003Change(); }));
}

void TfrmQTMi22::InitData()
{
    TfrmRadical::InitData();
    if (!DataModule)
        return;
    dm()->LoadTableDefinitions();
    BindControls();
}

void TfrmQTMi22::BindControls()
{
    TDataSource* head = dm()->dsMain;
    struct Binding {
        QWidget* control;
        const char* field;
    };
    const Binding bindings[] = {
        {edTJ001, "TJ001"},  {txtTJ001C, "TJ001C"}, {edTJ002, "TJ002"},  {edTJ011, "TJ011"},   {txtTJ011C, "TJ011C"},
        {edTJ010, "TJ010"},  {txtTJ010C, "TJ010C"}, {edTJ004, "TJ004"},  {edTJ005, "TJ005"},   {edTJ006, "TJ006"},
        {edTJ007, "TJ007"},  {txtTJ007C, "TJ007C"}, {edTJ012, "TJ012"},
    };
    for (const Binding& b : bindings) {
        auto* edit = static_cast<TQvDBEdit*>(b.control);
        edit->SetDataSource(head);
        edit->SetDataField(b.field);
    }
    cboTJ003->SetDataSource(head);
    cboTJ003->SetDataField("TJ003");
    mainModel_->SetDataSource(head);
    BindCursor(gdMain, mainModel_);
    bodyModel_->SetDataSource(dm()->dsBody1);
    BindCursor(gdBody1, bodyModel_);
}

void TfrmQTMi22::InitControls()
{
    TfrmRadical::InitControls();
    // Texts that are no component property: the page captions and the kind
    // items (display text, tab, stored value), from the language files.
    auto text = [this](const char* key, const char* designed) {
        return ToQString(LangText("TfrmQTMi22", key, true, Utf8ToAnsi(designed, 936)));
    };
    pcMain->setTabText(0, text("sBrowsePage", "浏览"));
    pcMain->setTabText(1, text("sLinesPage", "单身"));
    cboTJ003->SetItems({text("sKindCategories", "1.商品分类") + "\t1", text("sKindItems", "2.品号") + "\t2"});
    if (!DataModule)
        return;
    for (const char* name : {"TJ002", "TJ005"})
        if (TField* f = dm()->cdsMain->FindField(name))
            f->SetEditMask(dm()->DateFieldEditMask());
    // The edits read the mask from their field when they bind.
    edTJ002->SetDataField("TJ002");
    edTJ005->SetDataField("TJ005");
}

void TfrmQTMi22::F2Pressed(int& key, QWidget* control)
{
    TfrmRadical::F2Pressed(key, control);
    if (!DataModule || !control)
        return;
    TdmQTMI22& module = *dm();
    if (control == gdBody1 || gdBody1->isAncestorOf(control)) {
        TClientDataSet& lines = *module.cdsBody1;
        QModelIndex at = gdBody1->currentIndex();
        TField* field = at.isValid() ? bodyModel_->FieldAt(at.column()) : nullptr;
        if (!field || field->ReadOnly()) {
            key = 0;
            return;
        }
        if (lines.State() != dsEdit && lines.State() != dsInsert)
            lines.Edit();
        if (field->FieldName() == "TK003")
            OpenLookup(field, ",TK003", false, false, Variant(module.CategoryKind()), "02", "INVMA");
        else if (field->FieldName() == "TK004")
            OpenLookupForField(field, "INVMB", Variant(), "01");
        return;
    }
    auto* edit = qobject_cast<TQvDBEdit*>(control);
    TField* field = edit ? edit->Field() : nullptr;
    if (!field)
        return;
    const std::string name = field->FieldName();
    if (name == "TJ001" || name == "TJ011")
        OpenLookupForField(field, "CMSMV", Variant(), "01");
    else if (name == "TJ002")
        PickDateForField(field);
    else if (name == "TJ010")
        OpenLookupForField(field, "CMSME", Variant(), "01");
    else if (name == "TJ004")
        PickPhraseForField(field);
}

bool TfrmQTMi22::CheckRequired(TDataSet& dataSet)
{
    if (DataModule && &dataSet == dm()->cdsBody1)
        return !dm()->CheckDuplicateLines();
    return true;
}

void TfrmQTMi22::ShowStatusPanel(int panel, const std::string& text)
{
    if (panel >= 0 && panel < static_cast<int>(panels_.size()))
        panels_[static_cast<size_t>(panel)]->setText(ToQString(text));
}

void TfrmQTMi22::MoveLineGridToFirstColumn()
{
    QModelIndex at = gdBody1->currentIndex();
    if (bodyModel_->columnCount() > 0)
        gdBody1->setCurrentIndex(bodyModel_->index(at.isValid() ? at.row() : 0, 0));
}

bool TfrmQTMi22::SaveDocument()
{
    TdmQTMI22& module = *dm();
    TClientDataSet& head = *module.cdsMain;
    TClientDataSet& lines = *module.cdsBody1;
    if (lines.State() == dsEdit || lines.State() == dsInsert)
        lines.Post();
    if (!module.CheckBeforeSave())
        return false;
    const bool inserting = head.State() == dsInsert;
    const bool editing = inserting || head.State() == dsEdit;
    if (editing)
        head.Post();
    if (inserting)
        module.PropagateKeys();
    const bool saved = module.ApplyDataSet(head);
    // A refused save (the server's reason was shown by the reconcile
    // handler) keeps the clerk's changes in the change log; the document
    // goes back into edit state so they can be corrected and saved again,
    // or cancelled, instead of looking saved.
    if (!saved && editing && head.Active() && head.State() == dsBrowse)
        head.Edit();
    return saved;
}

void TfrmQTMi22::cboTJ003Enter() { rememberedKindIndex_ = cboTJ003->currentIndex(); }

void TfrmQTMi22::cboTJ003Change()
{
    if (undoingKind_ || rememberedKindIndex_ < 0 || !DataModule)
        return;
    TClientDataSet& lines = *dm()->cdsBody1;
    if (!lines.Active())
        return;
    // Categories may not be chosen while a line holds an item, and the
    // other way round.
    const char* other = cboTJ003->currentIndex() == 0 ? "TK004" : "TK003";
    TField* field = lines.FindField(other);
    if (!field)
        return;
    bool conflict = false;
    lines.DisableControls();
    TBookmark at = lines.GetBookmark();
    for (lines.First(); !lines.Eof(); lines.Next())
        if (!field->IsNull() && !TrimText(field->AsString()).empty()) {
            conflict = true;
            break;
        }
    lines.GotoBookmark(at);
    lines.EnableControls();
    if (!conflict)
        return;
    undoingKind_ = true;
    cboTJ003->setCurrentIndex(rememberedKindIndex_);
    undoingKind_ = false;
}

bool TfrmQTMi22::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == cboTJ003 && event->type() == QEvent::FocusIn)
        GuardedCall(this, [this] { cboTJ003Enter(); });
    return TfrmRadical::eventFilter(watched, event);
}

}  // namespace zentar
