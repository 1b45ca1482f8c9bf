// The labelled data-aware controls: edit masks, the label and button that
// follow their control, the data link both ways over a real client data set,
// refused entries, the mapped combo box, lookup requests, and the published
// properties language files and settings documents set by name.
#include "ClientFolder.h"
#include "TestMain.h"
#include "controls/F2Button.h"
#include "controls/LibRTTI.h"
#include "controls/QvcEdit.h"
#include "forms/QVForm.h"
#include "platform/CodePage.h"
#include "platform/data/DBClient.h"

#include <QInputMethodEvent>
#include <QLineEdit>
#include <QScopeGuard>

using namespace zentar;

namespace {

// A document header in memory: a text, a quantity and a mapped kind.
struct Header {
    // The data set owns the three fields; source is what every control in these tests binds to.
    TClientDataSet ds;
    TDataSource source;
    // Pointers into fields owned by ds. They are set once in the constructor and used by Add and
    // by the tests to read, format and hook the fields.
    TStringField* name;
    TIntegerField* qty;
    TStringField* kind;
    // The three fields are added before CreateDataSet, and the source is bound last. TJ004 is the
    // 20-byte text, TK005 the quantity, and TJ003 the four-byte kind that the byte-limit and combo
    // tests use.
    Header()
    {
        ds.setObjectName("cdsMain");
        name = &ds.AddField<TStringField>("TJ004", 20);
        qty = &ds.AddField<TIntegerField>("TK005");
        kind = &ds.AddField<TStringField>("TJ003", 4);
        ds.CreateDataSet();
        source.SetDataSet(&ds);
    }
    // Appends one record, fills all three fields and posts it; tests that need the first record
    // current call First afterwards.
    void Add(const std::string& n, int q, const std::string& k)
    {
        ds.Append();
        name->SetAsString(n);
        qty->SetAsInteger(q);
        kind->SetAsString(k);
        ds.Post();
    }
};

// A window that records the lookup requests it receives.
class RecordingForm : public QWidget {
public:
    // One received request: the event type as an int, the control the event names, and the widget
    // that had focus when it arrived.
    struct Request {
        int message;
        // A QPointer turns null if the control is destroyed later, so a recorded request never
        // dangles.
        QPointer<QWidget> control;
        QWidget* focus;
    };
    std::vector<Request> requests;

protected:
    // Only lookup-request types are recorded, and returning true marks them handled; every other
    // event goes to QWidget. If the event is not a TLookupRequestEvent, the cast gives null and
    // the control is recorded as null.
    bool event(QEvent* e) override
    {
        if (IsLookupRequest(e->type())) {
            auto* r = dynamic_cast<TLookupRequestEvent*>(e);
            requests.push_back({int(e->type()), r ? r->Control : nullptr, QApplication::focusWidget()});
            return true;
        }
        return QWidget::event(e);
    }
};

// Delivers the whole text as one input-method commit, with no key presses, the way an input method
// hands over finished Chinese text.
void Commit(QWidget* w, const QString& text)
{
    QInputMethodEvent e;
    e.setCommitString(text);
    QApplication::sendEvent(w, &e);
}

// Builds a QString from a UTF-8 literal, whatever code page SetACP has set.
QString U(const char* utf8) { return QString::fromUtf8(utf8); }

}  // namespace

// Each test gets a fresh RecordingForm with a second edit to move the focus to; controls created
// with new on form are deleted with it in cleanup.
class TstEdits : public QObject {
    Q_OBJECT

    std::shared_ptr<ScriptedMessageService> box;
    RecordingForm* form = nullptr;
    QLineEdit* other = nullptr;  // somewhere else to put the focus

    // The window must be active before the tests move the focus or send key clicks; the focus-out
    // writes they check depend on it.
    void Activate()
    {
        form->show();
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form));
    }

