/*
 * Builds and runs a two-page copy dialog: the source page takes the key values of the record to
 * copy from, the destination page the keys of the new record. RunCopyDialog creates the form, sets
 * its converter and reader, and SetupCopyRows shows one row per key field, up to kMaxKeys. Next on
 * the source page gathers the source keys and calls the reader's Read, which fills the head, line
 * and extra values, then turns to the destination page. There, OK closes with mrOk after
 * CloseQuery gathers both key lists, and Cancel after a successful read calls the reader's Cancel.
 * An event filter on every child previews keys, and F2 goes to the owning program form.
 */
#include "QvCopy.h"

#include "controls/Colors.h"
#include "controls/ExceptionGuard.h"
#include "controls/ExtPageControl.h"
#include "controls/F2Button.h"
#include "controls/LookupRequest.h"
#include "controls/QvcEdit.h"
#include "forms/ProgramForm.h"
#include "localisation/CodeConverter.h"
#include "platform/CodePage.h"
#include "platform/SysUtils.h"
#include "platform/Text.h"
#include "platform/data/DB.h"

#include <QApplication>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTabBar>

namespace zentar {

namespace {

// Turns a UTF-8 literal into a QString for captions.
QString U(const char* utf8) { return QString::fromUtf8(utf8); }

// The form's texts are designed in GB: a default text of the language file.
std::string Designed(const char* utf8) { return Utf8ToAnsi(utf8, 936); }

// Geometry of the rows: 27 pixels apart, the label left, the edit right of
// it, the lookup button glued to the edit.
constexpr int kRowTop = 24;
// Row i's top is kRowTop + i * kRowStep: the third row (i = 2) sits at 24 + 54 = 78, with its
// label 3 pixels lower.
constexpr int kRowStep = 27;
constexpr int kLabelLeft = 16;
constexpr int kLabelWidth = 150;
constexpr int kEditLeft = 172;
constexpr int kEditWidth = 200;
constexpr int kEditHeight = 21;

// Called in the constructor's initializer, so a missing program form throws before TQVForm is
// built with that form's window as parent.
IProgramForm* RequireProgramForm(QWidget* owner)
{
    IProgramForm* program = ProgramFormOf(owner);
    if (!program)
        throw Exception("The copy dialog needs a program form as its owner");
    return program;
}

}  // namespace

TfrmCopy::TfrmCopy(QWidget* owner)
    : TQVForm(RequireProgramForm(owner)->ProgramWindow()), program_(ProgramFormOf(owner))
{
    setObjectName("frmCopy");
    BuildComponents();
}

TfrmCopy::~TfrmCopy() = default;

void TfrmCopy::BuildComponents()
{
    // A dialog border: no sizing, no minimise or maximise.
    setWindowFlags(Qt::Window | Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setWindowTitle(U("复制"));
    setFixedSize(507, 341);
    QPalette black = palette();
    black.setColor(QPalette::WindowText, Qt::black);
    setPalette(black);

    constexpr int panelHeight = 41;
    PageControl1 = new TExtPageControl(this);
    PageControl1->setObjectName("PageControl1");
    // The page control fills the form above the 41-pixel button panel.
    PageControl1->setGeometry(0, 0, width(), height() - panelHeight);
    tbsSource = new QWidget(PageControl1);
    tbsSource->setObjectName("tbsSource");
    tbsDest = new QWidget(PageControl1);
    tbsDest->setObjectName("tbsDest");
    PageControl1->AddPage(tbsSource, U("来源"));
    PageControl1->AddPage(tbsDest, U("目的"));
    // The pages are turned by the buttons only.
    PageControl1->tabBar()->hide();

    // Both group boxes share one area, inset 8 pixels on each page.
    const QRect area(8, 8, width() - 24, height() - panelHeight - 24);
    GroupBox1 = new QGroupBox(U("来源"), tbsSource);
    GroupBox1->setObjectName("GroupBox1");
    GroupBox1->setGeometry(area);
    GroupBox2 = new QGroupBox(U("目的"), tbsDest);
    GroupBox2->setObjectName("GroupBox2");
    GroupBox2->setGeometry(area);

    QPalette source;
    // Source edits get their own base colour; destination edits keep the default.
    source.setColor(QPalette::Base, ColorFromBGR(13158400));
    for (int i = 0; i < kMaxKeys; ++i) {
        const int top = kRowTop + i * kRowStep;
        const QString n = QString::number(i + 1);
        lblSource[i] = new QLabel(GroupBox1);
        lblSource[i]->setObjectName("lblSource" + n);
        lblSource[i]->setGeometry(kLabelLeft, top + 3, kLabelWidth, 16);
        lblSource[i]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        edSource[i] = new QLineEdit(GroupBox1);
        edSource[i]->setObjectName("edSource" + n);
        edSource[i]->setGeometry(kEditLeft, top, kEditWidth, kEditHeight);
        edSource[i]->setPalette(source);
        lblSource[i]->setBuddy(edSource[i]);

        lblDest[i] = new QLabel(GroupBox2);
        lblDest[i]->setObjectName("lblDest" + n);
        lblDest[i]->setGeometry(kLabelLeft, top + 3, kLabelWidth, 16);
        lblDest[i]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        edDest[i] = new TQvDBEdit(GroupBox2);
        edDest[i]->setObjectName("edDest" + n);
        edDest[i]->SetBounds(kEditLeft, top, kEditWidth, kEditHeight);
        lblDest[i]->setBuddy(edDest[i]);
        btnDest[i] = new TF2Button(GroupBox2);
        btnDest[i]->setObjectName("btnDest" + n);
        btnDest[i]->SetFlat(true);
        btnDest[i]->SetGlyphIndex(8);
        btnDest[i]->SetGap(2);
        btnDest[i]->SetF2Control(edDest[i]);

        // Only the first row is there until the key fields are known.
        const bool first = i == 0;
        lblSource[i]->setVisible(first);
        edSource[i]->setVisible(first);
        lblDest[i]->setVisible(first);
        edDest[i]->setVisible(first);
        // Lookup buttons start hidden on every row; SetupCopyRows decides which ones show.
        btnDest[i]->hide();
    }

    Panel1 = new QWidget(this);
    Panel1->setObjectName("Panel1");
    Panel1->setGeometry(0, height() - panelHeight, width(), panelHeight);
    // Buttons are not auto-default, so Enter is handled by PreviewKey rather than by a default
    // button.
    auto button = [this](const char* name, const char* caption, int left) {
        auto* b = new QPushButton(U(caption), Panel1);
        b->setObjectName(name);
        b->setGeometry(left, 8, 100, 25);
        b->setAutoDefault(false);
        return b;
    };
    BBPrior = button("BBPrior", "上一步(&P)", 180);
    BBOK = button("BBOK", "下一步(&N)", 288);
    BBCancel = button("BBCancel", "取消(&C)", 396);
    // On the source page the button reads the source; on the destination page the same button
    // closes with mrOk, which CloseQuery then checks.
    connect(BBOK, &QPushButton::clicked, this, Guarded(this, [this] {
                if (PageControl1->ActivePage() == tbsSource)
                    BBOKClick();
                else
                    SetModalResult(mrOk);
            }));
    // Cancel closes with mrCancel, which CloseQuery lets through unchecked.
    connect(BBCancel, &QPushButton::clicked, this, [this] { SetModalResult(mrCancel); });

    // Enter walks the rows down to OK, then Cancel; the previous-page
    // button, which does nothing, comes last.
    QWidget* previous = nullptr;
    auto chain = [&previous](QWidget* w) {
        if (previous)
            QWidget::setTabOrder(previous, w);
        previous = w;
    };
    // Tab order: all source edits, all destination edits, then OK, Cancel and Prior; Up, Down and
    // Enter move along it.
    for (QLineEdit* e : edSource)
        chain(e);
    for (TQvDBEdit* e : edDest)
        chain(e);
    chain(BBOK);
    chain(BBCancel);
    chain(BBPrior);

    // The keys of the form come first (the form's key preview).
    for (QWidget* w : findChildren<QWidget*>())
        w->installEventFilter(this);
}

void TfrmCopy::FormCreate(QObject* sender)
{
    TQVForm::FormCreate(sender);
    // The dialog always starts on the source page.
    PageControl1->SetActivePage(tbsSource);
}

bool TfrmCopy::SetupCopyRows(TDataSet* dataSet, TDataSource* dataSource, const std::string& keyFields)
{
    // rows_ counts the rows set up so far; when a field is missing it stays at the number of rows
    // that succeeded.
    rows_ = 0;
    const std::vector<std::string> keys = SplitList(keyFields, ',');
    // Key fields past kMaxKeys are ignored.
    const int count = std::min<int>(static_cast<int>(keys.size()), kMaxKeys);
    for (int i = 0; i < count; ++i) {
        const std::string name = TrimText(keys[static_cast<size_t>(i)]);
        edDest[i]->SetDataSource(dataSource);
        edDest[i]->SetDataField(name);
        TField* field = dataSet ? dataSet->FindField(name) : nullptr;
        // A null data set or an unknown field name stops the setup with an error and false, so
        // RunCopyDialog returns false without showing the dialog.
        if (!field) {
            ShowMessageDlg("Error happend in QvCopy", TMsgDlgType::mtError, Buttons({mbOK}));
            return false;
        }
        const QString label = ToQString(field->DisplayLabel());
        lblSource[i]->setText(label);
        lblDest[i]->setText(label);
        // The source edit is pre-filled with the current record's value, converted to the UI code
        // page.
        edSource[i]->setText(ToQString(QvConverter->ToUI(Variant(field->AsString())).AsText()));
        lblSource[i]->show();
        edSource[i]->show();
        lblDest[i]->show();
        edDest[i]->show();
        // Every row but the last has its lookup button; a single row has it too.
        btnDest[i]->setVisible(i + 1 < count || count == 1);
        rows_ = i + 1;
    }
    return true;
}

std::string TfrmCopy::FromScreen(const QString& text) const
{
    // Screen text goes back through the converter's FromUI before it enters the key lists.
    return QvConverter->FromUI(Variant(FromQString(text))).AsText();
}

void TfrmCopy::RefuseEmpty(int row, QWidget* focus)
{
    // The message is the destination label followed by the language file's sNotEmpty text, with
    // the designed text as default; the given control gets the focus back if it is visible.
    const std::string suffix = LangText("TfrmCopy", "sNotEmpty", true, Designed(" 不可空白 !"));
    ShowMessageDlg(FromQString(lblDest[row]->text()) + suffix, TMsgDlgType::mtError, Buttons({mbOK}));
    if (focus && focus->isVisible())
        focus->setFocus(Qt::OtherFocusReason);
}

void TfrmCopy::BBOKClick()
{
    // Rebuilt from scratch on every click; a refusal leaves only the keys gathered up to the empty
    // row.
    SourceKeys.clear();
    for (int i = 0; i < kMaxKeys; ++i) {
        // Shown rows (the page they sit on may be the hidden one).
        if (edSource[i]->isHidden())
            continue;
        const QString text = edSource[i]->text();
        if (text.isEmpty()) {
            RefuseEmpty(i, edSource[i]);
            return;
        }
        SourceKeys.push_back(FromScreen(text));
    }
    // A missing Read callback counts as a failed read.
    if (!Reader.Read || !Reader.Read(SourceKeys, HeadValues, LineValues, LineExtras)) {
        // The reader has said why; the clerk may type another key.
        if (edSource[0]->isVisible())
            edSource[0]->setFocus(Qt::OtherFocusReason);
        return;
    }
    // Marks the source as read, so a later Cancel makes RunCopyDialog call the reader's Cancel.
    sourceRead_ = true;
    PageControl1->SetActivePage(tbsDest);
    edDest[0]->setFocus(Qt::OtherFocusReason);
}

bool TfrmCopy::CollectKeys()
{
    std::vector<std::string> sources, dests;
    for (int i = 0; i < kMaxKeys; ++i) {
        // Rows where either edit is hidden are skipped; with AllowEmpty set, both lists may hold
        // empty strings.
        if (edSource[i]->isHidden() || edDest[i]->isHidden())
            continue;
        const QString source = edSource[i]->text();
        const QString dest = edDest[i]->text();
        if (!AllowEmpty && (source.isEmpty() || dest.isEmpty())) {
            RefuseEmpty(i, edDest[i]);
            return false;
        }
        sources.push_back(FromScreen(source));
        dests.push_back(FromScreen(dest));
    }
    // Both lists are replaced only when every row passed, so a refusal keeps the earlier
    // SourceKeys and DestKeys.
    SourceKeys = std::move(sources);
    DestKeys = std::move(dests);
    return true;
}

bool TfrmCopy::CloseQuery()
{
    // Only an OK close is checked; Cancel and the close button always close.
    if (ModalResult != mrOk)
        return true;
    // What the clerk typed last reaches the field before the keys are read.
    if (QWidget* focus = QApplication::focusWidget(); focus && isAncestorOf(focus))
        if (auto* edit = qobject_cast<TQvDBEdit*>(focus); edit && edit->Modified()) {
            BBOK->setFocus(Qt::OtherFocusReason);
            if (edit->hasFocus())  // the field refused the value
                return false;
        }
    return CollectKeys();
}

// Returns true when the key is used: Up and Down step through the tab order, Enter clicks a
// focused push button or moves on, Escape clicks Cancel, and F2 goes to the program form with this
// control; changes that form makes to the key are not looked at.
bool TfrmCopy::PreviewKey(QWidget* control, int key)
{
    switch (key) {
    case Qt::Key_Up:
        focusNextPrevChild(false);
        return true;
    case Qt::Key_Down:
        focusNextPrevChild(true);
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // On a button Enter presses it; anywhere else it moves on.
        if (auto* b = qobject_cast<QPushButton*>(control)) {
            b->click();
            return true;
        }
        focusNextPrevChild(true);
        return true;
    case Qt::Key_Escape:
        BBCancel->click();
        return true;
    case Qt::Key_F2: {
        int k = Qt::Key_F2;
        program_->ProgramF2Pressed(k, control);
        return true;
    }
    default: return false;
    }
}

bool TfrmCopy::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        auto* control = qobject_cast<QWidget*>(watched);
        auto* key = static_cast<QKeyEvent*>(event);
        // Only unmodified keys for controls in this window are previewed, so Shift, Ctrl and Alt
        // combinations reach the controls.
        if (control && control->window() == this && key->modifiers() == Qt::NoModifier) {
            bool used = false;
            // A key is consumed only when PreviewKey says so; GuardedCall catches what it throws.
            GuardedCall(this, [&] { used = PreviewKey(control, key->key()); });
            if (used)
                return true;
        }
    }
    return TQVForm::eventFilter(watched, event);
}

