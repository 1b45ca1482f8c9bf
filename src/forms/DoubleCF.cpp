/*
 * A master/detail document form built on TfrmSingle, with the header pages above a single-page
 * lines grid (gdBody1) in a vertical splitter. It adds status commands, copying from another
 * document, batch confirmation, and key, focus and link handling for the lines. Most overrides
 * call the TfrmSingle version first and then work on cdsMain (header) and cdsBody1 (lines) of the
 * module that DoubleModule returns, which can be null. Status is never written locally:
 * ChangeStatus sends a packet to an external transaction object and then requeries. DoSave posts
 * the lines and then the header, copies the header status and the new key into the lines, applies,
 * and picks the next form state from CloseAfterSave, KeepOnAdd and ConfirmOnSave.
 */
#include "DoubleCF.h"

#include "dialogs/QVConfirmDate.h"
#include "query/ColorComponents.h"

#include "controls/WaitCursor.h"

#include "broker/Brokers.h"
#include "controls/Colors.h"
#include "controls/ExceptionGuard.h"
#include "controls/ExtPageControl.h"
#include "controls/FDBGrid.h"
#include "controls/Glyphs.h"
#include "controls/QvcEdit.h"
#include "controls/Stamps.h"
#include "datamodules/DoubleCD.h"
#include "dialogs/QvCopy.h"
#include "query/QBEForm.h"
#include "forms/DocLinks.h"
#include "platform/CodePage.h"
#include "platform/Dates.h"
#include "platform/Dispatch.h"
#include "platform/SysUtils.h"
#include "platform/Text.h"
#include "platform/data/DBClient.h"
#include "settings/MT_Doc.h"
#include "settings/UserDefINI.h"

#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScopeGuard>
#include <QSplitter>
#include <QStatusBar>
#include <QTabBar>
#include <QToolBar>
#include <QToolButton>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

namespace zentar {

namespace {

// The status stamp: drawn in its own colours even on a page that is
// disabled while the document is only browsed (a disabled label would grey
// the seal out).
class TStampLabel : public QLabel {
public:
    using QLabel::QLabel;

protected:
    // Paints the pixmap centred by hand instead of through QLabel, so no disabled palette touches
    // it; a label without a pixmap paints nothing.
    void paintEvent(QPaintEvent*) override
    {
        const QPixmap shown = pixmap();
        if (shown.isNull())
            return;
        QPainter painter(this);
        painter.drawPixmap((width() - shown.width()) / 2, (height() - shown.height()) / 2, shown);
    }
};


// Turns the UTF-8 literals of this file (the captions) into QString.
QString U(const char* utf8) { return QString::fromUtf8(utf8); }

// A framework default text, designed in GB (the database code page of the
// language files' defaults).
std::string Designed(const char* utf8) { return Utf8ToAnsi(utf8, 936); }

// The field's value as a condition literal: numbers bare, everything else
// quoted by the one SQL quoting helper.
std::string Literal(const TField& field, const std::string& value)
{
    // Example: a numeric key with value 12 gives 12 bare, and a text key with value A01 gives
    // 'A01'.
    return IsNumericType(field.DataType()) ? value : QuotedStr(value);
}

// Turns ANSI text into a wide-string variant, the form the broker and OLE calls in this form are
// given.
Variant Wide(const std::string& ansi) { return Variant(AnsiToWide(ansi)); }

// Element i of an array variant, or empty when it is no array or too short.
Variant Element(const Variant& array, int index)
{
    if (!VarIsArray(array))
        return Variant();
    // The index is checked against the array's own bounds, not from zero: for an array with bounds
    // 1 to 3, index 0 gives an empty variant.
    if (index < VarArrayLowBound(array, 1) || index > VarArrayHighBound(array, 1))
        return Variant();
    return array[index];
}

// The tool-bar images of the master/detail commands, 12 to 18 (the
// common ones, 0 to 11, are the base form's): 12 confirm, 13 unconfirm, 14
// invalidate, 15 workflow, 16 attachments, 17 attachments present, 18
// approval. Drawn here, 18 x 18, on a transparent background; the disabled
// look is the icon's own.
QIcon CommandImage(int index)
{
    // Images 16 and 17 come from the shared glyph set; only the others are drawn here.
    if (index == 16 || index == 17)
        return GlyphIcon(index);
    // The pixmap is cleared to transparent first, so only the strokes show on any tool-bar
    // background.
    QPixmap pixmap(18, 18);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor red(200, 30, 30), blue(30, 70, 170), dark(60, 60, 60);
    switch (index) {
    case 12:  // a tick in a seal
        p.setPen(QPen(red, 1.6));
        p.drawEllipse(QRectF(1.5, 1.5, 15, 15));
        p.setPen(QPen(red, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(QPolygonF({QPointF(5, 9.5), QPointF(8, 12.5), QPointF(13, 5.5)}));
        break;
    case 13: {  // a seal and an arrow turning back
        p.setPen(QPen(red, 1.4));
        p.drawEllipse(QRectF(1.5, 1.5, 15, 15));
        QPainterPath arc;
        arc.moveTo(12.5, 12);
        arc.cubicTo(14, 6, 8, 3.5, 5, 7.5);
        p.setPen(QPen(blue, 1.8, Qt::SolidLine, Qt::RoundCap));
        p.drawPath(arc);
        p.setBrush(blue);
        p.drawPolygon(QPolygonF({QPointF(3, 5), QPointF(7.5, 9), QPointF(3.5, 10)}));
        break;
    }
    case 14:  // a cross over a page
        p.setPen(QPen(dark, 1));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(3.5, 1.5, 11, 15));
        p.setPen(QPen(red, 2.2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(5, 4), QPointF(13, 14));
        p.drawLine(QPointF(13, 4), QPointF(5, 14));
        break;
    case 15:  // two arrows passing a document on
        p.setPen(QPen(blue, 1.8, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(2, 6), QPointF(14, 6));
        p.drawLine(QPointF(16, 12), QPointF(4, 12));
        p.setBrush(blue);
        p.drawPolygon(QPolygonF({QPointF(16, 6), QPointF(12, 3), QPointF(12, 9)}));
        p.drawPolygon(QPolygonF({QPointF(2, 12), QPointF(6, 9), QPointF(6, 15)}));
        break;
    case 18:  // a pen signing a page
        p.setPen(QPen(dark, 1));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(1.5, 3.5, 11, 13));
        p.setPen(QPen(blue, 2.4, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(8, 12), QPointF(16, 2.5));
        break;
    // An unknown index gives a null icon; on this path the painter is ended by its destructor.
    default: return QIcon();
    }
    // Painting is ended before the pixmap is wrapped in the icon.
    p.end();
    return QIcon(pixmap);
}

int ArrayLength(const Variant& array)
{
    if (!VarIsArray(array))
        return 0;
    // Example: bounds 0 to 4 give 5; a value that is not an array gives 0, so callers can loop
    // without checking.
    return VarArrayHighBound(array, 1) - VarArrayLowBound(array, 1) + 1;
}

}  // namespace

// ====================================================================== creation

TfrmDouble::TfrmDouble(QWidget* owner) : TfrmSingle(owner)
{
    // The widgets are built in the constructor, so the later steps (FormCreate, InitData,
    // InitControls) find gdBody1, sprBody and the commands already in place.
    BuildComponents();
}

// The application-wide focus connection is cut before the base destructors tear the widgets down,
// so a focus change during destruction cannot reach the handler that uses gdBody1.
TfrmDouble::~TfrmDouble() { disconnect(focusWatch_); }

// qobject_cast gives null when DataModule is not a TdmDouble; the methods below check for that
// before touching cdsMain or cdsBody1.
TdmDouble* TfrmDouble::DoubleModule() const { return qobject_cast<TdmDouble*>(DataModule); }

void TfrmDouble::BuildComponents()
{
    // The header pages go on top, the lines below them, with a splitter
    // between (the lines are hidden while the browse page is active).
    QWidget* area = pgHead->parentWidget();
    sprBody = new QSplitter(Qt::Vertical, area);
    sprBody->setObjectName("sprBody");
    sprBody->setHandleWidth(1);
    sprBody->setChildrenCollapsible(false);
    // replaceWidget puts the splitter where pgHead was in the area's layout and returns the old
    // layout item, which is deleted here; pgHead then becomes the splitter's first pane.
    if (QLayout* layout = area->layout())
        delete layout->replaceWidget(pgHead, sprBody);
    sprBody->addWidget(pgHead);

    pgBody = new TExtPageControl(sprBody);
    pgBody->setObjectName("pgBody");
    sprBody->addWidget(pgBody);
    tbsBody1 = new QWidget(pgBody);
    tbsBody1->setObjectName("tbsBody1");
    pgBody->AddPage(tbsBody1, U("单身"));
    // The tab is hidden by hiding the bar: a tab widget hides the page of a
    // hidden tab, and this is the only page.
    pgBody->tabBar()->hide();
    auto* bodyLayout = new QVBoxLayout(tbsBody1);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    gdBody1 = new TFDBGrid(tbsBody1);
    gdBody1->setObjectName("gdBody1");
    bodyLayout->addWidget(gdBody1);
    gdBody1->GridColors().SetOddRecColor(15532027);
    gdBody1->SetEnterMovesToNextColumn(true);
    gdBody1->SetEditing(true);
    gdBody1->SetTitleButtons(true);
    gdBody1->SetIndicator(true);  // the one fixed column
    gdBody1->SetReadOnly(true);   // editable only while a document is edited
    // The grid's callbacks forward to this form's handlers; the grid owns no behaviour of its own
    // for sorting, title images or colours.
    gdBody1->OnTitleButtonClick = [this](TField* field) { gdBody1TitleButtonClick(field); };
    gdBody1->OnCalcTitleImage = [this](TField* field) { return gdBody1CalcTitleImage(field); };
    gdBody1->OnCalcCellColors = [this](TField* f, int row, bool current, QColor& bg, QColor& fg, QFont& font) {
        gdBody1CalcCellColors(f, row, current, bg, fg, font);
    };
    gdBody1->OnCalcTitleAttributes = [this](TField* field, QColor& bg, QFont& font) {
        gdBody1CalcTitleAttributes(field, bg, font);
    };
    gdBody1->OnColEnter = [this] { gdBody1ColEnter(); };
    // Parented to the grid, the filter is deleted with the grid.
    auto* lineLinks = new TGridLinkEvents(gdBody1);
    lineLinks->OnMouseMove = [this](QMouseEvent& e) {
        GuardedCall(this, [&] { gdBody1MouseMove(e.position().toPoint(), e.modifiers()); });
    };
    lineLinks->OnMouseDown = [this](QMouseEvent& e) {
        bool taken = false;
        // taken is only set after gdBody1MouseDown returns, so if the handler throws, the press
        // still goes on to the grid.
        GuardedCall(this, [&] { taken = gdBody1MouseDown(e.button(), e.position().toPoint(), e.modifiers()); });
        return taken;
    };
    lineLinks->OnMouseUp = [this](QMouseEvent&) { GuardedCall(this, [&] { gdBody1MouseUp(); }); };
    lineLinks->OnKeyUp = [this](QKeyEvent&) { GuardedCall(this, [&] { gdBody1KeyUp(); }); };
    // When ShowGridHint returns false, the grid answers the tooltip itself.
    lineLinks->OnHint = [this](QHelpEvent& e) { return ShowGridHint(gdBody1, e.globalPos(), e.pos()); };
    sprBody->setStretchFactor(0, 0);
    // Extra height goes to the lines pane, and the header pane keeps its size when the window
    // grows.
    sprBody->setStretchFactor(1, 1);
    // A moved splitter handle records the clerk's header height through pgHeadResize.
    connect(sprBody, &QSplitter::splitterMoved, this, Guarded(this, [this](int, int) { pgHeadResize(); }));
    // Entering and leaving the lines grid (its in-place editors count as the
    // grid). Only moves inside this window count: a message box or another
    // window taking the focus for a while (a line check's message, say) is
    // no leaving of the grid, and coming back from it no entering.
    focusWatch_ = connect(qApp, &QApplication::focusChanged, this, Guarded(this, [this](QWidget* from, QWidget* to) {
                // Example: focus moving from a header edit to a cell editor calls gdBody1Enter.
                // Moving from the grid to a message box in another window calls nothing. Coming
                // back from that box also calls nothing, because `from` belongs to another window.
                // A null `from` counts as entering.
                auto inGrid = [this](QWidget* w) { return w && (w == gdBody1 || gdBody1->isAncestorOf(w)); };
                auto here = [this](QWidget* w) { return w && w->window() == window(); };
                if (inGrid(to) && !inGrid(from) && (!from || here(from)))
                    gdBody1Enter();
                else if (inGrid(from) && !inGrid(to) && here(to))
                    gdBody1Exit();
            }));

    pnlFoot = new QWidget(this);
    pnlFoot->setObjectName("pnlFoot");
    pnlFoot->hide();
    // The foot panel goes just above the status bar when the base form has a layout; otherwise it
    // stays hidden and unplaced.
    if (FormLayout)
        FormLayout->insertWidget(FormLayout->indexOf(Status), pnlFoot);

    ImgConfirm = new TStampLabel(tbsHead1);
    ImgConfirm->setObjectName("ImgConfirm");
    // The stamp starts at a fixed spot on the first header page; PlaceStamp moves it to pnlHead
    // once that panel is visible.
    ImgConfirm->setGeometry(280, 0, 49, 48);
    ImgConfirm->setAlignment(Qt::AlignCenter);
    ImgConfirm->setAttribute(Qt::WA_TranslucentBackground);
    // The label ignores the mouse, so clicks reach the header controls beneath the stamp.
    ImgConfirm->setAttribute(Qt::WA_TransparentForMouseEvents);
    ImgConfirm->raise();

    // Status commands: tool buttons and the function menu's items.
    miConfirm = new QAction(U("单据审核"), this);
    miConfirm->setObjectName("miConfirm");
    miUnConfirm = new QAction(U("撤销审核"), this);
    miUnConfirm->setObjectName("miUnConfirm");
    miInvalid = new QAction(U("单据作废"), this);
    miInvalid->setObjectName("miInvalid");
    // The checked state is read by miInvalidClick to choose between invalidating and cancelling an
    // invalidation; UpdateStatusCommands clears it on every refresh.
    miInvalid->setCheckable(true);
    N5 = new QAction(this);
    N5->setObjectName("N5");
    N5->setSeparator(true);
    MenuItem11->addAction(N5);
    MenuItem11->addAction(miConfirm);
    MenuItem11->addAction(miUnConfirm);
    MenuItem11->addAction(miInvalid);
    btnConfirm = AddToolButton("btnConfirm", U("审核"), -1);
    btnUnConfirm = AddToolButton("btnUnConfirm", U("撤销审核"), -1);
    btnInvalid = AddToolButton("btnInvalid", U("作废"), -1);
    btnConfirm->setIcon(CommandImage(12));
    btnUnConfirm->setIcon(CommandImage(13));
    btnInvalid->setIcon(CommandImage(14));
    btnInvalid->setCheckable(true);
    // The tool button and the menu item of each status command call the same handler, so enabling
    // them together through EnableCommand keeps them in step.
    connect(miConfirm, &QAction::triggered, this, Guarded(this, [this] { miConfirmClick(); }));
    connect(btnConfirm, &QToolButton::clicked, this, Guarded(this, [this] { miConfirmClick(); }));
    connect(miUnConfirm, &QAction::triggered, this, Guarded(this, [this] { miUnConfirmClick(); }));
    connect(btnUnConfirm, &QToolButton::clicked, this, Guarded(this, [this] { miUnConfirmClick(); }));
    connect(miInvalid, &QAction::triggered, this, Guarded(this, [this] { miInvalidClick(); }));
    connect(btnInvalid, &QToolButton::clicked, this, Guarded(this, [this] { miInvalidClick(); }));

    // Approval workflow, attachments and copying: in place, hidden until
    // they are part of the build.
    DropDownPopupMenu = new QMenu(this);
    DropDownPopupMenu->setObjectName("DropDownPopupMenu");
    QVPager = DropDownPopupMenu->addAction(U("消息中心"));
    QVPager->setObjectName("QVPager");
    Attach = DropDownPopupMenu->addAction(U("附件"));
    Attach->setObjectName("Attach");
    // Hidden at creation; nothing else in this form makes it visible.
    Attach->setVisible(false);
    mnuCopy = DropDownPopupMenu->addAction(U("复制单据"));
    mnuCopy->setObjectName("mnuCopy");
    mnuCopy->setVisible(false);
    connect(mnuCopy, &QAction::triggered, this, Guarded(this, [this] { mnuCopyClick(); }));
    // The drop-down above goes with the approval button, which this build
    // hides: the same command sits in the data menu after "add", where a
    // clerk starts a new document anyway.
    miCopyDocument = new QAction(U("复制单据(&C)"), this);
    miCopyDocument->setObjectName("miCopyDocument");
    {
        // The copy command goes right after miAdd. If miAdd is missing or is the last item,
        // `before` is null and the command is appended at the end.
        const QList<QAction*> items = MenuItem1->actions();
        const int at = static_cast<int>(items.indexOf(miAdd));
        QAction* before = at >= 0 && at + 1 < items.size() ? items[at + 1] : nullptr;
        MenuItem1->insertAction(before, miCopyDocument);
    }
    connect(miCopyDocument, &QAction::triggered, this, Guarded(this, [this] { mnuCopyClick(); }));
    btnFlow = AddToolButton("btnFlow", QString(), -1);
    btnFlow->setIcon(CommandImage(15));
    btnFlow->setMenu(DropDownPopupMenu);
    btnFlow->setPopupMode(QToolButton::MenuButtonPopup);
    // The flow, vellum and separator buttons are created hidden, so their handlers stay reachable
    // only through code.
    SetToolButtonVisible(btnFlow, false);
    btnAttach = AddToolButton("btnAttach", U("附件"), -1);
    btnAttach->setIcon(CommandImage(16));
    SetToolButtonVisible(btnAttach, false);
    connect(btnAttach, &QToolButton::clicked, this, Guarded(this, [this] { btnAttachClick(); }));
    popVellum = new QMenu(this);
    popVellum->setObjectName("popVellum");
    btnSepVellum = AddToolButton("btnSepVellum", QString(), -1);
    SetToolButtonVisible(btnSepVellum, false);
    btnVellum = AddToolButton("btnVellum", QString(), -1);
    btnVellum->setIcon(CommandImage(18));
    btnVellum->setMenu(popVellum);
    btnVellum->setPopupMode(QToolButton::MenuButtonPopup);
    SetToolButtonVisible(btnVellum, false);
    connect(btnVellum, &QToolButton::clicked, this, Guarded(this, [this] { btnVellumClick(); }));

    // Lines to a spreadsheet (hidden: the exports are not part of this build).
    miBodyToExcel = new QAction(U("单身资料转Excel（含格式）"), this);
    miBodyToExcel->setObjectName("miBodyToExcel");
    miBodyToExcel->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F3));
    miBodyToExcel2 = new QAction(U("单身资料转Excel（不含格式）"), this);
    miBodyToExcel2->setObjectName("miBodyToExcel2");
    miBodyToExcel2->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F4));
    // Not in the export menu, only on their keys: a hidden action would be
    // disabled for good, so they belong to the form instead of the menu.
    addAction(miBodyToExcel);
    addAction(miBodyToExcel2);
    connect(miBodyToExcel, &QAction::triggered, this, Guarded(this, [this] { miBodyToExcelClick(); }));
    connect(miBodyToExcel2, &QAction::triggered, this, Guarded(this, [this] { miBodyToExcel2Click(); }));

