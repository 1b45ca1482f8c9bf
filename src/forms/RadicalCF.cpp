/*
 * Base program form. On create it makes a broker and default data rights, and it signs on either
 * from a host's startup parameters or through a stand-alone start gated by the environment.
 * Startup and InitData then load system parameters, data rights, converted texts and language
 * files. Key presses of every child widget are previewed through an event filter put on each
 * widget as it is added: F1 opens help, F2–F4 and F11 go to the lookup hooks, Ctrl+Alt+V opens the
 * file-info dialog, and Enter moves the focus. Lookup answers are written into data-set fields row
 * by row, and a host drives the F2 logic through GetBaseClassParam and SetReturn.
 */
#include "RadicalCF.h"

#include "broker/Brokers.h"
#include "controls/ExceptionGuard.h"
#include "controls/LibRTTI.h"
#include "controls/LibVCLs.h"
#include "forms/FileInfoDialog.h"
#include "datamodules/RadicalCD.h"
#include "localisation/CodeConverter.h"
#include "platform/CodePage.h"
#include "platform/Dispatch.h"
#include "platform/data/DB.h"
#include "runtime/LibStrs.h"
#include "runtime/ZTERPGeneratorU.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QChildEvent>
#include <QEvent>
#include <QKeyEvent>
#include <QLayout>
#include <QLineEdit>
#include <QMetaProperty>
#include <QPainter>
#include <QScopeGuard>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <utility>
#include <functional>

