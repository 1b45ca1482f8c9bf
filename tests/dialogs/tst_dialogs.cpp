// The status window: text and gauge, one window however often it is shown,
// painted while the caller keeps the event loop waiting, closed by its scope.
#include "TestMain.h"

#include "ClientFolder.h"

#include "dialogs/ShowStatusCF.h"
#include "platform/CodePage.h"

#include <QCloseEvent>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>

using namespace zentar;

namespace {

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
public:
    // Installed as an event filter on the widget; it has no parent, so each test keeps it on the
    // stack next to the form it watches.
    explicit PaintCounter(QWidget* w) { w->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            ++paints;
        // Returning false lets every event, paints included, go on to the widget, so counting
        // never changes what it draws.
        return false;
    }
};

// Counts only visible top-level status windows, so a closed window still alive gives zero and a
// reused one still gives one.
int StatusWindows()
{
    int n = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<TfrmShowStatus*>(w) && w->isVisible())
            ++n;
    return n;
}

}  // namespace

class TstDialogs : public QObject {
    Q_OBJECT
private slots:
    // Runs before every test function, so each starts on code page 936 even after a screenshot
    // case has switched it.
    void init() { SetACP(936); }

    void gauge_data()
    {
        QTest::addColumn<bool>("gaugeBefore");  // the window showed a gauge before this call
        QTest::addColumn<int>("min");
        QTest::addColumn<int>("max");
        QTest::addColumn<int>("steps");
        QTest::addColumn<bool>("gaugeShown");
        QTest::addColumn<int>("value");
        // With 0 and 0 the gauge stays hidden whatever the steps; a range like 5 and 5 is not the
        // same case and does show it.
        QTest::newRow("0 and 0: text only") << false << 0 << 0 << 3 << false << 0;
        QTest::newRow("0 and 0 after a gauge") << true << 0 << 0 << 0 << false << 0;
        QTest::newRow("stepping") << false << 0 << 3 << 2 << true << 2;
        // Range 0 to 3 stepped seven times stops at 3: steps never carry the value past the
        // maximum.
        QTest::newRow("at the maximum it stays") << false << 0 << 3 << 7 << true << 3;
        // Range 10 to 12 with one step: the value starts at the minimum 10 and goes to 11.
        QTest::newRow("range away from zero") << false << 10 << 12 << 1 << true << 11;
        QTest::newRow("restarts at the minimum") << true << 10 << 12 << 0 << true << 10;
        QTest::newRow("empty range") << false << 5 << 5 << 2 << true << 5;
    }
    void gauge()
    {
        QFETCH(bool, gaugeBefore);
        QFETCH(int, min);
        QFETCH(int, max);
        QFETCH(int, steps);
        QFETCH(bool, gaugeShown);
        QFETCH(int, value);
        TfrmShowStatus f;
        // Each test calls AfterConstruction on a stack-built form before its first ShowStatus.
        f.AfterConstruction();
        // First shows and steps a gauge of 0 to 9, so the case checks what the next ShowStatus
        // does to it: 0 and 0 hides it, 10 to 12 puts the value back at 10 rather than keeping 1.
        if (gaugeBefore) {
            f.ShowStatus("rows", 0, 9);
            f.StepStatus();
            QVERIFY(f.StatusBar->isVisible());
        }
        f.ShowStatus("working", min, max);
        for (int i = 0; i < steps; ++i)
            f.StepStatus();
        QVERIFY(f.isVisible());
        // Not modal, so the caller goes on working while the window is up.
        QVERIFY(!f.isModal());
        QCOMPARE(f.Label1->text(), QString("working"));
        QCOMPARE(f.windowTitle(), QString("working"));
        QCOMPARE(f.StatusBar->isVisible(), gaugeShown);
        if (gaugeShown)
            QCOMPARE(f.StatusBar->value(), value);
        f.CloseStatus();
        QVERIFY(!f.isVisible());
    }