    // Batch confirm and unconfirm, first in the batch menu.
    miBBConfirm = new QAction(U("整批审核"), this);
    miBBConfirm->setObjectName("miBBConfirm");
    miBBCancelConfirm = new QAction(U("整批撤销审核"), this);
    miBBCancelConfirm->setObjectName("miBBCancelConfirm");
    // Both items are inserted before the old first item, so they keep their order: batch confirm,
    // then batch unconfirm. On an empty menu they are appended.
    QAction* first = P1->actions().isEmpty() ? nullptr : P1->actions().first();
    P1->insertAction(first, miBBConfirm);
    P1->insertAction(first, miBBCancelConfirm);
    connect(miBBConfirm, &QAction::triggered, this, Guarded(this, [this] { miBBConfirmClick(); }));
    connect(miBBCancelConfirm, &QAction::triggered, this, Guarded(this, [this] { miBBCancelConfirmClick(); }));

    // The lookup popup's items now run the lookups.
    connect(miOpenF2Window, &QAction::triggered, this, Guarded(this, [this] { miOpenF2WindowClick(); }));
    // The F2 to F4 items of the lookup popup simulate the keys on the focused control.
    connect(miOpenF3Window, &QAction::triggered, this, Guarded(this, [this] { miOpenF3WindowClick(); }));
    connect(miOpenF4Window, &QAction::triggered, this, Guarded(this, [this] { miOpenF4WindowClick(); }));

    // Refresh reruns the current-document condition rather than the base form's refresh.
    connect(btnReFresh, &QToolButton::clicked, this, Guarded(this, [this] { btnReFreshClick(btnReFresh); }));

    // pnlHead's resize events are watched, so the stamp follows the panel's right edge.
    if (pnlHead)
        pnlHead->installEventFilter(this);
}

void TfrmDouble::FormCreate(QObject* sender)
{
    // ConfirmOnSave is given its value before the base FormCreate runs; DoSave confirms a new
    // document automatically only when it is 1.
    ConfirmOnSave = 2;
    TfrmSingle::FormCreate(sender);
    // Until this flag is set, pgHeadChange only calls the base, so splitter sizes are not computed
    // before creation has finished.
    headHeightKnown_ = true;
    // The stamps follow the language the screen shows.
    stampsEnglish_ = UICodePage() == "437";
    // stampsEnglish_ records which set of stamp pictures was loaded, so FormShow reloads them only
    // when the language differs.
    StampConfirm = StampPicture(TStamp::Confirm, stampsEnglish_);
    StampInvalid = StampPicture(TStamp::Invalid, stampsEnglish_);
    StampNoGood = StampPicture(TStamp::NoGood, stampsEnglish_);
    UDFCopyKind = "F01";
}

void TfrmDouble::FormShow(QObject* sender)
{
    TfrmSingle::FormShow(sender);
    // A language chosen after creation decides the stamps as well.
    const bool english = UICodePage() == "437";
    if (english != stampsEnglish_) {
        stampsEnglish_ = english;
        StampConfirm = StampPicture(TStamp::Confirm, english);
        StampInvalid = StampPicture(TStamp::Invalid, english);
        StampNoGood = StampPicture(TStamp::NoGood, english);
    }
    // Showing the form refreshes the status buttons and the stamp for whatever record is current.
    UpdateStatusCommands();
    UpdateApprovalCommands();
}

void TfrmDouble::InitSettings()
{
    TfrmSingle::InitSettings();
    AttachmentsEnabled = true;
    AutoSendApproval = "N";
    LineTitleSortEnabled = true;
    BatchRunning = false;
    // The select column of the header grid is shown from the start; UpdateBatchCommands later ties
    // it to the batch rights.
    if (TdmDouble* m = DoubleModule())
        m->SetShowSelectColumn(true);
}

void TfrmDouble::InitData()
{
    TfrmSingle::InitData();
    TdmDouble* m = DoubleModule();
    if (!m)
        return;
    // The grid is bound only when the module is a TdmDouble; otherwise it stays without data.
    gdBody1->SetDataSource(m->dsBody1);
    // Line user-defined fields ("Z01D") come with the user-defined fields.
}

void TfrmDouble::InitControls()
{
    TfrmSingle::InitControls();
    // Refresh starts out running from the current document on (see CurrentDocumentCondition).
    RequeryFromCurrent = true;
    // The identity fields are resolved once the grid and fields exist; ShowLineIdentity reads them
    // afterwards.
    ResolveLineIdentity();
    PlaceStamp();
    LoadAttachmentList();
    // Icon 17 marks a document that already has attachments, 16 one without.
    btnAttach->setIcon(CommandImage(HasAttachments() ? 17 : 16));
    SetToolButtonVisible(btnAttach, AttachmentsEnabled);
    LoadApprovalSettings();
    if (Broker)
        EmptyLinesPolicy = Broker->ProgramKind;
}

void TfrmDouble::LoadRequiredFields()
{
    TfrmSingle::LoadRequiredFields();
    TdmDouble* m = DoubleModule();
    TMT_Doc* settings = GetUserSettings();
    if (!m || !settings)
        return;
    // The user's layout of the lines grid and the line fields the user marked
    // required.
    settings->ApplyToGrid(m->cdsBody1, settings->GridElement("gdBody1"));
    // The grid elements whose Required attribute is -1 are listed and added as one "cdsBody1:"
    // spec; an empty list adds nothing.
    const std::string marked = TrimText(settings->GetIDList("gdBody1/*[Required='-1']"));
    if (!marked.empty())
        AddRequired("cdsBody1:" + marked);
}

void TfrmDouble::InitUDF() { TfrmSingle::InitUDF(); }