bool TfrmCopy::event(QEvent* event)
{
    // A lookup button beside a destination edit asks for the owner's F2.
    if (event->type() == WM_F2LOOKUP) {
        auto* request = dynamic_cast<TLookupRequestEvent*>(event);
        // A request that carries no control passes null to the program form.
        QPointer<QWidget> control = request ? request->Control : nullptr;
        GuardedCall(this, [&] {
            int k = Qt::Key_F2;
            program_->ProgramF2Pressed(k, control.data());
        });
        return true;
    }
    return TQVForm::event(event);
}

bool RunCopyDialog(QWidget* owner, TDataSet* dataSet, TDataSource* dataSource, bool allowEmpty, Variant& headValues,
                   Variant& lineValues, Variant& lineExtras, const std::string& keyFields,
                   const TCopySourceReader& reader, TCodeConverter* converter)
{
    // The form is released with Free rather than delete, on every return path including the early
    // ones.
    struct FreeForm {
        void operator()(TfrmCopy* f) const
        {
            if (f)
                f->Free();
        }
    };
    std::unique_ptr<TfrmCopy, FreeForm> dialog(new TfrmCopy(owner));
    TfrmCopy& d = *dialog;
    d.AfterConstruction();
    if (d.isMinimized())
        d.showNormal();
    d.AllowEmpty = allowEmpty;
    // The program form's code pages, not a reading of its own.
    if (!converter)
        converter = d.Program()->ProgramWindow()->QvConverter;
    if (converter)
        d.QvConverter = converter;
    // Form texts are converted after the converter is chosen, so they use its code pages.
    d.ConvertFormTexts();
    d.Reader = reader;
    if (!d.SetupCopyRows(dataSet, dataSource, keyFields))
        return false;
    // Centred on the dialog's screen, or on the primary screen when it has none.
    if (QScreen* s = d.screen() ? d.screen() : QGuiApplication::primaryScreen()) {
        QRect r = d.frameGeometry();
        r.moveCenter(s->availableGeometry().center());
        d.move(r.topLeft());
    }
    const int result = d.ShowModal();
    // Only OK copies the values the reader filled out to the caller.
    if (result == mrOk) {
        headValues = d.HeadValues;
        lineValues = d.LineValues;
        lineExtras = d.LineExtras;
        return true;
    }
    // Cancelled after the source was read: the started document goes.
    if (d.SourceRead() && reader.Cancel)
        reader.Cancel();
    // Cancel, or any close other than OK, reports false to the caller.
    return false;
}

}  // namespace zentar