namespace zentar {

TfrmRadicalFactory frmRadicalClass = nullptr;
// When true, IsHosted treats the form as hosted even without a module file name.
bool TfrmRadical::CreatingForHost = false;

namespace {

// Wraps an ANSI string as a wide-text Variant, the way the broker calls here take their texts.
Variant W(const std::string& ansi) { return Variant(AnsiToWide(ansi)); }

// The data source a data-aware control shows (its DataSource property).
TDataSource* DataSourceOf(const QObject* control)
{
    // Null when the control has no DataSource property or that property holds something other than
    // a TDataSource.
    return qobject_cast<TDataSource*>(GetObjectPropByName(control, "DataSource"));
}

bool IsGridViewport(const QWidget* w)
{
    // The viewport of an item view is a child widget of the view, so the parent check is needed
    // before comparing.
    auto* grid = w ? qobject_cast<QAbstractItemView*>(w->parentWidget()) : nullptr;
    return grid && grid->viewport() == w;
}

// A field name whose help context is its number: the 3rd character a digit.
bool NumberedField(const std::string& name)
{
    // Only the third character is checked: "AB123" qualifies, while "AB" and "ABC12" do not. Help
    // topics then take characters 3 to 5 of the name.
    return name.size() >= 3 && std::isdigit(static_cast<unsigned char>(name[2]));
}

// `ancestor` holds `object` somewhere below itself.
bool IsAncestor(const QObject* ancestor, const QObject* object)
{
    // The walk starts at the object's parent, so an object is never its own ancestor; a null
    // object gives false.
    for (const QObject* o = object ? object->parent() : nullptr; o; o = o->parent())
        if (o == ancestor)
            return true;
    return false;
}

bool IsFloatingField(const TField& field)
{
    // Float, currency and BCD fields are the ones whose typed text OpenLookup strips of commas.
    return field.DataType() == ftFloat || field.DataType() == ftCurrency || field.DataType() == ftBCD;
}

}  // namespace

TfrmRadical::TfrmRadical(QWidget* owner) : TQVForm(owner)
{
    setObjectName("frmRadical");
    setWindowTitle("frmRadical");
    // The close handler only disconnects the data module and leaves the close action as
    // TQVForm::Close set it.
    OnClose = [this](QObject* s, TCloseAction& a) { FormClose(s, a); };
}

TfrmRadical::~TfrmRadical()
{
    // A form deleted without Free: the module's destroy handler still runs,
    // but no longer reaches the half-destroyed form.
    if (TdmRadical* module = std::exchange(DataModule, nullptr)) {
        // Deleting without Free skips FormDestroy, so the module is freed here. Clearing its owner
        // form first keeps it from reaching this form. Clearing its parent takes it out of this
        // form's children, which QObject would otherwise delete along with the form.
        module->SetOwnerForm(nullptr);
        module->setParent(nullptr);
        module->Free();
    }
}

void TfrmRadical::FormDestroy(QObject* sender)
{
    TQVForm::FormDestroy(sender);
    // exchange clears DataModule before Free, so the destructor that follows finds no module to
    // free.
    if (TdmRadical* module = std::exchange(DataModule, nullptr))
        module->Free();
}

void TfrmRadical::FormCreate(QObject* sender)
{
    TQVForm::FormCreate(sender);
    // The broker exists only once the create handler has run, so it is not available right after
    // the constructor.
    Broker = new TBrokers(this, this);
    // Language files are applied once, in Startup, and not on every show.
    ApplyLanguageOnShow = false;
    DataRights.Clear();
    // Default rights until ApplyDataRights replaces them after sign-on.
    DataRights.IncludeRange(0, 14);
    DataRights.IncludeRange(22, 59);
    Rights = 511;
    QueryCondition.clear();
    OpenMode = 0;
    // When the form is not hosted, IsHosted also records the executable as ModuleFileName.
    if (!IsHosted())
        StandAloneStart();
    LookupMode = 0;
}

// A start outside the shell signs on without the shell's sign-on, so it is
// only for tests: it needs ZENTAR_STANDALONE_TEST=1, and the login context
// comes from the environment (there are no built-in credentials). Without
// the switch the form says so and closes.
void TfrmRadical::StandAloneStart()
{
    try {
        const char* testSwitch = std::getenv("ZENTAR_STANDALONE_TEST");
        // Only the exact value "1" enables the start; any other value, or no variable at all,
        // raises the message below.
        if (!testSwitch || std::string(testSwitch) != "1")
            throw Exception("This program runs inside the shell. A start on its own is for tests only "
                            "(ZENTAR_STANDALONE_TEST=1).");
        const char* company = std::getenv("ZENTAR_COMPANY");
        const char* database = std::getenv("ZENTAR_DATABASE");
        // Both variables must be set and non-empty.
        if (!company || !*company || !database || !*database)
            throw Exception("A stand-alone start needs ZENTAR_COMPANY and ZENTAR_DATABASE");
        Broker->WorkCenter = CreateOleObject("CorvinWorkCenter.Manager");
        OleCall(Broker->WorkCenter, "Connect");
        // This is the parameter layout Startup reads: user, company, database, a host window
        // handle of 0, and an empty host value at index 4.
        Variant params = VarArrayOf({Variant(AnsiToWide(GetLoginName())), Variant(AnsiToWide(company)),
                                     Variant(AnsiToWide(database)), Variant(0), Variant(u"")});
        // Startup returns true whenever it returns at all, so a failed start reaches this form
        // only as an exception caught below.
        CloseOnPaint = !Startup(params);
    } catch (const std::exception& e) {
        MessageRequest r;
        r.type = TMsgDlgType::mtError;
        r.text = e.what();
        r.caption = "Error!!";
        Messages().Show(r);
        // The close is put off until the first paint, once the form is on screen.
        CloseOnPaint = true;
    }
}

void TfrmRadical::FormShow(QObject* sender)
{
    TQVForm::FormShow(sender);
    // A minimized form is restored so that the raise and activation below bring it to the front.
    if (isMinimized())
        showNormal();
    InitOnShow();
    raise();
    activateWindow();
}

void TfrmRadical::FormClose(QObject*, TCloseAction&)
{
    // There is nothing to disconnect before a data module exists, or after FormDestroy has taken
    // it.
    if (!DataModule)
        return;
    // A close handler must not raise; closing a connection only drops it.
    try {
        if (DataModule->MIDAS.Connected())
            DataModule->MIDAS.Close();
        if (DataModule->scLookUpData.Connected())
            DataModule->scLookUpData.Close();
    } catch (const std::exception& e) {
        WriteAlertLog("RadicalCF", std::string("FormClose: ") + e.what(), "D");
    }
}

void TfrmRadical::paintEvent(QPaintEvent* event)
{
    TQVForm::paintEvent(event);
    if (CloseOnPaint) {
        // The flag is cleared first, so further paints queue no more closes; the close itself runs
        // after the paint has finished.
        CloseOnPaint = false;
        QMetaObject::invokeMethod(this, [this] { Close(); }, Qt::QueuedConnection);
    }
}

// Empty hooks for derived forms; the base does nothing in any of them.
void TfrmRadical::InitOnShow() {}
void TfrmRadical::ExtraHook1() {}
void TfrmRadical::InitControls() {}
void TfrmRadical::InitSettings() {}
void TfrmRadical::UpdateCommands() {}
void TfrmRadical::AfterMessage() {}
void TfrmRadical::LoadRequiredFields() {}
void TfrmRadical::InitUDF() {}

// ---------------------------------------------------------------- lookup keys

namespace {

// The root behaviour of the lookup keys: the control gets the focus back
// (a lookup button may have taken it), except an editor inside a grid,
// which the grid places itself.
void RefocusControl(QWidget* control)
{
    if (!control)
        return;
    QWidget* parent = control->parentWidget();
    // A parent that is the grid itself or its viewport marks a cell editor.
    if (qobject_cast<QAbstractItemView*>(parent) || IsGridViewport(parent))
        return;
    if (control->isVisible() && control->isEnabled())
        control->setFocus(Qt::OtherFocusReason);
}

}  // namespace

// The base F-key handlers only restore the focus; derived forms override them.
void TfrmRadical::F2Pressed(int&, QWidget* control) { RefocusControl(control); }
void TfrmRadical::F3Pressed(int&, QWidget* control) { RefocusControl(control); }
void TfrmRadical::F4Pressed(int&, QWidget* control) { RefocusControl(control); }
void TfrmRadical::F11Pressed(int&, QWidget* control) { RefocusControl(control); }

// Maps a queued lookup request to its key handler. F2 resets LookupMode to 0, so a posted request
// always runs the plain lookup, unlike the host-driven paths below.
void TfrmRadical::RunLookupRequest(QEvent::Type type, QWidget* control)
{
    // Any other request type calls no handler.
    int key = 0;
    if (type == WM_F2LOOKUP) {
        key = Qt::Key_F2;
        LookupMode = 0;
        F2Pressed(key, control);
    } else if (type == WM_F3LOOKUP) {
        key = Qt::Key_F3;
        F3Pressed(key, control);
    } else if (type == WM_F4LOOKUP) {
        key = Qt::Key_F4;
        F4Pressed(key, control);
    } else if (type == WM_F11LOOKUP) {
        key = Qt::Key_F11;
        F11Pressed(key, control);
    }
}

bool TfrmRadical::event(QEvent* event)
{
    if (IsLookupRequest(event->type())) {
        // A request event of another class gives a null control, and the QPointer also gives null
        // if the control was deleted while the event waited in the queue.
        auto* request = dynamic_cast<TLookupRequestEvent*>(event);
        QPointer<QWidget> control = request ? request->Control : QPointer<QWidget>();
        // The request counts as handled whatever the handler does.
        GuardedCall(this, [&] { RunLookupRequest(event->type(), control.data()); });
        return true;
    }
    // A release clears the marker of the travelling key, so the next press of the same key is
    // previewed again.
    if (event->type() == QEvent::KeyRelease)
        previewed_ = nullptr;
    return TQVForm::event(event);
}

// ---------------------------------------------------------------- key preview

QWidget* TfrmRadical::ActiveControl() const { return focusWidget(); }

QAbstractItemView* TfrmRadical::GridOf(QWidget* control) const
{
    // Walks up from the control and stops at the form, so a grid outside the form is never found;
    // a null control gives null.
    for (QWidget* w = control; w && w != this; w = w->parentWidget())
        if (auto* grid = qobject_cast<QAbstractItemView*>(w))
            return grid;
    return nullptr;
}

void TfrmRadical::WatchKeys(QObject* widget)
{
    // Filters the widget and all of its present descendants; children added later are caught
    // through ChildAdded in eventFilter.
    widget->installEventFilter(this);
    for (QWidget* child : widget->findChildren<QWidget*>())
        child->installEventFilter(this);
}

void TfrmRadical::childEvent(QChildEvent* event)
{
    TQVForm::childEvent(event);
    // Covers widgets added directly to the form.
    if (event->added() && event->child()->isWidgetType())
        WatchKeys(event->child());
}

bool TfrmRadical::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::ChildAdded: {
        QObject* child = static_cast<QChildEvent*>(event)->child();
        // A widget added under any watched widget is filtered too, so key preview reaches every
        // nested control.
        if (child->isWidgetType())
            WatchKeys(child);
        break;
    }
    case QEvent::KeyPress: {
        auto* w = qobject_cast<QWidget*>(watched);
        // Keys of the form's own controls only, not of windows it owns.
        if (w && w->window() == this && PreviewKey(watched, static_cast<QKeyEvent*>(event)))
            return true;
        break;
    }
    case QEvent::KeyRelease: previewed_ = nullptr; break;
    default: break;
    }
    return TQVForm::eventFilter(watched, event);
}