void TfrmDouble::RequireComboFields()
{
    TfrmSingle::RequireComboFields();
    TdmDouble* m = DoubleModule();
    // As for the header: where the screen or the database is not GB, a combo
    // box shows a translated text, and an empty choice must not slip through.
    if (!m || (UICodePage() == "936" && DBCodePage() == "936"))
        return;
    // Returns when both the screen and the database use code page 936; only then does a combo's
    // empty choice need no extra check.
    std::vector<std::string> present;
    // If several entries name cdsBody1, the last one supplies the fields already required.
    for (const TFieldListEntry& e : ParseFieldLists(RequiredSpec))
        if (SameTextAscii(e.DataSetName, "cdsBody1"))
            present = e.Fields;
    auto listed = [&present](const std::string& name) {
        return std::any_of(present.begin(), present.end(), [&](const std::string& p) { return SameTextAscii(p, name); });
    };
    std::string list;
    for (TField* field : m->cdsBody1->Fields()) {
        auto* combo = dynamic_cast<TQvDBComboBox*>(gdBody1->CustomEditor(field->FieldName()));
        // Only enabled combo editors of visible, writable fields that are not yet required are
        // added.
        if (!combo || !combo->isEnabled() || field->ReadOnly() || !field->Visible() || listed(field->FieldName()))
            continue;
        // Each added name goes into `present` as well, so a field cannot be listed twice.
        present.push_back(field->FieldName());
        // The result has the form "F1,F2", with commas only between names.
        list += (list.empty() ? "" : ",") + field->FieldName();
    }
    if (!list.empty())
        AddRequired("cdsBody1:" + list);
}

// ====================================================================== configuration

void TfrmDouble::SetConfirmField(const std::string& name) { ConfirmField = name; }
void TfrmDouble::SetLineConfirmField(const std::string& name) { LineConfirmField = name; }
void TfrmDouble::SetDocDateField(const std::string& name) { DocDateField = name; }
void TfrmDouble::SetApprovalStatusField(const std::string& name) { ApprovalStatusField = name; }

// ====================================================================== empty hooks

void TfrmDouble::LoadApprovalSettings() {}
// These hooks do nothing in this form and give the neutral answer: true lets a status change and
// any confirm date through, and false keeps approval after save off.
void TfrmDouble::LoadVLSettings() {}
void TfrmDouble::ShowApprovalOpinion() {}
void TfrmDouble::CopySourceLoaded() {}
void TfrmDouble::CopyHeadDone() {}
void TfrmDouble::CopyLineDone() {}
void TfrmDouble::StatusChanged(int, const Variant&, const Variant&) {}
void TfrmDouble::StatusChangeFailed(int, const Variant&, const Variant&) {}
bool TfrmDouble::AcceptConfirmDate(const std::string&) { return true; }
bool TfrmDouble::ApprovalAfterSaveAllowed() { return false; }
bool TfrmDouble::MayChangeStatus(int) { return true; }
void TfrmDouble::Reserved137() {}
void TfrmDouble::UpdateApprovalCommands() {}
void TfrmDouble::AfterSaveHook() {}
void TfrmDouble::CopyLineExtra(const Variant&) {}
void TfrmDouble::GetLineCopyExtra(Variant&) {}
// Both user-defined-field hooks defer to TfrmSingle unchanged.
void TfrmDouble::UDFSourceChanged(TField* field) { TfrmSingle::UDFSourceChanged(field); }
TField* TfrmDouble::FindUDFSourceField(const std::string& name) { return TfrmSingle::FindUDFSourceField(name); }
void TfrmDouble::AfterOpenHook()
{
    TfrmSingle::AfterOpenHook();
    // The query form gets the line context again after every open of the data.
    GiveQueryLineContext();
}

TQBEForm* TfrmDouble::EnsureQBEForm()
{
    const bool fresh = QBEForm == nullptr;
    TQBEForm* f = TfrmSingle::EnsureQBEForm();
    // Context is handed over only when the query form was created by this call, not on every use.
    if (fresh && f)
        GiveQueryLineContext();
    return f;
}

void TfrmDouble::GiveQueryLineContext()
{
    TdmDouble* m = DoubleModule();
    if (!m || !QBEForm || TrimText(m->BodyTableName).empty())
        return;
    // The header keys pair with the first line keys (the line's own key last).
    auto items = [](const std::string& list) {
        // Semicolons are treated as commas and blank items are dropped.
        std::vector<std::string> out;
        for (const std::string& item : SplitText(ReplaceAll(list, ";", ",", false), ','))
            if (!TrimText(item).empty())
                out.push_back(TrimText(item));
        return out;
    };
    const std::vector<std::string> keys = items(m->KeyFields);
    std::vector<std::string> lineKeys = items(m->BodyKeyFields);
    // Example: keys "TA001;TA002" with line keys "TB001,TB002,TB003" pair TA001 with TB001 and
    // TA002 with TB002. With fewer line keys than header keys, no context is given.
    if (lineKeys.size() < keys.size())
        return;
    lineKeys.resize(keys.size());
    QBEForm->SetBodyContext(m->cdsBody1, m->BodyTableName, m->BodyJoin, m->BodySelectList, keys, lineKeys);
}
void TfrmDouble::btnAttachClick()
{
    // The list is read again even when the window failed: files may have
    // been added before the failure.
    auto reload = qScopeGuard([this] {
        // The guard runs on every exit from btnAttachClick, including an exception from
        // ShowAttachments.
        LoadAttachmentList();
        btnAttach->setIcon(CommandImage(HasAttachments() ? 17 : 16));
    });
    ShowAttachments();
}
void TfrmDouble::btnVellumClick() {}
void TfrmDouble::mnuCopyClick() { CopyDocument(); }
void TfrmDouble::pgBodyEnter() {}
void TfrmDouble::gdBody1ColEnter() {}

// ---------------------------------------------------------------- links of the lines

// Link cells first; the colour rules may then recolour them.
void TfrmDouble::gdBody1CalcCellColors(TField* field, int row, bool, QColor& background, QColor& foreground,
                                       QFont& font)
{
    // The link look is applied before the colour rules, so a colour rule has the last word on a
    // link cell.
    MarkLinkCell(field, foreground, font);
    gdBody1ColorCell(field, row, background, foreground, font);
}

// The line grid keeps its hint display on when the pointer leaves a link.
void TfrmDouble::gdBody1MouseMove(const QPoint& pos, Qt::KeyboardModifiers shift)
{
    LinkHover(gdBody1, pos, shift, false);
}

bool TfrmDouble::gdBody1MouseDown(Qt::MouseButton button, const QPoint& pos, Qt::KeyboardModifiers shift)
{
    TdmDouble* m = DoubleModule();
    // A press counts as taken only when the module exists and LinkPress handles it; otherwise the
    // grid sees it.
    return m && LinkPress(gdBody1, m->cdsBody1, button, pos, shift);
}

// Releasing the button, or any key such as Ctrl, disarms an armed link.
void TfrmDouble::gdBody1MouseUp() { LinkDisarm(gdBody1); }
void TfrmDouble::gdBody1KeyUp() { LinkDisarm(gdBody1); }
void TfrmDouble::gdBody1DblClick() {}

void TfrmDouble::miBodyToExcelClick()
{
    // Both exports receive the header and the lines data sets.
    if (TdmDouble* m = DoubleModule())
        m->ExportLinesToExcel(m->cdsMain, m->cdsBody1, true, this);
}

void TfrmDouble::miBodyToExcel2Click()
{
    if (TdmDouble* m = DoubleModule())
        m->ExportLinesToFile(m->cdsMain, m->cdsBody1, this);
}

// ====================================================================== copy

namespace {

bool InList(const std::string& list, const std::string& name)
{
    // The list is split on commas, each item trimmed and compared ignoring ASCII case, so "TA001,
    // TA002" contains "ta002".
    for (const std::string& item : SplitList(list, ','))
        if (SameTextAscii(TrimText(item), name))
            return true;
    return false;
}

// A field whose value is the record's own data (no calculated or looked-up
// value, no nested lines).
bool StoredValueField(const TField& field)
{
    // Calculated and looked-up fields and nested data-set fields are excluded, since setting them
    // would not copy stored data.
    return !field.IsComputed() && !dynamic_cast<const TDataSetField*>(&field);
}

// The values of a record, one per field in data-set order, as `value` gives them.
Variant RecordValues(TDataSet& dataSet, const std::function<void(TField&, Variant&)>& value)
{
    // One value per field, in Fields() order, so WriteByPosition can match them back by position.
    std::vector<Variant> values;
    for (TField* field : dataSet.Fields()) {
        Variant v;
        value(*field, v);
        values.push_back(v);
    }
    return VarArrayOf(values);
}

// Writes every value that is neither empty nor null into the field of the
// same position; read-only fields take it all the same.
void WriteByPosition(TDataSet& dataSet, const Variant& values)
{
    if (!VarIsArray(values))
        return;
    const std::vector<TField*>& fields = dataSet.Fields();
    const int low = VarArrayLowBound(values, 1);
    const int high = VarArrayHighBound(values, 1);
    // Example: values with bounds 1 to 5 map values[1] to fields[0]; the loop stops at whichever
    // runs out first.
    for (int i = low; i <= high && static_cast<size_t>(i - low) < fields.size(); ++i) {
        const Variant v = values[i];
        // Empty strings are skipped along with empty and null values, so the target keeps its own
        // default.
        if (v.IsEmptyOrNull() || (v.IsString() && v.AsText().empty()))
            continue;
        TField* field = fields[static_cast<size_t>(i - low)];
        if (!StoredValueField(*field))
            continue;
        const bool readOnly = field->ReadOnly();
        field->SetReadOnly(false);
        // The guard restores ReadOnly even when SetValue throws.
        auto restore = qScopeGuard([field, readOnly] { field->SetReadOnly(readOnly); });
        field->SetValue(v);
    }
}

}  // namespace

void TfrmDouble::HeadCopyValue(TField& field, Variant& value)
{
    // value is reset first, so every excluded field ends up empty and WriteByPosition leaves it
    // alone.
    value = Variant();
    TdmDouble* m = DoubleModule();
    if (!m || !StoredValueField(field))
        return;
    // The new document gets its own key, its own management columns, and
    // starts open: the source's status and approval state stay behind.
    const std::string& name = field.FieldName();
    // The header's keys, audit fields, status field and approval status field are left behind.
    if (InList(m->KeyFields, name) || TdmRadical::IsAuditField(name) || SameTextAscii(name, ConfirmField) ||
        SameTextAscii(name, ApprovalStatusField))
        return;
    value = field.Value();
}

void TfrmDouble::LineCopyValue(TField& field, Variant& value)
{
    value = Variant();
    TdmDouble* m = DoubleModule();
    if (!m || !StoredValueField(field))
        return;
    // Line keys are numbered for the new document; the line status follows
    // its header when it is saved.
    const std::string& name = field.FieldName();
    // Line keys, audit fields and the line status field are left behind.
    if (InList(m->BodyKeyFields, name) || TdmRadical::IsAuditField(name) || SameTextAscii(name, LineConfirmField))
        return;
    value = field.Value();
}

bool TfrmDouble::CopyAllowed() const
{
    // A copy needs a module, browse state with no header editing, both the add permission and the
    // add right, and an enabled add command.
    return DoubleModule() && FormState == fmBrowse && !MainEditing() && CanAdd && (Rights & frAdd) &&
           miAdd->isEnabled();
}

