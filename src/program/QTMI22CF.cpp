#include "QTMI22CF.h"

#include "QTMI22CD.h"
#include "broker/Brokers.h"
#include "controls/ExceptionGuard.h"
#include "controls/ExtPageControl.h"
#include "controls/FDBGrid.h"
#include "controls/LibVCLs.h"
#include "controls/QvcEdit.h"
#include "platform/CodePage.h"
#include "platform/Text.h"

#include <QEvent>
#include <QFontMetrics>
#include <QLabel>

#include <algorithm>

namespace zentar {

namespace {

QString U(const char* utf8) { return QString::fromUtf8(utf8); }

constexpr const char* kCategoryField = "TK003";
constexpr const char* kItemField = "TK004";

// Rows of the header page and the height of one control.
constexpr int kRowTop = 8;
constexpr int kRowStep = 27;
constexpr int kControlHeight = 22;
// The header pages' height when the lines are shown below them: four rows
// of controls under the tabs.
constexpr int kHeadHeight = 4 * kRowStep + kRowTop + 34;

template <class C>
C* Named(C* control, const char* name)
{
    control->setObjectName(name);
    return control;
}

// A button edit whose lookup button shows a glyph of the library.
TQvBtnDBEdit* LookupEdit(QWidget* page, const char* name, const char* caption, const char* hint, int glyph,
                         const char* buttonHint)
{
    auto* edit = Named(new TQvBtnDBEdit(page), name);
    edit->SetLabelPosition(qvcedit::lpLeft);
    edit->SetCaptionText(U(caption));
    edit->setToolTip(U(hint));
    edit->SetGlyphIndex(glyph);
    if (buttonHint)
        edit->SetButtonHintText(U(buttonHint));
    return edit;
}

TQvDBEdit* PlainEdit(QWidget* page, const char* name, const char* caption)
{
    auto* edit = Named(new TQvDBEdit(page), name);
    edit->SetLabelPosition(qvcedit::lpLeft);
    edit->SetCaptionText(U(caption));
    return edit;
}

// A data label: the field's value shown as text, never typed into.
TQvDBEdit* DataLabel(QWidget* page, const char* name)
{
    auto* label = Named(new TQvDBEdit(page), name);
    label->SetReadOnly(true);
    label->setFocusPolicy(Qt::NoFocus);
    label->setFrame(false);
    label->setAttribute(Qt::WA_TranslucentBackground);
    label->setStyleSheet("QLineEdit { background: transparent; }");
    return label;
}

// The width a caption needs in the control's font.
int CaptionWidth(QWidget* control)
{
    QLabel* label = control->property("EditLabel").value<QLabel*>();
    if (!label || label->text().isEmpty())
        return 0;
    return QFontMetrics(label->font()).horizontalAdvance(label->text()) + 4;
}

// Places a captioned control (its caption follows it).
template <class C>
void Place(C* control, int x, int y, int width)
{
    control->SetBounds(x, y, width, kControlHeight);
}

}  // namespace

TfrmQTMi22::TfrmQTMi22(QWidget* owner) : TfrmDouble(owner)
{
    setObjectName("frmQTMi22");
    SetCaption(Utf8ToAnsi("员工限销商品"));
    resize(762, 505);
    BuildHeader();
    BuildGridEditors();
}

TfrmQTMi22::~TfrmQTMi22() = default;

TdmQTMI22* TfrmQTMi22::dm() const { return static_cast<TdmQTMI22*>(DataModule); }

void TfrmQTMi22::BuildHeader()
{
    QWidget* page = tbsHead1;
    edTJ001 = LookupEdit(page, "edTJ001", "员工编号", "[F2]员工基本信息查询", 39, "员工基本信息查询");
    edTJ002 = LookupEdit(page, "edTJ002", "单据日期", "[F2]日期快手", 9, "日期快手");
    cboTJ003 = Named(new TQvDBComboBox(page), "cboTJ003");
    cboTJ003->SetLabelPosition(qvcedit::lpLeft);
    cboTJ003->SetCaptionText(U("限销类别"));
    cboTJ003->SetMapList(true);
    cboTJ003->SetStyle(qvcedit::csDropDownList);
    cboTJ003->SetShowMatchText(true);
    cboTJ003->SetAllowClearKey(false);
    cboTJ003->setMaxVisibleItems(2);
    edTJ011 = LookupEdit(page, "edTJ011", "申请者", "[F2]员工基本信息查询", 39, nullptr);
    edTJ010 = LookupEdit(page, "edTJ010", "申请部门", "[F2]部门信息查询", 78, "部门信息查询");
    edTJ004 = LookupEdit(page, "edTJ004", "限销原因", "[F2]常用语查询", 11, "常用语查询");
    edTJ005 = PlainEdit(page, "edTJ005", "限销日期");
    edTJ005->setToolTip(U("[F2]日期快手"));
    edTJ005->setEnabled(false);
    edTJ006 = PlainEdit(page, "edTJ006", "打印次数");
    edTJ007 = PlainEdit(page, "edTJ007", "审核者");
    edTJ012 = PlainEdit(page, "edTJ012", "传送次数");
    for (TQvDBEdit* counter : {edTJ006, edTJ007, edTJ012}) {
        counter->setEnabled(false);
        counter->SetReadOnly(true);
        counter->SetTabStop(false);
        counter->setFocusPolicy(Qt::NoFocus);
    }
    txtTJ001C = DataLabel(page, "txtTJ001C");
    txtTJ011C = DataLabel(page, "txtTJ011C");
    txtTJ010C = DataLabel(page, "txtTJ010C");
    txtTJ007C = DataLabel(page, "txtTJ007C");
    SetKindItems();

    QWidget* order[] = {edTJ001, edTJ002, cboTJ003, edTJ011, edTJ010, edTJ004, edTJ005};
    for (size_t i = 1; i < std::size(order); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
    LayoutHeader();
}

void TfrmQTMi22::BuildGridEditors()
{
    // The kind in the browse grid, shown as in the header.
    cboTJ003G = Named(new TQvDBComboBox(gdHead->viewport()), "cboTJ003G");
    cboTJ003G->SetMapList(true);
    cboTJ003G->SetStyle(qvcedit::csDropDownList);
    cboTJ003G->SetShowMatchText(true);
    cboTJ003G->SetAllowClearKey(false);
    cboTJ003G->setMaxVisibleItems(2);
    cboTJ003G->hide();

    // The category and the item of a line: their button and F2 open the
    // lookups as F2 on the grid does.
    cboTK003G = Named(new TDBComboDlg(gdBody1->viewport()), "cboTK003G");
    cboTK003G->setToolTip(U("[F2]品号类别查询"));
    cboTK004G = Named(new TDBComboDlg(gdBody1->viewport()), "cboTK004G");
    cboTK004G->setToolTip(U("[F2]品号信息查询 [F11]品号属性查询"));
    for (TDBComboDlg* editor : {cboTK003G, cboTK004G}) {
        editor->hide();
        editor->OnCustomDlg = [this](TDBComboDlg* sender) { BodyCustomDlg(sender); };
    }
}

void TfrmQTMi22::SetKindItems()
{
    // Display text, tab, stored value; the texts from the language files.
    auto text = [this](const char* key, const char* designed) {
        return ToQString(LangText("TfrmQTMi22", key, true, Utf8ToAnsi(designed, 936)));
    };
    const QStringList items{text("sKindCategories", "1.商品分类") + "\t1", text("sKindItems", "2.品号") + "\t2"};
    cboTJ003->SetItems(items);
    if (cboTJ003G)
        cboTJ003G->SetItems(items);
}

void TfrmQTMi22::LayoutHeader()
{
    // Columns of captioned controls, each as wide as its longest caption
    // needs, so that a longer translation moves the controls instead of
    // running into them. A button edit's button sits right of it. The first
    // two rows leave the stamp's corner (280 to 330 on the page's top) free.
    const int gap = 4, left = 8, right = 754, button = kControlHeight + 4, stampLeft = 276, stampRight = 336;
    auto labelWidth = [](std::initializer_list<QWidget*> controls) {
        int w = 0;
        for (QWidget* c : controls)
            w = std::max(w, CaptionWidth(c));
        return w;
    };
    auto row = [](int n) { return kRowTop + n * kRowStep; };
    auto place = [](auto* control, int x, int y, int width) { Place(control, x, y, std::max(20, width)); };

    const int x1 = left + labelWidth({edTJ001, edTJ011, edTJ004, edTJ005}) + gap;
    const int name1 = std::min(90, stampLeft - (x1 + 86 + button));
    place(edTJ001, x1, row(0), 86);
    place(txtTJ001C, x1 + 86 + button, row(0), name1);
    place(edTJ011, x1, row(1), 86);
    place(txtTJ011C, x1 + 86 + button, row(1), name1);
    place(edTJ004, x1, row(2), right - button - x1);
    place(edTJ005, x1, row(3), 86);

    const int c2 = std::max(x1 + 86 + button + std::max(name1, 20) + 12, stampRight);
    const int x2 = c2 + labelWidth({edTJ002, edTJ010, edTJ006}) + gap;
    place(edTJ002, x2, row(0), 90);
    place(edTJ010, x2, row(1), 60);
    place(txtTJ010C, x2 + 60 + button, row(1), std::min(160, right - (x2 + 60 + button)));

    const int x3 = x2 + 90 + button + 12 + CaptionWidth(cboTJ003) + gap;
    place(cboTJ003, x3, row(0), right - x3);

    // The counters and the confirmer follow one another in the last row.
    int x = x2;
    place(edTJ006, x, row(3), 32);
    x += 32 + 8 + CaptionWidth(edTJ012) + gap;
    place(edTJ012, x, row(3), 32);
    x += 32 + 8 + CaptionWidth(edTJ007) + gap;
    place(edTJ007, x, row(3), 52);
    x += 52 + gap;
    place(txtTJ007C, x, row(3), right - x);
}

void TfrmQTMi22::FormCreate(QObject* sender)
{
    // The program's data module exists before the inherited create handlers,
    // which hand it the broker.
    auto* module = new TdmQTMI22(this);
    module->SetOwnerForm(this);
    module->AfterConstruction();
    DataModule = module;
    TfrmDouble::FormCreate(sender);
    Version = "20030329-5.0.0.0";
    // The header page holds four rows of controls.
    HeadHeight = kHeadHeight;
    pgHead->setMinimumHeight(0);
    pgHead->resize(pgHead->width(), kHeadHeight);
    cboTJ003->installEventFilter(this);
    // Only the clerk's own choice is checked, not the box following the cursor.
    connect(cboTJ003, &QComboBox::activated, this, Guarded(this, [this](int) { cboTJ003Change(); }));
}

void TfrmQTMi22::InitSettings()
{
    TfrmDouble::InitSettings();
    AddFocusControl = edTJ001;
    EditFocusControl = edTJ002;
    // The program does not print.
    PrintDefinition.clear();
    if (DataModule)
        dm()->SetBodyAutoKey(true);
    SetConfirmField("TJ008");
    SetLineConfirmField("TK005");
    SetDocDateField("TJ002");
    LineIdentityFields = "TK003,TK004";
    SetApprovalStatusField("TJ009");
    ItemFieldSpec = "cdsBody1:TK004";
}

void TfrmQTMi22::InitData()
{
    if (DataModule)
        dm()->LoadTableDefinitions();
    BindControls();
    TfrmDouble::InitData();
}

void TfrmQTMi22::BindControls()
{
    if (!DataModule)
        return;
    TDataSource* head = dm()->dsMain;
    struct Binding {
        TQvDBEdit* control;
        const char* field;
    };
    const Binding bindings[] = {
        {edTJ001, "TJ001"},  {txtTJ001C, "TJ001C"}, {edTJ002, "TJ002"},  {edTJ011, "TJ011"}, {txtTJ011C, "TJ011C"},
        {edTJ010, "TJ010"},  {txtTJ010C, "TJ010C"}, {edTJ004, "TJ004"},  {edTJ005, "TJ005"}, {edTJ006, "TJ006"},
        {edTJ007, "TJ007"},  {txtTJ007C, "TJ007C"}, {edTJ012, "TJ012"},
    };
    for (const Binding& b : bindings) {
        b.control->SetDataSource(head);
        b.control->SetDataField(b.field);
    }
    cboTJ003->SetDataSource(head);
    cboTJ003->SetDataField("TJ003");
    cboTJ003G->SetDataSource(head);
    cboTJ003G->SetDataField("TJ003");
    gdHead->SetCustomEditor("TJ003", cboTJ003G);
    gdBody1->SetCustomEditor(kCategoryField, cboTK003G);
    gdBody1->SetCustomEditor(kItemField, cboTK004G);
}

void TfrmQTMi22::InitControls()
{
    TfrmDouble::InitControls();
    // The kind items are texts of the language files, not a component
    // property; the captions may have changed with the language.
    SetKindItems();
    LayoutHeader();
    if (!DataModule)
        return;
    for (const char* name : {"TJ002", "TJ005"})
        if (TField* f = dm()->cdsMain->FindField(name))
            f->SetEditMask(dm()->DateFieldEditMask());
    // The edits read the mask from their field when they bind.
    edTJ002->SetDataField("TJ002");
    edTJ005->SetDataField("TJ005");
}

void TfrmQTMi22::InitOnShow()
{
    TfrmDouble::InitOnShow();
    // The clerk starts with the list of documents; an open mode that began
    // an add or a change stays on the header page.
    if (FormState == fmBrowse && DataModule && dm()->cdsMain->Active())
        SetActivePage(tbsBrowse);
}

void TfrmQTMi22::UpdateCommands()
{
    TfrmDouble::UpdateCommands();
    // The item field the framework's item commands use follows the kind of
    // the current document.
    if (DataModule)
        ItemFieldSpec = dm()->ItemFieldSpec;
}

void TfrmQTMi22::ApplyKindRule()
{
    if (!DataModule)
        return;
    dm()->ApplyKindRule();
    ItemFieldSpec = dm()->ItemFieldSpec;
}

void TfrmQTMi22::F2Pressed(int& key, QWidget* control)
{
    TfrmDouble::F2Pressed(key, control);
    if (key == 0 || !DataModule || !control)
        return;
    TdmQTMI22& module = *dm();
    if (control == gdBody1 || GridOf(control) == gdBody1) {
        TClientDataSet& lines = *module.cdsBody1;
        if (lines.State() != dsEdit && lines.State() != dsInsert)
            lines.Edit();
        TField* field = gdBody1->SelectedField();
        if (!field || field->ReadOnly()) {
            key = 0;
            return;
        }
        if (field->FieldName() == kCategoryField)
            OpenLookup(field, ",TK003", false, false, Variant(module.CategoryKind()), "02", "INVMA");
        else if (field->FieldName() == kItemField)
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

void TfrmQTMi22::HeadCopyValue(TField& field, Variant& value)
{
    TfrmDouble::HeadCopyValue(field, value);
    for (const char* history : {"TJ006", "TJ007", "TJ012"})
        if (field.FieldName() == history)
            value = Variant();
}

bool TfrmQTMi22::DoEdit()
{
    const bool ok = TfrmDouble::DoEdit();
    if (ok)
        ApplyKindRule();
    return ok;
}

bool TfrmQTMi22::DoSave()
{
    if (!DataModule)
        return false;
    ApplyKindRule();
    TClientDataSet& lines = *dm()->cdsBody1;
    if (lines.Active() && !lines.IsEmpty()) {
        try {
            if (lines.State() == dsEdit || lines.State() == dsInsert)
                lines.Post();
        } catch (const EAbort&) {
            // The line's own check refused it and said why.
            return false;
        }
        TField* kind = dm()->cdsMain->FindField("TJ003");
        const bool categories = kind && kind->AsString() == TdmQTMI22::kKindCategories;
        // The kind may have changed by another road than the combo box (the
        // browse grid, an import): no line may keep the other kind's entry.
        TField* other = lines.FindField(categories ? kItemField : kCategoryField);
        lines.DisableControls();
        bool ok = true;
        try {
            for (lines.First(); !lines.Eof(); lines.Next()) {
                if (other && !TrimText(other->AsString()).empty()) {
                    Broker->ShowCodeMessage(
                        "E", "000032", mbOK, false, 0,
                        {Variant(LangText("TfrmQTMi22", "sOtherKindLine", true,
                                          Utf8ToAnsi("单身有不属于本限销类别的资料: ", 936)) +
                                 other->DisplayLabel() + " " + TrimText(other->AsString()))});
                    ok = false;
                    break;
                }
                if (!CheckRequired(lines)) {
                    ok = false;
                    break;
                }
            }
        } catch (...) {
            lines.EnableControls();
            throw;
        }
        lines.EnableControls();
        if (!ok) {
            LastSaveFailed = true;
            return false;
        }
    }
    return TfrmDouble::DoSave();
}

bool TfrmQTMi22::CheckRequired(TDataSet& dataSet)
{
    if (!TfrmDouble::CheckRequired(dataSet))
        return false;
    if (!DataModule || &dataSet != dm()->cdsBody1)
        return true;
    // A line must name what it restricts: the category or the item of the
    // document's kind.
    TField* kind = dm()->cdsMain->FindField("TJ003");
    const bool categories = kind && kind->AsString() == TdmQTMI22::kKindCategories;
    if (!CheckRequiredSpec(dataSet, std::string("cdsBody1:") + (categories ? kCategoryField : kItemField)))
        return false;
    return !dm()->CheckDuplicateLines();
}

void TfrmQTMi22::cboTJ003Enter() { rememberedKindIndex_ = cboTJ003->currentIndex(); }

void TfrmQTMi22::cboTJ003Change()
{
    if (undoingKind_ || rememberedKindIndex_ < 0 || !DataModule)
        return;
    TClientDataSet& lines = *dm()->cdsBody1;
    if (lines.Active()) {
        // Categories may not be chosen while a line holds an item, and the
        // other way round.
        TField* field = lines.FindField(cboTJ003->currentIndex() == 0 ? kItemField : kCategoryField);
        bool conflict = false;
        if (field && (lines.State() == dsEdit || lines.State() == dsInsert))
            lines.Post();
        if (field && !lines.IsEmpty()) {
            lines.DisableControls();
            TBookmark at = lines.GetBookmark();
            for (lines.First(); !lines.Eof(); lines.Next())
                if (!TrimText(field->AsString()).empty()) {
                    conflict = true;
                    break;
                }
            lines.GotoBookmark(at);
            lines.EnableControls();
        }
        if (conflict) {
            // The box wrote the new kind into the document already: the
            // remembered one goes back into both.
            undoingKind_ = true;
            auto done = qScopeGuard([this] { undoingKind_ = false; });
            const QString value = cboTJ003->itemData(rememberedKindIndex_).toString();
            cboTJ003->setCurrentIndex(rememberedKindIndex_);
            if (TField* kind = dm()->cdsMain->FindField("TJ003"))
                SetFieldText(kind, FromQString(value), true);
        }
    }
    ApplyKindRule();
}

bool TfrmQTMi22::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == cboTJ003 && event->type() == QEvent::FocusIn)
        GuardedCall(this, [this] { cboTJ003Enter(); });
    return TfrmDouble::eventFilter(watched, event);
}

}  // namespace zentar