void TfrmRadical::keyPressEvent(QKeyEvent* event)
{
    // Handles keys sent to the form itself, such as keys that reach it after its children did not
    // accept them.
    if (PreviewKey(this, event)) {
        event->accept();
        return;
    }
    TQVForm::keyPressEvent(event);
}

bool TfrmRadical::PreviewKey(QObject* receiver, QKeyEvent* event)
{
    // With KeyPreview off, every key is left to the controls.
    if (!KeyPreview)
        return false;
    // The same key travelling from a control up to its parents was seen below.
    const bool travelling = event == previewed_ && event->key() == previewedKey_ &&
                            event->modifiers() == previewedModifiers_ && previewedAt_ &&
                            IsAncestor(receiver, previewedAt_);
    // The receiver is updated even for a travelling key, so the next parent is compared against
    // the latest one.
    previewedAt_ = receiver;
    if (travelling)
        return false;
    previewed_ = event;
    previewedKey_ = event->key();
    previewedModifiers_ = event->modifiers();
    bool used = false;
    bool ok = GuardedCall(this, [&] {
        int key = event->key();
        FormKeyDown(this, key, event->modifiers());
        // FormKeyDown marks a key as handled by setting it to 0.
        if (key == 0) {
            used = true;
            return;
        }
        const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
        // Only Enter without Ctrl or Alt also goes to FormKeyPress, which clears the key when it
        // moves the focus.
        if (enter && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
            char c = '\r';
            FormKeyPress(this, c);
            used = c == 0;
        }
    });
    // A key whose action failed goes no further.
    return used || !ok;
}