bool TfrmDouble::ReadCopySource(const std::vector<std::string>& keys, Variant& headValues, Variant& lineValues,
                                Variant& lineExtras)
{
    TdmDouble* m = DoubleModule();
    if (!m)
        return false;
    TClientDataSet& head = *m->cdsMain;
    TClientDataSet& lines = *m->cdsBody1;
    const std::vector<std::string> names = SplitList(m->KeyFields, ',');
    // Example: KeyFields "A,B", keys {"X","1"} and TableName "T" give T.A = 'X' and T.B = '1';
    // surplus names or keys are ignored.
    const std::string prefix = TrimText(m->TableName).empty() ? std::string() : TrimText(m->TableName) + ".";
    std::string where;
    for (size_t i = 0; i < names.size() && i < keys.size(); ++i)
        where += (where.empty() ? "" : " and ") + prefix + TrimText(names[i]) + " = " + QuotedStr(keys[i]);
    if (where.empty())
        return false;
    // The clerk's condition and order are copied before the header is reopened on the source, so
    // the list can be put back after a miss.
    const std::string listWhere = FLastWhere;
    const std::string listOrder = FLastOrder;
    {
        // The wait cursor lasts only while the source is opened.
        TWaitCursor cursor;
        OpenWithCondition(&head, where, FLastOrder);
    }
    if (!head.Active() || head.IsEmpty()) {
        ShowMessageDlg(LangText("TfrmDouble", "sNoOriginInfo", true, Designed("来源信息不存在!!")),
                       TMsgDlgType::mtError, Buttons({mbOK}));
        // The clerk's list comes back for the next try.
        if (!listWhere.empty())
            OpenWithCondition(&head, listWhere, listOrder);
        return false;
    }
    // The lines are opened if closed, so the source's lines can be walked.
    if (!lines.Active())
        lines.Open();

    headValues = RecordValues(head, [this](TField& f, Variant& v) { HeadCopyValue(f, v); });
    std::vector<Variant> headKeys;
    // CopyHeadKeys holds the source's key values, in KeyFields order, for the copy hooks.
    for (const std::string& name : names)
        if (TField* f = head.FindField(TrimText(name)))
            headKeys.push_back(f->Value());
    CopyHeadKeys = VarArrayOf(headKeys);

    std::vector<Variant> allLines, allExtras, allLineKeys;
    const std::vector<std::string> lineKeyNames = SplitList(m->BodyKeyFields, ',');
    // Controls are detached while the lines are walked; the guard reattaches them even if a hook
    // throws.
    lines.DisableControls();
    {
        auto enable = qScopeGuard([&lines] { lines.EnableControls(); });
        for (lines.First(); !lines.Eof(); lines.Next()) {
            allLines.push_back(RecordValues(lines, [this](TField& f, Variant& v) { LineCopyValue(f, v); }));
            Variant extra;
            // One extra per line, so lineExtras stays aligned with lineValues by index.
            GetLineCopyExtra(extra);
            allExtras.push_back(extra);
            std::vector<Variant> lineKeys;
            for (const std::string& name : lineKeyNames)
                if (TField* f = lines.FindField(TrimText(name)))
                    lineKeys.push_back(f->Value());
            allLineKeys.push_back(VarArrayOf(lineKeys));
        }
    }
    lineValues = VarArrayOf(allLines);
    lineExtras = VarArrayOf(allExtras);
    CopyLineKeys = VarArrayOf(allLineKeys);
    CopySourceLoaded();
    // An add is started unless one is already under way; the result is true only when the header
    // really is in insert state, which the copy dialog needs for its new-key page.
    if (FormState != fmInsert)
        DoAdd(true);
    return FormState == fmInsert && head.State() == dsInsert;
}

bool TfrmDouble::ChooseCopySource(Variant& headValues, Variant& lineValues, Variant& lineExtras)
{
    TdmDouble* m = DoubleModule();
    if (!m)
        return false;
    TCopySourceReader reader;
    reader.Read = [this](const std::vector<std::string>& keys, Variant& h, Variant& l, Variant& e) {
        return ReadCopySource(keys, h, l, e);
    };
    // Cancelled on the page of the new key: the new document goes as a
    // cancelled add does (nothing was typed into it but its key).
    reader.Cancel = [this] {
        if (FormState == fmInsert)
            DoCancel(false);
    };
    // The dialog calls reader.Read to load a chosen source and reader.Cancel when the clerk gives
    // up on the new key.
    return RunCopyDialog(this, m->cdsMain, m->dsMain, false, headValues, lineValues, lineExtras, m->KeyFields,
                         reader, QvConverter);
}

void TfrmDouble::CopyDocument()
{
    TdmDouble* m = DoubleModule();
    if (!m || !CopyAllowed())
        return;
    Variant headValues, lineValues, lineExtras;
    if (!ChooseCopySource(headValues, lineValues, lineExtras))
        return;
    TClientDataSet& head = *m->cdsMain;
    TClientDataSet& lines = *m->cdsBody1;
    // Checked again after the dialog, since the dialog may have left the header out of insert
    // state.
    if (head.State() != dsInsert) {
        ShowMessageDlg(LangText("TfrmDouble", "sCancelCopy", true, Designed("cdsMain.State 不正常, 复制行动因此取消!! ")),
                       TMsgDlgType::mtError, Buttons({mbOK}));
        return;
    }
    // Header values are written by position into the new record, skipping empty ones and the
    // fields HeadCopyValue cleared.
    WriteByPosition(head, headValues);
    CopyHeadDone();
    const int lineCount = ArrayLength(lineValues);
    // A source without lines ends the copy here, with just the header filled.
    if (lineCount == 0)
        return;
    // The lines go under the header still being inserted: its checks wait
    // for the save, so a field the source left empty (and the clerk has not
    // seen yet) cannot stop the copy half-way.
    // The line reaction (the line identity in the status bar) waits for the
    // last line.
    TDataSource& source = *m->dsBody1;
    // OnDataChange is held back while lines are appended; the guard puts it back and calls it once
    // for the final line, also when an exception leaves the loop.
    auto reaction = source.OnDataChange;
    source.OnDataChange = nullptr;
    auto resume = qScopeGuard([&source, reaction] {
        source.OnDataChange = reaction;
        if (reaction)
            reaction(source, nullptr);
    });
    const int low = VarArrayLowBound(lineValues, 1);
    for (int i = 0; i < lineCount; ++i) {
        // A line already in insert state is filled as it is; otherwise a new one is appended.
        if (lines.State() != dsInsert)
            lines.Append();
        WriteByPosition(lines, lineValues[low + i]);
        CopyLineDone();
        // Each line is posted before the next, so a failing line check stops the copy at that
        // line.
        lines.Post();
        // Extras are taken from lineExtras' own low bound plus i; when lineExtras is not an array,
        // the hook gets an empty variant.
        CopyLineExtra(Element(lineExtras, VarIsArray(lineExtras) ? VarArrayLowBound(lineExtras, 1) + i : 0));
    }
}

void TfrmDouble::GetTransactionComponent(std::string& name) { name = "TransManager.TxnManager"; }

void TfrmDouble::GetTransactionName(std::string& name) { name = GetProgramCode(); }

bool TfrmDouble::GetPrintParams(Variant& header, Variant& data)
{
    TdmDouble* m = DoubleModule();
    if (!m || !Broker)
        return false;
    // The print header is the user, the company, the print definition and the window handle, in
    // that order.
    header = VarArrayOf({Wide(Broker->UserID), Wide(Broker->CompanyID), Wide(PrintDefinition),
                         Variant(static_cast<int64_t>(WindowHandle()))});
    // The data starts with PreviewMode, followed by one wide string per key field.
    std::vector<Variant> values{Variant(PreviewMode)};
    const std::vector<std::string> keys = SplitList(m->KeyFields, ',');
    for (size_t i = 0; i < keys.size(); ++i) {
        TField* f = m->cdsMain->FindField(keys[i]);
        std::string v = f ? f->AsString() : std::string();
        // While a new auto-numbered document is inserted, the last key is replaced by the number
        // the server returned (NewDocNo).
        if (i + 1 == keys.size() && FormState == fmInsert && m->AutoKey && !NewDocNo.empty())
            v = NewDocNo;
        values.push_back(Wide(v));
    }
    data = VarArrayOf(values);
    return true;
}

bool TfrmDouble::DoPrint()
{
    Variant header, data;
    // Printing needs a print definition; without one nothing is sent.
    if (!GetPrintParams(header, data) || PrintDefinition.empty())
        return false;
    Broker->RunWork(header, data);
    return true;
}

// ====================================================================== pages and layout

bool TfrmDouble::HeadPageActive() const { return pgHead && ActivePage() == tbsBrowse; }

// True while the lines page is shown, that is, on any page except the browse page.
bool TfrmDouble::LineGridShowing() const { return pgBody && !pgBody->isHidden(); }

bool TfrmDouble::AllowsColumnSort(bool lines) const { return lines ? LineTitleSortEnabled : TitleSortEnabled; }

void TfrmDouble::MoveLineGridToFirstColumn()
{
    if (!gdBody1 || !gdBody1->DataModel())
        return;
    // The first column that is not hidden becomes the selected one; a grid without a model is left
    // alone.
    for (int c = 0; c < gdBody1->DataModel()->columnCount(); ++c)
        if (!gdBody1->isColumnHidden(c)) {
            gdBody1->SetSelectedColumn(c);
            return;
        }
}

void TfrmDouble::pgHeadChange(QObject* sender)
{
    TfrmSingle::pgHeadChange(sender);
    // Before FormCreate has finished, or before the splitter exists, only the base reacts to the
    // page change.
    if (!headHeightKnown_ || !sprBody)
        return;
    TdmDouble* m = DoubleModule();
    // On the browse page the lines are hidden and status panels 2 and 3 show the header count
    // instead of the line count.
    if (ActivePage() == tbsBrowse) {
        pgBody->hide();
        ShowStatusPanel(2, LangText("TdmDouble", "sHeadRecCount", true, Designed("单头笔数")));
        if (m && m->cdsMain->Active()) {
            const int recNo = m->cdsMain->RecNo();
            const int count = m->TotalRecordCount;
            // Example: record 3 of 20 shows "3/20", and with no current record only "20".
            ShowStatusPanel(3, recNo > 0 ? std::to_string(recNo) + "/" + std::to_string(count) : std::to_string(count));
        }
        return;
    }
    const bool wasHidden = pgBody->isHidden();
    pgBody->show();
    if (wasHidden) {
        const int total = std::max(sprBody->height(), HeadHeight + 40);
        // The split is set only when the lines reappear. Example: splitter height 500, HeadHeight
        // 200, handle 1 give {200, 299}; the 40 keeps the lines at least some height.
        sprBody->setSizes({HeadHeight, std::max(1, total - HeadHeight - sprBody->handleWidth())});
    }
    ShowStatusPanel(2, LangText("TdmDouble", "sBodyRecCount", true, Designed("单身笔数")));
    // "0/0" stays when the lines are closed or have no current record.
    std::string counter = "0/0";
    if (m && m->cdsBody1->Active()) {
        const int recNo = m->cdsBody1->RecNo();
        const int count = m->cdsBody1->RecordCount();
        if (recNo > 0 && count > 0)
            counter = std::to_string(recNo) + "/" + std::to_string(count);
    }
    ShowStatusPanel(3, counter);
}

// The header height is recorded only while the lines show, so the browse page, which hides them,
// does not overwrite the clerk's split.
void TfrmDouble::pgHeadResize()
{
    // The clerk's split between header and lines is kept while a data page shows.
    if (ActivePage() != tbsBrowse && pgBody && !pgBody->isHidden() && pgHead->height() > 0)
        HeadHeight = pgHead->height();
}

void TfrmDouble::PlaceStamp()
{
    if (!ImgConfirm)
        return;
    // The stamp moves only when pnlHead is visible; otherwise it keeps its place on the first
    // header page.
    if (pnlHead && pnlHead->isVisibleTo(this) && !pnlHead->isHidden()) {
        ImgConfirm->setParent(pnlHead);
        // Example: a panel 800 wide puts the 49-wide stamp at x = 746, 5 pixels in from the right
        // and the top.
        ImgConfirm->move(pnlHead->width() - ImgConfirm->width() - 5, 5);
        ImgConfirm->show();
        ImgConfirm->raise();
    }
}

void TfrmDouble::pnlHeadResize() { PlaceStamp(); }

bool TfrmDouble::eventFilter(QObject* watched, QEvent* event)
{
    // Only resizes of pnlHead move the stamp; every event still goes on to the base filter.
    if (watched == pnlHead && event->type() == QEvent::Resize)
        GuardedCall(this, [this] { pnlHeadResize(); });
    return TfrmSingle::eventFilter(watched, event);
}

void TfrmDouble::GoToLines()
{
    // From the browse page, the first data page is opened before the lines are reached.
    if (ActivePage() == tbsBrowse && PageCount() > 0)
        SetActivePage(Page(0));
    // The page logic is run explicitly, so the lines pane and the counters are set up even when
    // the page did not change.
    pgHeadChange(pgHead);
    // Focus moves only into an enabled grid; a disabled one would refuse it.
    if (gdBody1->isEnabled()) {
        gdBody1->setFocus();
        MoveLineGridToFirstColumn();
    }
}

// ====================================================================== line identity

void TfrmDouble::ResolveLineIdentity()
{
    LineIdentity.clear();
    TdmDouble* m = DoubleModule();
    if (!m)
        return;
    for (const std::string& name : SplitList(LineIdentityFields, ',')) {
        // At most five identity items are kept, whatever the list holds.
        if (LineIdentity.size() >= 5)
            break;
        TLineIdentityItem item;
        // A column with a custom editor is read from the editor's text, and any other column from
        // its field.
        if (gdBody1->ControlTypeOf(name) == ctCustomEdit)
            item.Editor = gdBody1->CustomEditor(name);
        else
            item.Field = m->cdsBody1->FindField(name);
        LineIdentity.push_back(item);
    }
}

