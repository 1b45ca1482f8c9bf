// The range and multi-select panel: bounds put in order on leaving (by value
// type, date layout, discard value and mask), the date bounds, switching
// styles with the size exchange and a handler that refuses or redirects,
// duplicates in the list, the lookup request reaching the owner form, the
// delete and clear buttons, the switch, the layout of each style, and a
// picture of the lot next to a few check boxes.
#include "TestMain.h"
#include "controls/BitCheckBox.h"
#include "controls/LibRTTI.h"
#include "controls/SelectPanel.h"
#include "platform/CodePage.h"
#include "platform/Dates.h"

#include <QDir>
#include <QHeaderView>
#include <QLineEdit>

using namespace zentar;

// Registers the panel's enum types so they can serve as QTest data columns and QFETCH values.
Q_DECLARE_METATYPE(zentar::TSelectStyle)
Q_DECLARE_METATYPE(zentar::TValueType)
Q_DECLARE_METATYPE(zentar::TDateType)
Q_DECLARE_METATYPE(zentar::TCheckDuplicate)

namespace {

// The literals in this file are UTF-8; this turns them into QString for comparisons.
QString U(const char* utf8) { return QString::fromUtf8(utf8); }

// A window that records the lookup requests it receives.
class RecordingForm : public QWidget {
public:
    struct Request {
        int message;
        QPointer<QWidget> control;
        QWidget* focus;
    };
    std::vector<Request> requests;

protected:
    // The panel sends its lookup requests to the form that owns it. Each request is recorded with
    // its event type, the control it names and the widget that has focus at delivery, then
    // accepted by returning true. The control is held in a QPointer, so a destroyed control reads
    // as null. A request that is not a TLookupRequestEvent is still recorded, with no control.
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

QRect Bounds(const QWidget* w) { return w->geometry(); }
// Right and Bottom give the first pixel past the widget, so Right(a) + 2 leaves a two-pixel gap
// after a.
int Right(const QWidget* w) { return w->x() + w->width(); }
int Bottom(const QWidget* w) { return w->y() + w->height(); }

}  // namespace

class TstSelectPanel : public QObject {
    Q_OBJECT

    std::shared_ptr<ScriptedMessageService> box;
    // Lives from init to cleanup. The form owns the panel and the line edit, so deleting it frees
    // all three.
    RecordingForm* form = nullptr;
    TSelectPanel* panel = nullptr;
    // A control outside the panel, used to take the focus away from it.
    QLineEdit* other = nullptr;

    // Focus and key checks need the form to be the active window.
    void Activate()
    {
        form->show();
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form));
    }