void TfrmRadical::FormKeyDown(QObject*, int& key, Qt::KeyboardModifiers shift)
{
    switch (key) {
    case Qt::Key_F1:
        ShowHelp();
        // Clearing the key ends the press here; F2–F4 and F11 keep their key unless a handler
        // clears it.
        key = 0;
        break;
    case Qt::Key_F2:
        LookupMode = 0;
        F2Pressed(key, ActiveControl());
        break;
    case Qt::Key_F3: F3Pressed(key, ActiveControl()); break;
    case Qt::Key_F4: F4Pressed(key, ActiveControl()); break;
    case Qt::Key_F11: F11Pressed(key, ActiveControl()); break;
    case Qt::Key_V: {
        // Only Shift, Ctrl, Alt and Meta count, so Ctrl+Alt+V still matches with the keypad flag
        // set, but not with Shift or Meta added.
        const Qt::KeyboardModifiers mods =
            shift & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
        if (mods == (Qt::ControlModifier | Qt::AltModifier)) {
            ShowFileInfo();
            key = 0;
        }
        break;
    }
    default: break;
    }
}

void TfrmRadical::FormKeyPress(QObject*, char& key)
{
    if (key != '\r')
        return;
    // In a grid Enter belongs to the grid (it ends or starts a cell edit).
    if (GridOf(ActiveControl()))
        return;
    // Enter is consumed and moves the focus on, as Tab would.
    key = 0;
    focusNextPrevChild(true);
}

void TfrmRadical::ShowFileInfo()
{
    // One dialog at a time: the previous one closes, and because it deletes itself on close, the
    // QPointer becomes null.
    if (fileInfo_)
        fileInfo_->close();
    auto* dialog = new TFileInfoDialog(ModuleFileName, Version, UICodePage(), this);
    // The dialog is deleted once closed, so fileInfo_ clears itself when the user closes it.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    fileInfo_ = dialog;
    dialog->show();
}

// Null while no dialog is open.
TFileInfoDialog* TfrmRadical::FileInfoWindow() const { return fileInfo_.data(); }

// ---------------------------------------------------------------- help

std::string TfrmRadical::HelpPrefix(const std::string& programCode)
{
    // The fourth character picks the first digit: 'I' or 'Q' give '1', 'A' gives '6', 'M' gives
    // '8'. Any other letter, or a code shorter than four characters, gives no prefix.
    if (programCode.size() < 4)
        return {};
    const char kind = static_cast<char>(std::toupper(static_cast<unsigned char>(programCode[3])));
    char digit = 0;
    switch (kind) {
    case 'I':
    case 'Q': digit = '1'; break;
    case 'A': digit = '6'; break;
    case 'M': digit = '8'; break;
    default: return {};
    }
    // The second digit is '1' for 'I' and '4' for the others, and the last two characters of the
    // code end the prefix: "QTMI22" gives "1122" and "QTMQ05" gives "1405".
    return std::string(1, digit) + (kind == 'I' ? "1" : "4") + programCode.substr(programCode.size() - 2);
}

std::string TfrmRadical::GetHelpTopic(const std::string& prefix)
{
    // This is the topic whenever no field topic applies, for example "1122" becomes "11220000".
    std::string topic = prefix + "0000";
    QWidget* active = ActiveControl();
    if (!isActiveWindow() || !active)
        return topic;
    if (QAbstractItemView* grid = GridOf(active)) {
        // The grid publishes the field of its current column (as the original's grid).
        std::string field = GetStrPropByName(grid, "SelectedField");
        // A grid column named "AB123X" with prefix "1122" gives "11222123".
        if (NumberedField(field))
            topic = prefix + "2" + field.substr(2, 3);
    } else if (HasProperty(active, "DataField")) {
        std::string field = GetStrPropByName(active, "DataField");
        TDataSource* source = DataSourceOf(active);
        TDataSet* data = source ? source->DataSet() : nullptr;
        // Only fields of the data set named cdsMain get a field topic; it uses "1" where a grid
        // column uses "2".
        if (data && data->objectName() == "cdsMain" && NumberedField(field))
            topic = prefix + "1" + field.substr(2, 3);
    }
    return topic;
}