void TfrmDouble::ShowLineIdentity()
{
    if (LineIdentity.empty())
        return;
    std::string text;
    for (const TLineIdentityItem& item : LineIdentity) {
        std::string part;
        if (item.Editor) {
            // The editor's "text" property is read; an editor without one adds an empty part.
            QVariant v = item.Editor->property("text");
            if (v.isValid())
                part = FromQString(v.toString());
        } else if (item.Field && item.Field->DataSet().Active()) {
            part = item.Field->DisplayText();
        }
        // Blank parts keep their spaces: items "A", "" and "B" show "A  B".
        part = TrimText(part);
        if (!text.empty())
            text += " ";
        text += part;
    }
    ShowStatusPanel(1, text);
}

// ====================================================================== line titles

void TfrmDouble::gdBody1TitleButtonClick(TField* field)
{
    // A title click asks the module to sort the lines by that field.
    if (TdmDouble* m = DoubleModule(); m && field)
        m->SortBodyBy(field->FieldName());
}

int TfrmDouble::gdBody1CalcTitleImage(TField* field)
{
    TdmDouble* m = DoubleModule();
    // Only the field the lines are sorted by gets an image; -1 means none.
    if (!m || !field || field != m->BodySortField.data())
        return -1;
    TClientDataSet& lines = *m->cdsBody1;
    // A sort through IndexFieldNames is shown as ascending (image 0).
    if (!lines.IndexFieldNames().empty())
        return 0;
    // A named index: descending when it says so.
    const TIndexDef* index = lines.IndexDefs.Find(lines.IndexName());
    // A named index shows image 1 when its options say descending, and 0 otherwise or when the
    // index is not found.
    return index && (index->options & ixDescending) ? 1 : 0;
}

void TfrmDouble::gdBody1CalcTitleAttributes(TField* field, QColor& background, QFont&)
{
    TdmDouble* m = DoubleModule();
    if (!m || !field)
        return;
    for (const std::string& key : SplitList(m->BodyKeyFields, ','))
        if (SameTextAscii(key, field->FieldName())) {
            // Line key columns get the key colour in their title, as the header grid's keys do.
            background = ColorFromBGR(kKeyColor);
            return;
        }
}

// ====================================================================== keys

void TfrmDouble::FormKeyPress(QObject* sender, char& key)
{
    if (key == '\r' && DataModule) {
        QWidget* active = ActiveControl();
        // Enter inside a grid is the grid's (it moves to the next column).
        if (active && GridOf(active))
            return;
        // Enter on the last header field goes to the lines; the document is
        // saved from the lines or with OK, never by that key.
        TdmDouble* m = DoubleModule();
        // Multi-line editors are excluded, since Enter there starts a new line, and so is a header
        // not being edited.
        if (m && active && active == LastDataControl.data() && !active->inherits("QPlainTextEdit") &&
            !active->inherits("QTextEdit") && (m->cdsMain->State() == dsEdit || m->cdsMain->State() == dsInsert)) {
            // Setting the key to 0 keeps the base handler from acting on this Enter.
            key = 0;
            GoToLines();
            return;
        }
    }
    TfrmSingle::FormKeyPress(sender, key);
}

void TfrmDouble::FormKeyDown(QObject* sender, int& key, Qt::KeyboardModifiers shift)
{
    QWidget* active = ActiveControl();
    const bool inLines = active && (active == gdBody1 || gdBody1->isAncestorOf(active));
    // In read-only lines, F2 to F4 are swallowed, so no lookup opens on a grid that cannot be
    // written.
    if (inLines && (key == Qt::Key_F2 || key == Qt::Key_F3 || key == Qt::Key_F4) && gdBody1->ReadOnly()) {
        key = 0;
        return;
    }
    // Ctrl+Down goes to the lines from anywhere in the form.
    if (key == Qt::Key_Down && (shift & Qt::ControlModifier) && DataModule) {
        key = 0;
        GoToLines();
        return;
    }
    // Ctrl+Delete in the lines is handled here and then cleared, so the base form never treats it
    // as deleting the document.
    if (inLines && key == Qt::Key_Delete && (shift & Qt::ControlModifier)) {
        gdBody1KeyDown(key, shift);
        key = 0;
        return;
    }
    TfrmSingle::FormKeyDown(sender, key, shift);
}

bool TfrmDouble::gdBody1KeyDown(int& key, Qt::KeyboardModifiers shift)
{
    // Any other key is not handled here (false) and stays unchanged.
    if (key != Qt::Key_Delete || !(shift & Qt::ControlModifier))
        return false;
    // The key is consumed from here on, whether or not a line ends up deleted.
    key = 0;
    TdmDouble* m = DoubleModule();
    if (!m || (FormState != fmEdit && FormState != fmInsert))
        return true;
    TClientDataSet& lines = *m->cdsBody1;
    if (!lines.Active() || !lines.CanModify() || gdBody1->ReadOnly() || !gdBody1->Editing())
        return true;
    // A line being inserted counts: deleting it is cancelling it.
    if (lines.RecordCount() == 0 && lines.State() != dsInsert)
        return true;
    // The confirmation message must be answered with OK; without a broker nothing is deleted.
    if (!Broker || Broker->ShowCodeMessage("C", "000005", mbOK, false) != mrOk)
        return true;
    if (lines.State() == dsInsert)
        lines.Cancel();
    else
        DeleteDocument(&lines, false, false);
    return true;
}

void TfrmDouble::gdBody1Enter()
{
    TdmDouble* m = DoubleModule();
    // Only an editable grid of a document in edit or insert state reacts to focus coming in.
    if (!m || (FormState != fmEdit && FormState != fmInsert) || gdBody1->ReadOnly() || !gdBody1->Editing())
        return;
    TClientDataSet& head = *m->cdsMain;
    TClientDataSet& lines = *m->cdsBody1;
    // When a line is already being edited or inserted, entering changes nothing.
    if (!lines.Active() || lines.State() == dsEdit || lines.State() == dsInsert)
        return;
    // The current line is remembered, so it can be put back after the header post and re-edit if
    // it still exists.
    const int recNo = lines.RecNo();
    // The header is posted (its checks run) before lines are entered, and
    // stays in edit state for the lines.
    if (head.State() == dsEdit || head.State() == dsInsert) {
        // A header check that fails throws here, before any line state changes.
        head.Post();
        head.Edit();
    }
    if (recNo > 0 && lines.RecordCount() >= recNo)
        lines.SetRecNo(recNo);
    // An empty document gets its first line appended as soon as the grid is entered.
    if (lines.RecordCount() == 0)
        lines.Append();
}

void TfrmDouble::gdBody1Exit()
{
    TdmDouble* m = DoubleModule();
    if (!m)
        return;
    TClientDataSet& lines = *m->cdsBody1;
    // Leaving the grid posts the pending line, so line checks run before focus settles elsewhere.
    if (lines.State() == dsEdit || lines.State() == dsInsert)
        lines.Post();
}

void TfrmDouble::BodyCustomDlg(QWidget* editor)
{
    // LookupMode 0 is set before the lookup; the F2 lookup runs only while the document is edited
    // or inserted.
    LookupMode = 0;
    if (FormState == fmEdit || FormState == fmInsert) {
        int key = Qt::Key_F2;
        F2Pressed(key, editor);
    }
}

void TfrmDouble::F2Pressed(int& key, QWidget* control)
{
    TfrmSingle::F2Pressed(key, control);
    // When the base has consumed the key (set it to 0), or there is no control, the lines are not
    // touched.
    if (key == 0 || !control)
        return;
    TdmDouble* m = DoubleModule();
    if (!m || !(control == gdBody1 || gdBody1->isAncestorOf(control)))
        return;
    TClientDataSet& lines = *m->cdsBody1;
    TClientDataSet& head = *m->cdsMain;
    // The current line is put into edit while the header is being edited, so a lookup result can
    // be written into it; an empty line set is left alone.
    if (lines.Active() && lines.State() == dsBrowse && (head.State() == dsEdit || head.State() == dsInsert) &&
        lines.RecordCount() > 0)
        lines.Edit();
    // User-defined line fields ("UDF...") get their lookup with the
    // user-defined fields.
}

void TfrmDouble::miOpenF2WindowClick()
{
    int key = Qt::Key_F2;
    // The menu items act on whichever control has focus, as if the key had been pressed there.
    F2Pressed(key, ActiveControl());
}

void TfrmDouble::miOpenF3WindowClick()
{
    int key = Qt::Key_F3;
    F3Pressed(key, ActiveControl());
}

void TfrmDouble::miOpenF4WindowClick()
{
    int key = Qt::Key_F4;
    F4Pressed(key, ActiveControl());
}

// ====================================================================== enabling

std::string TfrmDouble::DocumentStatus() const
{
    TdmDouble* m = DoubleModule();
    if (!m || ConfirmField.empty() || !m->cdsMain->Active())
        return {};
    TField* f = m->cdsMain->FindField(ConfirmField);
    // Trimmed status text; empty when there is no module, no ConfirmField, no open header or no
    // such field.
    return f ? TrimText(f->AsString()) : std::string();
}

void TfrmDouble::SetStamp(const QPixmap* stamp)
{
    // A null or empty pixmap clears the stamp; currentStamp_ points at one of the Stamp* members,
    // never at a copy.
    currentStamp_ = stamp && !stamp->isNull() ? stamp : nullptr;
    if (!ImgConfirm)
        return;
    if (currentStamp_)
        ImgConfirm->setPixmap(*currentStamp_);
    else
        ImgConfirm->clear();
    ImgConfirm->update();
}

void TfrmDouble::UpdateStatusCommands()
{
    // Everything is switched off and unchecked first, so every return below leaves a consistent
    // state.
    EnableCommand(btnConfirm, miConfirm, false);
    EnableCommand(btnUnConfirm, miUnConfirm, false);
    EnableCommand(btnInvalid, miInvalid, false);
    miInvalid->setChecked(false);
    btnInvalid->setChecked(false);
    SetStamp(nullptr);
    TdmDouble* m = DoubleModule();
    if (!m || ConfirmField.empty())
        return;
    TClientDataSet& head = *m->cdsMain;
    // Commands are enabled only on a stored header record in browse state.
    if (!head.Active() || head.State() != dsBrowse || head.IsEmpty() || !head.FindField(ConfirmField))
        return;
    const std::string status = DocumentStatus();
    const bool confirm = CanConfirm && (Rights & frConfirm);
    const bool unconfirm = CanUnconfirm && (Rights & frUnconfirm);
    const bool invalidate = CanInvalidate && (Rights & frInvalidate);
    const QPixmap* stamp = nullptr;
    // Empty or N allow confirm and invalidate, Y allows unconfirm, and U allows both confirm and
    // unconfirm. V and any other value enable nothing; Y, U and V each show their stamp.
    if (status.empty() || status == "N") {
        EnableCommand(btnConfirm, miConfirm, confirm);
        EnableCommand(btnInvalid, miInvalid, invalidate);
    } else if (status == "Y") {
        stamp = &StampConfirm;
        EnableCommand(btnUnConfirm, miUnConfirm, unconfirm);
    } else if (status == "U") {
        stamp = &StampNoGood;
        EnableCommand(btnConfirm, miConfirm, confirm);
        EnableCommand(btnUnConfirm, miUnConfirm, unconfirm);
    } else if (status == "V") {
        stamp = &StampInvalid;
    }
    SetStamp(stamp);
}

void TfrmDouble::UpdateCommands()
{
    TfrmSingle::UpdateCommands();
    TdmDouble* m = DoubleModule();
    if (!m)
        return;
    const std::string status = DocumentStatus();
    // A document in status Y, U or V can be neither edited nor deleted.
    if (status == "Y" || status == "U" || status == "V") {
        EnableCommand(btnEdit, miEdit, false);
        EnableCommand(btnDelete, miDelete, false);
    }
    // The drop-down copy item is always hidden; the data menu's copy command is the one enabled
    // below.
    mnuCopy->setVisible(false);
    mnuCopy->setEnabled(btnFirst->isEnabled());
    // A copy is an add from an existing document: browsing a list, with the
    // right to add.
    miCopyDocument->setEnabled(btnFirst->isEnabled() && btnAdd->isEnabled() && CopyAllowed());
    UpdateStatusCommands();
    // Attachments can be handled while browsing records or editing a document.
    btnAttach->setEnabled(AttachmentsEnabled && (miLast->isEnabled() || FormState == fmEdit));
    btnAttach->setIcon(CommandImage(HasAttachments() ? 17 : 16));
    miBodyToExcel->setEnabled(miTable2Excel->isEnabled());
    miBodyToExcel2->setEnabled(miTable2Excel->isEnabled());
    UpdateApprovalCommands();
    // The extra rights have the last word, and only ever take a right away.
    ApplyExtraRights();
}

