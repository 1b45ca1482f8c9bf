// The label attached to a control: its place beside the control for each
// side, following the control, the caption from the control's field, one
// label per control, and a control that goes away.
#include "TestMain.h"

#include "controls/DBLabel.h"
#include "controls/QvcEdit.h"
#include "platform/CodePage.h"
#include "platform/data/DBClient.h"

#include <QLineEdit>

using namespace zentar;

class TstDBLabel : public QObject {
    Q_OBJECT
private slots:
    // Each test starts under code page 936, so the default caption and any ANSI bytes decode the
    // same way every time.
    void init() { SetACP(936); }
    // A fresh scripted message service after each test means the error count in oneLabelPerControl
    // starts at zero and cannot reach the next test.
    void cleanup() { SetMessageService(std::make_shared<ScriptedMessageService>()); }

    // Each row gives a side, the control's rectangle, a fixed label size, the gap, and the
    // top-left corner the label must take.
    void placement_data()
    {
        QTest::addColumn<int>("pos");
        QTest::addColumn<QRect>("control");
        QTest::addColumn<QSize>("label");
        QTest::addColumn<int>("gap");
        QTest::addColumn<QPoint>("expected");
        // x = 100 - 40 - 4 = 56, and the 13-pixel label is centred on the 21-pixel edit: y = 50 +
        // (21 - 13) / 2 = 54.
        QTest::newRow("left, centred on the edit") << int(psLeft) << QRect(100, 50, 80, 21) << QSize(40, 13) << 4 << QPoint(56, 54);
        QTest::newRow("left, as high: level") << int(psLeft) << QRect(100, 50, 80, 21) << QSize(40, 21) << 4 << QPoint(56, 50);
        // For the right side the gap is counted from the control's right edge: x = 100 + 80 + 6 =
        // 186, and y is centred as on the left.
        QTest::newRow("right") << int(psRight) << QRect(100, 50, 80, 21) << QSize(40, 13) << 6 << QPoint(186, 54);
        // Above, the label lines up with the control's left edge and ends the gap above it: y = 50
        // - 13 - 4 = 33.
        QTest::newRow("top") << int(psTop) << QRect(100, 50, 80, 21) << QSize(40, 13) << 4 << QPoint(100, 33);
        // Below, y = 50 + 21 + 4 = 75, and x is again the control's left edge.
        QTest::newRow("bottom") << int(psBottom) << QRect(100, 50, 80, 21) << QSize(40, 13) << 4 << QPoint(100, 75);
        // x would be 20 - 40 - 4 = -24, which is clamped to 0, while y is still centred at 54.
        QTest::newRow("left, no room: at 0") << int(psLeft) << QRect(20, 50, 80, 21) << QSize(40, 13) << 4 << QPoint(0, 54);
        // y would be 5 - 13 - 4 = -12, which is clamped to 0.
        QTest::newRow("top, no room: at 0") << int(psTop) << QRect(20, 5, 80, 21) << QSize(40, 13) << 4 << QPoint(20, 0);
        // Centring a taller label gives y = 2 + (10 - 20) / 2 = -3, clamped to 0; with no gap, x =
        // 100 - 40 = 60.
        QTest::newRow("left, label higher") << int(psLeft) << QRect(100, 2, 80, 10) << QSize(40, 20) << 0 << QPoint(60, 0);
    }
    void placement()
    {
        QFETCH(int, pos);
        QFETCH(QRect, control);
        QFETCH(QSize, label);
        QFETCH(int, gap);
        QFETCH(QPoint, expected);
        // The static computation is checked on its own first; the live half below must land on the
        // same point.
        QCOMPARE(TDBLabel::Placement(TLabelPos(pos), control, label, gap), expected);

        // The same live, beside a real control.
        QWidget form;
        QLineEdit edit(&form);
        edit.setGeometry(control);
        TDBLabel l(&form);
        // Fixing the minimum and maximum to the row's size stops the label from resizing to fit
        // its text, which would move the expected point.
        l.setMinimumSize(label);
        l.setMaximumSize(label);
        l.resize(label);
        l.SetGap(gap);
        l.SetPos(TLabelPos(pos));
        // Gap and side are set before binding, so the placement made when the control is assigned
        // already uses them.
        l.SetFocusControl(&edit);
        QCOMPARE(l.pos(), expected);
    }