void TfrmRadical::ShowHelp()
{
    const std::string code = GetProgramCode();
    const std::string prefix = HelpPrefix(code);
    // There is no help without a known prefix and a live work-center object.
    if (prefix.empty() || !Broker || !Broker->WorkCenter.IsObject())
        return;
    const std::string context = GetHelpTopic(prefix);
    // One array goes to the call: the first three characters of the program code, then the topic.
    OleCall(Broker->WorkCenter, "CallHelp", {VarArrayOf({W(code.substr(0, 3)), W(context)})});
}

// ---------------------------------------------------------------- host window

void TfrmRadical::RepaintHostWindow()
{
    if (!HostWindow)
        return;
    // HostWindow holds a native window id; find gives null when the id is not a widget of this
    // process, and then nothing is repainted.
    if (QWidget* host = QWidget::find(static_cast<WId>(HostWindow)))
        host->update();
}

void TfrmRadical::moveEvent(QMoveEvent* event)
{
    TQVForm::moveEvent(event);
    RepaintHostWindow();
}

void TfrmRadical::resizeEvent(QResizeEvent* event)
{
    TQVForm::resizeEvent(event);
    RepaintHostWindow();
}

// ---------------------------------------------------------------- programs

int32_t TfrmRadical::RunProgramSimple(const std::string& programID, const std::string& text)
{
    Variant result;
    // The text goes in as wide text, together with the flag true and an array of two zeros and an
    // empty value; the result Variant is dropped and only the return code comes back.
    return Broker->RunProgram(programID, W(text), true, result, VarArrayOf({Variant(0), Variant(0), Variant()}));
}

std::string TfrmRadical::GetProgramName(const std::string& programID) { return Broker->GetProgramName(programID); }

// ---------------------------------------------------------------- lookups into fields

void TfrmRadical::PickDateForField(TField* field)
{
    if (!field)
        return;
    // 0 stands for no start date.
    TDateTime start = 0;
    if (!field->IsNull()) {
        if (IsTextType(field->DataType())) {
            start = ParseStoredDate(TrimText(field->AsString()));  // 0 unless a valid YYYYMMDD
        } else {
            try {
                start = field->AsDateTime();
            } catch (const EAbort&) {
                // An abort is passed on, so it still cancels the pick; any other failure to read a
                // date starts the picker at today.
                throw;
            } catch (const std::exception&) {
                start = 0;  // not a date: start at today
            }
        }
    }
    if (start == 0)
        start = std::floor(Now());
    // DateType above 3 sets the picker's flag, and the start date goes in as yyyymmdd. An empty
    // answer leaves the field unchanged.
    std::string picked = Broker->PickDate(DateType > 3, FormatDateTime("yyyymmdd", start));
    if (!picked.empty())
        field->SetAsString(picked);
}

void TfrmRadical::PickPhraseForField(TField* field)
{
    if (!field)
        return;
    std::string phrase = Broker->PickPhrase(field->AsString());
    // An empty phrase leaves the field unchanged.
    if (!phrase.empty())
        SetFieldText(field, phrase);
}

void TfrmRadical::OpenLookupForField(TField* field, const std::string& table, const Variant& extra,
                                     const std::string& kind)
{
    // The field's own name is the only return field.
    if (field)
        OpenLookup(field, field->FieldName(), false, false, extra, kind, table);
}

namespace {

// The combo-dialog editor of a field, when the data set names one: the data
// set's "ControlType" list (entries "FIELD;CustomEdit;component") names the
// component, and a combo-dialog editor is an edit with a dialog button, so
// an edit control of the form (a mapped combo box is not one).
QLineEdit* ComboDialogOf(QWidget* form, const TDataSet& data, const std::string& fieldName)
{
    const QStringList entries = data.property("ControlType").toStringList();
    for (const QString& entry : entries) {
        QStringList parts = entry.split(';');
        // An entry is skipped if it has fewer than three parts, names another field (compared
        // case-insensitively) or names another editor kind. The first match decides, even if the
        // form has no edit of that name.
        if (parts.size() < 3 || !SameTextAscii(parts[0].trimmed().toStdString(), fieldName) ||
            parts[1].trimmed().compare("CustomEdit", Qt::CaseInsensitive) != 0)
            continue;
        return form->findChild<QLineEdit*>(parts[2].trimmed());
    }
    return nullptr;
}

}  // namespace

