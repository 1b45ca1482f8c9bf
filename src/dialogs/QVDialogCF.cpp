/*
 * Implements the base dialog. The constructor ties the dialog to its owning program form, and
 * FormCreate copies that form's code pages, broker, date layout and caption. FormShow brings the
 * dialog forward and re-shows the display text of bound boxes. Keys reach the form before its
 * controls: every widget child gets this form as event filter (through childEvent and ChildAdded),
 * and PreviewKey runs FormKeyDown and then, for an unmodified Enter, FormKeyPress. Lookup request
 * events run the same F2/F3/F4 operations. The date, lookup and check helpers all use the borrowed
 * broker: PickDateForEdit and OpenLookupForEdits do nothing without one, and CheckEditValue then
 * treats the value as not found.
 */
#include "QVDialogCF.h"

#include "broker/Brokers.h"
#include "controls/ExceptionGuard.h"
#include "controls/LookupRequest.h"
#include "controls/QvcEdit.h"
#include "forms/ProgramForm.h"
#include "localisation/CodeConverter.h"
#include "platform/CodePage.h"
#include "platform/Dates.h"
#include "platform/Text.h"
#include "runtime/LibStrs.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QChildEvent>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

#include <cmath>

namespace zentar {

namespace {

// Wraps an ANSI string as a wide-string Variant, the form in which the broker's lookup calls and
// message arguments are given here.
Variant W(const std::string& ansi) { return Variant(AnsiToWide(ansi)); }

// The values of a one-dimensional array in order; a single value otherwise.
std::vector<Variant> ValuesOf(const Variant& v)
{
    // Empty or null gives no values, so callers that index the result write nothing.
    if (v.IsEmptyOrNull())
        return {};
    if (!v.IsArray())
        return {v};
    return v.Array().Items();
}

// Multi-line edits keep Enter for a new line, so FormKeyPress leaves Enter to them.
bool IsMemo(const QWidget* w) { return qobject_cast<const QPlainTextEdit*>(w) || qobject_cast<const QTextEdit*>(w); }

// Walks the parent chain up to the form, excluding the form itself; any item view on the way means
// the widget sits in a grid, which keeps its own Enter handling.
bool InGrid(const QWidget* w, const QWidget* form)
{
    for (const QWidget* p = w; p && p != form; p = p->parentWidget())
        if (qobject_cast<const QAbstractItemView*>(p))
            return true;
    return false;
}

}  // namespace

TfrmQVDialog::TfrmQVDialog(QWidget* owner) : TQVForm(owner)
{
    // The owner is resolved to its program form before anything else; without one the constructor
    // throws, so every dialog object has a program form to take its broker from.
    program_ = ProgramFormOf(owner);
    if (!program_)
        throw EDialogOwnerError(std::string(metaObject()->className()) +
                                ": a dialog must be owned by a program form");
    // A fixed-size dialog with title and close button, modal over the whole application.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setWindowModality(Qt::ApplicationModal);
    resize(394, 322);
    QFont f = font();
    f.setFamilies({QString::fromUtf8("宋体"), "SimSun", "Noto Sans CJK SC", "WenQuanYi Zen Hei"});
    f.setPixelSize(13);
    setFont(f);
    // Create and show are routed to this class's handlers, which call the TQVForm ones themselves.
    OnCreate = [this](QObject* s) { FormCreate(s); };
    OnShow = [this](QObject* s) { FormShow(s); };
}

TfrmQVDialog::~TfrmQVDialog() = default;

void TfrmQVDialog::FormCreate(QObject* sender)
{
    // The dialog shows texts as its owner does: the same code pages.
    if (TQVForm* window = program_->ProgramWindow()) {
        // Configure runs only when at least one of the three code pages differs, so a converter
        // that already matches its owner is left as it is.
        const TCodeConverter* own = window->QvConverter;
        if (own && (own->SystemCodePage != QvConverter->SystemCodePage || own->UICodePage != QvConverter->UICodePage ||
                    own->DBCodePage != QvConverter->DBCodePage))
            QvConverter->Configure(own->SystemCodePage, own->UICodePage, own->DBCodePage);
        // The design type is copied only when both the owner and the dialog have a language
        // controller.
        if (own && window->LangController && LangController)
            LangController->DesignType = window->LangController->DesignType;
    }
    TQVForm::FormCreate(sender);
    // Broker and date layout are copied after the base FormCreate; the date helpers below read
    // DateType and DateSeparator from here.
    Broker = program_->ProgramBroker();
    DateType = program_->ProgramDateType();
    DateSeparator = program_->ProgramDateSeparator();
    ConvertFormTexts();
    // The texts are translated now rather than when the dialog shows: the
    // caller fills labels and edits between creating and showing it.
    ApplyLanguage(this);
    ApplyLanguageOnShow = false;
    if (TQVForm* window = program_->ProgramWindow())
        SetCaption(window->Caption());
}

void TfrmQVDialog::FormShow(QObject* sender)
{
    TQVForm::FormShow(sender);
    // The dialog takes the keyboard from its owner as it comes.
    raise();
    activateWindow();
    // With neither UI nor DB conversion active nothing was re-read, so the boxes are left alone.
    if (UIConvertMode() == 0 && DBConvertMode() == 0)
        return;
    // A converted screen may have re-read the items of the mapped boxes:
    // each bound box shows again the display part of its chosen item.
    const QList<QObject*> owned = findChildren<QObject*>();
    for (QObject* o : owned) {
        auto* box = qobject_cast<TQvDBComboBox*>(o);
        if (!box || (!owned.isEmpty() && o == owned.front()))
            continue;
        try {
            // Only boxes with a data source, a data field and a chosen item are touched. The
            // display part is the text before the first tab: "A01\tMain store" gives "A01".
            if (!box->DataSource() || box->DataField().empty() || box->currentIndex() < 0)
                continue;
            const QString item = box->itemText(box->currentIndex());
            const QString display = item.section('\t', 0, 0);
            // An editable box gets it as edit text; a fixed box has its item text replaced, which
            // drops everything after the tab.
            if (box->isEditable())
                box->setEditText(display);
            else
                box->setItemText(box->currentIndex(), display);
        } catch (const std::exception&) {
            // A box that cannot show its item keeps what it shows.
        }
    }
}

// ---------------------------------------------------------------- keys

QWidget* TfrmQVDialog::ActiveControl() const { return focusWidget(); }

// The base only moves the focus, and only to a visible, enabled control; the key is left
// unchanged.
void TfrmQVDialog::F2Pressed(int&, QWidget* control)
{
    if (control && control->isVisible() && control->isEnabled())
        control->setFocus(Qt::OtherFocusReason);
}
// F3 and F4 behave like F2 unless a dialog overrides them.
void TfrmQVDialog::F3Pressed(int& key, QWidget* control) { F2Pressed(key, control); }
void TfrmQVDialog::F4Pressed(int& key, QWidget* control) { F2Pressed(key, control); }

// Only the three lookup keys are dispatched, each to the focused control; the key stays non-zero
// unless an override clears it.
void TfrmQVDialog::FormKeyDown(QObject*, int& key, Qt::KeyboardModifiers)
{
    switch (key) {
    case Qt::Key_F2: F2Pressed(key, ActiveControl()); break;
    case Qt::Key_F3: F3Pressed(key, ActiveControl()); break;
    case Qt::Key_F4: F4Pressed(key, ActiveControl()); break;
    default: break;
    }
}

// Only Enter is handled, and it is left alone in memos and grids. Otherwise it is swallowed (key =
// 0) and either clicks the focused enabled button or moves the focus to the next control.
void TfrmQVDialog::FormKeyPress(QObject*, char& key)
{
    if (key != '\r')
        return;
    QWidget* active = ActiveControl();
    if (IsMemo(active) || InGrid(active, this))
        return;
    key = 0;
    // Enter on a button presses it (OK, Cancel); elsewhere it moves on.
    if (auto* button = qobject_cast<QAbstractButton*>(active); button && button->isEnabled()) {
        button->click();
        return;
    }
    focusNextPrevChild(true);
}

// Filters the widget and all its current descendants; children added later are picked up through
// childEvent and the ChildAdded case of eventFilter.
void TfrmQVDialog::WatchKeys(QObject* widget)
{
    widget->installEventFilter(this);
    for (QWidget* child : widget->findChildren<QWidget*>())
        child->installEventFilter(this);
}

void TfrmQVDialog::childEvent(QChildEvent* event)
{
    TQVForm::childEvent(event);
    if (event->added() && event->child()->isWidgetType())
        WatchKeys(event->child());
}

bool TfrmQVDialog::PreviewKey(QKeyEvent* event)
{
    // A key the focused control leaves travels up to its parents; the form
    // looked at it once already.
    if (event == previewed_)
        return false;
    // Remembered until the next key release clears it, in event or in eventFilter.
    previewed_ = event;
    bool used = false;
    // When GuardedCall reports failure, the key counts as used, so it does not reach the control.
    const bool ok = GuardedCall(this, [&] {
        int key = event->key();
        FormKeyDown(this, key, event->modifiers());
        // An override that clears the key code consumes the key, and Enter handling is skipped.
        if (key == 0) {
            used = true;
            return;
        }
        // Enter is tested on the event's own key, not on the copy an override may have changed;
        // Ctrl+Enter and Alt+Enter are left to the control.
        const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
        if (enter && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
            char c = '\r';
            FormKeyPress(this, c);
            // Counted as used only if FormKeyPress swallowed the Enter.
            used = c == 0;
        }
    });
    return used || !ok;
}

bool TfrmQVDialog::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::ChildAdded: {
        QObject* child = static_cast<QChildEvent*>(event)->child();
        if (child->isWidgetType())
            WatchKeys(child);
        break;
    }
    case QEvent::KeyPress: {
        auto* w = qobject_cast<QWidget*>(watched);
        // Only keys for widgets inside this dialog window are previewed; a consumed key returns
        // true and never reaches the watched control.
        if (w && w->window() == this && PreviewKey(static_cast<QKeyEvent*>(event)))
            return true;
        break;
    }
    // A release clears the marker, so the next press is previewed again.
    case QEvent::KeyRelease: previewed_ = nullptr; break;
    default: break;
    }
    return TQVForm::eventFilter(watched, event);
}