    void secondShowUpdatesTheSameWindow()
    {
        TfrmShowStatus f;
        f.AfterConstruction();
        f.ShowStatus("first", 0, 10);
        f.StepStatus();
        f.StepStatus();
        QPoint placed = f.pos();
        // The value was 2 after two steps; the new range puts it at its minimum 100 without a
        // second window or a move.
        f.ShowStatus("second", 100, 200);
        QCOMPARE(StatusWindows(), 1);
        QCOMPARE(f.Label1->text(), QString("second"));
        QCOMPARE(f.StatusBar->minimum(), 100);
        QCOMPARE(f.StatusBar->maximum(), 200);
        QCOMPARE(f.StatusBar->value(), 100);
        QCOMPARE(f.pos(), placed);  // not moved about while it is open
        f.CloseStatus();
        QCOMPARE(StatusWindows(), 0);
        // Shown again after closing: still the one window.
        f.ShowStatus("third", 0, 0);
        QCOMPARE(StatusWindows(), 1);
        f.CloseStatus();
    }

    void paintsWithoutTheEventLoop()
    {
        TfrmShowStatus f;
        f.AfterConstruction();
        // Nothing here runs the event loop, so any rise in these counts comes from painting done
        // inside the calls themselves.
        PaintCounter label(f.Label1), gauge(f.StatusBar);
        // The caller never returns to the event loop between these calls.
        f.ShowStatus("export", 0, 4);
        QVERIFY(label.paints > 0);
        int before = gauge.paints;
        QVERIFY(before > 0);
        // Range 0 to 4 with one step is 25 %, a change of the bar large enough to see.
        f.StepStatus();  // 25 %: visible
        QVERIFY(gauge.paints > before);
        before = label.paints;
        f.ShowStatus("export, second pass", 0, 4);
        QVERIFY(label.paints > before);

        // Steps too small to see cost no painting.
        f.ShowStatus("many rows", 0, 1000000);
        before = gauge.paints;
        f.StepStatus();
        f.StepStatus();
        QCOMPARE(gauge.paints, before);
        for (int i = 0; i < 10000; ++i)
            f.StepStatus();  // 1 %, a few pixels of the bar
        QVERIFY(gauge.paints > before);
        QVERIFY2(gauge.paints < before + 10, qPrintable(QString::number(gauge.paints - before)));
        f.CloseStatus();
    }

    void scopeClosesOnException()
    {
        // The scope's own window is freed.
        QPointer<TfrmShowStatus> own;
        try {
            // A null owner makes the scope build its own window.
            TStatusScope status(nullptr, "batch", 0, 5);
            own = &status.Window();
            QVERIFY(own->isVisible());
            status.Step();
            QCOMPARE(own->StatusBar->value(), 1);
            throw Exception("row 2 refused");
        } catch (const Exception&) {
        }
        QVERIFY(own.isNull());
        QCOMPARE(StatusWindows(), 0);

        // The caller's window is only closed.
        TfrmShowStatus f;
        f.AfterConstruction();
        try {
            // Given the caller's window, the scope only closes it on the way out; Abort throws
            // EAbort.
            TStatusScope status(f, "batch", 0, 5);
            QVERIFY(f.isVisible());
            Abort();
        } catch (const EAbort&) {
        }
        QVERIFY(!f.isVisible());
        {
            // Opened with text only; Show inside the scope changes the text and range of the same
            // window.
            TStatusScope status(f, "normal end");
            status.Show("step two", 0, 2);
            QCOMPARE(f.Label1->text(), QString("step two"));
        }
        QVERIFY(!f.isVisible());
    }