void TfrmRadical::OpenLookup(TField* field, std::string returnFields, bool flagB, bool flagA, const Variant& extra,
                             const std::string& kind, const std::string& table)
{
    if (!field)
        return;
    try {
        // With no return fields given, the answer goes into the field itself.
        if (returnFields.empty())
            returnFields = field->FieldName();
        QWidget* active = ActiveControl();
        auto* edit = qobject_cast<QLineEdit*>(active);
        std::string current;
        // The text typed in the focused edit starts the search, with commas removed for floating
        // fields ("1,234.5" becomes "1234.5"); otherwise the field's own text is used.
        if (isActiveWindow() && edit) {
            current = FromQString(edit->text());
            if (IsFloatingField(*field))
                current = ReplaceAll(current, ",", "", false);
        } else {
            current = field->Text();
        }
        Variant result;
        Broker->OpenLookupWindow(W(table), W(kind), result, {}, {}, {}, WindowHandle(), {}, flagB, flagA, current,
                                 extra);
        // An answer that is not a non-empty array means nothing was picked.
        if (!result.IsArray() || result.Array().ElementCount() == 0)
            return;

        TDataSet& data = field->DataSet();
        // Names and columns pair by position. Extra columns or names are ignored, and an empty
        // name or a name the data set lacks skips its column.
        const std::vector<std::string> names = SplitText(returnFields, ',');
        const VarArray& rows = result.Array();
        const size_t rowCount = rows.ElementCount();
        bool first = true;
        for (size_t r = 0; r < rowCount; ++r) {
            const Variant row = rows.Get(r);
            std::vector<Variant> columns;
            if (row.IsArray())
                for (size_t c = 0; c < row.Array().ElementCount(); ++c)
                    columns.push_back(row.Array().Get(c));
            else
                columns.push_back(row);  // a row of one value
            for (size_t c = 0; c < names.size() && c < columns.size(); ++c) {
                const std::string name = TrimText(names[c]);
                TField* target = name.empty() ? nullptr : data.FindField(name);
                if (!target)
                    continue;
                const std::string text = VarToStr(columns[c]);
                // Only the first value written goes into the focused edit, selected so that typing
                // replaces it.
                if (first) {
                    first = false;
                    if (edit) {
                        edit->setText(ToQString(text));
                        edit->selectAll();
                    }
                }
                if (QLineEdit* combo = ComboDialogOf(this, data, name))
                    combo->setText(ToQString(text));
                SetFieldText(target, text);
            }
            // Each further row gets a record of its own; the last row stays
            // in the record being edited, so no empty record is left behind.
            if (r + 1 < rowCount) {
                // Three rows thus give two posted records, with the third row left in the appended
                // record being edited.
                data.Post();
                data.Append();
            }
        }
    } catch (const std::exception& e) {
        // The failure is logged and then passed on to the caller.
        WriteAlertLog("Class RadicalCF-461", e.what(), "D");
        throw;
    }
}

void TfrmRadical::RelinkDataSource(TDataSource* source)
{
    if (!source)
        return;
    // Matching is by name: a component whose DataSource is another object with the same object
    // name is switched to this source. Null sources, sources already correct and sources with
    // other names are left alone.
    const QString name = source->objectName();
    for (QObject* component : findChildren<QObject*>()) {
        const QMetaObject* mo = component->metaObject();
        int index = mo->indexOfProperty("DataSource");
        if (index < 0)
            continue;
        QMetaProperty p = mo->property(index);
        // Only writable properties of a QObject pointer type can take the new source.
        if (!p.isWritable() || !(p.metaType().flags() & QMetaType::PointerToQObject))
            continue;
        QObject* current = p.read(component).value<QObject*>();
        if (!current || current == source || current->objectName() != name)
            continue;
        // The property's own pointer type: a TDataSource* is a QObject* at the same address.
        QObject* target = source;
        // The QVariant is built from the property's own meta type and the address of the pointer,
        // so the write works for a property typed TDataSource* as well as QObject*.
        p.write(component, QVariant(p.metaType(), &target));
    }
}

void TfrmRadical::ArrangeToolBar(QWidget* toolBar)
{
    if (!toolBar)
        return;
    if (QLayout* layout = toolBar->layout()) {
        // A laid-out bar already packs its visible buttons in order.
        layout->invalidate();
        layout->activate();
        return;
    }
    int left = 0;
    // Without a layout, the visible buttons are packed left to right in child order at their own
    // widths, keeping their vertical positions: buttons 30 and 40 wide land at x 0 and 30.
    for (QObject* child : toolBar->children()) {
        auto* button = qobject_cast<QAbstractButton*>(child);
        if (!button || button->isHidden())
            continue;
        button->move(left, button->y());
        left += button->width();
    }
}

// ---------------------------------------------------------------- conversions

Variant TfrmRadical::ConvertValue(int kind, const Variant& value) const { return QvConverter->ConvertValue(kind, value); }
Variant TfrmRadical::DBToUI(const Variant& value) const { return QvConverter->DBToUI(value); }
// The in-place forms replace the value with its converted copy.
void TfrmRadical::ToUIInPlace(Variant& value) const { value = ToUI(value); }
void TfrmRadical::DBToUIInPlace(Variant& value) const { value = DBToUI(value); }

// ---------------------------------------------------------------- the host drives a lookup