void TfrmQVDialog::RunLookupRequest(QEvent::Type type, QWidget* control)
{
    int key = 0;
    // Each lookup request type maps to its F key and operation; any other type does nothing.
    if (type == WM_F2LOOKUP) {
        key = Qt::Key_F2;
        F2Pressed(key, control);
    } else if (type == WM_F3LOOKUP) {
        key = Qt::Key_F3;
        F3Pressed(key, control);
    } else if (type == WM_F4LOOKUP) {
        key = Qt::Key_F4;
        F4Pressed(key, control);
    }
}

bool TfrmQVDialog::event(QEvent* event)
{
    // Lookup requests are always consumed. A request that is no TLookupRequestEvent passes a null
    // control, and the QPointer turns a destroyed control into null as well.
    if (IsLookupRequest(event->type())) {
        auto* request = dynamic_cast<TLookupRequestEvent*>(event);
        QPointer<QWidget> control = request ? request->Control : QPointer<QWidget>();
        GuardedCall(this, [&] { RunLookupRequest(event->type(), control.data()); });
        return true;
    }
    // Keys sent to the form itself go through the same preview as those of its children.
    if (event->type() == QEvent::KeyPress && PreviewKey(static_cast<QKeyEvent*>(event)))
        return true;
    if (event->type() == QEvent::KeyRelease)
        previewed_ = nullptr;
    return TQVForm::event(event);
}