    // With Cancel offered the steps let input through to the status window
    // only: its button, Escape and its close box give up the work; a click
    // anywhere else is swallowed.
    void cancelTakesOnlyItsOwnInput_data()
    {
        QTest::addColumn<int>("action");  // 0 button, 1 Escape, 2 close box, 3 elsewhere
        QTest::addColumn<bool>("cancelled");
        QTest::newRow("Cancel button") << 0 << true;
        QTest::newRow("Escape") << 1 << true;
        QTest::newRow("close box") << 2 << true;
        QTest::newRow("click on another window") << 3 << false;
    }
    void cancelTakesOnlyItsOwnInput()
    {
        QFETCH(int, action);
        QFETCH(bool, cancelled);
        // A second top-level window whose click must never arrive while the status window takes
        // input.
        QPushButton other("other");
        other.show();
        int otherClicks = 0;
        connect(&other, &QPushButton::clicked, [&otherClicks] { ++otherClicks; });
        TfrmShowStatus f;
        f.AfterConstruction();
        f.ShowStatus("export", 0, 100);
        QVERIFY(f.btnCancel->isHidden());
        f.EnableCancel();
        QVERIFY(f.btnCancel->isVisible());
        // Press and release are posted, not sent, so they wait in the queue until StepStatus lets
        // input through.
        const auto click = [](QWidget* w) {
            const QPointF at(w->width() / 2.0, w->height() / 2.0);
            QCoreApplication::postEvent(w, new QMouseEvent(QEvent::MouseButtonPress, at, w->mapToGlobal(at),
                                                           Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
            QCoreApplication::postEvent(w, new QMouseEvent(QEvent::MouseButtonRelease, at, w->mapToGlobal(at),
                                                           Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
        };
        if (action == 0)
            click(f.btnCancel);
        else if (action == 1)
            QCoreApplication::postEvent(&f, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
        else if (action == 2)
            QCoreApplication::postEvent(&f, new QCloseEvent());
        // The click on the other window is posted in every case, so rows 0 to 2 check the cancel
        // and the swallowing together.
        click(&other);
        // The one call that processes the queued input.
        f.StepStatus();
        QCOMPARE(f.Cancelled(), cancelled);
        QCOMPARE(otherClicks, 0);
        // Even after Cancel, Escape or a close event the window stays up; closing it is left to
        // CloseStatus.
        QVERIFY(f.isVisible());
        f.CloseStatus();
    }

    void screenshots_data()
    {
        QTest::addColumn<unsigned>("acp");
        QTest::addColumn<QString>("ui");  // the client's interface code page
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("936") << 936u << "936" << QString::fromUtf8("查询结果转 Excel 文件进度")
                             << QString::fromUtf8("查询结果转 Excel 文件进度");
        QTest::newRow("950") << 950u << "950" << QString::fromUtf8("查詢結果轉 Excel 檔案進度")
                             << QString::fromUtf8("查詢結果轉 Excel 檔案進度");
        // A GB process on a Big5 screen: the converter turns the text traditional.
        QTest::newRow("936 on 950") << 936u << "950" << QString::fromUtf8("查询结果转 Excel 文件进度")
                                    << QString::fromUtf8("查詢結果轉 Excel 文件進度");
        QTest::newRow("437") << 1252u << "437" << QString("Exporting the query result to Excel")
                             << QString("Exporting the query result to Excel");
    }
    void screenshots()
    {
        QFETCH(unsigned, acp);
        QFETCH(QString, ui);
        QFETCH(QString, text);
        QFETCH(QString, shown);
        // Puts the code page back to 936 even when a failed check leaves the function early.
        auto restore = qScopeGuard([] { SetACP(936); });
        SetACP(acp);
        test::ClientFolder client;
        // The interface code page set here decides the shown text: in the "936 on 950" row GB text
        // comes out traditional.
        client.Use(ui.toStdString(), LANGUAGE_TABLE);
        TfrmShowStatus f;
        f.AfterConstruction();
        f.ShowStatus(FromQString(text), 0, 10);
        for (int i = 0; i < 4; ++i)
            f.StepStatus();
        QCOMPARE(f.Label1->text(), shown);
        // Waits for the window to be exposed so the grab holds a real painting.
        QVERIFY(QTest::qWaitForWindowExposed(&f));
        QDir().mkpath(ZENTAR_BUILD_DIR "/screenshots");
        // The file name comes from the data tag with spaces made underscores, for example
        // status_936_on_950.png.
        QString file = ZENTAR_BUILD_DIR "/screenshots/status_" + QString(QTest::currentDataTag()).replace(' ', '_') + ".png";
        QImage shot = f.grab().toImage();
        // The window is 501 by 65 logical pixels; at a device pixel ratio of 2 the image is 1002
        // by 130.
        QCOMPARE(shot.size(), QSize(501, 65) * shot.devicePixelRatio());
        QVERIFY(shot.save(file));
        qInfo("saved %s", qPrintable(file));
        f.CloseStatus();
    }
};

ZENTAR_TEST_MAIN(TstDialogs)
#include "tst_dialogs.moc"