void TfrmDouble::StateChanged(int code)
{
    TfrmSingle::StateChanged(code);
    // Lines are writable exactly when the state code is not browse.
    gdBody1->SetReadOnly(code == kStateCodeBrowse);
    const bool editing = code != kStateCodeBrowse;
    pnlFoot->setEnabled(editing);
    // Only the button children of the foot panel are switched one by one; the panel itself is
    // switched above.
    for (QObject* child : pnlFoot->children())
        if (auto* w = qobject_cast<QWidget*>(child); w && (w->inherits("QAbstractButton")))
            w->setEnabled(editing);
}

void TfrmDouble::SetLinesEditable(bool editable) { gdBody1->SetReadOnly(!editable); }

void TfrmDouble::LoadRights() { TfrmSingle::LoadRights(); }

void TfrmDouble::UpdateBatchCommands()
{
    TfrmSingle::UpdateBatchCommands();
    TdmDouble* m = DoubleModule();
    const bool browsing = m && FormState == fmBrowse && !ConfirmField.empty() && m->cdsMain->Active();
    const bool confirmAllowed = browsing && CanConfirm && (Rights & frConfirm);
    const bool unconfirmAllowed = browsing && CanUnconfirm && (Rights & frUnconfirm);
    // Both batch commands need at least one selected header row.
    const bool selected = gdHead && gdHead->SelectedCount() > 0;
    miBBConfirm->setEnabled(confirmAllowed && selected);
    miBBCancelConfirm->setEnabled(unconfirmAllowed && selected);
    // Selecting is possible whenever a batch command could run on the
    // selection (else no row could ever be selected for it).
    const bool selectAll = m && FormState == fmBrowse && (confirmAllowed || unconfirmAllowed || miBBPrint->isEnabled());
    miBBSelectAll->setEnabled(selectAll);
    miBBUnSelectAll->setEnabled(selectAll);
    // The select column shows only while some batch command could run.
    if (m)
        m->SetShowSelectColumn(selectAll);
}

// ====================================================================== add, edit, delete, cancel

bool TfrmDouble::RecloneLinesOrRaise()
{
    TdmDouble* m = DoubleModule();
    // A failed line reclone throws, so the add or edit that called it stops there; true is
    // returned otherwise.
    if (m && !m->RecloneBody())
        throw Exception("Copy Body Clone Error!!");
    return true;
}

bool TfrmDouble::DoAdd(bool fresh)
{
    TdmDouble* m = DoubleModule();
    if (!m)
        return false;
    if (fresh)
        m->ClearCarryValues();
    const bool ok = TfrmSingle::DoAdd(fresh);
    // The page layout is refreshed whether or not the base add succeeded.
    pgHeadChange(pgHead);
    if (!m->cdsBody1->Active() && m->cdsMain->Active())
        m->cdsBody1->Open();
    if (ok) {
        SetStamp(nullptr);
        SetLinesEditable(true);
        LoadRights();
        // With no sort set on the lines, the module's default index is restored.
        if (m->cdsBody1->IndexFieldNames().empty() && m->cdsBody1->IndexName().empty())
            m->RestoreBodyIndex();
    }
    // The reclone runs even when the add failed, and its exception takes precedence over the
    // return value.
    RecloneLinesOrRaise();
    return ok;
}

namespace {

// The document date as a date (0 when empty or unreadable).
TDateTime DocumentDate(TField* field)
{
    // Null fields and missing fields both give 0.
    if (!field || field->IsNull())
        return 0;
    if (field->DataType() == ftDateTime)
        return field->AsDateTime();
    std::string text;
    // Only digits are kept, so a text with separators such as yyyy/mm/dd reduces to eight digits.
    for (char c : field->AsString())
        if (c >= '0' && c <= '9')
            text += c;
    // Anything other than exactly eight digits gives 0, and TryEncodeDate rejects impossible
    // months and days.
    if (text.size() != 8)
        return 0;
    TDateTime d = 0;
    if (!TryEncodeDate(std::stoi(text.substr(0, 4)), std::stoi(text.substr(4, 2)), std::stoi(text.substr(6, 2)), d))
        return 0;
    return d;
}

}  // namespace

bool TfrmDouble::DoEdit()
{
    TdmDouble* m = DoubleModule();
    if (!m)
        return false;
    if (ClosingDateCheck && ClosingDate > 0) {
        TField* dateField = m->cdsMain->FindField(DocDateField);
        // A document dated on or before the closing date cannot be edited. A blank or unreadable
        // date reads as 0, so such a document is refused as well.
        if (DocumentDate(dateField) <= ClosingDate) {
            if (Broker)
                Broker->ShowCodeMessage("E", "000009");
            return false;
        }
    }
    const std::string status = DocumentStatus();
    // Documents in status Y, U or V cannot be edited.
    if (status == "Y" || status == "U" || status == "V")
        return false;
    const bool ok = TfrmSingle::DoEdit();
    // The page layout follows the new state even when the edit failed.
    pgHeadChange(pgHead);
    if (!ok)
        return false;
    SetLinesEditable(true);
    LoadRights();
    TClientDataSet& lines = *m->cdsBody1;
    if (lines.IndexFieldNames().empty() && lines.IndexName().empty())
        m->RestoreBodyIndex();
    RecloneLinesOrRaise();
    // With more than one line, the cursor goes to the first line and then back to the remembered
    // one.
    if (lines.Active() && lines.RecordCount() > 1) {
        const int recNo = lines.RecNo();
        lines.DisableControls();
        auto restore = qScopeGuard([&] { lines.EnableControls(); });
        lines.First();
        if (recNo > 0)
            lines.SetRecNo(recNo);
    }
    return true;
}

bool TfrmDouble::DoDelete(bool ask)
{
    TdmDouble* m = DoubleModule();
    if (!m)
        return false;
    // The same closing-date guard as for editing applies to deleting.
    if (ClosingDateCheck && ClosingDate > 0 && DocumentDate(m->cdsMain->FindField(DocDateField)) <= ClosingDate) {
        if (Broker)
            Broker->ShowCodeMessage("E", "000009");
        return false;
    }
    bool ok = false;
    try {
        ok = TfrmSingle::DoDelete(ask);
        if (ok)
            SetFormState(fmBrowse);
    } catch (const EAbort&) {
        throw;
    } catch (...) {
        if (Broker)
            Broker->ShowCodeMessage("E", "000007");
        ok = false;
    }
    LoadRights();
    if (ok)
        btnAttach->setIcon(CommandImage(16));
    return ok;
}

bool TfrmDouble::DoCancel(bool ask)
{
    TdmDouble* m = DoubleModule();
    // When the cancel is not asked about, the pending line is dropped before the base cancels the
    // header.
    if (m && (m->cdsBody1->State() == dsEdit || m->cdsBody1->State() == dsInsert) && !ask)
        m->cdsBody1->Cancel();
    const bool ok = TfrmSingle::DoCancel(ask);
    if (ok) {
        // After an accepted cancel, any line still pending is cancelled too.
        if (m && (m->cdsBody1->State() == dsEdit || m->cdsBody1->State() == dsInsert))
            m->cdsBody1->Cancel();
        SetLinesEditable(false);
        // With CloseAfterSave the form also closes on cancel, with OpenData cleared.
        if (CloseAfterSave) {
            OpenData = Variant();
            Close();
        }
    }
    LoadRights();
    return ok;
}

bool TfrmDouble::CheckRequired(TDataSet& dataSet)
{
    TdmDouble* m = DoubleModule();
    if (m && &dataSet == m->cdsBody1) {
        // The line's own key fields: the line key without the header's.
        std::vector<std::string> keys = SplitList(m->BodyKeyFields, ',');
        // Example: line keys "A,B,C" and header keys "A,B" give own keys "C"; these must be filled
        // before the base checks run.
        const size_t headKeys = SplitList(m->KeyFields, ',').size();
        std::string own;
        for (size_t i = headKeys; i < keys.size(); ++i)
            own += (own.empty() ? "" : ",") + keys[i];
        if (!own.empty()) {
            // The grid takes focus first, so the required-field message refers to the grid.
            if (gdBody1->isVisible())
                gdBody1->setFocus();
            if (!CheckRequiredSpec(dataSet, "cdsBody1:" + own))
                return false;
        }
    }
    return TfrmSingle::CheckRequired(dataSet);
}

// ====================================================================== query and requery

bool TfrmDouble::DoQuery()
{
    const bool ok = TfrmSingle::DoQuery();
    pgHeadChange(pgHead);
    TdmDouble* m = DoubleModule();
    if (ok && m && m->cdsMain->Active()) {
        // The lines are closed and reopened after a successful query, so they belong to the newly
        // opened headers.
        m->cdsBody1->Close();
        m->cdsBody1->Open();
        TClientDataSet& head = *m->cdsMain;
        // The header cursor ends on the first record after moving through the first records.
        head.First();
        head.Next();
        head.Prior();
        head.First();
        LoadAttachmentList();
        btnAttach->setIcon(CommandImage(HasAttachments() ? 17 : 16));
    }
    return ok;
}

void TfrmDouble::SavedQueryClick(QAction* item)
{
    TfrmSingle::SavedQueryClick(item);
    pgHeadChange(pgHead);
}

void TfrmDouble::btnReFreshClick(QObject*) { ApplyQBECondition(); }

TField* TfrmDouble::FindTableField(const std::string& table, const std::string& field)
{
    if (TField* f = TfrmSingle::FindTableField(table, field))
        return f;
    TdmDouble* m = DoubleModule();
    // Fields outside the header are looked up in the lines only for the table named by the
    // server's D11_TABLE value.
    if (!m || !Broker || !SameTextAscii(TrimText(table), TrimText(Broker->ServerData.Value("D11_TABLE"))))
        return nullptr;
    return m->cdsBody1->FindField(TrimText(field));
}

void TfrmDouble::OpenWithCondition(TDataSet* dataSet, const std::string& where, const std::string& order)
{
    TfrmSingle::OpenWithCondition(dataSet, where, order);
    TdmDouble* m = DoubleModule();
    // Only an open header triggers the line set-up below.
    if (!m || dataSet != m->cdsMain || !m->cdsMain->Active())
        return;
    TClientDataSet& lines = *m->cdsBody1;
    if (!lines.Active())
        lines.Open();
    if (lines.IndexFieldNames().empty() && lines.IndexName().empty()) {
        const std::vector<std::string> keys = SplitList(m->BodyKeyFields, ',');
        const size_t headKeys = SplitList(m->KeyFields, ',').size();
        // Example: line keys "A,B,C" with header keys "A,B" sort the lines, and the clone when it
        // is open, by "C".
        if (headKeys < keys.size()) {
            lines.SetIndexFieldNames(keys[headKeys]);
            if (TClientDataSet* clone = m->CloneSet(); clone && clone->Active())
                clone->SetIndexFieldNames(keys[headKeys]);
        }
    }
    // Whatever sort the lines end up with becomes the module's default line sort.
    m->DefaultBodyIndexFieldNames = lines.IndexFieldNames();
}

std::string TfrmDouble::CurrentDocumentCondition(bool fromCurrent) const
{
    TdmDouble* m = DoubleModule();
    if (!m || !m->cdsMain->Active() || m->cdsMain->IsEmpty())
        return {};
    const std::string prefix = TrimText(m->TableName).empty() ? std::string() : TrimText(m->TableName) + ".";
    std::vector<TField*> fields;
    for (const std::string& name : SplitList(m->KeyFields, ','))
        if (TField* f = m->cdsMain->FindField(name))
            fields.push_back(f);
    if (fields.empty())
        return {};
    std::string terms;
    auto add = [&terms](const std::string& term) { terms += (terms.empty() ? "" : " and ") + term; };
    // Without fromCurrent, the keys are matched exactly, with numbers bare and text quoted.
    if (!fromCurrent) {
        for (TField* f : fields)
            add(prefix + f->FieldName() + " = " + Literal(*f, f->AsString()));
        return terms;
    }
    // When all keys are text, they are compared as one padded value, so the list runs on from the
    // current document across key boundaries.
    const bool allText = std::none_of(fields.begin(), fields.end(), [](TField* f) { return IsNumericType(f->DataType()); });
    if (allText) {
        // The keys as one value: the list runs on from the current document.
        std::string columns, value;
        // Example: A (size 3) = "X" and B (size 4) = "12" give, with SQLType 1, RPAD(T.A,3,'
        // ')||RPAD(T.B,4,' ') >= 'X  12  '. Otherwise they give T.A+T.B >= 'X  12  '.
        for (TField* f : fields) {
            // A size of 0 is treated as 1, so every key adds at least one character.
            const int size = std::max(f->Size(), 1);
            std::string column = prefix + f->FieldName();
            if (SQLType == 1)
                column = "RPAD(" + column + "," + std::to_string(size) + ",' ')";
            if (!columns.empty())
                columns += SQLType == 1 ? "||" : "+";
            columns += column;
            value += PadRight(f->AsString(), size);
        }
        return columns + " >= " + QuotedStr(value);
    }
    // With any numeric key, all keys but the last are matched exactly and the last is taken with
    // >=.
    for (size_t i = 0; i < fields.size(); ++i) {
        TField* f = fields[i];
        add(prefix + f->FieldName() + (i + 1 == fields.size() ? " >= " : " = ") + Literal(*f, f->AsString()));
    }
    return terms;
}

