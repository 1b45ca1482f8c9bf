// The clerk confirms documents and gives the confirm date: the date dialog
// comes with the date the installation starts from; a typed date, today by
// "$", an impossible month refused with its message, Cancel leaving the
// document as it was; the server keeps the date the clerk gave. On the
// in-process demo server and over TCP on PostgreSQL, and the dialog pictured
// in three languages.
#include "DialogDriver.h"
#include "ProgramDriver.h"
#include "TestMain.h"

#include <QLabel>
#include <QRegularExpression>
#include <QScopeGuard>

#include <cmath>

using namespace zentar;
using namespace zentar::test;

namespace {

struct Stored {
    std::string status, flag, changed;
    bool operator==(const Stored&) const = default;
};

Stored Read(SqlConnection& db, const std::string& key)
{
    const std::string where = " FROM GSPTJ WHERE TJ001 = '" + key + "'";
    return {FirstText(db, "SELECT TJ008" + where), FirstText(db, "SELECT FLAG" + where),
            FirstText(db, "SELECT MODI_DATE" + where)};
}

// The open documents of the demo, in key order.
std::vector<std::string> OpenDocuments(SqlConnection& db)
{
    std::vector<std::string> keys;
    db.Query("SELECT TJ001 FROM GSPTJ WHERE TJ008 = 'N' AND COMPANY = 'DEMO' ORDER BY TJ001", {},
             [&](const SqlRow& r) { keys.emplace_back(r.Text(0)); });
    return keys;
}

// A date as the edit shows it, read in its digits (the layout is the
// installation's).
QString Digits(QString shown) { return shown.remove(QRegularExpression("[^0-9]")); }
QString Today() { return QString::fromStdString(FormatDateTime("yyyymmdd", std::floor(Now()))); }

}  // namespace