    void followsItsControl()
    {
        QWidget form;
        QLineEdit edit(&form);
        edit.setGeometry(100, 50, 80, 21);
        TDBLabel label(&form);
        // With no control bound, the label shows its built-in caption.
        QCOMPARE(label.text(), QString::fromUtf8("挂靠标签"));
        label.SetFocusControl(&edit);
        // Qt tells a widget of its moves once it is shown.
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // The size is read once after showing, because the label's size depends on its text and
        // font; every later expectation reuses it.
        const QSize size = label.size();
        QCOMPARE(label.pos(), TDBLabel::Placement(psLeft, edit.geometry(), size, 4));
        edit.move(200, 80);
        // Moving the control moves the label with it, still on the left with the default gap of 4.
        QCOMPARE(label.pos(), TDBLabel::Placement(psLeft, QRect(200, 80, 80, 21), size, 4));
        edit.resize(80, 40);
        QCOMPARE(label.pos(), TDBLabel::Placement(psLeft, QRect(200, 80, 80, 40), size, 4));
        // By name, as a settings document sets it.
        QVERIFY(label.setProperty("Pos", QVariant::fromValue(psBottom)));
        QCOMPARE(label.pos(), QPoint(200, 124));
        // AutoAlign off: the label stays where it is put.
        label.SetAutoAlign(false);
        edit.move(10, 10);
        QCOMPARE(label.pos(), QPoint(200, 124));
    }

    void captionFromTheControlsField()
    {
        // A data set built from a packet with one four-byte string field and no rows. The display
        // label is stored as ANSI bytes of the current code page.
        TClientDataSet ds;
        TDataPacket p;
        auto l = std::make_shared<TRecordLayout>();
        l->fields = {{"TJ001", ftString, 4, 0, nullptr}};
        p.layout = l;
        p.rows = std::make_shared<TRowSet>();
        ds.SetData(PacketToVariant(p));
        ds.FieldByName("TJ001").SetDisplayLabel(Utf8ToAnsi("单别"));
        TDataSource source;
        source.SetDataSet(&ds);

        QWidget form;
        TQvDBEdit edit(&form);
        edit.SetDataSource(&source);
        edit.SetDataField("TJ001");
        edit.setGeometry(100, 50, 80, 21);
        TDBLabel label(&form);
        label.SetFocusControl(&edit);
        // Binding takes the caption from the bound field's display label, converted back to text,
        // and places the label to the left with gap 4.
        QCOMPARE(label.text(), QString::fromUtf8("单别"));
        QCOMPARE(label.pos(), TDBLabel::Placement(psLeft, edit.geometry(), label.size(), 4));
        // AutoCaption off keeps what the form writes.
        label.SetAutoCaption(false);
        label.SetCaption("Kind");
        // Refresh applies the caption rules again; with AutoCaption off, the caption set by hand
        // survives it.
        label.Refresh();
        QCOMPARE(label.text(), QString("Kind"));
        // A control without a field leaves the caption alone.
        QLineEdit plain(&form);
        TDBLabel other(&form);
        other.SetFocusControl(&plain);
        // A plain line edit has no data field, so the label keeps its built-in caption.
        QCOMPARE(other.text(), QString::fromUtf8("挂靠标签"));
    }

