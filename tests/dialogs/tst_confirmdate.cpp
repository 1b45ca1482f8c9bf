// The dialogs of a program form and the confirm-date dialog: the owner rule,
// the date mask typed key by key in every date layout, the check on leaving
// the date (not towards Cancel), OK refusing an impossible date while the
// dialog stays open, the date picker behind F2 and the lookup button, and
// the check of an edit against the host's validator.
#include "TestMain.h"

#include "support/ScriptedMessageService.h"
#include "broker/Brokers.h"
#include "controls/F2Button.h"
#include "dialogs/QVConfirmDate.h"
#include "dialogs/QVDialogCF.h"
#include "forms/RadicalCF.h"
#include "platform/CodePage.h"
#include "platform/Dates.h"
#include "platform/Dispatch.h"
#include "runtime/LibStrs.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <cmath>
#include <memory>

using namespace zentar;

namespace {

// Member is made public so Host can attach a handler to each name. Each Service reaches the
// owner's broker wrapped in DispatchPtr inside a Variant.
class Service : public AutoObject {
public:
    using AutoObject::Member;
};

// A program form started inside the host (no sign-on of its own), with the
// host's messages, date picker and validator scripted.
class TfrmOwner : public TfrmRadical {
public:
    // The owner gets its module file name in its constructor, before Fixture calls
    // AfterConstruction on it.
    TfrmOwner() { SetModuleFileName("/opt/zentar/lib/libQTMI22C.so"); }
};

// The handlers capture `this`, so a copied Host would keep calling into the original. It lives
// only as a Fixture member and is never copied. Tests set dateAnswer, found and foundRow before
// acting, and read dateAsked and checked afterwards.
struct Host {
    std::shared_ptr<Service> workCenter = std::make_shared<Service>();
    std::shared_ptr<Service> f2 = std::make_shared<Service>();
    std::shared_ptr<Service> validator = std::make_shared<Service>();
    // ShowInputDay returns this text as a wide string. The "picker cancelled" row sets it empty
    // and expects the edit to keep its date.
    std::string dateAnswer;
    // This holds the whole first argument of ShowInputDay. datePicker reads element 0 as a flag
    // and element 1 as the start date.
    Variant dateAsked;
    // CheckValue returns this flag. foundRow is written into its out-argument a[4] only when the
    // flag is true.
    bool found = false;
    Variant foundRow;
    std::vector<Variant> checked;  // the key values of each check
    Host()
    {
        // Every message names its kind and code, then its argument.
        workCenter->Member("GetMessage", [](VariantArgs& a) {
            // The format is built from kind and code. A kind "E" with code "000005" gives
            // "[E000005] %s". An empty argument leaves a trailing space, which Texts trims away.
            return Variant(AnsiToWide("[" + a[0].AsText() + a[1].AsText() + "] %s"));
        });
        // The argument is kept before answering, so the test can check what the dialog asked for
        // even when the answer changes nothing.
        f2->Member("ShowInputDay", [this](VariantArgs& a) {
            dateAsked = a[0];
            return Variant(AnsiToWide(dateAnswer));
        });
        // a[3] is recorded on every call, found or not. a[4] is assigned through the argument
        // list, so the caller sees the row only on success. checkEditValue expects the row's first
        // element to land in the name label.
        validator->Member("CheckValue", [this](VariantArgs& a) {
            checked.push_back(a[3]);
            if (found)
                a[4] = foundRow;
            return Variant(found);
        });
    }
};

// The message service is installed before the owner is built, so messages raised from then on are
// recorded. Members are destroyed in reverse order, so owner goes before box and host.
struct Fixture {
    Host host;
    std::shared_ptr<ScriptedMessageService> box = std::make_shared<ScriptedMessageService>();
    std::unique_ptr<TfrmOwner> owner;

