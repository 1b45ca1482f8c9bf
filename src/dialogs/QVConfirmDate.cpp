/*
 * A modal dialog that asks the clerk for one date in the program's date format and leaves it in
 * ConfirmDate as an eight-character stored date, or "0" when the text is empty or not a valid
 * date. Key presses on the date edit pass through eventFilter into edDate01KeyPress, which types
 * digits over a blank mask so that the separators stay in place. Leaving the edit checks the date,
 * and after a refusal refusedTowards_ records where the focus went, so that btnOKClick does not
 * refuse the same click a second time. PrepareConfirmDateForm must run before the dialog is shown:
 * it sets the starting date, the translated label and button texts, and lays the controls out to
 * fit them.
 */
#include "QVConfirmDate.h"

#include "broker/Brokers.h"
#include "controls/Colors.h"
#include "controls/ExceptionGuard.h"
#include "controls/F2Button.h"
#include "platform/CodePage.h"
#include "platform/Dates.h"
#include "platform/Text.h"
#include "runtime/LibStrs.h"

#include <QApplication>
#include <QFocusEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>

#include <cctype>
#include <cmath>

namespace zentar {

namespace {

// U turns designed UTF-8 text into widget text, Designed turns it into the narrow text LangText
// takes as its default, and W wraps narrow text as a wide Variant for message parameters.
QString U(const char* utf8) { return QString::fromUtf8(utf8); }
std::string Designed(const char* utf8) { return Utf8ToAnsi(utf8, 936); }
Variant W(const std::string& ansi) { return Variant(AnsiToWide(ansi)); }

// The button panel takes the bottom kButtonPanelHeight pixels and Panel1 the rest (183 - 41 =
// 142). kMargin is the space PrepareConfirmDateForm keeps to the right of the F2 button.
constexpr int kClientWidth = 281;
constexpr int kClientHeight = 183;
constexpr int kButtonPanelHeight = 41;
constexpr int kMargin = 12;

}  // namespace

TQVConfirmDateForm::TQVConfirmDateForm(QWidget* owner) : TfrmQVDialog(owner)
{
    setObjectName("QVConfirmDateForm");
    setWindowTitle(U("审核"));
    resize(kClientWidth, kClientHeight);

    Panel1 = new QFrame(this);
    Panel1->setObjectName("Panel1");
    Panel1->setFrameShape(QFrame::Panel);
    Panel1->setFrameShadow(QFrame::Raised);
    Panel1->setGeometry(0, 0, kClientWidth, kClientHeight - kButtonPanelHeight);

    // Only a starting position: PrepareConfirmDateForm replaces the text and moves the edit and
    // the button after the label's new width.
    lbl01 = new QLabel(U("审核"), Panel1);
    lbl01->setObjectName("lbl01");
    lbl01->move(32, 62);
    lbl01->adjustSize();

    edDate01 = new QLineEdit(Panel1);
    edDate01->setObjectName("edDate01");
    edDate01->setToolTip(U("[F2]日期快手"));
    edDate01->setGeometry(80, 59, 113, 21);
    QPalette pal = edDate01->palette();
    pal.setColor(QPalette::Base, ColorFromBGR(11534335));
    edDate01->setPalette(pal);
    lbl01->setBuddy(edDate01);

    btn01 = new TF2Button(Panel1);
    btn01->setObjectName("btn01");
    btn01->setToolTip(U("日期快手"));
    btn01->SetFlat(true);
    btn01->SetGlyphIndex(9);
    btn01->SetGap(2);
    btn01->SetF2Control(edDate01);

    Panel2 = new QFrame(this);
    Panel2->setObjectName("Panel2");
    Panel2->setFrameShape(QFrame::Panel);
    Panel2->setFrameShadow(QFrame::Raised);
    Panel2->setGeometry(0, kClientHeight - kButtonPanelHeight, kClientWidth, kButtonPanelHeight);

    btnOK = new QPushButton(style()->standardIcon(QStyle::SP_DialogOkButton), U("确定"), Panel2);
    btnOK->setObjectName("btnOK");
    btnCancel = new QPushButton(style()->standardIcon(QStyle::SP_DialogCancelButton), U("取消"), Panel2);
    btnCancel->setObjectName("btnCancel");
    // Neither button becomes the dialog's default when it gets the focus.
    for (QPushButton* b : {btnOK, btnCancel})
        b->setAutoDefault(false);
    btnOK->setGeometry(48, 8, 80, 25);
    btnCancel->setGeometry(152, 8, 80, 25);
    setTabOrder(edDate01, btnOK);
    setTabOrder(btnOK, btnCancel);

    // OK runs its checks inside GuardedCall. Cancel closes at once with mrCancel and checks
    // nothing.
    connect(btnOK, &QPushButton::clicked, this, [this] { GuardedCall(this, [this] { btnOKClick(); }); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { SetModalResult(mrCancel); });
    // Routes the edit's key and focus events to eventFilter below.
    edDate01->installEventFilter(this);
}

TQVConfirmDateForm::~TQVConfirmDateForm() = default;

// ---------------------------------------------------------------- keys

void TQVConfirmDateForm::F2Pressed(int& key, QWidget* control)
{
    // The base handling runs first. The date picker opens only when the edit is the control.
    TfrmQVDialog::F2Pressed(key, control);
    if (control == edDate01)
        PickDateForEdit(edDate01);
}

void TQVConfirmDateForm::FormKeyDown(QObject* sender, int& key, Qt::KeyboardModifiers shift)
{
    // A date is typed over its mask: deleting would shift the separators.
    if (key == Qt::Key_Delete) {
        QWidget* active = ActiveControl();
        if (active && active->objectName().contains("Date")) {
            key = 0;
            return;
        }
    }
    // Escape clicks Cancel so it takes the same path as a mouse click. The key is zeroed so the
    // base handler does not see it again.
    if (key == Qt::Key_Escape) {
        key = 0;
        btnCancel->click();
        return;
    }
    TfrmQVDialog::FormKeyDown(sender, key, shift);
}

bool TQVConfirmDateForm::edDate01KeyPress(QChar key)
{
    QString text = edDate01->text();
    // Returns true when the key was consumed, false to let the QLineEdit handle it. A selection is
    // not deleted: typing overwrites from its start.
    int pos = edDate01->hasSelectedText() ? edDate01->selectionStart() : edDate01->cursorPosition();
    if (text.trimmed().isEmpty()) {
        // An empty edit shows the mask to type over.
        text = ToQString(BlankDateText());
        pos = std::min(pos, static_cast<int>(text.size()));
        edDate01->setText(text);
        edDate01->setCursorPosition(pos);
    }
    // Only the first character of DateSeparator is compared with the text. Without any separator,
    // sep is a null character.
    const QString separators = ToQString(DateSeparator);
    const QChar sep = separators.isEmpty() ? QChar() : separators.front();
    auto apply = [&] {
        edDate01->setText(text);
        edDate01->setCursorPosition(pos);
    };
    if (key == u'$') {
        // Replaces the whole text with today's date. The floor drops the time of day.
        edDate01->setText(ToQString(FormatDateByType(DateType, DateSeparator, std::floor(Now()))));
        return true;
    }
    // Backspace blanks the character before the caret unless it is a separator, and moves back one
    // either way. For example, in "12-3" with the caret at 3, the '-' is kept and the caret moves
    // to 2.
    if (key == u'\b') {
        if (pos > 0) {
            if (text[pos - 1] != sep)
                text[pos - 1] = u' ';
            --pos;
        }
        apply();
        return true;
    }
    // With the mask "  -  " and the caret at 2 (on the separator), typing 5 writes position 3 and
    // gives "  -5 " with the caret at 4. Without separators, the digit goes to the edit unchanged.
    if (key.isDigit() && key.unicode() < 128) {
        if (separators.isEmpty()) {
            apply();
            return false;
        }
        if (pos >= text.size())
            return true;  // nothing left to overwrite
        if (text[pos] == sep) {
            if (pos + 1 >= text.size())
                return true;
            text[pos + 1] = key;
            pos += 2;
        } else {
            text[pos] = key;
            pos += 1;
        }
        apply();
        return true;
    }
    // Swallowed, so letters and punctuation never reach the edit.
    return true;  // any other character is no part of a date
}

bool TQVConfirmDateForm::eventFilter(QObject* watched, QEvent* event)
{
    // The base filter gets the first look at every event.
    if (TfrmQVDialog::eventFilter(watched, event))
        return true;
    if (watched != edDate01)
        return false;
    switch (event->type()) {
    case QEvent::KeyPress: {
        auto* k = static_cast<QKeyEvent*>(event);
        // Any key press clears an earlier refusal, so a later OK click checks the date afresh.
        refusedTowards_ = nullptr;
        switch (k->key()) {
        // Navigation and closing keys go on to the edit and the form's key handling.
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
        case Qt::Key_Escape:
        case Qt::Key_Return:
        case Qt::Key_Enter: return false;
        case Qt::Key_Backspace: {
            // Backspace uses the same overwrite logic as typing, instead of the edit deleting and
            // shifting the separators.
            bool used = true;
            GuardedCall(this, [&] { used = edDate01KeyPress(u'\b'); });
            return used;
        }
        default: break;
        }
        // Keys without a character (arrows, Home, End) move the caret as usual.
        if (k->text().isEmpty())
            return false;
        // Starts as true, so a key whose handler throws is still swallowed.
        bool used = true;
        GuardedCall(this, [&] { used = edDate01KeyPress(k->text().front()); });
        return used;
    }
    case QEvent::FocusIn: GuardedCall(this, [this] { edDate01Enter(); }); break;
    case QEvent::FocusOut: {
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        QWidget* towards = QApplication::focusWidget();
        // Only a move inside the dialog is leaving the field; another window
        // (a message, the date picker) taking the focus is not.
        if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason || !towards ||
            towards->window() != this || !isVisible())
            break;
        GuardedCall(this, [&] { edDate01Exit(towards); });
        break;
    }
    default: break;
    }
    return false;
}

// ---------------------------------------------------------------- checks

std::string TQVConfirmDateForm::TypedDate() const
{
    // Separators and blanks are stripped only to tell an empty edit from a typed one. The display
    // text itself is converted, and any result that is not eight characters or not a valid date
    // becomes "0".
    const std::string text = FromQString(edDate01->text());
    std::string digits = ReplaceAll(ReplaceAll(text, DateSeparator.empty() ? " " : DateSeparator, "", false), " ",
                                    "", false);
    if (digits.empty())
        return "0";
    const std::string stored = DisplayToStoredDate(TrimText(text), DateType, DateSeparator);
    if (stored.size() != 8 || !IsValidStoredDate(stored))
        return "0";
    return stored;
}

bool TQVConfirmDateForm::CheckTypedDate()
{
    const std::string text = FromQString(edDate01->text());
    std::string rest = ReplaceAll(text, " ", "", false);
    if (!DateSeparator.empty())
        rest = ReplaceAll(rest, DateSeparator, "", false);
    // An empty edit passes here, because TypedDate also returns "0" for empty text. Only a partial
    // or invalid date shows E "000005" and takes the focus back.
    if (rest.empty() || TypedDate() != "0")
        return true;
    if (Broker)
        Broker->ShowCodeMessage("E", "000005");
    edDate01->setFocus(Qt::OtherFocusReason);
    return false;
}

void TQVConfirmDateForm::edDate01Enter()
{
    // Nothing on the panel comes before the date edit, so an empty date has
    // no earlier entry to check.
}

void TQVConfirmDateForm::edDate01Exit(QWidget* towards)
{
    // Cancel must always be reachable: a half-typed date is no reason to stay.
    if (towards == btnCancel)
        return;
    // Records the widget the focus went to when the date is refused, so that btnOKClick can
    // recognise a click that has already been refused.
    refusedTowards_ = CheckTypedDate() ? nullptr : towards;
}

void TQVConfirmDateForm::btnOKClick()
{
    // A mouse click on OK first moves the focus, and leaving the edit has
    // refused the date already: the clerk has the reason, one is enough.
    if (refusedTowards_ == btnOK && edDate01->hasFocus()) {
        refusedTowards_ = nullptr;
        return;
    }
    // Unlike leaving the edit, OK also refuses an empty date, with the label text as the message
    // parameter.
    ConfirmDate = TypedDate();
    if (ConfirmDate == "0") {
        if (Broker)
            Broker->ShowCodeMessage("E", "000003", mbOK, true, 936, {W(FromQString(lbl01->text()))});
        edDate01->setFocus(Qt::OtherFocusReason);
        return;
    }
    SetModalResult(mrOk);
}

bool TQVConfirmDateForm::CloseQuery()
{
    // Runs on every close and re-reads the date. Only a close with mrOk and no valid date is
    // stopped, so a cancel can leave ConfirmDate as "0".
    ConfirmDate = TypedDate();
    if (ModalResult == mrOk && ConfirmDate == "0") {
        if (Broker)
            Broker->ShowCodeMessage("E", "000003", mbOK, true, 936, {W(FromQString(lbl01->text()))});
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- preparing

bool PrepareConfirmDateForm(TQVConfirmDateForm* dialog, const std::string& mode, const std::string& date,
                            const std::string& kindText)
{
    // False only for a null dialog; otherwise always true.
    if (!dialog)
        return false;
    TQVConfirmDateForm& d = *dialog;
    // Mode "1" shows today. Any other mode shows the stored date passed in.
    const TDateTime shown = mode == "1" ? std::floor(Now()) : ParseStoredDate(date);
    d.edDate01->setText(ToQString(FormatDateByType(d.DateType, d.DateSeparator, shown)));

    const std::string confirm = d.LangText("TQVConfirmDateForm", "sConfirm", true, Designed("审核"));
    std::string label;
    // When kindText already contains the confirm word, the label uses the separate sConfirmDate
    // text instead of putting the two together.
    if (kindText.find(confirm) == std::string::npos) {
        // Latin words keep a blank between them ("Confirm" "Document Date").
        const bool latin = !confirm.empty() && !kindText.empty() &&
                           static_cast<unsigned char>(confirm.back()) < 0x80 &&
                           std::isalnum(static_cast<unsigned char>(confirm.back())) &&
                           static_cast<unsigned char>(kindText.front()) < 0x80 &&
                           std::isalnum(static_cast<unsigned char>(kindText.front()));
        // For example, "Confirm" and "Document Date" give "Confirm Document Date". Without Latin
        // letters or digits at the join, the parts are put together with no blank.
        label = confirm + (latin ? " " : "") + kindText;
    } else {
        label = d.LangText("TQVConfirmDateForm", "sConfirmDate", true, Designed("审核日期"));
    }
    d.lbl01->setText(ToQString(label));
    d.lbl01->adjustSize();

    // The edit follows the label's translated width; the dialog grows when a
    // long label would push the button past its edge.
    d.edDate01->move(d.lbl01->x() + d.lbl01->width() + 5, d.lbl01->y() - 3);
    d.btn01->move(d.edDate01->x() + d.edDate01->width() + 2, d.edDate01->y());
    const int needed = d.btn01->x() + d.btn01->width() + kMargin;
    if (needed > d.width()) {
        // Both panels are widened with the dialog, so the button panel and its gap computation
        // below follow the new width.
        d.resize(needed, d.height());
        d.Panel1->resize(needed, d.Panel1->height());
        d.Panel2->resize(needed, d.Panel2->height());
    }

    d.btnOK->setText(ToQString(d.LangText("TQVConfirmDateForm", "btnOK", true, Designed("确定"))));
    d.btnCancel->setText(ToQString(d.LangText("TQVConfirmDateForm", "btnCancel", true, Designed("取消"))));
    // The buttons share the bottom panel evenly, whatever its width now.
    const int gap = (d.Panel2->width() - d.btnOK->width() - d.btnCancel->width()) / 3;
    d.btnOK->move(gap, d.btnOK->y());
    d.btnCancel->move(2 * gap + d.btnOK->width(), d.btnCancel->y());
    return true;
}

}  // namespace zentar