void TfrmDouble::ApplyQBECondition()
{
    TdmDouble* m = DoubleModule();
    if (!m)
        return;
    const std::string terms = CurrentDocumentCondition(RequeryFromCurrent);
    // Without a current document, the base form's condition is used.
    if (terms.empty()) {
        TfrmSingle::ApplyQBECondition();
        return;
    }
    // An exact-match requery happens once; the next refresh runs from the current document again.
    if (!RequeryFromCurrent) {
        OpenWithCondition(m->cdsMain, terms, "");
        RequeryFromCurrent = true;
        return;
    }
    // Until the query-by-example form exists there is no query condition of
    // its own: the documents from the current one on.
    std::string condition = terms;
    // The last order is kept, so the list keeps its sequence.
    std::string order = FLastOrder;
    OpenWithCondition(m->cdsMain, condition, order);
}

// ====================================================================== save

bool TfrmDouble::DoSave()
{
    TdmDouble* m = DoubleModule();
    if (!m)
        return false;
    TClientDataSet& head = *m->cdsMain;
    TClientDataSet& lines = *m->cdsBody1;
    const TFormState state = FormState;
    bool result = false;
    // Every refusal below puts a browsing header back into edit, so the clerk's changes stay
    // editable.
    auto backToEdit = [&] {
        if (head.Active() && head.State() == dsBrowse)
            head.Edit();
    };
    // LastSaveFailed is set on every exit from DoSave, exceptions included, from the final value
    // of result.
    auto remember = qScopeGuard([&] { LastSaveFailed = !result; });

    // 1. what is typed is posted
    if (lines.State() == dsEdit || lines.State() == dsInsert)
        lines.Post();
    // The lines are posted before the header, so the header's checks see the final lines.
    if (head.State() == dsEdit || head.State() == dsInsert)
        head.Post();

    // 2. the number the document had before the server numbers it
    std::string oldNo;
    // Only an auto-numbered document remembers its number, for comparison with the one the server
    // assigns.
    TField* numberField = m->AutoKey && !m->AutoKeyField.empty() ? head.FindField(m->AutoKeyField) : nullptr;
    if (numberField)
        oldNo = numberField->AsString();

    // 3. a document without lines, by the program's policy (whatever the
    // layout shows)
    if (lines.Active() && lines.RecordCount() == 0 && (EmptyLinesPolicy == 1 || EmptyLinesPolicy == 2)) {
        // The text is passed as the message's argument; policy 2 refuses the save outright, and
        // policy 1 lets the clerk continue with OK.
        const std::string text = LangText("TfrmDouble", "sNoBodyRec", true, Designed("单身没有资料"));
        if (EmptyLinesPolicy == 2) {
            if (Broker)
                Broker->ShowCodeMessage("E", "000032", mbOK, false, 936, {Variant(text)});
            EnableCommand(btnOK, miOK, true);
            backToEdit();
            return false;
        }
        if (Broker && Broker->ShowCodeMessage("W", "100079", mbOK, false, 936, {Variant(text)}) != mrOk) {
            EnableCommand(btnOK, miOK, true);
            backToEdit();
            return false;
        }
    }

    // 4. key values; the closing-date guard
    m->SaveKeyValues();
    // The closing-date check runs after the key values are saved; a blank date reads as 0 and is
    // refused too.
    if (ClosingDateCheck && ClosingDate > 0 && DocumentDate(head.FindField(DocDateField)) <= ClosingDate) {
        if (Broker)
            Broker->ShowCodeMessage("E", "000009");
        EnableCommand(btnOK, miOK, true);
        backToEdit();
        return false;
    }

    try {
        // 5. the header's status into every line, the new document's key
        // into its lines
        {
            // The header controls are detached while the lines are walked, and the guard
            // reattaches them even if a line post throws.
            head.DisableControls();
            auto held = qScopeGuard([&] { head.EnableControls(); });
            if (head.State() == dsBrowse)
                head.Edit();
            const std::string saved = m->HeadToBodyFields;
            // The module's head-to-line rule is replaced only for this loop; the guard restores it
            // if the loop throws.
            auto restoreRule = qScopeGuard([&] { m->HeadToBodyFields = saved; });
            TField* lineStatus = LineConfirmField.empty() ? nullptr : lines.FindField(LineConfirmField);
            TField* headStatus = ConfirmField.empty() ? nullptr : head.FindField(ConfirmField);
            // Only lines whose status differs from the header's get the header status copied, and
            // each changed line is posted.
            if (lineStatus && headStatus && lines.Active()) {
                m->HeadToBodyFields = ConfirmField + "->" + LineConfirmField;
                const int recNo = lines.RecNo();
                for (lines.First(); !lines.Eof(); lines.Next()) {
                    if (lineStatus->AsString() == headStatus->AsString())
                        continue;
                    m->CopyHeadFields();
                    if (lines.State() == dsEdit)
                        lines.Post();
                }
                if (recNo > 0)
                    lines.SetRecNo(recNo);
            }
            // On the normal path the rule is restored explicitly, and the guard is dismissed so it
            // does not run twice.
            restoreRule.dismiss();
            m->HeadToBodyFields = saved;
            if (head.State() == dsEdit || head.State() == dsInsert)
                head.Post();
            // A new document's key is pushed into its lines only after the header is posted.
            if (state == fmInsert)
                m->PropagateKeys();
        }

        // 6. apply
        if (m->AppServer.Type() != varEmpty)
            OleCall(m->AppServer, "SetIsSeq", {Variant(m->AutoKey)});
        // OK stays disabled while the data is applied; each failure path enables it again.
        EnableCommand(btnOK, miOK, false);
        result = m->ApplyDataSet(head);

        if (result) {
            // 7. saved
            if (head.ChangeCount() > 0)
                head.CancelUpdates();
            // After a successful apply the lines are read-only and AfterSaveHook runs, before the
            // follow-up below.
            SetLinesEditable(false);
            AfterSaveHook();
            bool numberChanged = false;
            if (state == fmInsert) {
                // The server's SEQNO is the number it assigned; NewDocNo keeps it for printing,
                // status packets and requeries.
                if (m->AppServer.Type() != varEmpty)
                    NewDocNo = VarToStr(OleCall(m->AppServer, "WhatIs", {Variant("SEQNO")}));
                // The clerk is told the new number only when it differs from the one shown before
                // the save.
                if (numberField && !NewDocNo.empty() && NewDocNo != oldNo) {
                    numberChanged = true;
                    if (Broker)
                        Broker->ShowCodeMessage("I", "000006", mbOK, false, 936,
                                                {Variant(numberField->DisplayLabel()), Variant(ToUI(Variant(NewDocNo)).AsText())});
                }
                // When approval after save applies, nothing more happens here; otherwise
                // ConfirmOnSave 1 confirms a new document right away.
                if (ApprovalAfterSaveAllowed() && (AutoSendApproval == "Y" || AutoSendApproval == "C")) {
                    // sent for approval by the approval workflow
                } else if (ConfirmOnSave == 1 && CanConfirm) {
                    ChangeStatus(skConfirm, false);
                }
                if (PrintOnSave == 1) {
                    PreviewMode = false;
                    DoPrint();
                }
            }
            // After the save, the form closes, starts another add (KeepOnAdd), or returns to
            // browsing with the list requeried as needed.
            if (CloseAfterSave) {
                SetFormState(fmBrowse);
                Close();
            } else if (KeepOnAdd) {
                RequeryFromCurrent = true;
                if (state == fmInsert)
                    DoAdd(false);
                else
                    SetFormState(fmBrowse);
            } else {
                if (state == fmInsert && ConfirmOnSave == 1 && CanConfirm) {
                    TWaitCursor wait;
                    // A new document confirmed on save is reopened by its key, with the new number
                    // when it changed.
                    OpenWithCondition(&head, SavedDocumentCondition(numberChanged), "");
                    RequeryFromCurrent = true;
                } else {
                    RequeryFromCurrent = false;
                }
                SetFormState(fmBrowse);
                // A new document whose number changed is reopened under that number, so the record
                // shown is the stored one.
                if (numberField && numberChanged && state != fmEdit)
                    OpenWithCondition(&head, SavedDocumentCondition(true), "");
            }
            LoadRights();
        } else {
            // 8. refused: the clerk's changes stay, OK can be pressed again
            if (!KeepFailedEdits() && Broker)
                Broker->ShowCodeMessage("E", "000008");
            // The failure message can be suppressed by KeepFailedEdits; either way OK can be
            // pressed again.
            EnableCommand(btnOK, miOK, true);
            backToEdit();
        }
    } catch (const EAbort&) {
        EnableCommand(btnOK, miOK, true);
        backToEdit();
        throw;
    } catch (const std::exception& e) {
        // Any other exception is logged, leaves the form editable, and is rethrown to the caller.
        LogAlert("Radical", std::string("DoubleCF-876 :") + e.what());
        EnableCommand(btnOK, miOK, true);
        backToEdit();
        throw;
    }
    return result;
}

std::string TfrmDouble::SavedDocumentCondition(bool newNumber) const
{
    TdmDouble* m = DoubleModule();
    if (!m)
        return {};
    const std::string prefix = TrimText(m->TableName).empty() ? std::string() : TrimText(m->TableName) + ".";
    std::string terms;
    for (const std::string& name : SplitList(m->KeyFields, ',')) {
        TField* f = m->cdsMain->FindField(name);
        if (!f)
            continue;
        std::string value = f->AsString();
        // Example: keys "A,B" with B the auto key and NewDocNo "0005" give A = 'x' and B = '0005'
        // when newNumber is true.
        if (newNumber && m->AutoKey && SameTextAscii(name, m->AutoKeyField) && !NewDocNo.empty())
            value = NewDocNo;
        terms += (terms.empty() ? "" : " and ") + prefix + f->FieldName() + " = " + Literal(*f, value);
    }
    return terms;
}

// ====================================================================== status changes

// Every status change, invalidation and its cancellation included, goes
// through the transaction object: the server checks the FLAG, sets header
// and line status, advances the FLAG and stamps the audit columns in one
// transaction. The form writes no status itself, so a refused change leaves
// nothing pending and no stamp that the server does not hold.
bool TfrmDouble::ChangeStatus(int kind, bool ask)
{
    // StatusKind is set before any check, so it holds the requested kind even when nothing is
    // sent.
    StatusKind = static_cast<uint8_t>(kind);
    TdmDouble* m = DoubleModule();
    // With nothing to modify, or a change the hook refuses, true is returned without sending
    // anything.
    if (!m || !m->CanModify() || !MayChangeStatus(kind))
        return true;
    // Rights are reloaded on every exit from ChangeStatus, aborts included.
    auto rights = qScopeGuard([this] { LoadRights(); });
    Variant info(static_cast<int32_t>(kind));
    Variant result;
    const bool inserting = FormState == fmInsert;
    const bool ok = RunStatusTransaction(info, result, ask);
    if (ok) {
        StatusChanged(kind, info, result);
        // Confirming a document still being inserted skips the requery; DoSave decides what to
        // show next.
        if (!(kind == skConfirm && inserting))
            ApplyQBECondition();
        // Only a confirmation shows the server's text on success.
        if (kind == skConfirm)
            ShowTransactionOutcome(result, true, kind);
        return true;
    }
    StatusChangeFailed(kind, info, result);
    // An error shown by ShowTransactionOutcome aborts, but the list is requeried before the abort
    // goes on.
    try {
        ShowTransactionOutcome(result, false, kind);
    } catch (const EAbort&) {
        ApplyQBECondition();
        throw;
    }
    ApplyQBECondition();
    return false;
}

bool TfrmDouble::RunStatusTransaction(const Variant& info, Variant& result, bool ask)
{
    return ExecuteTransaction(info, result, ask);
}

void TfrmDouble::GetTransactionTarget(Variant& pair)
{
    std::string component, name;
    GetTransactionComponent(component);
    GetTransactionName(name);
    if (Broker) {
        if (!Broker->TxnHookClass.empty())
            component = Broker->TxnHookClass;
        if (!Broker->TxnHookProgram.empty())
            name = Broker->TxnHookProgram;
    }
    pair = VarArrayOf({Wide(component), Wide(name)});
}