    // Broker is dereferenced only after AfterConstruction. The three services are plugged in after
    // the date layout is set.
    Fixture(int dateType = 1, const std::string& separator = "/")
    {
        SetMessageService(box);
        owner = std::make_unique<TfrmOwner>();
        owner->AfterConstruction();
        owner->SetCaption("QTMI22");
        owner->DateType = dateType;
        owner->DateSeparator = separator;
        TBrokers& b = *owner->Broker;
        b.WorkCenter = Variant(DispatchPtr(host.workCenter));
        b.F2Window = Variant(DispatchPtr(host.f2));
        b.Validator = Variant(DispatchPtr(host.validator));
    }
    // The global message service is cleared before box is released, so nothing reports into a
    // freed recorder after the test.
    ~Fixture() { SetMessageService(nullptr); }

    // A confirm dialog of the owner, shown and active (not modal).
    std::unique_ptr<TQVConfirmDateForm> Dialog()
    {
        // The dialog is shown without a modal loop. Activation is awaited because the focus-driven
        // date checks need an active window. A failure only warns, and the edit then receives
        // focus so every test starts inside the date.
        auto d = std::make_unique<TQVConfirmDateForm>(owner.get());
        d->AfterConstruction();
        d->show();
        QApplication::setActiveWindow(d.get());
        if (!QTest::qWaitForWindowActive(d.get()))
            qWarning("the dialog did not become active");
        d->edDate01->setFocus();
        return d;
    }

    // Each recorded text is decoded with its own code page, or with 936 when that is zero. It is
    // then trimmed, so "[E000005] " compares as "[E000005]".
    QStringList Texts() const
    {
        QStringList out;
        for (const MessageRequest& r : box->Shown())
            out << ToQString(r.text, r.codePage ? r.codePage : 936).trimmed();
        return out;
    }
};

// Types a sequence into the edit as keys: '<' is Backspace.
void TypeKeys(QLineEdit* edit, const QString& keys)
{
    // Each character is sent on its own. So "<<<15" is three Backspaces followed by the keys 1 and
    // 5, letting the mask react after every key.
    for (QChar c : keys) {
        if (c == '<')
            QTest::keyClick(edit, Qt::Key_Backspace);
        else
            QTest::keyClicks(edit, QString(c));
    }
}

// std::floor drops the time fraction of Now, leaving today's date, which is then formatted in the
// given layout and separator.
QString Today(int type, const char* sep)
{
    return ToQString(FormatDateByType(type, sep, std::floor(Now())));
}

}  // namespace