class TstWalkConfirm : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { SetACP(936); }

    void clerkGivesTheConfirmDate_data()
    {
        AddBackendRows();
    }
    void clerkGivesTheConfirmDate()
    {
        QFETCH(QString, backend);
        std::unique_ptr<PgServer> pg;
        std::shared_ptr<Host> host;
        StartHost(backend, pg, host);
        if (!host)
            return;  // skipped, or the cluster failed (reported)
        Program p(host, pg ? pg->conn : std::string());
        auto db = p.Db();
        const std::vector<std::string> open = OpenDocuments(*db);
        QVERIFY(open.size() >= 3);
        // The demo starts the date at today (SYS025 = 1).
        QCOMPARE(FirstText(*db, "SELECT PA003 FROM SYSPA WHERE PA002 = 'SYS025' AND PA001 = 'DEMO'"), std::string("1"));

        // ---- Cancel: nothing reaches the server, the form shows the document as before.
        {
            const std::string key = open[0];
            const Stored before = Read(*db, key);
            QVERIFY(ClickDocument(p, QString::fromStdString(key)));
            QString shown, label;
            auto came = WhenDialogShows("QVConfirmDateForm", [&](QWidget* d) {
                shown = DateEdit(d)->text();
                label = d->findChild<QLabel*>("lbl01")->text();
                TypeDate(d, "2023");
                QTest::mouseClick(Button(d, "btnCancel"), Qt::LeftButton);
            });
            p.Click("btnConfirm");
            QVERIFY(*came);
            QCOMPARE(Digits(shown), Today());
            QVERIFY2(label.startsWith(U("审核")), qPrintable(label));
            QVERIFY(Quiet(p));
            QVERIFY(Read(*db, key) == before);
            QCOMPARE(p.DataSet("cdsMain")->FieldByName("TJ008").AsString(), std::string("N"));
            QVERIFY(p.Enabled("btnConfirm"));
            QVERIFY(!ShownWindow("QVConfirmDateForm"));
        }

        // ---- a typed date; month 13 and an empty date refused first.
        {
            const std::string key = open[1];
            const Stored before = Read(*db, key);
            QVERIFY(ClickDocument(p, QString::fromStdString(key)));
            std::vector<std::string> afterMonth13, afterEmpty;
            bool stayedOpen = false;
            auto came = WhenDialogShows("QVConfirmDateForm", [&](QWidget* d) {
                TypeDate(d, "20231301");
                QCOMPARE(Digits(DateEdit(d)->text()), QString("20231301"));
                QTest::mouseClick(Button(d, "btnOK"), Qt::LeftButton);
                afterMonth13 = p.TakeMessages();
                // Backspaces empty the mask; OK names the missing date.
                QLineEdit* edit = DateEdit(d);
                edit->setFocus();
                edit->end(false);
                for (int i = 0; i < 10; ++i)
                    QTest::keyClick(edit, Qt::Key_Backspace);
                QVERIFY(Digits(edit->text()).isEmpty());
                QCOMPARE(edit->text().size(), 10);
                QTest::mouseClick(Button(d, "btnOK"), Qt::LeftButton);
                afterEmpty = p.TakeMessages();
                stayedOpen = d->isVisible();
                TypeDate(d, "20240229");
                QTest::mouseClick(Button(d, "btnOK"), Qt::LeftButton);
            });
            p.Click("btnConfirm");
            QVERIFY(*came);
            QVERIFY(stayedOpen);
            QCOMPARE(afterMonth13.size(), size_t(1));
            QVERIFY(Contains(afterMonth13, "日期格式错误"));
            QCOMPARE(afterEmpty.size(), size_t(1));
            QVERIFY(Contains(afterEmpty, "不可空白"));
            QVERIFY(Quiet(p));
            const Stored after = Read(*db, key);
            QCOMPARE(after.status, std::string("Y"));
            QCOMPARE(after.changed, std::string("20240229"));
            QCOMPARE(std::stoi(after.flag), (std::stoi(before.flag) + 1) % 1000);
            QVERIFY(ClickDocument(p, QString::fromStdString(key)));
            QCOMPARE(p.DataSet("cdsMain")->FieldByName("TJ008").AsString(), std::string("Y"));
        }

        // ---- "$": today, with Enter from the date to OK and on OK.
        {
            const std::string key = open[2];
            QVERIFY(ClickDocument(p, QString::fromStdString(key)));
            auto came = WhenDialogShows("QVConfirmDateForm", [&](QWidget* d) {
                TypeDate(d, "1999");
                QTest::keyClicks(DateEdit(d), "$");
                QCOMPARE(Digits(DateEdit(d)->text()), Today());
                QTest::keyClick(DateEdit(d), Qt::Key_Return);
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            });
            p.Click("btnConfirm");
            QVERIFY(*came);
            QVERIFY(Quiet(p));
            const Stored after = Read(*db, key);
            QCOMPARE(after.status, std::string("Y"));
            QCOMPARE(after.changed, FormatDateTime("yyyymmdd", std::floor(Now())));
        }
    }

    void screenshots_data()
    {
        QTest::addColumn<QString>("ui");
        QTest::addColumn<unsigned>("acp");
        QTest::addColumn<QString>("ok");
        QTest::newRow("chs") << "936" << 936u << U("确定");
        QTest::newRow("cht") << "950" << 950u << U("確定");
        QTest::newRow("eng") << "437" << 936u << "OK";
    }
    // The dialog as the clerk sees it, in each language, under build/screenshots.
    void screenshots()
    {
        QFETCH(QString, ui);
        QFETCH(unsigned, acp);
        QFETCH(QString, ok);
        auto restore = qScopeGuard([] { SetACP(936); });
        SetACP(acp);
        Program p(ui);
        auto db = p.Db();
        const std::vector<std::string> open = OpenDocuments(*db);
        QVERIFY(!open.empty());
        QVERIFY(ClickDocument(p, QString::fromStdString(open[0])));
        QString okText, title;
        QRect label, edit, button;
        int width = 0;
        bool saved = false;
        auto came = WhenDialogShows("QVConfirmDateForm", [&](QWidget* d) {
            okText = Button(d, "btnOK")->text();
            title = d->windowTitle();
            label = d->findChild<QLabel*>("lbl01")->geometry();
            edit = DateEdit(d)->geometry();
            button = d->findChild<QWidget*>("btn01")->geometry();
            width = d->findChild<QWidget*>("Panel1")->width();
            saved = SaveScreenshot(d, "dialog_confirmdate_" + ui);
            QTest::mouseClick(Button(d, "btnCancel"), Qt::LeftButton);
        });
        p.Click("btnConfirm");
        QVERIFY(*came);
        QVERIFY(saved);
        QCOMPARE(okText, ok);
        QCOMPARE(title, p.form->windowTitle());
        // Nothing overlaps and nothing is cut at the edge.
        QVERIFY(label.right() < edit.left());
        QVERIFY(edit.right() < button.left());
        QVERIFY(button.right() < width);
        p.TakeMessages();
    }
};

ZENTAR_TEST_MAIN(TstWalkConfirm)
#include "tst_walk_confirm.moc"