// ---------------------------------------------------------------- dates

std::string TfrmQVDialog::BlankDateText() const
{
    // The year takes 2 blanks for type 4, 3 for type 5 and 4 otherwise. Types 2 and 3 put the
    // two-digit parts first: type 1 with "/" gives "    /  /  ", type 2 gives "  /  /    ".
    const std::string year(DateType == 4 ? 2 : DateType == 5 ? 3 : 4, ' ');
    const std::string two(2, ' ');
    if (DateType == 2 || DateType == 3)
        return two + DateSeparator + two + DateSeparator + year;
    return year + DateSeparator + two + DateSeparator + two;
}

void TfrmQVDialog::PickDateForEdit(QLineEdit* edit)
{
    if (!edit || !Broker)
        return;
    const std::string text = TrimText(FromQString(edit->text()));
    // An empty text, or one that parses to 0, starts the picker at today; floor drops the time of
    // day.
    TDateTime start = text.empty() ? 0 : ParseStoredDate(DisplayToStoredDate(text, DateType, DateSeparator));
    if (start == 0)
        start = std::floor(Now());
    const std::string picked = Broker->PickDate(DateType > 3, FormatDateTime("yyyymmdd", start));
    // An empty answer, or one that parses to 0, leaves the edit as it was.
    if (!picked.empty()) {
        const TDateTime date = ParseStoredDate(picked);
        if (date != 0)
            edit->setText(ToQString(FormatDateByType(DateType, DateSeparator, date)));
    }
    // The dialog is raised and activated again once the picker returns.
    raise();
    activateWindow();
}

// ---------------------------------------------------------------- lookups