void TfrmRadical::GetBaseClassParam(QObject* sender, TInteraParam* param)
{
    // LookupMode is 1 only for this one F2Pressed call; the scope guard puts back 0 on return and
    // on an exception.
    LookupMode = 1;
    auto back = qScopeGuard([this] { LookupMode = 0; });
    // Cleared first, so a control whose F2 logic fills nothing hands the host an empty Variant.
    LookupParams = Variant();
    int key = Qt::Key_F2;
    F2Pressed(key, qobject_cast<QWidget*>(sender));
    // With a null param the F2 logic still runs, but nothing is handed back.
    if (!param)
        return;
    param->SetFF2OpenParam(LookupParams);
    param->DateType = DateType;
    param->DateSeparator = DateSeparator;
    // Group 1 is set by right 32 or 34, and group 2 by right 33 or 35.
    param->FieldGroup1 = DataRights.Contains(32) || DataRights.Contains(34);
    param->FieldGroup2 = DataRights.Contains(33) || DataRights.Contains(35);
    param->FastInput = FastInput;
    // The conversions capture a QPointer, so a host that calls them after the form is gone gets no
    // change.
    QPointer<TfrmRadical> self(this);
    param->ToUIInPlace = [self](Variant& v) {
        if (self)
            self->ToUIInPlace(v);
    };
    param->DBToUIInPlace = [self](Variant& v) {
        if (self)
            self->DBToUIInPlace(v);
    };
    param->Caption = Caption();
    param->UICodePage = UICodePage();
}

void TfrmRadical::SetReturn(QObject* sender, const Variant& answer)
{
    // LookupMode 2, with the host's answer in ReturnedLookup, for one F2Pressed call only.
    LookupMode = 2;
    auto back = qScopeGuard([this] { LookupMode = 0; });
    ReturnedLookup = answer;
    int key = Qt::Key_F2;
    F2Pressed(key, qobject_cast<QWidget*>(sender));
}

intptr_t TfrmRadical::WindowHandle() const { return static_cast<intptr_t>(winId()); }

bool TfrmRadical::IsHosted()
{
    // A known module file decides on its own: any extension other than ".exe" (compared
    // case-insensitively) means hosted, so "libQTMI22C.so" is hosted and "QTMI22C.exe" is not.
    if (!ModuleFileName.empty()) {
        std::string ext = std::filesystem::path(ModuleFileName).extension().string();
        return !SameTextAscii(ext, ".exe");
    }
    if (CreatingForHost)
        return true;
    std::string exe = ExecutableFileName();
    std::string upper = UpperAscii(std::filesystem::path(exe).filename().string());
    // An executable whose upper-cased name holds either shell marker counts as hosted.
    if (upper.find("CORVIN") != std::string::npos || upper.find("ZENTAR-SHELL") != std::string::npos)
        return true;
    // Otherwise the form runs on its own and records its executable, so later calls and
    // GetProgramCode use that name.
    ModuleFileName = exe;
    return false;
}

std::string TfrmRadical::GetProgramCode() const
{
    if (ModuleFileName.empty())
        return {};
    std::string name = std::filesystem::path(ModuleFileName).filename().string();
    // The original's libraries are "QTMI22C.dll"; ours are "libQTMI22C.so".
    if (name.rfind("lib", 0) == 0 && name.size() > 3 && std::isupper(static_cast<unsigned char>(name[3])))
        name.erase(0, 3);
    size_t dot = name.find('.');
    std::string stem = name.substr(0, dot);
    // The code ends at the last digit of the stem before the first dot: "libQTMI22C.so" gives
    // "QTMI22C" and then "QTMI22". A stem without digits gives an empty code.
    size_t lastDigit = stem.find_last_of("0123456789");
    if (lastDigit == std::string::npos)
        return {};
    return UpperAscii(stem.substr(0, lastDigit + 1));
}

void TfrmRadical::InitData()
{
    std::string sys001 = Broker->GetSysParam("SYS001");
    int64_t type = 1;
    // A SYS001 that is not an integer gives date type 1.
    DateType = TryStrToInt(sys001, type) ? static_cast<int>(type) : 1;
    DateSeparator = Broker->GetSysParam("SYS002");
    // Without a data module, only the date layout is set.
    if (!DataModule)
        return;
    DataModule->Broker = Broker;
    // A module that is not signed on must not look live: the start fails.
    if (!DataModule->ConnectServer())
        throw EOleError("the application server did not sign the program on");
    // The user group and the data rights come from the server data of the sign-on.
    Broker->UserGroup = Broker->ServerData.Value("USER_GROUP");
    ApplyDataRights(Broker->ServerData.Value("POWER_DATA"), Broker->ServerData.Value("GROUP_LIST"),
                    Broker->ServerData.Value("EX_POWER"));
    DataModule->DateType = DateType;
    DataModule->DateSeparator = DateSeparator;
    SQLType = static_cast<uint8_t>(OleCall(DataModule->AppServer, "WhatIs", {Variant("SQLTYPE")}).AsInteger());
}