// Every slot builds its own Fixture, so no messages, broker or owner carry over between test
// functions.
class TstConfirmDate : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs init before each test function, so every case starts with ANSI code page 936.
    void init() { SetACP(936); }

    // ---------------------------------------------------------------- the owner

    void ownerMustBeAProgramForm()
    {
        // The fixture is built first, so a program form exists for the accepted case below.
        Fixture f;
        QWidget stranger;
        // A plain widget, and no owner at all, are both rejected by throwing EDialogOwnerError.
        QVERIFY_THROWS_EXCEPTION(EDialogOwnerError, TQVConfirmDateForm{&stranger});
        QVERIFY_THROWS_EXCEPTION(EDialogOwnerError, TQVConfirmDateForm{nullptr});
        // A control inside a program form leads to that form.
        auto* inner = new QWidget(f.owner.get());
        // The dialog is given a child of the owner. It must share the owner's broker and caption,
        // and raise no message.
        TQVConfirmDateForm d(inner);
        d.AfterConstruction();
        QCOMPARE(d.Broker, f.owner->Broker);
        QCOMPARE(d.Caption(), std::string("QTMI22"));
        QVERIFY(f.box->Shown().empty());
    }

    void borrowsTheDateLayout()
    {
        // Layout 4 with "-" must be copied from the owner into the dialog.
        Fixture f(4, "-");
        auto d = f.Dialog();
        QCOMPARE(d->DateType, 4);
        QCOMPARE(d->DateSeparator, std::string("-"));
    }

    // ---------------------------------------------------------------- the mask

    void blankDateText_data()
    {
        // The blank mask width follows the layout. Types 1 to 3 have 4 year digits plus 2+2 plus
        // two separators, giving 10. Type 4 uses a 2-digit year, giving 8; type 5 a 3-digit year,
        // giving 9.
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("sep");
        QTest::addColumn<QString>("blank");
        QTest::newRow("1 /") << 1 << "/" << "    /  /  ";
        QTest::newRow("2 -: month first") << 2 << "-" << "  -  -    ";
        QTest::newRow("3 /: day first") << 3 << "/" << "  /  /    ";
        QTest::newRow("4: two-digit year") << 4 << "/" << "  /  /  ";
        QTest::newRow("5: three-digit year") << 5 << "." << "   .  .  ";
    }
    void blankDateText()
    {
        QFETCH(int, type);
        QFETCH(QString, sep);
        QFETCH(QString, blank);
        Fixture f(type, sep.toStdString());
        auto d = f.Dialog();
        QCOMPARE(ToQString(d->BlankDateText()), blank);
    }

    void typing_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("sep");
        QTest::addColumn<QString>("before");
        QTest::addColumn<int>("caret");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("after");
        QTest::addColumn<int>("caretAfter");
        // Row one traces typing over the blank mask. "2003" fills the year, the caret hops "/"
        // before "04" and again before "01", and ends at 10. Each row starts from `before` with
        // the caret at `caret`.
        QTest::newRow("1: digits jump both separators") << 1 << "/" << "" << 0 << "20030401" << "2003/04/01" << 10;
        QTest::newRow("2 -: month first") << 2 << "-" << "" << 0 << "04012003" << "04-01-2003" << 10;
        QTest::newRow("3: day first") << 3 << "/" << "" << 0 << "0104" << "01/04/    " << 5;
        QTest::newRow("4: ROC year") << 4 << "/" << "" << 0 << "920401" << "92/04/01" << 8;
        QTest::newRow("5: ROC year of three") << 5 << "-" << "" << 0 << "0920401" << "092-04-01" << 9;
        QTest::newRow("a letter shows the mask only") << 1 << "/" << "" << 0 << "x" << "    /  /  " << 0;
        QTest::newRow("over a date in the middle") << 1 << "/" << "2003/04/01" << 5 << "12" << "2003/12/01" << 7;
        // With the caret at 4, just before the separator, the digit lands on position 5. So "04"
        // becomes "14" and the caret stops at 6.
        QTest::newRow("at a separator: after it") << 1 << "/" << "2003/04/01" << 4 << "1" << "2003/14/01" << 6;
        QTest::newRow("at the end: ignored") << 1 << "/" << "2003/04/01" << 10 << "5" << "2003/04/01" << 10;
        QTest::newRow("letters and signs ignored") << 1 << "/" << "2003/04/01" << 0 << "a-/ " << "2003/04/01" << 0;
        QTest::newRow("backspace blanks a digit") << 1 << "/" << "2003/04/01" << 10 << "<" << "2003/04/0 " << 9;
        QTest::newRow("backspace over a separator") << 1 << "/" << "2003/04/01" << 5 << "<" << "2003/04/01" << 4;
        // The first Backspace only steps the caret back over "/" to 4. The second blanks the digit
        // at 3, giving "200 /04/01" with the caret at 3.
        QTest::newRow("backspace on past it") << 1 << "/" << "2003/04/01" << 5 << "<<" << "200 /04/01" << 3;
        QTest::newRow("backspace at the start") << 1 << "/" << "2003/04/01" << 0 << "<" << "2003/04/01" << 0;
        QTest::newRow("retyped after backspaces") << 1 << "-" << "2003-04-01" << 10 << "<<<15" << "2003-04-15" << 10;
        // With an empty separator the mask is off, and the keys reach the edit unchanged.
        QTest::newRow("no separator: the edit types") << 1 << "" << "2003" << 4 << "04" << "200304" << 6;
    }
    void typing()
    {
        QFETCH(int, type);
        QFETCH(QString, sep);
        QFETCH(QString, before);
        QFETCH(int, caret);
        QFETCH(QString, keys);
        QFETCH(QString, after);
        QFETCH(int, caretAfter);
        // Typing alone never triggers a check, so every row also expects no message.
        Fixture f(type, sep.toStdString());
        auto d = f.Dialog();
        d->edDate01->setText(before);
        d->edDate01->setCursorPosition(caret);
        TypeKeys(d->edDate01, keys);
        QCOMPARE(d->edDate01->text(), after);
        QCOMPARE(d->edDate01->cursorPosition(), caretAfter);
        QVERIFY(f.box->Shown().empty());
    }

    void dollarIsToday_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("sep");
        QTest::addColumn<QString>("before");
        // The caret is set to 2 in both rows. '$' must replace the whole text with today whether
        // the edit held a date or nothing.
        QTest::newRow("over a date") << 1 << "/" << "2003/04/01";
        QTest::newRow("into the empty edit, type 3") << 3 << "-" << "";
    }
    void dollarIsToday()
    {
        QFETCH(int, type);
        QFETCH(QString, sep);
        QFETCH(QString, before);
        Fixture f(type, sep.toStdString());
        auto d = f.Dialog();
        d->edDate01->setText(before);
        d->edDate01->setCursorPosition(2);
        TypeKeys(d->edDate01, "$");
        QCOMPARE(d->edDate01->text(), Today(type, qPrintable(sep)));
    }

    // A selected text (the edit selects all when tabbed into) is typed over
    // from its start, as the clerk sees the caret there.
    void typingOverASelection()
    {
        Fixture f;
        auto d = f.Dialog();
        d->edDate01->setText("2003/04/01");
        d->edDate01->selectAll();
        // "1999" fills the four year digits from position 0 and keeps "/04/01", instead of
        // deleting the selection.
        TypeKeys(d->edDate01, "1999");
        QCOMPARE(d->edDate01->text(), QString("1999/04/01"));
    }

    void deleteIsSwallowedInDates()
    {
        Fixture f;
        auto d = f.Dialog();
        d->edDate01->setText("2003/04/01");
        d->edDate01->setCursorPosition(0);
        // Delete at position 0 must leave every character in place.
        QTest::keyClick(d->edDate01, Qt::Key_Delete);
        QCOMPARE(d->edDate01->text(), QString("2003/04/01"));
    }

    // ---------------------------------------------------------------- leaving the date

    void exitCheck_data()
    {
        // Only invalid dates headed for OK are refused. The blank mask and the empty text pass
        // here, and okRefusesNoDate shows OK refusing them later.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("towards");
        QTest::addColumn<bool>("refused");
        QTest::newRow("month 13 towards OK") << "2003/13/01" << "btnOK" << true;
        QTest::newRow("half typed towards OK") << "2003/0 /  " << "btnOK" << true;
        QTest::newRow("30 February towards OK") << "2003/02/30" << "btnOK" << true;
        QTest::newRow("before 1753") << "1700/01/01" << "btnOK" << true;
        QTest::newRow("month 13 towards Cancel") << "2003/13/01" << "btnCancel" << false;
        QTest::newRow("a date towards OK") << "2003/04/01" << "btnOK" << false;
        QTest::newRow("the blank mask") << "    /  /  " << "btnOK" << false;
        QTest::newRow("empty") << "" << "btnOK" << false;
    }
    void exitCheck()
    {
        QFETCH(QString, text);
        QFETCH(QString, towards);
        QFETCH(bool, refused);
        Fixture f;
        auto d = f.Dialog();
        // Dialog() gave the edit focus, so moving focus to the target is a real exit from the
        // date.
        QVERIFY(d->edDate01->hasFocus());
        d->edDate01->setText(text);
        auto* target = d->findChild<QWidget*>(towards);
        // TabFocusReason mimics the clerk tabbing. On refusal, E000005 is shown once and focus
        // returns to the date.
        target->setFocus(Qt::TabFocusReason);
        if (refused) {
            QCOMPARE(f.Texts(), QStringList{"[E000005]"});
            QVERIFY(d->edDate01->hasFocus());
        } else {
            QVERIFY2(f.box->Shown().empty(), qPrintable(f.Texts().join('|')));
            QVERIFY(target->hasFocus());
        }
    }

    // A mouse click on OK leaves the date first: a refused date says so
    // once, and the click does not ask again; once corrected, OK goes.
    void mouseOnOkWithABadDate()
    {
        Fixture f;
        auto d = f.Dialog();
        d->edDate01->setText("2003/13/01");
        QTest::mouseClick(d->btnOK, Qt::LeftButton);
        QCOMPARE(f.Texts(), QStringList{"[E000005]"});
        QCOMPARE(d->ModalResult, 0);
        QVERIFY(d->edDate01->hasFocus());
        d->edDate01->setText("2003/12/01");
        QTest::mouseClick(d->btnOK, Qt::LeftButton);
        // The list still holds a single entry, so the second click raised no new message.
        QCOMPARE(f.Texts(), QStringList{"[E000005]"});
        QCOMPARE(d->ModalResult, int(mrOk));
        // ConfirmDate keeps the date as eight digits with no separator.
        QCOMPARE(d->ConfirmDate, std::string("20031201"));
    }

    // ---------------------------------------------------------------- OK

    void okRefusesNoDate_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << "";
        QTest::newRow("the blank mask") << "    /  /  ";
        QTest::newRow("month 13") << "2003/13/01";
    }
    // The dialog runs modally as the document form runs it: OK with no date
    // says so and stays open; the clerk corrects the date and OK closes it.
    void okRefusesNoDate()
    {
        QFETCH(QString, text);
        Fixture f;
        TQVConfirmDateForm d(f.owner.get());
        d.AfterConstruction();
        // Mode "0" with an empty date leaves the edit empty. The kind text becomes the label used
        // in both expected messages.
        QVERIFY(PrepareConfirmDateForm(&d, "0", "", FromQString(QString::fromUtf8("单据日期"))));
        bool stayedOpen = false;
        // The single-shot runs only once ShowModal's loop is spinning. Its nested single-shot
        // waits one more loop turn, so the refused SetModalResult(mrOk) has been handled first.
        QTimer::singleShot(0, &d, [&] {
            d.edDate01->setText(text);
            d.btnOK->click();
            // This records that the first OK press left the dialog visible with no result.
            stayedOpen = d.isVisible() && d.ModalResult == 0;
            // Closing with OK from elsewhere asks the same question.
            d.SetModalResult(mrOk);
            QTimer::singleShot(0, &d, [&] {
                stayedOpen = stayedOpen && d.isVisible();
                d.edDate01->setText("2003/04/01");
                d.btnOK->click();
            });
        });
        // ShowModal returns only after the corrected date is accepted. By then OK and
        // SetModalResult have each raised E000003 once.
        QCOMPARE(d.ShowModal(), int(mrOk));
        QVERIFY(stayedOpen);
        const QString label = QString::fromUtf8("审核单据日期");
        QCOMPARE(f.Texts(), (QStringList{"[E000003] " + label, "[E000003] " + label}));
        QCOMPARE(d.ConfirmDate, std::string("20030401"));
    }

    void cancelLeavesWithoutChecks()
    {
        Fixture f;
        TQVConfirmDateForm d(f.owner.get());
        d.AfterConstruction();
        QTimer::singleShot(0, &d, [&] {
            d.edDate01->setFocus();
            d.edDate01->setText("2003/13/01");
            // The edit holds month 13 and has focus when Cancel is clicked, yet no message is
            // expected.
            QTest::mouseClick(d.btnCancel, Qt::LeftButton);
        });
        QCOMPARE(d.ShowModal(), int(mrCancel));
        QVERIFY2(f.box->Shown().empty(), qPrintable(f.Texts().join('|')));
    }

    // ---------------------------------------------------------------- preparing

    void prepare_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("label");
        // Mode "1" ignores the given date and shows today. Mode "0" formats the given date, and an
        // empty date leaves the edit empty.
        QTest::newRow("mode 1: today") << "1" << "20240315" << "单据日期" << Today(1, "/") << "审核单据日期";
        QTest::newRow("mode 0: the document's date") << "0" << "20240315" << "单据日期" << "2024/03/15"
                                                       << "审核单据日期";
        QTest::newRow("no date") << "0" << "" << "日期" << "" << "审核日期";
        QTest::newRow("the label names the confirmation") << "0" << "20240315" << "审核日" << "2024/03/15"
                                                            << "审核日期";
    }
    void prepare()
    {
        QFETCH(QString, mode);
        QFETCH(QString, date);
        QFETCH(QString, kind);
        QFETCH(QString, shown);
        QFETCH(QString, label);
        Fixture f;
        auto d = f.Dialog();
        QVERIFY(PrepareConfirmDateForm(d.get(), mode.toStdString(), date.toStdString(), FromQString(kind)));
        QCOMPARE(d->edDate01->text(), shown);
        QCOMPARE(d->lbl01->text(), label);
        // The edit follows the label, the button the edit; all inside.
        QCOMPARE(d->edDate01->x(), d->lbl01->x() + d->lbl01->width() + 5);
        QCOMPARE(d->edDate01->y(), d->lbl01->y() - 3);
        QCOMPARE(d->btn01->x(), d->edDate01->x() + d->edDate01->width() + 2);
        QCOMPARE(d->btn01->y(), d->edDate01->y());
        QVERIFY(d->btn01->x() + d->btn01->width() <= d->Panel1->width());
        QVERIFY(!d->btnOK->geometry().intersects(d->btnCancel->geometry()));
        // A null form is answered with false.
        QVERIFY(!PrepareConfirmDateForm(nullptr, "1", "", ""));
    }

    // ---------------------------------------------------------------- F2 and the lookup button

    void datePicker_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("button");  // the lookup button instead of F2
        QTest::addColumn<QString>("startedAt");
        QTest::addColumn<QString>("after");
        // The picker starts from the typed date as eight digits, and its answer is shown in the
        // dialog's layout. In the ROC row, "92/04/01" is asked as 20030401, and 20240102 comes
        // back as "113/01/02".
        QTest::newRow("F2 from the typed date") << 1 << "2003/04/01" << "20240102" << false << "20030401" << "2024/01/02";
        QTest::newRow("the button") << 1 << "2003/04/01" << "20240102" << true << "20030401" << "2024/01/02";
        QTest::newRow("picker cancelled") << 1 << "2003/04/01" << "" << false << "20030401" << "2003/04/01";
        QTest::newRow("ROC layout") << 4 << "92/04/01" << "20240102" << false << "20030401" << "113/01/02";
    }
    void datePicker()
    {
        QFETCH(int, type);
        QFETCH(QString, before);
        QFETCH(QString, answer);
        QFETCH(bool, button);
        QFETCH(QString, startedAt);
        QFETCH(QString, after);
        Fixture f(type, "/");
        f.host.dateAnswer = answer.toStdString();
        auto d = f.Dialog();
        d->edDate01->setText(before);
        if (button)
            QTest::mouseClick(d->btn01, Qt::LeftButton);
        else
            QTest::keyClick(d->edDate01, Qt::Key_F2);
        QVERIFY(f.host.dateAsked.IsArray());
        // The flag is true only for layouts above 3, the rows using a short year.
        QCOMPARE(f.host.dateAsked[0].AsBoolean(), type > 3);
        QCOMPARE(ToQString(VarToStr(f.host.dateAsked[1])), startedAt);
        QCOMPARE(d->edDate01->text(), after);
    }

    void enterMovesOn()
    {
        Fixture f;
        auto d = f.Dialog();
        d->edDate01->setText("2003/04/01");
        // Return on a valid date raises no message and moves focus to OK. Return on OK then closes
        // with mrOk and stores the date.
        QTest::keyClick(d->edDate01, Qt::Key_Return);
        QVERIFY(f.box->Shown().empty());
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(d->btnOK));
        // Enter on OK presses it.
        QTest::keyClick(d->btnOK, Qt::Key_Return);
        QCOMPARE(d->ModalResult, int(mrOk));
        QCOMPARE(d->ConfirmDate, std::string("20030401"));
    }

    // ---------------------------------------------------------------- checks of plain edits

    void checkEditValue_data()
    {
        // A found value puts the row's first element into the name label. A value not found raises
        // the E or W message with the caption text. An empty text is not asked and counts as
        // passing.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("messageKind");
        QTest::addColumn<bool>("found");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("name");
        QTest::newRow("found: the name follows") << "E001" << "E" << true << true << "" << "王小明";
        QTest::newRow("not found, E") << "E999" << "E" << false << false << "[E000001] 员工" << "";
        QTest::newRow("not found, W") << "E999" << "W" << false << false << "[W000004] 员工" << "";
        QTest::newRow("empty: not asked") << "" << "E" << false << true << "" << "";
    }
    void checkEditValue()
    {
        QFETCH(QString, text);
        QFETCH(QString, messageKind);
        QFETCH(bool, found);
        QFETCH(bool, result);
        QFETCH(QString, message);
        QFETCH(QString, name);
        Fixture f;
        f.host.found = found;
        f.host.foundRow = VarArrayOf({Variant(u"王小明")});
        TfrmQVDialog d(f.owner.get());
        auto* caption = new QLabel(QString::fromUtf8("员工"), &d);
        auto* code = new QLineEdit(&d);
        auto* other = new QLineEdit(&d);
        auto* nameLabel = new QLabel(&d);
        // The buddy ties the caption to the edit, and the not-found messages carry the caption's
        // text. Focus starts on `other`, so a return to `code` can be seen.
        caption->setBuddy(code);
        d.AfterConstruction();
        d.show();
        QApplication::setActiveWindow(&d);
        QVERIFY(QTest::qWaitForWindowActive(&d));
        other->setFocus();
        code->setText(text);
        // An empty Variant as key values makes CheckEditValue ask with the edit's text. The result
        // must equal the row's expected outcome.
        QCOMPARE(d.CheckEditValue({code, nameLabel}, messageKind.toStdString(), Variant(), "01", "CMSMV"), result);
        QCOMPARE(f.Texts().join('|'), message);
        QCOMPARE(nameLabel->text(), name);
        QCOMPARE(f.host.checked.size(), size_t(text.isEmpty() ? 0 : 1));
        if (!text.isEmpty())
            QCOMPARE(ToQString(VarToStr(f.host.checked[0][0])), text);
        // The E message sends the clerk back to the edit.
        QCOMPARE(code->hasFocus(), messageKind == "E" && !found && !text.isEmpty());
    }

    // Given key values are asked instead of the text; one value is wrapped.
    void checkEditValueKeys()
    {
        Fixture f;
        f.host.found = true;
        TfrmQVDialog d(f.owner.get());
        auto* code = new QLineEdit(&d);
        d.AfterConstruction();
        code->setText("E001");
        // An array of keys is passed as given, so its second element "B" arrives at index 1.
        QVERIFY(d.CheckEditValue({code}, "E", VarArrayOf({Variant(u"A"), Variant(u"B")}), "01", "CMSMV"));
        // A single key is wrapped into an array, so "X" arrives at index 0.
        QVERIFY(d.CheckEditValue({code}, "E", Variant(u"X"), "01", "CMSMV"));
        // A blank key value falls back to the edit's text "E001".
        QVERIFY(d.CheckEditValue({code}, "E", Variant(u"  "), "01", "CMSMV"));
        QCOMPARE(f.host.checked.size(), size_t(3));
        QCOMPARE(VarToStr(f.host.checked[0][1]), std::string("B"));
        QCOMPARE(VarToStr(f.host.checked[1][0]), std::string("X"));
        QCOMPARE(VarToStr(f.host.checked[2][0]), std::string("E001"));
    }
};

// TstConfirmDate is a Q_OBJECT class defined in this .cpp, so the moc output is included right
// after this line.
ZENTAR_TEST_MAIN(TstConfirmDate)
#include "tst_confirmdate.moc"