void TfrmQVDialog::PutValue(QWidget* control, const Variant& value)
{
    // Controls other than line edits, labels and editable combo boxes are left unchanged.
    const QString text = ToQString(VarToStr(value));
    if (auto* edit = qobject_cast<QLineEdit*>(control))
        edit->setText(text);
    else if (auto* label = qobject_cast<QLabel*>(control))
        label->setText(text);
    else if (auto* box = qobject_cast<QComboBox*>(control); box && box->isEditable())
        box->setEditText(text);
}

void TfrmQVDialog::OpenLookupForEdits(const std::vector<QWidget*>& controls, const Variant& extra,
                                      const std::string& kind, const std::string& table)
{
    if (controls.empty() || !Broker)
        return;
    std::string current;
    if (auto* edit = qobject_cast<QLineEdit*>(controls.front()))
        current = FromQString(edit->text());
    Variant result;
    Broker->OpenLookupWindow(W(table), W(kind), result, {}, {}, {}, static_cast<intptr_t>(winId()), {}, false, false,
                             current, extra);
    // The answer is converted to the UI code page first. Only the first row is used, and only when
    // it is itself an array; its values go into the controls in order until either list runs out,
    // so 3 controls and a 2-value row leave the third untouched.
    result = QvConverter->ToUI(result);
    if (result.IsArray() && result.Array().ElementCount() > 0) {
        const Variant row = result.Array().Items().front();
        if (row.IsArray()) {
            const std::vector<Variant> values = ValuesOf(row);
            for (size_t i = 0; i < controls.size() && i < values.size(); ++i)
                PutValue(controls[i], values[i]);
        }
    }
    raise();
    activateWindow();
}

void TfrmQVDialog::OpenLookupForEdit(QLineEdit* edit, const std::string& table, const Variant& extra,
                                     const std::string& kind)
{
    OpenLookupForEdits({edit}, extra, kind, table);
}

std::string TfrmQVDialog::ControlCaption(QWidget* control) const
{
    if (!control)
        return {};
    // A Caption property wins even when empty. Otherwise the first label buddied to the control is
    // used with '&' removed ("&Date" gives "Date"); with no match the caption is empty.
    const QVariant own = control->property("Caption");
    if (own.isValid())
        return FromQString(own.toString());
    for (QLabel* label : findChildren<QLabel*>())
        if (label->buddy() == control)
            return FromQString(label->text().remove('&'));
    return {};
}

bool TfrmQVDialog::CheckEditValue(const std::vector<QWidget*>& controls, const std::string& messageKind,
                                  const Variant& extra, const std::string& kind, const std::string& table)
{
    // A first control that is not a line edit passes, as an empty text does.
    auto* edit = controls.empty() ? nullptr : qobject_cast<QLineEdit*>(controls.front());
    if (!edit || edit->text().isEmpty())
        return true;
    const std::string text = FromQString(edit->text());
    Variant keys;
    // Keys are the text itself when extra is empty, null or blank text; a non-array extra is
    // wrapped into a one-element array; an array extra is used as given.
    if (extra.IsEmptyOrNull() || (!extra.IsArray() && TrimText(VarToStr(extra)).empty()))
        keys = VarArrayOf({W(text)});
    else if (!extra.IsArray())
        keys = VarArrayOf({extra});
    else
        keys = extra;
    Variant answer;
    // With no broker the value counts as not found.
    const bool found = Broker && Broker->CheckValue(table, kind, answer, keys);
    answer = QvConverter->ToUI(answer);
    if (!found) {
        const std::vector<Variant> caption{W(ControlCaption(edit))};
        // Any other messageKind returns false without a message.
        if (messageKind == "E") {
            if (Broker)
                Broker->ShowCodeMessage("E", "000001", mbOK, true, 936, caption);
            if (edit->isVisible() && edit->isEnabled())
                edit->setFocus(Qt::OtherFocusReason);
        } else if (messageKind == "W") {
            if (Broker)
                Broker->ShowCodeMessage("W", "000004", mbOK, false, 936, caption);
        }
        return false;
    }
    std::vector<Variant> values = ValuesOf(answer);
    // A validator that answers rows gives the values of its first row.
    if (!values.empty() && values.front().IsArray())
        values = ValuesOf(values.front());
    // Values are shifted by one: with controls {edit, label} and values {"Name"}, "Name" goes on
    // the label, and the edit's own text is never rewritten.
    for (size_t i = 1; i < controls.size() && i - 1 < values.size(); ++i)
        PutValue(controls[i], values[i - 1]);
    return true;
}

}  // namespace zentar