private slots:
    void init()
    {
        // Every test runs under the same process code page, which the byte-order rows depend on.
        SetACP(936);
        box = std::make_shared<ScriptedMessageService>();
        SetMessageService(box);
        form = new RecordingForm;
        form->resize(500, 300);
        panel = new TSelectPanel(form);
        panel->move(10, 10);
        other = new QLineEdit(form);
        // Below the panel, which spans y 10..55 at its default size, so focusing this edit leaves
        // the panel.
        other->setGeometry(300, 250, 100, 21);
    }
    void cleanup()
    {
        delete form;
        form = nullptr;
        SetMessageService(std::make_shared<ScriptedMessageService>());
    }

    void defaults()
    {
        // The defaults: range style with the range panel shown, and the switch and list hidden.
        QCOMPARE(panel->size(), QSize(353, 45));
        QCOMPARE(panel->Style(), sp_Range);
        QVERIFY(panel->UserChoice());
        QCOMPARE(panel->HintWord(), U("区间选择"));
        QCOMPARE(panel->BeginLabel()->text(), U("起"));
        QCOMPARE(panel->EndLabel()->text(), U("止"));
        QCOMPARE(panel->BeginEdit()->height(), 24);
        QCOMPARE(panel->BeginButton()->GlyphIndex(), 8);
        QCOMPARE(panel->ListButton()->GlyphIndex(), 8);
        QCOMPARE(panel->DeleteButton()->GlyphIndex(), 47);
        QCOMPARE(panel->ClearButton()->GlyphIndex(), 4);
        QCOMPARE(panel->ClearButton()->NumGlyphs(), 2);
        QCOMPARE(panel->ChildHints().size(), 9);
        QCOMPARE(panel->BeginButton()->toolTip(), U("区间选择-起始信息开窗"));
        QCOMPARE(panel->ClearButton()->toolTip(), U("多选-删除己选信息"));
        QCOMPARE(panel->ListView()->toolTip(), U("多选-己选择的信息"));
        QCOMPARE(panel->Items(), QStringList());
        QCOMPARE(panel->ListView()->headerItem()->text(0), QString("Data"));
        QVERIFY(!panel->ShowColumnHeader());
        QCOMPARE(panel->ListView()->selectionMode(), QAbstractItemView::ExtendedSelection);
        QVERIFY(panel->SwitchBox()->isHidden());
        QVERIFY(!panel->RangePanel()->isHidden());
        QVERIFY(panel->ListPanel()->isHidden());
    }

    // ------------------------------------------------------------ leaving

    void rangeOrder_data()
    {
        QTest::addColumn<TValueType>("type");
        QTest::addColumn<TDateType>("dateType");
        QTest::addColumn<QString>("mask");
        QTest::addColumn<QString>("discard");  // empty: UseDiscard off
        QTest::addColumn<bool>("autoDate");
        QTest::addColumn<QString>("begin");
        QTest::addColumn<QString>("end");
        QTest::addColumn<QString>("wantBegin");
        QTest::addColumn<QString>("wantEnd");
        auto row = [](const char* name, TValueType t, TDateType d, const char* mask, const char* discard, bool autoDate,
                      const QString& b, const QString& e, const QString& wb, const QString& we) {
            QTest::newRow(name) << t << d << QString(mask) << QString(discard) << autoDate << b << e << wb << we;
        };
        // On leaving, the bounds are swapped when begin is greater than end, so "B","A" become
        // "A","B". With UseDiscard on, a pair where a bound equals the discard text ("A") is not
        // compared and stays. A discard text matching neither bound ("Z") changes nothing.
        row("string reversed", vt_String, dt_NoneCare, "", "", true, "B", "A", "A", "B");
        row("string in order", vt_String, dt_NoneCare, "", "", true, "A", "B", "A", "B");
        row("string discard", vt_String, dt_NoneCare, "", "A", true, "B", "A", "B", "A");
        row("string discard other", vt_String, dt_NoneCare, "", "Z", true, "B", "A", "A", "B");
        // Bounds are trimmed before comparing. A blank bound becomes empty and is not compared.
        row("string trimmed", vt_String, dt_NoneCare, "", "", true, "  B ", " A", "A", "B");
        row("string one bound", vt_String, dt_NoneCare, "", "", true, "B", "  ", "B", "");
        row("string byte order", vt_String, dt_NoneCare, "", "", true, U("乙"), U("甲"), U("甲"), U("乙"));
        // Number bounds compare as numbers. "10","9" swap, although as text "10" sorts first, and
        // "9","10" stay. Text that is no number counts as 0, so "abc" goes before "5" and stays
        // there.
        row("number reversed", vt_Number, dt_NoneCare, "", "", true, "10", "9", "9", "10");
        row("number in order", vt_Number, dt_NoneCare, "", "", true, "9", "10", "9", "10");
        row("number text counts 0", vt_Number, dt_NoneCare, "", "", true, "5", "abc", "abc", "5");
        row("number text first", vt_Number, dt_NoneCare, "", "", true, "abc", "5", "abc", "5");
        // Floats compare the same way: 2.5 stays before 10.25, which text order would reverse.
        row("float reversed", vt_Float, dt_NoneCare, "", "", true, "10.5", "9.75", "9.75", "10.5");
        row("float in order", vt_Float, dt_NoneCare, "", "", true, "2.5", "10.25", "2.5", "10.25");
        row("time reversed", vt_Time, dt_NoneCare, "", "", true, "23:00", "08:00", "08:00", "23:00");
        // Bounds of vt_OtherMask are left as they are.
        row("other mask never", vt_OtherMask, dt_NoneCare, "", "", true, "B", "A", "B", "A");
        // Date bounds go through BoundDate. "2024/03" counts as 2024-03-01, so it follows
        // 2024/02/29 and the pair swaps, and it equals "2024/03/01", so that pair stays.
        // "2024/9/1" before "2024/10/1" stays as dates, while dt_NoneCare compares the same pair
        // as text and swaps it.
        row("date year reversed", vt_Date, dt_YYYYMMDD, "", "", true, "2024/12/31", "2024/01/01", "2024/01/01", "2024/12/31");
        row("date month only", vt_Date, dt_YYYYMMDD, "", "", true, "2024/03", "2024/02/29", "2024/02/29", "2024/03");
        row("date month only equal", vt_Date, dt_YYYYMMDD, "", "", true, "2024/03", "2024/03/01", "2024/03", "2024/03/01");
        row("date not as text", vt_Date, dt_YYYYMMDD, "", "", true, "2024/9/1", "2024/10/1", "2024/9/1", "2024/10/1");
        row("date none-care as text", vt_Date, dt_NoneCare, "", "", true, "2024/9/1", "2024/10/1", "2024/10/1", "2024/9/1");
        // Month-first and day-first layouts compare by date: 01/15/2024 is later than 02/01/2023,
        // and 31/01/2024 comes before 01/02/2024.
        row("date month first", vt_Date, dt_MMDDYYYY, "", "", true, "02/01/2023", "01/15/2024", "02/01/2023", "01/15/2024");
        row("date day first", vt_Date, dt_DDMMYYYY, "", "", true, "31/01/2024", "01/02/2024", "31/01/2024", "01/02/2024");
        row("date day first reversed", vt_Date, dt_DDMMYYYY, "", "", true, "01/02/2024", "31/01/2024", "31/01/2024", "01/02/2024");
        // Per boundDates, year "113" is 2024 and "99" is 2010, so 99/01/01 goes first.
        row("date republic", vt_Date, dt_YYYMMDD, "", "", true, "113/12/31", "99/01/01", "99/01/01", "113/12/31");
        row("date no auto change", vt_Date, dt_YYYYMMDD, "", "", false, "2024/12/31", "2024/01/01", "2024/12/31", "2024/01/01");
        // An impossible date reads as 0, which is less than any real date, so the pair stays. An
        // end equal to the discard text (next row) also stays.
        row("date impossible is 0", vt_Date, dt_YYYYMMDD, "", "", true, "2024/02/30", "2024/01/01", "2024/02/30", "2024/01/01");
        row("date discard", vt_Date, dt_YYYYMMDD, "", "2024/01/01", true, "2024/12/31", "2024/01/01", "2024/12/31", "2024/01/01");
        // A masked bound left empty is no bound to compare with.
        row("mask empty end", vt_String, dt_NoneCare, "9999/99/99;1;_", "", true, "2024/05/01", "", "2024/05/01", "    /  /  ");
        row("mask empty end date", vt_Date, dt_NoneCare, "9999/99/99;1;_", "", true, "2024/05/01", "", "2024/05/01", "    /  /  ");
        // A filled masked bound is compared as text: "2023/05/01" precedes "2024/05/01", so the
        // bounds swap.
        row("mask filled", vt_String, dt_NoneCare, "9999/99/99;1;_", "", true, "2024/05/01", "2023/05/01", "2023/05/01", "2024/05/01");
    }
    void rangeOrder()
    {
        QFETCH(TValueType, type);
        QFETCH(TDateType, dateType);
        QFETCH(QString, mask);
        QFETCH(QString, discard);
        QFETCH(bool, autoDate);
        QFETCH(QString, begin);
        QFETCH(QString, end);
        QFETCH(QString, wantBegin);
        QFETCH(QString, wantEnd);
        panel->SetValueType(type);
        panel->SetDateType(dateType);
        panel->SetEditMaskText(mask);
        panel->SetUseDiscard(!discard.isEmpty());
        panel->SetDiscardText(discard);
        panel->SetAutoChangeDateSite(autoDate);
        panel->SetBeginText(begin);
        panel->SetEndText(end);
        int exits = 0;
        panel->OnExit = [&](QObject* sender) {
            QCOMPARE(sender, panel);
            ++exits;
        };
        // DoExit orders the bounds, then raises OnExit exactly once with the panel as sender.
        panel->DoExit();
        QCOMPARE(panel->BeginText(), wantBegin);
        QCOMPARE(panel->EndText(), wantEnd);
        QCOMPARE(exits, 1);
    }

    void blanksKeptWithBangMask()
    {
        // A mask starting with "!" keeps leading blanks: nothing is trimmed.
        panel->SetEditMaskText("!cccc;1;_");
        panel->SetBeginText(" B");
        panel->SetEndText(" A");
        panel->DoExit();
        // Both bounds are padded to the mask's four characters and compared with their leading
        // blanks, so they swap to " A  " and " B  ".
        QCOMPARE(panel->BeginText(), QString(" A  "));
        QCOMPARE(panel->EndText(), QString(" B  "));
    }

    void leavingByFocus()
    {
        int exits = 0;
        panel->OnExit = [&](QObject*) { ++exits; };
        Activate();
        panel->BeginEdit()->setFocus();
        QTest::keyClicks(panel->BeginEdit(), "B");
        // Moving inside the panel is no leaving.
        panel->EndEdit()->setFocus();
        QTest::keyClicks(panel->EndEdit(), "A");
        QCOMPARE(exits, 0);
        // Focus going to a control outside the panel is the exit: OnExit runs once and the bounds
        // are swapped.
        other->setFocus();
        QCOMPARE(exits, 1);
        QCOMPARE(panel->BeginText(), QString("A"));
        QCOMPARE(panel->EndText(), QString("B"));
        // The change events of the edits stay quiet while the mask changes.
        int changes = 0;
        panel->BeginEdit()->OnChange = [&](QObject*) { ++changes; };
        panel->SetEditMaskText("9999;1;_");
        QCOMPARE(changes, 0);
        // Once the mask is in place, typing into the edit raises OnChange again.
        QTest::keyClicks(panel->BeginEdit(), "1");
        panel->BeginEdit()->setFocus();
        QTest::keyClicks(panel->BeginEdit(), "1");
        QVERIFY(changes > 0);
    }

    void boundDates_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<TDateType>("type");
        QTest::addColumn<QString>("sign");
        QTest::addColumn<QDate>("date");  // null: no date
        // BoundDate returns the EncodeDate serial of the text, or 0 when it cannot read it. Two
        // parts give the first of the month: "2024/03" is 2024-03-01. With the month-first and
        // day-first layouts, the two parts are month and year.
        QTest::newRow("ymd") << "2024/12/31" << dt_YYYYMMDD << "/" << QDate(2024, 12, 31);
        QTest::newRow("ym") << "2024/03" << dt_YYYYMMDD << "/" << QDate(2024, 3, 1);
        QTest::newRow("mdy") << "12/31/2024" << dt_MMDDYYYY << "/" << QDate(2024, 12, 31);
        QTest::newRow("my") << "03/2024" << dt_MMDDYYYY << "/" << QDate(2024, 3, 1);
        QTest::newRow("dmy") << "31/12/2024" << dt_DDMMYYYY << "/" << QDate(2024, 12, 31);
        QTest::newRow("dmy month only") << "03/2024" << dt_DDMMYYYY << "/" << QDate(2024, 3, 1);
        // By these rows, "99" is 2010 with both the two- and three-digit year layouts, and "113"
        // is 2024. The date 2024/02/29 exists, while 2023/02/29 does not and reads as 0.
        QTest::newRow("yymmdd") << "99/01/02" << dt_YYMMDD << "/" << QDate(2010, 1, 2);
        QTest::newRow("yyymmdd") << "113/02/29" << dt_YYYMMDD << "/" << QDate(2024, 2, 29);
        QTest::newRow("yyymm") << "113/02" << dt_YYYMMDD << "/" << QDate(2024, 2, 1);
        QTest::newRow("dash") << "2024-05-06" << dt_YYYYMMDD << "-" << QDate(2024, 5, 6);
        // The result is 0 when the separator differs from sign, when there are not two or three
        // parts, or when a part is empty, not a number, or out of range.
        QTest::newRow("other sign") << "2024-05-06" << dt_YYYYMMDD << "/" << QDate();
        QTest::newRow("impossible") << "2023/02/29" << dt_YYYYMMDD << "/" << QDate();
        QTest::newRow("no sign") << "20240101" << dt_YYYYMMDD << "/" << QDate();
        QTest::newRow("three signs") << "2024/1/2/3" << dt_YYYYMMDD << "/" << QDate();
        QTest::newRow("letters") << "2024/ab/01" << dt_YYYYMMDD << "/" << QDate();
        QTest::newRow("empty part") << "2024//01" << dt_YYYYMMDD << "/" << QDate();
        QTest::newRow("month 13") << "2024/13/01" << dt_YYYYMMDD << "/" << QDate();
    }
    void boundDates()
    {
        QFETCH(QString, text);
        QFETCH(TDateType, type);
        QFETCH(QString, sign);
        QFETCH(QDate, date);
        const double got = BoundDate(text.toStdString(), type, sign.toStdString());
        // A null expected date stands for the 0 result.
        if (date.isNull())
            QCOMPARE(got, 0.0);
        else
            QCOMPARE(got, EncodeDate(date.year(), date.month(), date.day()));
    }

    // ------------------------------------------------------------ styles

    void styleSwitch_data()
    {
        QTest::addColumn<TSelectStyle>("from");
        QTest::addColumn<TSelectStyle>("to");
        QTest::addColumn<bool>("vertical");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QSize>("other");
        QTest::addColumn<bool>("listShown");
        QTest::addColumn<bool>("switchShown");
        // The panel keeps a second size, 200x105 by default, beside its 353x45. Going from range
        // to a list style exchanges the two, range to range keeps both, and a vertical range panel
        // keeps its size. From list to choice the size stays, and going back to range exchanges
        // the sizes again.
        QTest::newRow("range to list") << sp_Range << sp_Discrete << false << QSize(200, 105) << QSize(353, 45) << true << false;
        // In user's-choice style UserChoice starts on, so the range panel shows with the switch.
        QTest::newRow("range to choice") << sp_Range << sp_UserChoice << false << QSize(200, 105) << QSize(353, 45) << false << true;
        QTest::newRow("range to range") << sp_Range << sp_Range << false << QSize(353, 45) << QSize(200, 105) << false << false;
        QTest::newRow("vertical range to list") << sp_Range << sp_Discrete << true << QSize(353, 45) << QSize(200, 105) << true << false;
        // Between the two list-like styles the size stays.
        QTest::newRow("list to choice") << sp_Discrete << sp_UserChoice << false << QSize(200, 105) << QSize(353, 45) << false << true;
        QTest::newRow("list back to range") << sp_Discrete << sp_Range << false << QSize(353, 45) << QSize(200, 105) << false << false;
    }
    void styleSwitch()
    {
        QFETCH(TSelectStyle, from);
        QFETCH(TSelectStyle, to);
        QFETCH(bool, vertical);
        QFETCH(QSize, size);
        QFETCH(QSize, other);
        QFETCH(bool, listShown);
        QFETCH(bool, switchShown);
        panel->SetUseVertical(vertical);
        panel->SetStyle(from);
        QList<QPair<int, int>> changes;
        panel->OnStyleChange = [&](QObject*, TSelectStyle o, TSelectStyle n) { changes << qMakePair(int(o), int(n)); };
        // Set by property name, so the style change goes through the panel's property just as a
        // form setting Style would.
        SetOrdPropByName(panel, "Style", to);
        QCOMPARE(panel->Style(), to);
        QCOMPARE(panel->size(), size);
        QCOMPARE(QSize(panel->OtherWidth(), panel->OtherHeight()), other);
        QCOMPARE(panel->ListShown(), listShown);
        QCOMPARE(panel->ListPanel()->isHidden(), !listShown);
        QCOMPARE(panel->RangePanel()->isHidden(), listShown);
        QCOMPARE(panel->SwitchBox()->isHidden(), !switchShown);
        // OnStyleChange fires once with the old and new style, even when the style is unchanged.
        QCOMPARE(changes, (QList<QPair<int, int>>{qMakePair(int(from), int(to))}));
    }

    void styleChanging()
    {
        panel->SetItems({"x"});
        QList<QPair<int, int>> changes;
        panel->OnStyleChange = [&](QObject*, TSelectStyle o, TSelectStyle n) { changes << qMakePair(int(o), int(n)); };
        // Refused: style, size and parts stay.
        panel->OnStyleChanging = [&](QObject* sender, TSelectStyle now, TSelectStyle& wanted, bool& accept) {
            QCOMPARE(sender, panel);
            QCOMPARE(now, sp_Range);
            QCOMPARE(wanted, sp_Discrete);
            accept = false;
        };
        const QRect beginEdit = Bounds(panel->BeginEdit());
        panel->SetStyle(sp_Discrete);
        QCOMPARE(panel->Style(), sp_Range);
        QCOMPARE(panel->size(), QSize(353, 45));
        QVERIFY(panel->ListPanel()->isHidden());
        // A refused change lays nothing out again, so the begin edit keeps its bounds.
        QCOMPARE(Bounds(panel->BeginEdit()), beginEdit);
        QVERIFY(changes.isEmpty());
        // Redirected: the handler's style is the one taken.
        panel->OnStyleChanging = [](QObject*, TSelectStyle, TSelectStyle& wanted, bool&) { wanted = sp_UserChoice; };
        panel->SetStyle(sp_Discrete);
        QCOMPARE(panel->Style(), sp_UserChoice);
        QCOMPARE(changes, (QList<QPair<int, int>>{qMakePair(int(sp_Range), int(sp_UserChoice))}));
        QVERIFY(!panel->SwitchBox()->isHidden());
    }

    void switchClick()
    {
        panel->SetStyle(sp_UserChoice);
        int typeClicks = 0;
        panel->OnTypeClick = [&](QObject* sender) {
            QCOMPARE(sender, panel);
            ++typeClicks;
        };
        QVERIFY(!panel->ListShown());
        QCOMPARE(panel->SwitchBox()->CaptionText(), U("区间选择"));
        // Each click flips UserChoice, shows or hides the list and raises OnTypeClick.
        panel->SwitchBox()->Click();
        QVERIFY(!panel->UserChoice());
        QVERIFY(panel->ListShown());
        QCOMPARE(typeClicks, 1);
        panel->SwitchBox()->Click();
        QVERIFY(panel->UserChoice());
        QVERIFY(!panel->ListShown());
        QCOMPARE(typeClicks, 2);
        // Set by property, the switch follows.
        panel->SetUserChoice(false);
        QVERIFY(!panel->SwitchBox()->Checked());
        QVERIFY(panel->ListShown());
        QCOMPARE(typeClicks, 2);
        // Outside the user's-choice style the switch does nothing.
        panel->SetStyle(sp_Range);
        // In range style the click changes nothing and raises no event.
        panel->SwitchBox()->Click();
        QCOMPARE(typeClicks, 2);
        QVERIFY(!panel->ListShown());
    }

    void verticalOnlyInRange()
    {
        panel->SetStyle(sp_Discrete);
        // Vertical layout is refused in list style, so the flag stays off.
        panel->SetUseVertical(true);
        QVERIFY(!panel->UseVertical());
        panel->SetStyle(sp_Range);
        panel->SetBeginWords({U("起"), U("起始")});
        panel->SetUseVertical(true);
        QVERIFY(panel->UseVertical());
        // In vertical layout the begin label shows the second of the BeginWords.
        QCOMPARE(panel->BeginLabel()->text(), U("起始"));
    }

    // ------------------------------------------------------------ layout

    void layoutHorizontal_data()
    {
        QTest::addColumn<bool>("buttons");
        QTest::newRow("with lookup buttons") << true;
        QTest::newRow("without lookup buttons") << false;
    }
    void layoutHorizontal()
    {
        QFETCH(bool, buttons);
        panel->SetCanOpenWin(buttons);
        const QWidget* rp = panel->RangePanel();
        const int caption = panel->fontMetrics().height();
        // The range panel starts 2 pixels in and just under the caption line (font height + 3),
        // with 3 pixels kept on the right and below, so it is 353 - 5 = 348 wide.
        QCOMPARE(Bounds(rp), QRect(2, caption + 3, 353 - 5, 45 - caption - 3 - 3));
        const QLabel* bl = panel->BeginLabel();
        const QLabel* el = panel->EndLabel();
        const TOakMaskEdit* be = panel->BeginEdit();
        const TOakMaskEdit* ee = panel->EndEdit();
        // All labels, edits and buttons share one top, which centres the edits vertically.
        const int top = (rp->height() - be->height()) / 2;
        for (const QWidget* w : std::initializer_list<const QWidget*>{bl, el, be, ee, panel->BeginButton(), panel->EndButton()})
            QCOMPARE(w->y(), top);
        // The width loses 2 pixels of margin, the two labels and 4 pixels of gaps, and with lookup
        // buttons also two 23-pixel buttons plus 4 pixels. Each edit gets half the rest minus 1:
        // with 12-pixel labels, room is 348 - 2 - 24 - 4 = 318, then 268 with buttons, so each
        // edit is 133 wide.
        int room = rp->width() - 2 - bl->width() - el->width() - 4;
        if (buttons)
            room -= 23 + 23 + 4;
        QCOMPARE(bl->x(), 2);
        QCOMPARE(be->x(), Right(bl) + 1);
        QCOMPARE(be->width(), room / 2 - 1);
        QCOMPARE(ee->width(), be->width());
        QCOMPARE(panel->BeginButton()->x(), Right(be) + 2);
        // Without buttons, the end label follows the begin edit after 4 pixels, and the room the
        // buttons would take goes to the edits.
        QCOMPARE(el->x(), buttons ? Right(panel->BeginButton()) + 2 : Right(be) + 4);
        QCOMPARE(ee->x(), Right(el) + 2);
        QCOMPARE(panel->EndButton()->x(), Right(ee) + 2);
        QCOMPARE(panel->BeginButton()->isHidden(), !buttons);
        QCOMPARE(panel->ListButton()->isHidden(), !buttons);
        if (buttons)
            QVERIFY(Right(panel->EndButton()) <= rp->width());
    }

    void layoutVertical_data()
    {
        QTest::addColumn<bool>("buttons");
        QTest::addColumn<TSelectStyle>("style");
        QTest::newRow("vertical with buttons") << true << sp_Range;
        QTest::newRow("vertical without buttons") << false << sp_Range;
        QTest::newRow("user's choice") << true << sp_UserChoice;
    }
    void layoutVertical()
    {
        QFETCH(bool, buttons);
        QFETCH(TSelectStyle, style);
        panel->SetCanOpenWin(buttons);
        if (style == sp_Range) {
            panel->SetUseVertical(true);
            // Height and width are set through the properties, and the panel lays itself out again
            // after each.
            SetOrdPropByName(panel, "Height", 90);
            SetOrdPropByName(panel, "Width", 260);
        } else {
            panel->SetStyle(style);
            SetOrdPropByName(panel, "Height", 110);
            SetOrdPropByName(panel, "Width", 260);
            const int caption = panel->fontMetrics().height();
            const QWidget* sw = panel->SwitchBox();
            // The switch sits at (16, caption height + 1) and is one text line plus 2 pixels high.
            // The range panel starts just below it, is 260 - 4 = 256 wide, ends 2 pixels above the
            // bottom, and the list panel takes the same bounds.
            QCOMPARE(sw->pos(), QPoint(16, caption + 1));
            const int text = sw->fontMetrics().height();
            QCOMPARE(sw->height(), text + 2);
            QCOMPARE(Bounds(panel->RangePanel()), QRect(2, sw->y() + text + 2, 256, 110 - (sw->y() + text + 2) - 2));
            QCOMPARE(Bounds(panel->ListPanel()), Bounds(panel->RangePanel()));
        }
        const QWidget* rp = panel->RangePanel();
        const QLabel* bl = panel->BeginLabel();
        const TOakMaskEdit* be = panel->BeginEdit();
        const TOakMaskEdit* ee = panel->EndEdit();
        // The two 24-pixel edits leave rp.h - 48 pixels, split into three equal gaps above,
        // between and below. With a 60-pixel range panel the gap is 4: the begin row starts at 4,
        // the end row at 32, and it ends at 56.
        const int gap = (rp->height() - 48) / 3;
        QCOMPARE(bl->pos(), QPoint(2, gap));
        QCOMPARE(be->pos(), QPoint(Right(bl) + 2, gap));
        // With buttons, the edit leaves 23 pixels for the button and 4 for gaps; without, it
        // leaves only 2 pixels on the right.
        QCOMPARE(be->width(), buttons ? rp->width() - 2 - bl->width() - 23 - 4 : rp->width() - 2 - bl->width() - 2);
        QCOMPARE(panel->EndLabel()->pos(), QPoint(2, 2 * gap + 24));
        QCOMPARE(Bounds(ee), QRect(be->x(), 2 * gap + 24, be->width(), 24));
        if (buttons) {
            // The buttons sit 1 pixel right of the begin edit, level with their edits.
            QCOMPARE(panel->BeginButton()->pos(), QPoint(Right(be) + 1, gap));
            QCOMPARE(panel->EndButton()->pos(), QPoint(Right(be) + 1, ee->y()));
        }
    }

    void layoutList()
    {
        panel->SetStyle(sp_Discrete);
        const QWidget* lp = panel->ListPanel();
        const QWidget* list = panel->ListView();
        // The list fills the list panel except for a 26-pixel column on the right (a 23-pixel
        // button plus 3). The three buttons stack in that column, each starting at the bottom of
        // the one before.
        QCOMPARE(Bounds(list), QRect(0, 0, lp->width() - 23 - 3, lp->height()));
        QCOMPARE(panel->ListButton()->pos(), QPoint(list->width() + 2, 0));
        QCOMPARE(panel->DeleteButton()->pos(), QPoint(list->width() + 2, Bottom(panel->ListButton())));
        QCOMPARE(panel->ClearButton()->pos(), QPoint(list->width() + 2, Bottom(panel->DeleteButton())));
        // Resized, it lays itself out again.
        panel->SetWidth(300);
        panel->SetHeight(150);
        QCOMPARE(list->width(), lp->width() - 26);
        QCOMPARE(list->height(), lp->height());
    }

    // ------------------------------------------------------------ the list

    void duplicates_data()
    {
        QTest::addColumn<TSelectStyle>("style");
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<TCheckDuplicate>("check");
        QTest::addColumn<QStringList>("after");
        // With a check, the list is sorted ignoring case and repeats are removed. Case-insensitive
        // keeps one of "a" and "A": the first row keeps "a" and the second keeps "A", in each case
        // the one listed first. With case checked, "a" and "A" both stay in their listed order,
        // and only exact repeats go.
        QTest::newRow("case-insensitive") << sp_Discrete << QStringList{"a", "A", "b"} << cd_CaseInsensitive
                                          << QStringList{"a", "b"};
        QTest::newRow("case-insensitive unsorted") << sp_Discrete << QStringList{"b", "A", "c", "a"} << cd_CaseInsensitive
                                                   << QStringList{"A", "b", "c"};
        QTest::newRow("case kept") << sp_Discrete << QStringList{"b", "a", "A"} << cd_CheckCase
                                   << QStringList{"a", "A", "b"};
        QTest::newRow("exact duplicates") << sp_Discrete << QStringList{"a", "b", "a", "a"} << cd_CheckCase
                                          << QStringList{"a", "b"};
        QTest::newRow("chinese") << sp_Discrete << QStringList{U("乙"), U("甲"), U("乙")} << cd_CaseInsensitive
                                 << QStringList{U("甲"), U("乙")};
        // cd_None neither sorts nor removes.
        QTest::newRow("none keeps all") << sp_Discrete << QStringList{"b", "a", "a"} << cd_None
                                        << QStringList{"b", "a", "a"};
        // Sorted, but the list is not what is shown: nothing is removed.
        QTest::newRow("range shown") << sp_Range << QStringList{"b", "a", "a"} << cd_CaseInsensitive
                                     << QStringList{"a", "a", "b"};
        // In user's-choice style with UserChoice off the list is shown, so its repeats are
        // removed.
        QTest::newRow("choice showing list") << sp_UserChoice << QStringList{"a", "a"} << cd_CheckCase
                                             << QStringList{"a"};
    }
    void duplicates()
    {
        QFETCH(TSelectStyle, style);
        QFETCH(QStringList, items);
        QFETCH(TCheckDuplicate, check);
        QFETCH(QStringList, after);
        panel->SetStyle(style);
        if (style == sp_UserChoice)
            panel->SetUserChoice(false);
        panel->SetItems(items);
        // CheckDuplicate is set after the items, so entries already in the list are checked.
        SetOrdPropByName(panel, "CheckDuplicate", check);
        QCOMPARE(panel->Items(), after);
        // Any check turns SortListBox on; cd_None turns it off.
        QCOMPARE(panel->SortListBox(), check != cd_None);
    }

    void sortedListStaysSorted()
    {
        panel->SetStyle(sp_Discrete);
        panel->SetItems({"m", "c"});
        QCOMPARE(panel->Items(), (QStringList{"m", "c"}));  // not sorted unless asked
        panel->SetSortListBox(true);
        QCOMPARE(panel->Items(), (QStringList{"c", "m"}));
        // Added as a lookup window adds them.
        panel->ListView()->addTopLevelItem(new QTreeWidgetItem(QStringList{"B"}));
        panel->ListView()->addTopLevelItem(new QTreeWidgetItem(QStringList{"z"}));
        panel->ListView()->insertTopLevelItem(0, new QTreeWidgetItem(QStringList{"x"}));
        // QTRY_COMPARE waits because the sort after direct additions happens after the calls
        // return. The sort ignores case, so "B" comes before "c".
        QTRY_COMPARE(panel->Items(), (QStringList{"B", "c", "m", "x", "z"}));
        panel->SetSortListBox(false);
        panel->ListView()->addTopLevelItem(new QTreeWidgetItem(QStringList{"a"}));
        // The wait gives any pending sort time to run; with sorting off, "a" stays last.
        QTest::qWait(20);
        QCOMPARE(panel->Items(), (QStringList{"B", "c", "m", "x", "z", "a"}));
    }

    void columnSort()
    {
        panel->SetStyle(sp_Discrete);
        panel->SetColumnCaptions({U("代号"), U("名称")});
        QCOMPARE(panel->ColumnCaptions(), (QStringList{U("代号"), U("名称")}));
        QCOMPARE(panel->ListView()->columnCount(), 2);
        QTreeWidget* list = panel->ListView();
        for (auto [code, name] : std::initializer_list<std::pair<const char*, const char*>>{
                 {"c3", "beta"}, {"C1", "Alpha"}, {"b2", "alpha"}, {"a4", "Beta"}})
            list->addTopLevelItem(new QTreeWidgetItem(QStringList{code, name}));
        panel->SortByColumn(1);  // by name, case ignored; ties by code
        // The names compared ignoring case tie in pairs, so the codes decide, also ignoring case.
        // "Alpha" and "alpha" give b2 before C1, and "beta" and "Beta" give a4 before c3.
        QCOMPARE(panel->Items(), (QStringList{"b2", "C1", "a4", "c3"}));
        panel->SortByColumn(1);  // again: reversed
        QCOMPARE(panel->Items(), (QStringList{"c3", "a4", "C1", "b2"}));
        panel->SortByColumn(0);
        // Column 0 ignoring case gives a4, b2, C1, c3.
        QCOMPARE(panel->Items(), (QStringList{"a4", "b2", "C1", "c3"}));
        // A header click does the same.
        panel->SetShowColumnHeader(true);
        // Column 0 is already sorted ascending, so the click reverses it.
        emit list->header()->sectionClicked(0);
        QCOMPARE(panel->Items(), (QStringList{"c3", "C1", "b2", "a4"}));
    }

    void deleteAndClear()
    {
        panel->SetStyle(sp_Discrete);
        panel->SetItems({"a", "b", "c", "d"});
        QTreeWidget* list = panel->ListView();
        list->topLevelItem(1)->setSelected(true);
        list->topLevelItem(3)->setSelected(true);
        bool accept = false;
        int asked = 0;
        panel->OnDeleteClick = [&](QObject* sender, bool& ok) {
            QCOMPARE(sender, panel);
            ++asked;
            ok = accept;
        };
        panel->DeleteButton()->click();
        QCOMPARE(asked, 1);
        // The handler refused, so nothing was removed.
        QCOMPARE(panel->Items(), (QStringList{"a", "b", "c", "d"}));
        accept = true;
        panel->DeleteButton()->click();
        // Once accepted, the selected "b" and "d" are removed.
        QCOMPARE(panel->Items(), (QStringList{"a", "c"}));
        int cleared = 0;
        panel->OnClearClick = [&](QObject* sender) {
            QCOMPARE(sender, panel);
            QCOMPARE(panel->Items(), QStringList());  // emptied before the event
            ++cleared;
        };
        // The window must be active for the focus check after the clear.
        Activate();
        panel->ClearButton()->click();
        QCOMPARE(cleared, 1);
        QVERIFY(list->hasFocus());
    }

    // ------------------------------------------------------------ lookups

    void lookupRequest_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("control");
        QTest::newRow("begin") << "BeginButton" << "BeginEdit";
        QTest::newRow("end") << "EndButton" << "EndEdit";
        QTest::newRow("list") << "ListButton" << "ListView";
    }
    void lookupRequest()
    {
        QFETCH(QString, button);
        QFETCH(QString, control);
        if (control == "ListView")
            panel->SetStyle(sp_Discrete);
        Activate();
        // Children are found by object name, so the test relies on these names.
        auto* b = panel->findChild<TF2Button*>(button);
        auto* target = panel->findChild<QWidget*>(control);
        QVERIFY(b && target);
        QCOMPARE(b->F2Control(), target);
        std::vector<QString> order;
        panel->OnOpenWinClick = [&](QObject* parent, QObject* sender) {
            QCOMPARE(parent, panel);
            QCOMPARE(sender, target);
            order.push_back(form->requests.empty() ? "event before request" : "event after request");
        };
        // Clicking a lookup button focuses its control, sends the request to the owner form, and
        // then raises OnOpenWinClick with the panel and the control.
        QTest::mouseClick(b, Qt::LeftButton);
        QCOMPARE(form->requests.size(), size_t(1));
        QCOMPARE(form->requests[0].message, int(WM_F2LOOKUP));
        QCOMPARE(form->requests[0].control.data(), target);
        QCOMPARE(form->requests[0].focus, target);  // the control has the focus when the form hears of it
        QCOMPARE(order, std::vector<QString>{"event after request"});
        // A disabled control asks for nothing.
        target->setEnabled(false);
        // With its control disabled, the button sends no request.
        b->click();
        QCOMPARE(form->requests.size(), size_t(1));
    }

    // ------------------------------------------------------------ the rest

    void childHints()
    {
        // Hint lines go to the children in a fixed order: the switch, then the begin edit, then
        // the begin button.
        panel->SetChildHints({"s", "be", "bb"});
        QCOMPARE(panel->SwitchBox()->toolTip(), QString("s"));
        QCOMPARE(panel->BeginEdit()->toolTip(), QString("be"));
        QCOMPARE(panel->BeginButton()->toolTip(), QString("bb"));
        // Children without a line keep theirs.
        QCOMPARE(panel->EndEdit()->toolTip(), U("区间选择-截止信息"));
        QCOMPARE(panel->DeleteButton()->toolTip(), U("多选-删除一笔信息"));
    }

    void glyphIndex_data()
    {
        QTest::addColumn<int>("set");
        QTest::addColumn<int>("shown");
        // Only 9 of these is kept. 10, numbers far beyond it and negatives read back as 0, and all
        // three lookup buttons follow the panel's value.
        QTest::newRow("date picker") << 9 << 9;
        QTest::newRow("none") << 0 << 0;
        QTest::newRow("no such picture") << 10 << 0;
        QTest::newRow("beyond the library") << 100000 << 0;
        QTest::newRow("negative") << -1 << 0;
    }
    void glyphIndex()
    {
        QFETCH(int, set);
        QFETCH(int, shown);
        panel->SetGlyphIndex(set);
        QCOMPARE(panel->GlyphIndex(), shown);
        for (TF2Button* b : {panel->BeginButton(), panel->EndButton(), panel->ListButton()})
            QCOMPARE(b->GlyphIndex(), shown);
    }

    void enabledEverywhere()
    {
        // Qt sets WA_ForceDisabled only on a widget disabled by its own setEnabled(false); a
        // widget disabled only through its parent gets just WA_Disabled.
        SetOrdPropByName(panel, "Enabled", 0);
        // Each child is disabled on its own, not only through the panel.
        for (QWidget* w : panel->findChildren<QWidget*>())
            QVERIFY2(w->testAttribute(Qt::WA_ForceDisabled), qPrintable(w->objectName()));
        panel->SetEnabled(true);
        for (QWidget* w : panel->findChildren<QWidget*>())
            QVERIFY(w->isEnabled());
    }

    void childEventsAsThePanels()
    {
        panel->SetStyle(sp_Discrete);
        panel->SetItems({"a"});
        Activate();
        std::vector<std::pair<QObject*, QPoint>> downs;
        std::vector<QObject*> clicks;
        // Mouse downs on the children reach the panel's handlers, with the point mapped into panel
        // coordinates.
        panel->OnMouseDown = [&](QObject* s, Qt::MouseButton, Qt::KeyboardModifiers, QPoint at) { downs.emplace_back(s, at); };
        panel->OnClick = [&](QObject* s) { clicks.push_back(s); };
        QWidget* viewport = panel->ListView()->viewport();
        QTest::mouseClick(viewport, Qt::LeftButton, {}, QPoint(5, 5));
        QTest::mouseClick(panel->ListButton(), Qt::LeftButton, {}, QPoint(3, 4));
        QCOMPARE(downs.size(), size_t(2));
        // The list reports itself as sender, while the list button reports the panel.
        QCOMPARE(downs[0].first, panel->ListView());
        QCOMPARE(downs[0].second, viewport->mapTo(panel, QPoint(5, 5)));
        QCOMPARE(downs[1].first, panel);
        QCOMPARE(downs[1].second, panel->ListButton()->mapTo(panel, QPoint(3, 4)));
        QCOMPARE(clicks, (std::vector<QObject*>{panel->ListView(), panel}));
        // The list took the focus on the click.
        QVERIFY(panel->ListView()->hasFocus());
        // A key handler can swallow a key.
        panel->SetStyle(sp_Range);
        panel->BeginEdit()->setFocus();
        panel->OnKeyDown = [&](QObject* s, int& key, Qt::KeyboardModifiers) {
            QCOMPARE(s, panel->BeginEdit());
            // Setting key to 0 swallows the key, so "axb" types "ab".
            if (key == Qt::Key_X)
                key = 0;
        };
        QTest::keyClicks(panel->BeginEdit(), "axb");
        QCOMPARE(panel->BeginText(), QString("ab"));
    }

    void picture()
    {
        // Renders four check boxes and one panel of each style into an image, without showing the
        // window.
        QWidget sheet;
        sheet.resize(420, 330);
        sheet.setAutoFillBackground(true);
        const char* captions[] = {"保存后继续录入下一笔(&N)", "修改时转至第一页(&F)", "启用颜色管理", "启用模糊输入"};
        for (int i = 0; i < 4; ++i) {
            auto* chk = new TBitCheckBox(&sheet);
            chk->setGeometry(10, 10 + i * 22, 200, 17);
            chk->SetCaptionText(U(captions[i]));
            chk->SetAllowGrayed(true);
            // i % 3 gives the states 0, 1, 2, 0 with graying allowed; the fourth box is also
            // left-aligned and disabled.
            chk->SetState(TCheckBoxState(i % 3));
            if (i == 3) {
                chk->SetAlignment(taLeftJustify);
                chk->setEnabled(false);
            }
        }
        auto* range = new TSelectPanel(&sheet);
        range->move(10, 100);
        range->SetCaption(U("单据日期"));
        range->SetBeginText("2024/01/01");
        range->SetEndText("2024/12/31");
        auto* list = new TSelectPanel(&sheet);
        list->move(10, 160);
        list->SetStyle(sp_Discrete);
        list->SetCaption(U("客户"));
        list->SetItems({U("A001 上海商行"), U("A002 台北贸易")});
        auto* choice = new TSelectPanel(&sheet);
        choice->setGeometry(215, 160, 195, 130);
        choice->SetStyle(sp_UserChoice);
        // Setting the user's-choice style exchanges the panel's size with its other size (see
        // styleSwitch), so the geometry is set again to keep 195x130.
        choice->setGeometry(215, 160, 195, 130);
        choice->SetCaption(U("品号"));
        const QString dir = QStringLiteral(SCREENSHOT_DIR);
        // Creates the output directory when it is missing.
        QVERIFY(QDir().mkpath(dir));
        const QImage image = sheet.grab().toImage();
        QVERIFY(image.save(dir + "/controls_checkbox_panel.png"));
    }
};

ZENTAR_TEST_MAIN(TstSelectPanel)
#include "tst_selectpanel.moc"