private slots:
    // The code page is set before any data set is built, and the scripted service is installed so
    // every test counts its messages from zero.
    void init()
    {
        SetACP(936);
        box = std::make_shared<ScriptedMessageService>();
        SetMessageService(box);
        form = new RecordingForm;
        form->resize(500, 300);
        other = new QLineEdit(form);
        other->setObjectName("other");
        other->setGeometry(300, 250, 100, 21);
    }
    // Deleting the form deletes every control the test parented to it. The message service and
    // code page are reset for the next test.
    void cleanup()
    {
        delete form;
        form = nullptr;
        SetMessageService(std::make_shared<ScriptedMessageService>());
        SetACP(936);
    }

    // ------------------------------------------------------------ masks

    void masksTranslate_data()
    {
        QTest::addColumn<QString>("mask");
        QTest::addColumn<QString>("inputMask");
        QTest::addColumn<bool>("saveLiterals");
        QTest::addColumn<QString>("blank");
        // ';1' keeps the literals, and the blank after the last ';' is carried over. Each optional
        // digit '9' becomes Qt's optional digit '0'.
        QTest::newRow("date") << "9999/99/99;1; " << "0000/00/00; " << true << " ";
        QTest::newRow("time") << "99:99;1; " << "00:00; " << true << " ";
        QTest::newRow("percent") << "###.##%;1; " << "###.##%; " << true << " ";
        QTest::newRow("duration") << "9999:99:99;1; " << "0000:00:00; " << true << " ";
        QTest::newRow("month") << "99;1; " << "00; " << true << " ";
        // A required digit '0' becomes Qt's required '9'. ';0' means the literals are not saved,
        // so saveLiterals is false and the blank is '_'.
        QTest::newRow("required digits, no literals kept") << "000-0000;0;_" << "999-9999;_" << false << "_";
        // L becomes A and l becomes a, '<>' becomes Qt's '!' (case conversion off), and a becomes
        // n. With no ';' sections, the blank defaults to '_'.
        QTest::newRow("letters and case") << ">LL<ll<>aa" << ">AA<aa!nn;_" << true << "_";
        // C becomes X and c becomes x, and '*' from the third section is the blank.
        QTest::newRow("any character") << "Cc;1;*" << "Xx;*" << true << "*";
        // Escaped characters stay escaped literals: "\A" and "\9". The two plain 9s that follow
        // become 00.
        QTest::newRow("escaped mask character") << "\\A\\999" << "\\A\\900;_" << true << "_";
        // X and H are literals in the source mask but mask characters in Qt, so they come out
        // escaped.
        QTest::newRow("Qt mask letters are literals") << "99X-H9;1; " << "00\\X-\\H0; " << true << " ";
        // An underscore in the source mask stands for a literal space, and '.' is the blank.
        QTest::newRow("underscore is a space") << "99_99;1;." << "00 00;." << true << ".";
        QTest::newRow("leading-blanks flag dropped") << "!999;1; " << "000; " << true << " ";
        // An empty mask gives an empty Qt mask; its flags are not compared, because only a mask
        // that came out is checked below.
        QTest::newRow("empty") << "" << "" << true << "_";
        // When a ';' is escaped inside the mask, the translation gives up and returns an empty
        // mask.
        QTest::newRow("escaped separator cannot be expressed") << "99\\;99;1; " << "" << true << "_";
    }
    void masksTranslate()
    {
        QFETCH(QString, mask);
        QFETCH(QString, inputMask);
        QFETCH(bool, saveLiterals);
        QFETCH(QString, blank);
        TEditMask m = TranslateEditMask(mask.toStdString());
        QCOMPARE(m.inputMask, inputMask);
        if (!inputMask.isEmpty()) {
            QCOMPARE(m.saveLiterals, saveLiterals);
            QCOMPARE(QString(m.blank), blank);
        }
        // Qt takes it as it is (and leaves out a blank that is its default).
        QLineEdit e;
        e.setInputMask(m.inputMask);
        QCOMPARE(e.inputMask(), m.inputMask.endsWith("; ") ? m.inputMask.chopped(2) : m.inputMask);
    }

    void maskedTextIsWhatTheFieldTakes_data()
    {
        QTest::addColumn<QString>("mask");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("text");
        QTest::newRow("date") << "9999/99/99;1; " << "2024/01/15" << "2024/01/15";
        // setText fills the digit slots in order, and the mask supplies the separators.
        QTest::newRow("date without separators given") << "9999/99/99;1; " << "20240115" << "2024/01/15";
        // An empty date still has its literals, with a space in every slot, since ';1' keeps
        // literals.
        QTest::newRow("empty date") << "9999/99/99;1; " << "" << "    /  /  ";
        // "2024/1" fills the year and the first month digit; the three remaining slots come out as
        // spaces: "2024/1 /  ".
        QTest::newRow("part of a date") << "9999/99/99;1; " << "2024/1" << "2024/1 /  ";
        QTest::newRow("empty time") << "99:99;1; " << "" << "  :  ";
        QTest::newRow("time") << "99:99;1; " << "08:30" << "08:30";
        QTest::newRow("percent") << "###.##%;1; " << " 12.50%" << " 12.50%";
        QTest::newRow("duration") << "9999:99:99;1; " << "0012:30:05" << "0012:30:05";
        // With saveLiterals false the '-' is dropped, leaving the seven digits.
        QTest::newRow("literals dropped") << "000-0000;0;_" << "123-4567" << "1234567";
        // The edit shows '_' for the empty slots, but MaskedText hands the field spaces there: "8
        // :  ".
        QTest::newRow("other blank") << "99:99;1;_" << "8" << "8 :  ";
    }
    void maskedTextIsWhatTheFieldTakes()
    {
        QFETCH(QString, mask);
        QFETCH(QString, shown);
        QFETCH(QString, text);
        TEditMask m = TranslateEditMask(mask.toStdString());
        QLineEdit e;
        e.setInputMask(m.inputMask);
        e.setText(shown);
        QCOMPARE(MaskedText(e.displayText(), m), text);
    }

    void maskedFieldThroughTheEdit()
    {
        Header h;
        h.Add("20240115", 1, "1");
        // The date handlers show and take the text with separators.
        h.name->SetEditMask("9999/99/99;1; ");
        // OnGetText turns the stored "20240115" into "2024/01/15", so the display text fits the
        // mask's slots.
        h.name->OnGetText = [](TField& f, std::string& text, bool) {
            std::string v = f.AsString();
            text = v.size() == 8 ? v.substr(0, 4) + "/" + v.substr(4, 2) + "/" + v.substr(6, 2) : v;
        };
        std::string taken;
        // OnSetText records exactly what the edit hands over, then stores only its digits.
        h.name->OnSetText = [&](TField& f, const std::string& text) {
            taken = text;
            std::string digits;
            for (char c : text)
                if (c >= '0' && c <= '9')
                    digits += c;
            f.SetAsString(digits);
        };
        auto* ed = new TQvDBEdit(form);
        ed->setGeometry(10, 10, 120, 21);
        ed->SetDataSource(&h.source);
        ed->SetDataField("TJ004");
        Activate();
        // Qt reports the mask without "; ", because space is its default blank.
        QCOMPARE(ed->inputMask(), QString("0000/00/00"));
        QCOMPARE(ed->displayText(), QString("2024/01/15"));
        ed->setFocus();
        // Characters 8 and 9 are the day "15". Typing "2" fills the first slot and blanks the
        // second, so leaving hands over "2024/01/2 ", which the handler reduces to "2024012".
        ed->setSelection(8, 2);
        QTest::keyClicks(ed, "2");
        other->setFocus();
        QCOMPARE(taken, std::string("2024/01/2 "));
        QCOMPARE(h.name->AsString(), std::string("2024012"));
    }

    // A program gives its fields their mask and date handlers after the data
    // set opened and the edits were bound: the edits show the new look at
    // once, not only after the clerk moves to another record; what is being
    // typed stays.
    void fieldLookSetAfterBinding()
    {
        Header h;
        h.Add("20240115", 1, "1");
        auto* ed = new TQvDBEdit(form);
        ed->setGeometry(10, 10, 120, 21);
        ed->SetDataSource(&h.source);
        ed->SetDataField("TJ004");
        Activate();
        // Before any handler or mask is set, the raw field value shows.
        QCOMPARE(ed->displayText(), QString("20240115"));
        h.name->OnGetText = [](TField& f, std::string& text, bool) {
            std::string v = f.AsString();
            text = v.size() == 8 ? v.substr(0, 4) + "/" + v.substr(4, 2) + "/" + v.substr(6, 2) : v;
        };
        // The handler is set first and the mask second; the edit must pick up both without a move
        // to another record.
        h.name->SetEditMask("9999/99/99;1; ");
        QCOMPARE(ed->inputMask(), QString("0000/00/00"));
        QCOMPARE(ed->displayText(), QString("2024/01/15"));

        ed->setFocus();
        ed->setSelection(8, 2);
        QTest::keyClicks(ed, "2");
        const QString typed = ed->displayText();
        // A display-label change rebuilds the field's look while the typed, unsent text is still
        // in the edit; that text must survive.
        h.name->SetDisplayLabel("Date");  // a layout change while typing
        QCOMPARE(ed->displayText(), typed);
    }

    // ------------------------------------------------------------ label and button

    void labelPlacement_data()
    {
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("spacing");
        QTest::addColumn<int>("height");
        QTest::addColumn<QPoint>("label");
        // With a 48x13 label and the edit at (100, 50, 80, h): x = 100 - 48 - 4 = 48, y = 50 + (21
        // - 13) / 2 = 54.
        QTest::newRow("left, defaults") << int(lpLeft) << 4 << 21 << QPoint(48, 54);
        // x = 100 + 80 + 4 = 184.
        QTest::newRow("right") << int(lpRight) << 4 << 21 << QPoint(184, 54);
        // y = 50 - 13 - 4 = 33, with x at the edit's left edge; the row below gives y = 50 + 21 +
        // 4 = 75.
        QTest::newRow("above") << int(lpAbove) << 4 << 21 << QPoint(100, 33);
        QTest::newRow("below") << int(lpBelow) << 4 << 21 << QPoint(100, 75);
        // With spacing 0, x = 100 - 48 = 52.
        QTest::newRow("no gap") << int(lpLeft) << 0 << 21 << QPoint(52, 54);
        // (20 - 13) / 2 = 3, so y = 53.
        QTest::newRow("odd difference truncates") << int(lpLeft) << 4 << 20 << QPoint(48, 53);
        // y = 50 - 2 = 48. Integer division truncates toward zero; rounding down would give 47.
        QTest::newRow("label taller than the edit") << int(lpRight) << 4 << 8 << QPoint(184, 48);  // -5 div 2 = -2
    }
    void labelPlacement()
    {
        QFETCH(int, position);
        QFETCH(int, spacing);
        QFETCH(int, height);
        QFETCH(QPoint, label);
        TQvDBEdit ed(form);
        QCOMPARE(ed.EditLabel()->objectName(), QString("EditLabel"));
        QCOMPARE(ed.EditLabel()->buddy(), &ed);
        QCOMPARE(ed.LabelPosition(), lpLeft);
        QCOMPARE(ed.LabelSpacing(), 4);
        ed.EditLabel()->resize(48, 13);
        ed.SetLabelPosition(static_cast<TLabelPosition>(position));
        ed.SetLabelSpacing(spacing);
        // A negative spacing leaves the previous value in place.
        ed.SetLabelSpacing(-3);  // ignored
        QCOMPARE(ed.LabelSpacing(), spacing);
        // SetBounds places the label using the position and spacing set above.
        ed.SetBounds(100, 50, 80, height);
        QCOMPARE(ed.EditLabel()->pos(), label);
        QCOMPARE(ed.EditLabel()->size(), QSize(48, 13));  // the label keeps its size
    }

    void labelAndButtonFollowTheControl()
    {
        auto* ed = new TQvBtnDBEdit(form);
        // The caption is given as ANSI bytes of the current code page.
        ed->SetCaption(Utf8ToAnsi("员工编号"));
        ed->SetBounds(100, 50, 80, 21);
        QLabel* label = ed->EditLabel();
        TGSpeedButton* button = ed->Button();
        QCOMPARE(button->objectName(), QString("F2Button"));
        QVERIFY(button->Flat());
        QCOMPARE(button->GlyphIndex(), 8);
        // The button is square with the edit's height, 2 pixels right of it: 100 + 80 + 2 = 182.
        QCOMPARE(button->geometry(), QRect(182, 50, 21, 21));
        Activate();
        QVERIFY(label->isVisible() && button->isVisible());

        // Moved and resized with Qt's own calls as well.
        ed->move(120, 80);
        // The label stays to the left with spacing 4, centred on the edit's 21-pixel height.
        QCOMPARE(label->pos(), QPoint(120 - label->width() - 4, 80 + (21 - label->height()) / 2));
        QCOMPARE(button->geometry(), QRect(202, 80, 21, 21));
        ed->resize(100, 24);
        // x = 120 + 100 + 2 = 222, and the side follows the new height of 24.
        QCOMPARE(button->geometry(), QRect(222, 80, 24, 24));
        ed->SetButtonSpacing(6);
        // 120 + 100 + 6 = 226.
        QCOMPARE(button->x(), 226);

        // Hiding, showing and enabling the edit carry over to both the label and the button.
        ed->hide();
        QVERIFY(!label->isVisible() && !button->isVisible());
        ed->show();
        QVERIFY(label->isVisible() && button->isVisible());
        ed->setEnabled(false);
        QVERIFY(!label->isEnabled() && !button->isEnabled());
        ed->setEnabled(true);
        QVERIFY(label->isEnabled() && button->isEnabled());
        // A disabled parent disables all three; enabled again, all three are.
        form->setEnabled(false);
        QVERIFY(!label->isEnabled() && !ed->isEnabled());
        form->setEnabled(true);
        QVERIFY(label->isEnabled() && button->isEnabled());

        // Onto another parent, and shown there.
        auto* panel = new QWidget(form);
        panel->setGeometry(0, 100, 400, 150);
        panel->show();
        // Reparenting the edit takes the label and button along; both show because panel is
        // visible.
        ed->setParent(panel);
        ed->show();
        QCOMPARE(label->parentWidget(), panel);
        QCOMPARE(button->parentWidget(), panel);
        QVERIFY(label->isVisible() && button->isVisible());
        ed->SetBounds(100, 10, 80, 21);
        // The spacing of 6 set earlier still holds: 100 + 80 + 6 = 186.
        QCOMPARE(button->geometry(), QRect(186, 10, 21, 21));

        // On no parent the label goes with it, hidden: it never becomes a window.
        ed->setParent(nullptr);
        QVERIFY(!label->parentWidget());
        QVERIFY(!label->isVisible() && !button->isVisible());
        // Shown without a parent, the edit is a top-level window, but its label stays hidden.
        // Under panel again, the label shows.
        ed->show();
        QVERIFY(!label->isVisible());
        ed->hide();
        ed->setParent(panel);
        ed->show();
        QVERIFY(label->isVisible());

        // The label gone: the control carries on without it.
        delete label;
        QVERIFY(!ed->EditLabel());
        ed->SetCaption("x");
        QCOMPARE(ed->CaptionText(), QString());
        ed->SetBounds(10, 10, 80, 21);
        ed->hide();

        QPointer<TGSpeedButton> b = button;
        delete ed;
        // The QPointer b turns null once the button is destroyed.
        QVERIFY(!b);  // the control took its button with it
    }

    void hiddenControlKeepsItsLabelHidden()
    {
        Activate();
        auto* ed = new TQvDBEdit(form);
        // The edit is hidden before it is placed, so the placement made by SetBounds must not show
        // the label.
        ed->setVisible(false);
        ed->SetBounds(100, 10, 80, 21);
        QVERIFY(!ed->EditLabel()->isVisible());
        ed->setVisible(true);
        QVERIFY(ed->EditLabel()->isVisible());
        // A control that was never shown on purpose appears with its parent.
        auto* later = new QWidget(form);
        auto* ed2 = new TQvDBEdit(later);
        later->show();
        // ed2 was never hidden explicitly, so showing later shows the edit and its label.
        QVERIFY(ed2->isVisible() && ed2->EditLabel()->isVisible());
    }

    // ------------------------------------------------------------ data link

    void dataLinkBothWays_data()
    {
        QTest::addColumn<unsigned>("acp");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("typed");
        // Each row pairs a stored value with typed text in one code page; GB, Big5 and Western
        // code pages give different byte lengths.
        QTest::newRow("GB") << 936u << U("员工甲") << U("限销原因");
        QTest::newRow("Big5") << 950u << U("員工甲") << U("限銷原因");
        QTest::newRow("Western") << 1252u << U("Zoë") << U("Müller");
    }
    void dataLinkBothWays()
    {
        QFETCH(unsigned, acp);
        QFETCH(QString, stored);
        QFETCH(QString, typed);
        SetACP(acp);
        Header h;
        // FromQString converts with the current code page, so the field holds ANSI bytes.
        h.Add(FromQString(stored), 1, "1");
        h.Add("second", 2, "2");
        // Two records let the edit be seen following Next and First.
        h.ds.First();
        auto* ed = new TQvDBEdit(form);
        ed->setGeometry(100, 10, 120, 21);
        ed->SetDataSource(&h.source);
        ed->SetDataField("TJ004");
        QCOMPARE(ed->Field(), static_cast<TField*>(h.name));
        QCOMPARE(ed->text(), stored);
        h.ds.Next();
        QCOMPARE(ed->text(), QString("second"));
        h.ds.First();
        QCOMPARE(ed->text(), stored);

        // Typed through the input method (how Chinese arrives), written on leaving.
        Activate();
        ed->setFocus();
        ed->selectAll();
        // The commit puts the data set into edit state and marks the edit Modified, but the field
        // keeps its old value until the focus leaves.
        Commit(ed, typed);
        QCOMPARE(ed->text(), typed);
        QCOMPARE(h.ds.State(), dsEdit);
        QCOMPARE(h.name->AsString(), FromQString(stored));
        QVERIFY(ed->Modified());
        // Leaving writes the text as ANSI bytes of acp, the same bytes WideToAnsi gives, and
        // clears Modified.
        other->setFocus();
        QCOMPARE(h.name->AsString(), FromQString(typed));
        QCOMPARE(h.name->AsString(), WideToAnsi(typed.toStdU16String(), acp));
        QVERIFY(!ed->Modified());
        h.ds.Post();
        QCOMPARE(ed->text(), typed);

        // And the field changed by the program shows at once.
        h.ds.Edit();
        // A change the program makes while editing shows at once; Cancel then brings back the
        // posted, typed value.
        h.name->SetAsString(FromQString(stored));
        QCOMPARE(ed->text(), stored);
        QCOMPARE(ed->EditText(), FromQString(stored));
        h.ds.Cancel();
        QCOMPARE(ed->text(), typed);

        // Another data source: the edit follows it.
        Header other2;
        other2.Add("elsewhere", 3, "1");
        // Switching the source rebinds to the field of the same name in the other set.
        ed->SetDataSource(&other2.source);
        QCOMPARE(ed->text(), QString("elsewhere"));
        QCOMPARE(ed->Field(), static_cast<TField*>(other2.name));
    }

    void displayTextUntilEntered()
    {
        Header h;
        h.Add("A", 1234, "1");
        // The display format is used while browsing, and the edit format once the edit is entered.
        h.qty->SetDisplayFormat("#,##0.00");
        h.qty->SetEditFormat("0");
        auto* ed = new TQvDBEdit(form);
        ed->SetBounds(100, 10, 80, 21);
        ed->SetDataSource(&h.source);
        ed->SetDataField("TK005");
        // 1234 is shown as "1,234.00" and right-aligned.
        QCOMPARE(ed->text(), QString("1,234.00"));
        QVERIFY(ed->alignment() & Qt::AlignRight);
        Activate();
        // Entering by Tab switches to the edit format and selects everything.
        ed->setFocus(Qt::TabFocusReason);
        QCOMPARE(ed->text(), QString("1234"));
        QCOMPARE(ed->selectedText(), QString("1234"));
        QTest::keyClicks(ed, "x");  // a letter cannot be part of a number: refused before editing
        QCOMPARE(h.ds.State(), dsBrowse);
        QCOMPARE(ed->text(), QString("1234"));
        // "5" replaces the selection, "x" is refused and "6" is appended, giving "56"; the first
        // accepted key puts the data set into edit state.
        QTest::keyClicks(ed, "5x6");
        QCOMPARE(ed->text(), QString("56"));
        QCOMPARE(h.ds.State(), dsEdit);
        other->setFocus();
        QCOMPARE(h.qty->AsInteger(), 56);
        // On leaving, 56 is written and shown in the display format again: "56.00".
        QCOMPARE(ed->text(), QString("56.00"));
    }

    void noInputWithoutAFieldThatTakesIt()
    {
        Header h;
        h.Add("A", 1, "1");
        auto* unbound = new TQvDBEdit(form);
        unbound->setGeometry(100, 10, 80, 21);
        auto* ed = new TQvDBEdit(form);
        ed->setGeometry(100, 40, 80, 21);
        ed->SetDataSource(&h.source);
        ed->SetDataField("TJ004");
        Activate();
        unbound->setFocus();
        QTest::keyClicks(unbound, "abc");
        // An edit with no field takes no keys at all.
        QCOMPARE(unbound->text(), QString());

        h.ds.SetReadOnlyDataSet(true);
        h.ds.First();  // the read-only state shows on the next change
        QVERIFY(ed->isReadOnly());
        ed->setFocus();
        QTest::keyClicks(ed, "xyz");
        QCOMPARE(ed->text(), QString("A"));
        QCOMPARE(h.ds.State(), dsBrowse);
        h.ds.SetReadOnlyDataSet(false);
        h.ds.First();

        // The control's own ReadOnly also blocks typing, and the data set stays in browse state.
        ed->SetReadOnly(true);
        QVERIFY(ed->isReadOnly());
        QTest::keyClicks(ed, "xyz");
        QCOMPARE(h.ds.State(), dsBrowse);
        ed->SetReadOnly(false);
        QVERIFY(!ed->isReadOnly());
    }

    void textLimitedToTheFieldsBytes_data()
    {
        QTest::addColumn<unsigned>("acp");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<QString>("kept");
        // A Chinese character takes two bytes in code page 936. "中文" fills all four bytes of
        // TJ003, so "字" is refused.
        QTest::newRow("GB: two characters fill four bytes") << 936u << U("中文") << U("字") << U("中文");
        // 2 + 2 = 4 bytes, so the second character still fits.
        QTest::newRow("GB: a half-full field takes one more") << 936u << U("中") << U("文") << U("中文");
        QTest::newRow("Big5") << 950u << U("中文") << U("字") << U("中文");
        // Under code page 1252 each character is one byte. Four accented characters fill the
        // field, so "e" is refused.
        QTest::newRow("Western: one byte each") << 1252u << U("éèàù") << U("e") << U("éèàù");
    }
    void textLimitedToTheFieldsBytes()
    {
        QFETCH(unsigned, acp);
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(QString, kept);
        SetACP(acp);
        Header h;
        h.Add("A", 1, "");
        auto* ed = new TQvDBEdit(form);
        ed->setGeometry(100, 10, 80, 21);
        ed->SetDataSource(&h.source);
        ed->SetDataField("TJ003");  // four bytes
        Activate();
        ed->setFocus();
        Commit(ed, first);
        Commit(ed, second);
        QCOMPARE(ed->text(), kept);
        other->setFocus();
        // Leaving writes the kept text, as ANSI bytes, to the field.
        QCOMPARE(h.kind->AsString(), FromQString(kept));
    }

    // A value the field refuses keeps the text and the focus in the edit; a
    // silent abort shows nothing, another error its message. Escape gives up.
    void refusedEntryKeepsTextAndFocus_data()
    {
        QTest::addColumn<bool>("silent");
        QTest::newRow("silent abort") << true;
        QTest::newRow("error") << false;
    }
    void refusedEntryKeepsTextAndFocus()
    {
        QFETCH(bool, silent);
        Header h;
        h.Add("A", 1, "1");
        // Only "BAD" is refused. In the silent rows Abort comes first, and the test expects no
        // message for that case.
        h.name->OnSetText = [silent](TField& f, const std::string& text) {
            if (text == "BAD") {
                if (silent)
                    Abort();
                throw Exception("value refused");
            }
            f.SetAsString(text);
        };
        auto* ed = new TQvDBEdit(form);
        ed->setGeometry(100, 10, 80, 21);
        ed->SetDataSource(&h.source);
        ed->SetDataField("TJ004");
        Activate();
        ed->setFocus();
        ed->selectAll();
        QTest::keyClicks(ed, "BAD");
        // Leaving tries to write. The refusal keeps the focus and the text, the field stays "A",
        // and the data set stays in edit state.
        other->setFocus();
        QVERIFY(ed->hasFocus());
        QCOMPARE(ed->text(), QString("BAD"));
        QCOMPARE(h.name->AsString(), std::string("A"));
        QCOMPARE(h.ds.State(), dsEdit);
        QCOMPARE(box->Count(), silent ? size_t(0) : size_t(1));
        if (!silent) {
            QCOMPARE(box->Shown()[0].text, std::string("value refused"));
            QCOMPARE(box->Shown()[0].type, TMsgDlgType::mtError);
        }
        // Focus given back keeps what was typed; the post refuses it as well.
        QTest::qWait(0);
        QVERIFY(ed->hasFocus());
        QCOMPARE(ed->text(), QString("BAD"));
        bool refused = false;
        try {
            // Post writes the pending text once more; OnSetText throws again, and the exception is
            // caught here.
            h.ds.Post();
        } catch (const Exception&) {
            refused = true;
        }
        QVERIFY(refused);
        QCOMPARE(ed->text(), QString("BAD"));

        // Escape brings the field's value back; leaving is then possible.
        QTest::keyClick(ed, Qt::Key_Escape);
        QCOMPARE(ed->text(), QString("A"));
        other->setFocus();
        QVERIFY(other->hasFocus());
        QCOMPARE(ed->text(), QString("A"));

        // An accepted value goes through.
        ed->setFocus();
        ed->selectAll();
        // An accepted value passes OnSetText and is written when the focus leaves.
        QTest::keyClicks(ed, "GOOD");
        other->setFocus();
        QVERIFY(other->hasFocus());
        QCOMPARE(h.name->AsString(), std::string("GOOD"));
    }

    void fieldAsksForTheFocus()
    {
        Header h;
        h.Add("A", 1, "1");
        auto* ed = new TQvDBEdit(form);
        ed->setGeometry(100, 10, 80, 21);
        ed->SetDataSource(&h.source);
        ed->SetDataField("TK005");
        Activate();
        other->setFocus();
        // The field asks for the focus, and the edit bound to it gets it even though another
        // widget had it.
        h.qty->FocusControl();
        QVERIFY(ed->hasFocus());
    }

    // ------------------------------------------------------------ combo boxes

    void mappedComboShowsDisplayAndStoresValue_data()
    {
        QTest::addColumn<unsigned>("acp");
        QTest::newRow("GB") << 936u;
        QTest::newRow("Big5") << 950u;
    }
    void mappedComboShowsDisplayAndStoresValue()
    {
        QFETCH(unsigned, acp);
        SetACP(acp);
        Header h;
        h.Add("A", 1, "2");
        auto* cb = new TQvDBComboBox(form);
        cb->setGeometry(100, 10, 120, 21);
        // Each item is "display\tvalue". With MapList on, the part before the tab is shown and the
        // part after it is stored.
        cb->SetItems({U("1.商品分类\t1"), U("2.品号\t2")});
        cb->SetMapList(true);
        cb->SetStyle(csDropDownList);
        cb->SetShowMatchText(true);
        cb->SetAllowClearKey(false);
        QVERIFY(!cb->isEditable());
        cb->SetDataSource(&h.source);
        cb->SetDataField("TJ003");
        // The field's "2" selects the item whose value is "2", at index 1.
        QCOMPARE(cb->currentIndex(), 1);
        QCOMPARE(cb->currentText(), U("2.品号"));
        QCOMPARE(cb->Value(), std::string("2"));

        Activate();
        cb->setFocus();
        QTest::keyClick(cb, Qt::Key_Up);  // a choice is written at once
        QCOMPARE(cb->currentText(), U("1.商品分类"));
        // Moving up selects index 0 and writes its value "1" at once, leaving the set in edit
        // state.
        QCOMPARE(h.kind->AsString(), std::string("1"));
        QCOMPARE(h.ds.State(), dsEdit);
        h.ds.Post();
        QCOMPARE(cb->currentIndex(), 0);

        // Values the list does not hold show nothing; blank padding still matches.
        h.ds.Edit();
        h.kind->SetAsString("9");
        // "9" matches no item's value, so nothing is selected.
        QCOMPARE(cb->currentIndex(), -1);
        h.kind->SetAsString("2 ");
        QCOMPARE(cb->currentIndex(), 1);
        // Cancel restores the posted "1", so index 0 is selected again.
        h.ds.Cancel();

        // Clearing with Delete only when allowed.
        QTest::keyClick(cb, Qt::Key_Delete);
        // With AllowClearKey off, Delete is ignored.
        QCOMPARE(cb->currentIndex(), 0);
        cb->SetAllowClearKey(true);
        QTest::keyClick(cb, Qt::Key_Delete);
        // Delete clears the selection and empties the field; the Cancel that follows discards that
        // edit.
        QCOMPARE(cb->currentIndex(), -1);
        QCOMPARE(h.kind->AsString(), std::string());
        h.ds.Cancel();

        // Read-only: no choice.
        cb->SetReadOnly(true);
        // Read-only: Down does not move, and the data set stays in browse state.
        QTest::keyClick(cb, Qt::Key_Down);
        QCOMPARE(cb->currentIndex(), 0);
        QCOMPARE(h.ds.State(), dsBrowse);
    }

    void comboRefusedChoiceStays()
    {
        Header h;
        h.Add("A", 1, "1");
        // The handler refuses the value "2" by aborting.
        h.kind->OnSetText = [](TField& f, const std::string& text) {
            if (text == "2")
                Abort();
            f.SetAsString(text);
        };
        auto* cb = new TQvDBComboBox(form);
        cb->setGeometry(100, 10, 120, 21);
        cb->SetMapList(true);
        cb->SetStyle(csDropDownList);
        cb->SetItems({"one\t1", "two\t2"});
        cb->SetDataSource(&h.source);
        cb->SetDataField("TJ003");
        Activate();
        cb->setFocus();
        // Down selects "two"; the handler refuses it, so the field keeps "1".
        QTest::keyClick(cb, Qt::Key_Down);
        QCOMPARE(cb->currentText(), QString("two"));  // refused, still shown
        QCOMPARE(h.kind->AsString(), std::string("1"));
        other->setFocus();  // tried again on leaving: refused again, the focus stays
        QVERIFY(cb->hasFocus());
        // Escape goes back to the item of the field's value, after which leaving is possible.
        QTest::keyClick(cb, Qt::Key_Escape);
        QCOMPARE(cb->currentText(), QString("one"));
        other->setFocus();
        QVERIFY(other->hasFocus());
    }

    void editableComboWritesTypedText()
    {
        Header h;
        h.Add("A", 1, "1");
        auto* cb = new TQvDBComboBox(form);
        cb->setGeometry(100, 10, 120, 21);
        cb->SetMapList(true);
        cb->SetItems({"one\t1", "two\t2"});
        QVERIFY(cb->isEditable());  // the default style is a drop-down
        cb->SetDataSource(&h.source);
        cb->SetDataField("TJ003");
        QCOMPARE(cb->currentText(), QString("one"));
        Activate();
        cb->setFocus();
        cb->lineEdit()->selectAll();
        // Typed text that equals a display text is stored as that item's value.
        QTest::keyClicks(cb, "two");
        other->setFocus();
        QCOMPARE(h.kind->AsString(), std::string("2"));  // a display text stands for its value
        cb->setFocus();
        cb->lineEdit()->selectAll();
        QTest::keyClicks(cb, "7");
        other->setFocus();
        QCOMPARE(h.kind->AsString(), std::string("7"));  // any other text is the value
    }

    void plainComboHasLabelAndStyle()
    {
        auto* cb = new TQvComboBox(form);
        cb->addItems({"a", "b"});
        QVERIFY(cb->isEditable());
        cb->SetStyle(csDropDownList);
        QVERIFY(!cb->isEditable());
        // SetText selects the item with that text.
        cb->SetText("b");
        QCOMPARE(cb->currentIndex(), 1);
        QCOMPARE(cb->Text(), std::string("b"));
        cb->SetStyle(csOwnerDrawVariable);  // what the converter switches a drop-down to
        // Switching style keeps the current text.
        QVERIFY(cb->isEditable());
        QCOMPARE(cb->currentText(), QString("b"));
        cb->SetCaption("Kind");
        cb->SetBounds(100, 10, 80, 21);
        // SetBounds places the label to the left with the default spacing of 4.
        QCOMPARE(cb->EditLabel()->x(), 100 - cb->EditLabel()->width() - 4);
    }

    // ------------------------------------------------------------ lookup requests

    void lookupButtonSendsTheRequest()
    {
        Header h;
        h.Add("A", 1, "1");
        auto* ed = new TQvBtnDBEdit(form);
        ed->SetBounds(100, 10, 80, 21);
        ed->SetDataSource(&h.source);
        ed->SetDataField("TJ004");
        Activate();
        other->setFocus();
        // Clicked while another widget has the focus, the button first focuses its edit, then
        // sends one request naming the edit.
        QTest::mouseClick(ed->Button(), Qt::LeftButton);
        QCOMPARE(form->requests.size(), size_t(1));
        QCOMPARE(form->requests[0].message, 1034);
        QCOMPARE(form->requests[0].control.data(), static_cast<QWidget*>(ed));
        QCOMPARE(form->requests[0].focus, static_cast<QWidget*>(ed));  // focused before the request

        // Read-only still asks; the form decides.
        ed->SetReadOnly(true);
        other->setFocus();
        QTest::mouseClick(ed->Button(), Qt::LeftButton);
        QCOMPARE(form->requests.size(), size_t(2));

        // With its own dialog, no request and the focus stays where it was.
        QObject* sender = nullptr;
        // With OnDialog set, the click calls it with the edit as sender instead of sending a
        // request, and the focus is not moved.
        ed->OnDialog = [&](QObject* s) { sender = s; };
        other->setFocus();
        QTest::mouseClick(ed->Button(), Qt::LeftButton);
        QCOMPARE(sender, static_cast<QObject*>(ed));
        QCOMPARE(form->requests.size(), size_t(2));
        QVERIFY(other->hasFocus());
        ed->OnDialog = nullptr;

        // An edit that cannot be left cannot ask either.
        auto* stuck = new TQvDBEdit(form);
        stuck->setGeometry(100, 100, 80, 21);
        stuck->SetDataSource(&h.source);
        stuck->SetDataField("TK005");
        stuck->show();
        // Every value is refused, so once "7" is typed, stuck cannot be left. Clicking ed's button
        // then sends nothing, and the focus stays on stuck.
        h.qty->OnSetText = [](TField&, const std::string&) { Abort(); };
        stuck->setFocus();
        stuck->selectAll();
        QTest::keyClicks(stuck, "7");
        ed->SetReadOnly(false);
        QTest::mouseClick(ed->Button(), Qt::LeftButton);
        QCOMPARE(form->requests.size(), size_t(2));
        QVERIFY(stuck->hasFocus());
    }

    void requestGoesToTheOwningForm()
    {
        // A form of the framework inside a host window gets the request, not the host.
        RecordingForm host;
        auto* f = new TQVForm;
        // Qt::Widget embeds the framework form as an ordinary child of the host.
        f->setParent(&host, Qt::Widget);
        auto* ed = new TQvDBEdit(f);
        // For a control inside the framework form, OwnerFormOf gives that form; for one outside
        // any such form, it gives the host.
        QCOMPARE(OwnerFormOf(ed), static_cast<QWidget*>(f));
        auto* loose = new QLineEdit(&host);
        QCOMPARE(OwnerFormOf(loose), static_cast<QWidget*>(&host));
        // The request is sent with a second message kind. SendLookupRequest returns true once
        // delivered and false when given no control.
        QVERIFY(SendLookupRequest(loose, WM_F4LOOKUP));
        QCOMPARE(host.requests.size(), size_t(1));
        QCOMPARE(host.requests[0].message, 1036);
        QVERIFY(!SendLookupRequest(nullptr));
    }

    void f2ButtonServesItsControl()
    {
        auto* ed = new QLineEdit(form);
        ed->setGeometry(10, 10, 80, 21);
        auto* btn = new TF2Button(form);
        // Default state of a new button: flat, glyph 8, aligned, with a gap of 2.
        QVERIFY(btn->Flat());
        QCOMPARE(btn->GlyphIndex(), 8);
        QVERIFY(btn->AutoAlign());
        QCOMPARE(btn->Gap(), 2);
        int clicks = 0;
        btn->OnClick = [&](QObject*) { ++clicks; };
        Activate();
        btn->SetF2Control(ed);
        // 10 + 80 + 2 = 92, square with the edit's height of 21.
        QCOMPARE(btn->geometry(), QRect(92, 10, 21, 21));
        ed->setGeometry(20, 40, 100, 24);  // the button follows
        // 20 + 100 + 2 = 122, and the side follows the height of 24.
        QCOMPARE(btn->geometry(), QRect(122, 40, 24, 24));
        btn->SetGap(5);
        // 20 + 100 + 5 = 125.
        QCOMPARE(btn->x(), 125);

        // A click runs OnClick, focuses the edit and sends one request naming it.
        QTest::mouseClick(btn, Qt::LeftButton);
        QCOMPARE(clicks, 1);
        QCOMPARE(form->requests.size(), size_t(1));
        QCOMPARE(form->requests[0].control.data(), static_cast<QWidget*>(ed));
        QVERIFY(ed->hasFocus());

        // A disabled control: the form's handler runs, nothing more.
        ed->setEnabled(false);
        other->setFocus();
        QTest::mouseClick(btn, Qt::LeftButton);
        QCOMPARE(clicks, 2);
        QCOMPARE(form->requests.size(), size_t(1));
        ed->setEnabled(true);

        // The same control again: silently nothing. A second button for it: refused.
        btn->SetF2Control(ed);
        QCOMPARE(box->Count(), size_t(0));
        auto* second = new TF2Button(form);
        second->SetF2Control(ed);
        QVERIFY(!second->F2Control());
        // The second button stays unbound, and one error message is shown.
        QCOMPARE(box->Count(), size_t(1));
        QCOMPARE(box->Shown()[0].text, Utf8ToAnsi("不能同时有两个 F2Button 指到同一个 Edit."));
        QCOMPARE(box->Shown()[0].type, TMsgDlgType::mtError);

        // Without alignment the button stays where it is put.
        btn->SetAutoAlign(false);
        btn->move(300, 10);
        ed->move(10, 10);
        QCOMPARE(btn->pos(), QPoint(300, 10));

        // The control destroyed: the button forgets it.
        delete ed;
        QVERIFY(!btn->F2Control());
        QTest::mouseClick(btn, Qt::LeftButton);
        QCOMPARE(clicks, 3);
        QCOMPARE(form->requests.size(), size_t(1));
        // The button refused earlier can serve another control.
        second->SetF2Control(other);  // free to serve another one
        QCOMPARE(second->F2Control(), static_cast<QWidget*>(other));
    }

    // ------------------------------------------------------------ properties by name

    void propertiesByName_data()
    {
        QTest::addColumn<unsigned>("acp");
        QTest::addColumn<QString>("caption");
        QTest::newRow("GB") << 936u << U("员工编号");
        QTest::newRow("Big5") << 950u << U("員工編號");
        QTest::newRow("Western") << 1252u << U("Employé");
    }
    void propertiesByName()
    {
        QFETCH(unsigned, acp);
        QFETCH(QString, caption);
        SetACP(acp);
        Header h;
        h.Add("A", 7, "1");
        auto* ed = new TQvBtnDBEdit(form);
        ed->setObjectName("edTJ001");
        ed->SetBounds(100, 10, 80, 21);
        ed->SetDataSource(&h.source);
        Activate();

        // Caption is set by name as ANSI bytes and reads back the same bytes.
        SetStrPropByName(ed, "Caption", FromQString(caption));
        QCOMPARE(ed->EditLabel()->text(), caption);
        QCOMPARE(GetStrPropByName(ed, "Caption"), FromQString(caption));
        // DataField set by path binds the edit to TK005, which shows 7.
        QVERIFY(SetPropertyByPath(ed, "DataField", Variant(std::string("TK005"))));
        QCOMPARE(ed->Field(), static_cast<TField*>(h.qty));
        QCOMPARE(ed->text(), QString("7"));
        QVERIFY(SetPropertyByPath(ed, "Left", Variant(int32_t(150))));
        // The string "120" is accepted for the integer Width. Button x = 150 + 120 + 2 = 272.
        QVERIFY(SetPropertyByPath(ed, "Width", Variant(std::string("120"))));
        QCOMPARE(ed->geometry(), QRect(150, 10, 120, 21));
        QCOMPARE(ed->Button()->x(), 272);
        // Width reports the integer kind and reads back as 120.
        QCOMPARE(GetPropKind(ed, "Width"), int(tkInteger));
        QCOMPARE(GetOrdPropByName(ed, "Width"), int64_t(120));
        // The enumeration is set from its name. Above: y = 10 - label height - 4, and x is the
        // edit's left edge of 150.
        QVERIFY(SetPropertyByPath(ed, "LabelPosition", Variant(std::string("lpAbove"))));
        QCOMPARE(ed->EditLabel()->pos(), QPoint(150, 10 - ed->EditLabel()->height() - 4));
        QVERIFY(SetPropertyByPath(ed, "Hint", Variant(FromQString(caption))));
        QCOMPARE(ed->toolTip(), caption);
        QVERIFY(SetPropertyByPath(ed, "ButtonHint", Variant(FromQString(caption))));
        QCOMPARE(ed->Button()->toolTip(), caption);
        QCOMPARE(GetStrPropByName(ed, "ButtonHint"), FromQString(caption));
        QVERIFY(SetPropertyByPath(ed, "GlyphIndex", Variant(int32_t(39))));
        QCOMPARE(ed->Button()->GlyphIndex(), 39);
        // "True" sets both the control's own ReadOnly flag and QLineEdit's read-only state.
        QVERIFY(SetPropertyByPath(ed, "ReadOnly", Variant(std::string("True"))));
        QVERIFY(ed->ReadOnly() && ed->isReadOnly());
        // TabStop False leaves only ClickFocus.
        QVERIFY(SetPropertyByPath(ed, "TabStop", Variant(std::string("False"))));
        QCOMPARE(ed->focusPolicy(), Qt::ClickFocus);
        // Enabled False and Visible False set by name reach the label and the button too.
        QVERIFY(SetPropertyByPath(ed, "Enabled", Variant(std::string("False"))));
        QVERIFY(!ed->isEnabled() && !ed->EditLabel()->isEnabled() && !ed->Button()->isEnabled());
        QVERIFY(SetPropertyByPath(ed, "Visible", Variant(std::string("False"))));
        QVERIFY(!ed->isVisible() && !ed->EditLabel()->isVisible() && !ed->Button()->isVisible());
        // The label and button can be reached by property name, and a dotted path sets the label's
        // Caption.
        QCOMPARE(GetObjectPropByName(ed, "EditLabel"), static_cast<QObject*>(ed->EditLabel()));
        QCOMPARE(GetObjectPropByName(ed, "F2Button"), static_cast<QObject*>(ed->Button()));
        QVERIFY(SetPropertyByPath(ed, "EditLabel.Caption", Variant(std::string("x"))));
        QCOMPARE(ed->CaptionText(), QString("x"));

        // The mapped combo box's items as a settings document gives them.
        auto* cb = new TQvDBComboBox(form);
        cb->setObjectName("cboUDF01");
        QVERIFY(SetPropertyByPath(cb, "MapList", Variant(std::string("True"))));
        QVERIFY(SetPropertyByPath(cb, "Style", Variant(std::string("csDropDownList"))));
        QVERIFY(!cb->isEditable());
        // Items go in as "display\tvalue" lines; only the display part shows, and reading the
        // property back gives the full lines.
        const QStringList items{caption + "\t1", "B\t2"};
        QVERIFY(SetStringsProperty(cb, "Items", items));
        QCOMPARE(cb->count(), 2);
        QCOMPARE(cb->itemText(0), caption);
        QStringList back;
        QVERIFY(GetStringsProperty(cb, "Items", back));
        QCOMPARE(back, items);
        // DataField is set before DataSource; once the source is set, the field's "1" selects the
        // first item.
        QVERIFY(SetPropertyByPath(cb, "DataField", Variant(std::string("TJ003"))));
        cb->SetDataSource(&h.source);
        QCOMPARE(cb->currentText(), caption);
        SetStrPropByName(cb, "Caption", FromQString(caption));
        QCOMPARE(cb->EditLabel()->text(), caption);
    }

    // A sub-component is not a component of the form: its texts are its
    // owner's, and a form-wide conversion converts them once.
    void converterConvertsCaptionsOnce()
    {
        SetACP(950);
        test::ClientFolder client;
        // Loads the language table for code page 950 that ConvertFormTexts uses.
        client.Use("950", LANGUAGE_TABLE);
        TQVForm f;
        auto* ed = new TQvBtnDBEdit(&f);
        ed->setObjectName("edTJ004");
        // "苎" converted twice becomes "薴" instead of "苧".
        ed->SetCaptionText(U("苎麻"));
        ed->SetButtonHintText(U("苎麻"));
        // The label and button count as sub-components; the edit itself does not.
        QVERIFY(IsSubComponent(ed->EditLabel()));
        QVERIFY(IsSubComponent(ed->Button()));
        QVERIFY(!IsSubComponent(ed));
        // Construction is finished before the conversion runs. The results must equal a single
        // conversion of each text.
        f.AfterConstruction();
        f.ConvertFormTexts();
        QCOMPARE(ed->CaptionText(), U("苧麻"));
        QCOMPARE(ed->ButtonHintText(), U("苧麻"));
    }
};

ZENTAR_TEST_MAIN(TstEdits)
#include "tst_edits.moc"