    // The form rebinds the control's field and tells the label; the label
    // also keeps clear of its control when its font grows.
    void refreshOnRequest()
    {
        TClientDataSet ds;
        TDataPacket p;
        auto l = std::make_shared<TRecordLayout>();
        l->fields = {{"TJ001", ftString, 4, 0, nullptr}, {"TJ002", ftString, 10, 0, nullptr}};
        p.layout = l;
        p.rows = std::make_shared<TRowSet>();
        ds.SetData(PacketToVariant(p));
        ds.FieldByName("TJ001").SetDisplayLabel(Utf8ToAnsi("单别"));
        ds.FieldByName("TJ002").SetDisplayLabel(Utf8ToAnsi("单号"));
        TDataSource source;
        source.SetDataSet(&ds);
        QWidget form;
        TQvDBEdit edit(&form);
        edit.SetDataSource(&source);
        edit.SetDataField("TJ001");
        edit.setGeometry(150, 50, 80, 21);
        TDBLabel label(&form);
        label.SetFocusControl(&edit);
        QCOMPARE(label.text(), QString::fromUtf8("单别"));

        // Rebinding the edit does not touch the label by itself. The posted refresh event,
        // delivered by processEvents, makes the label read the new field's caption.
        edit.SetDataField("TJ002");
        QCoreApplication::postEvent(&label, new QEvent(TDBLabel::RefreshEventType()));
        QCoreApplication::processEvents();
        QCOMPARE(label.text(), QString::fromUtf8("单号"));

        const int before = label.width();
        QFont big = label.font();
        big.setPointSize(big.pointSize() * 3);
        label.setFont(big);
        QVERIFY(label.width() > before);
        // Tripling the font widens the label, and its right edge stays 4 pixels left of the
        // control at x = 150, so the label moved left rather than overlapping.
        QCOMPARE(label.x() + label.width() + 4, 150);
    }

    void oneLabelPerControl()
    {
        auto messages = std::make_shared<ScriptedMessageService>();
        SetMessageService(messages);
        QWidget form;
        QLineEdit edit(&form);
        QLineEdit edit2(&form);
        TDBLabel first(&form);
        TDBLabel second(&form);
        first.SetFocusControl(&edit);
        second.SetFocusControl(&edit2);
        // Two labels under one parent serving different controls raise no message.
        QCOMPARE(messages->Count(), size_t(0));

        // Taking a control that the first label already serves, under the same parent, shows one
        // error and leaves the second label on edit2.
        second.SetFocusControl(&edit);
        QCOMPARE(messages->Count(), size_t(1));
        const MessageRequest shown = messages->Shown().front();
        QCOMPARE(AnsiToUtf8(shown.text), std::string("不能同时有两个 DBLabel 指到同一个 Control."));
        QCOMPARE(shown.type, TMsgDlgType::mtError);
        QCOMPARE(second.FocusControl(), static_cast<QWidget*>(&edit2));
        // Assigning the control it already serves is no error.
        first.SetFocusControl(&edit);
        QCOMPARE(messages->Count(), size_t(1));
        // Under another parent the same control may have its label.
        QWidget other;
        TDBLabel elsewhere(&other);
        // This label's parent is another widget, so it is not checked against the labels on form.
        elsewhere.SetFocusControl(&edit);
        QCOMPARE(elsewhere.FocusControl(), static_cast<QWidget*>(&edit));
        QCOMPARE(messages->Count(), size_t(1));
        // Once the first lets go, the control is free.
        first.SetFocusControl(nullptr);
        second.SetFocusControl(&edit);
        QCOMPARE(second.FocusControl(), static_cast<QWidget*>(&edit));
    }

    void controlDestroyedFirst()
    {
        QWidget form;
        auto* edit = new QLineEdit(&form);
        edit->setGeometry(100, 50, 80, 21);
        TDBLabel label(&form);
        label.SetFocusControl(edit);
        const QPoint kept = label.pos();
        // Deleting the control clears the label's pointer. After that, SetPos and Refresh have no
        // control to follow and leave the position as it was.
        delete edit;
        QCOMPARE(label.FocusControl(), nullptr);
        label.SetPos(psTop);
        label.Refresh();
        QCOMPARE(label.pos(), kept);
        // The queued refresh of creation finds nothing amiss either.
        QTest::qWait(1);
        auto* edit2 = new QLineEdit(&form);
        label.SetFocusControl(edit2);
        // A cleared label can be bound to a new control.
        QCOMPARE(label.FocusControl(), static_cast<QWidget*>(edit2));
    }
};

ZENTAR_TEST_MAIN(TstDBLabel)
#include "tst_dblabel.moc"