// Without a converter, values pass through unchanged.
Variant TfrmRadical::ToUI(const Variant& value) const { return QvConverter ? QvConverter->ToUI(value) : value; }
Variant TfrmRadical::FromUI(const Variant& value) const { return QvConverter ? QvConverter->FromUI(value) : value; }

bool TfrmRadical::Startup(const Variant& params)
{
    // The form stays hidden while it starts.
    Hide();
    if (IsHosted()) {
        // A hosted start needs at least five parameters. With fewer, it shows message 000038 and
        // queues a close, but the start goes on.
        if (params.IsArray() && VarArrayHighBound(params, 1) >= 4) {
            HostValue = params[4];
        } else {
            Broker->ShowCodeMessage("E", "000038");
            QMetaObject::invokeMethod(this, [this] { Close(); }, Qt::QueuedConnection);
        }
    } else {
        // A start on its own gets a placeholder array as its host value.
        HostValue = VarArrayCreate({0, 0, 0, 0});
    }
    try {
        ProductCode = Broker->ProductID();
    } catch (const std::exception&) {
        // If the product id cannot be read, product code 3 is used.
        ProductCode = 3;
    }
    InitSettings();
    Broker->UserID = params[0].AsText();
    Broker->CompanyID = params[1].AsText();
    Broker->DBName = params[2].AsText();
    Broker->ProgramID = GetProgramCode();
    Broker->ConnectServices();
    Broker->LoadSysParams();
    // InitData needs the system parameters loaded just before it. The texts are converted before
    // the language files are applied, and the caption then joins the program name with QVR002.
    InitData();
    ConvertFormTexts();
    ApplyLanguage(this);
    SetCaption(Broker->ProgramName + "[" + Broker->GetSysParam("QVR002") + "]");
    InitControls();
    // Parameter 3 is the host window; a start on its own passes 0, so RepaintHostWindow does
    // nothing.
    HostWindow = params[3].AsInteger();
    std::string print = TrimText(Broker->PrintDefinition);
    // A blank print definition from the broker keeps the form's own.
    if (!print.empty())
        PrintDefinition = print;
    DBNameCopy = Broker->DBName;
    return true;
}

void TfrmRadical::ApplyDataRights(const std::string& powerData, const std::string& groupList,
                                  const std::string& exPower)
{
    GroupList = groupList;
    ExPower = exPower;
    DataRights.Clear();
    // The rights are reset to 15–29 first; with no power data the user sees message 000004 and
    // keeps only these.
    DataRights.IncludeRange(15, 29);
    if (powerData.empty()) {
        Broker->ShowCodeMessage("E", "000004");
        return;
    }
    std::vector<std::string> parts = SplitText(powerData, ',');
    // A missing element reads as empty, and at is 1-based: a position past the end gives '\0'.
    auto part = [&](size_t i) { return i < parts.size() ? parts[i] : std::string(); };
    auto at = [&](const std::string& s, size_t pos1) { return pos1 <= s.size() ? s[pos1 - 1] : '\0'; };
    // With power data present, that set is replaced by 0–14 plus 37.
    DataRights.Clear();
    DataRights.IncludeRange(0, 14);
    DataRights.Include(37);
    // Elements 1 and 2 grant rights 30 and 31 when they are "Y" in either case.
    if (part(1) == "Y" || part(1) == "y")
        DataRights.Include(30);
    if (part(2) == "Y" || part(2) == "y")
        DataRights.Include(31);
    std::string e3 = part(3);
    // Positions 2–12 of element 3 map through this table, and only an uppercase 'Y' counts: 'Y' at
    // position 7 grants 32, and at position 9 grants 36.
    static const int yes3[] = {0, 0, 38, 39, 40, 41, 42, 32, 33, 36, 43, 44, 45};
    for (size_t p = 2; p <= 12; ++p)
        if (at(e3, p) == 'Y')
            DataRights.Include(yes3[p]);
    // 'R' at position 7 or 8 grants 34 or 35, the read-only partners of 32 and 33 that
    // GetBaseClassParam combines.
    if (at(e3, 7) == 'R')
        DataRights.Include(34);
    if (at(e3, 8) == 'R')
        DataRights.Include(35);
    // Positions 1–7 of element 4 grant rights 46–52, and those of element 5 grant 53–59.
    for (size_t p = 1; p <= 7; ++p) {
        if (at(part(4), p) == 'Y')
            DataRights.Include(45 + static_cast<int>(p));
        if (at(part(5), p) == 'Y')
            DataRights.Include(52 + static_cast<int>(p));
    }
}

}  // namespace zentar