std::string TfrmDouble::FormatConfirmDate(TDateTime date) const { return FormatDateTime("yyyymmdd", date); }

bool TfrmDouble::BuildTransactionPacket(int kind, bool ask, Variant& pair, Variant& packet)
{
    TdmDouble* m = DoubleModule();
    if (!m || !m->cdsMain->Active())
        return false;
    TClientDataSet& head = *m->cdsMain;
    // 1. the key array: operation, key values, FLAG
    static const char* const kOps[] = {"UNVOID", "VOID", "UNDO", "DO"};
    // The operation name comes from kind as an index into kOps; a kind outside 0 to 3 sends an
    // empty name.
    const std::vector<std::string> keys = SplitList(m->KeyFields, ',');
    std::vector<Variant> k;
    k.push_back(Wide(kind >= 0 && kind <= 3 ? kOps[kind] : ""));
    for (size_t i = 0; i < keys.size(); ++i) {
        TField* f = head.FindField(keys[i]);
        std::string v = f ? f->AsString() : std::string();
        // While confirming a new auto-numbered document, the last key is the server's new number.
        if (i + 1 == keys.size() && kind == skConfirm && FormState == fmInsert && m->AutoKey && !NewDocNo.empty())
            v = NewDocNo;
        k.push_back(Wide(v));
    }
    TField* flag = head.FindField("FLAG");
    int32_t flagValue = 0;
    // A null or unreadable FLAG is sent as 0.
    if (flag && !flag->IsNull()) {
        try {
            flagValue = flag->AsInteger();
        } catch (const std::exception&) {
            flagValue = 0;
        }
    }
    k.push_back(Variant(flagValue));

    // 2. the transaction component and name
    GetTransactionTarget(pair);

    // 3. the confirm date. A clerk confirming by hand gives it in the
    // confirm-date dialog, which starts where "SYS025" says (today, or the
    // document's date); confirming without asking follows the same rule.
    const std::string sys025 = Broker ? Broker->GetSysParam("SYS025") : std::string();
    // SYS025 "1" means today; otherwise the document date is used when it is readable, else today.
    TField* dateField = head.FindField(DocDateField);
    const TDateTime docDate = DocumentDate(dateField);
    std::string date;
    if (ask && kind == skConfirm) {
        // The confirm-date dialog is created once and kept for later confirmations.
        if (!ConfirmDateForm) {
            auto* dialog = new TQVConfirmDateForm(this);
            dialog->AfterConstruction();
            ConfirmDateForm = dialog;
        }
        const std::string label = dateField ? dateField->DisplayLabel() : std::string();
        // If the dialog cannot be prepared, a message is shown and nothing is sent.
        if (!PrepareConfirmDateForm(ConfirmDateForm, sys025, docDate > 0 ? FormatConfirmDate(docDate) : std::string(),
                                    label)) {
            ShowMessageDlg("There is no ConfirmDate !", TMsgDlgType::mtError, Buttons({mbOK}));
            return false;
        }
        if (ConfirmDateForm->ShowModal() != mrOk)
            return false;
        date = ConfirmDateForm->ConfirmDate;
    } else if (sys025 == "1") {
        date = FormatConfirmDate(Now());
    } else {
        date = docDate > 0 ? FormatConfirmDate(docDate) : FormatConfirmDate(Now());
    }
    if (!AcceptConfirmDate(date))
        return false;
    // Inner layout: "", "N", the operation, the keys, FLAG, the date and the program code. With
    // two keys that is 9 elements.
    std::vector<Variant> inner{Wide(""), Wide("N")};
    inner.insert(inner.end(), k.begin(), k.end());
    inner.push_back(Wide(date));
    inner.push_back(Wide(GetProgramCode()));

    // 4. the packet
    packet = VarArrayOf({Wide("TXN" + VarToStr(Element(pair, 1))), Wide(Broker ? Broker->CompanyID : std::string()),
                         Wide("S"), Wide(Broker ? Broker->UserID : std::string()), Wide(""), VarArrayOf(inner),
                         Wide(UICodePage()), Wide(SystemCodePage()), Variant(Broker && Broker->ProgramFlag),
                         Variant()});
    // packet holds "TXN" with the transaction name, the company, "S", the user, the inner array
    // and both code pages; pair holds the component and name for the call.
    return true;
}

bool TfrmDouble::ExecuteTransaction(const Variant& info, Variant& result, bool ask)
{
    Variant pair, packet;
    // result starts as three empty slots, so Element(result, n) works even when no packet is
    // built.
    result = VarArrayOf({Variant(), Variant(), Variant()});
    if (!BuildTransactionPacket(info.AsInteger(), ask, pair, packet))
        return false;
    Variant txn = CreateOleObject("TransManagerC.Class1");
    // CloseCOM runs on every exit, and any error it raises is ignored, so it never hides the
    // call's own outcome.
    auto close = qScopeGuard([&] {
        try {
            OleCall(txn, "CloseCOM");
        } catch (const std::exception&) {
        }
    });
    bool ok = false;
    {
        TWaitCursor wait;
        // DoIt2 gets the packet and the component/name pair; the wait cursor covers only this
        // call.
        ok = OleCall(txn, "DoIt2", {packet, VarArrayOf({Element(pair, 0), Element(pair, 1)})}).AsBoolean();
    }
    if (ok)
        result = VarArrayOf({Variant(), Variant(), OleGet(txn, "ReturnSeq")});
    else
        result = VarArrayOf({OleGet(txn, "ErrorCode"), OleGet(txn, "ResultDesc"), OleGet(txn, "ErrorDescript")});
    return ok;
}

int TfrmDouble::ShowTransactionOutcome(const Variant& result, bool success, int kind)
{
    const Variant text = Element(result, 2);
    auto plain = [this](const Variant& t, TMsgDlgType type) {
        const std::string s = t.IsEmptyOrNull() ? std::string() : VarToStr(t);
        if (!s.empty())
            ShowMessageDlg(s, type, Buttons({mbOK}));
    };
    // Success shows text only for a confirmation and always answers mrOk.
    if (success) {
        if (kind == skConfirm)
            plain(text, TMsgDlgType::mtInformation);
        return mrOk;
    }
    const Variant desc = Element(result, 1);
    // A failure without a description array of at least two entries shows the plain error text and
    // answers mrNone.
    if (!VarIsArray(desc) || ArrayLength(desc) < 2) {
        plain(text, TMsgDlgType::mtError);
        return mrNone;
    }
    const std::string kindText = VarToStr(Element(desc, 0));
    // Only the first letter of the kind is used, so a kind text such as "Error" becomes "E".
    const std::string msgKind = kindText.empty() ? std::string() : kindText.substr(0, 1);
    const std::string code = VarToStr(Element(desc, 1));
    std::vector<Variant> args;
    const Variant list = Element(desc, 2);
    // At most 10 arguments are passed, with empty and null ones sent as "".
    if (VarIsArray(list))
        for (int i = VarArrayLowBound(list, 1); i <= VarArrayHighBound(list, 1) && args.size() < 10; ++i)
            args.push_back(list[i].IsEmptyOrNull() ? Variant("") : list[i]);
    if (!Broker)
        return mrNone;
    // During a batch an error is shown as kind "T" with a Yes button and the answer goes back to
    // RunBatch, which decides whether to go on.
    if (msgKind == "E" && BatchRunning)
        return Broker->ShowCodeMessage("T", code, mbYes, false, 936, args);
    const int answer = Broker->ShowCodeMessage(msgKind, code, mbOK, false, 936, args);
    // Outside a batch an error message ends with Abort, so callers see the failure as an abort.
    if (msgKind == "E")
        Abort();
    return answer;
}

void TfrmDouble::miConfirmClick() { ChangeStatus(skConfirm, true); }

void TfrmDouble::miUnConfirmClick() { ChangeStatus(skUnconfirm, false); }

void TfrmDouble::miInvalidClick()
{
    // The invalidation command runs only after the clerk confirms the message with OK.
    if (!Broker || Broker->ShowCodeMessage("C", "200002", mbOK, false) != mrOk)
        return;
    ChangeStatus(miInvalid->isChecked() ? skCancelInvalidate : skInvalidate, false);
}

// ====================================================================== batch confirm and unconfirm

bool TfrmDouble::StatusMatchesBatch(int kind) const
{
    TdmDouble* m = DoubleModule();
    if (!m)
        return false;
    if (!ApprovalStatusField.empty()) {
        TField* approval = m->cdsMain->FindField(ApprovalStatusField);
        // With an approval field, only documents whose approval status is "N" take part; a missing
        // field does not block.
        if (approval && TrimText(approval->AsString()) != "N")
            return false;
    }
    const std::string status = DocumentStatus();
    // Batch confirm takes status N or empty, and batch unconfirm takes status Y.
    return kind == skConfirm ? (status == "N" || status.empty()) : status == "Y";
}

void TfrmDouble::miBBConfirmClick() { RunBatch(skConfirm); }

void TfrmDouble::miBBCancelConfirmClick() { RunBatch(skUnconfirm); }

void TfrmDouble::RunBatch(int kind)
{
    TdmDouble* m = DoubleModule();
    if (!m || !gdHead)
        return;
    TClientDataSet& head = *m->cdsMain;
    // BatchRunning changes how ShowTransactionOutcome shows errors; the guard resets it on every
    // exit.
    BatchRunning = true;
    auto done = qScopeGuard([this] { BatchRunning = false; });
    // failures starts with a space, and TrimText removes it when the list is shown.
    std::string failures = " ";
    int total = 0, succeeded = 0, errors = 0, failed = 0;
    const std::vector<TBookmark> rows = gdHead->SelectedRows();
    const std::vector<std::string> keys = SplitList(m->KeyFields, ',');
    bool ask = true;
    {
        head.DisableControls();
        auto held = qScopeGuard([&] { head.EnableControls(); });
        for (const TBookmark& row : rows) {
            // Rows whose bookmark is no longer valid are skipped and not counted.
            if (!head.BookmarkValid(row))
                continue;
            head.GotoBookmark(row);
            // Rows not in the matching status are skipped and not counted in total.
            if (!StatusMatchesBatch(kind))
                continue;
            ++total;
            std::string keyText;
            for (const std::string& k : keys)
                if (TField* f = head.FindField(k))
                    keyText += (keyText.empty() ? "" : "-") + TrimText(ToUI(Variant(f->AsString())).AsText());
            bool stop = false;
            try {
                Variant info(static_cast<int32_t>(kind));
                Variant result;
                if (RunStatusTransaction(info, result, false)) {
                    ++succeeded;
                    StatusChanged(kind, info, result);
                } else {
                    ++failed;
                    StatusChangeFailed(kind, info, result);
                    failures += keyText + ",";
                    // A line break follows every fifth failed key, so long lists wrap in the
                    // summary.
                    if (failed % 5 == 0)
                        failures += "\n";
                    const Variant desc = Element(result, 1);
                    const std::string msgKind = VarToStr(Element(desc, 0)).substr(0, 1);
                    // Only the first error asks; Yes to all stops the asking, and any answer other
                    // than Yes or Yes to all ends the batch.
                    if (msgKind == "E" && ask) {
                        const int answer = ShowTransactionOutcome(result, false, kind);
                        if (answer == mrYesToAll)
                            ask = false;
                        else if (answer != mrYes)
                            stop = true;
                    }
                }
            } catch (const std::exception&) {
                // An exception counts as an error and the batch goes on to the next row.
                ++errors;
            }
            if (stop)
                break;
        }
    }
    // The selection is cleared whether or not the batch finished.
    gdHead->ClearSelectedRows();
    // Trailing commas and line breaks are removed, so "X-1,Y-2," shows as "X-1,Y-2".
    while (!failures.empty() && (failures.back() == '\n' || failures.back() == ','))
        failures.pop_back();
    std::string summary;
    // The list of failed documents appears only when some transaction failed; otherwise the counts
    // alone are shown.
    if (failed + errors > 0 && failed > 0)
        summary = FormatMessageText(
            LangText("TfrmSingle", "sConfirmInfo", true,
                     Designed("共有%d笔资料,成功%d笔.异常%d笔.失败%d笔.失败的单据有:%s")),
            {Variant(total), Variant(succeeded), Variant(errors), Variant(failed), Variant(TrimText(failures))});
    else
        summary = FormatMessageText(LangText("TfrmSingle", "sConfirmInfo2", true, Designed("共有%d笔资料,成功%d笔.异常%d笔.失败%d笔.")),
                                    {Variant(total), Variant(succeeded), Variant(errors), Variant(failed)});
    if (Broker)
        Broker->ShowCodeMessage("I", "200010", mbOK, false, 936, {Variant(summary)});
    // The list is requeried afterwards, so the headers show their new status.
    ApplyQBECondition();
}

}  // namespace zentar
