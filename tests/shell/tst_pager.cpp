// The pager "QVRPagerC.Class1" created by name, as the broker's
// SendDocument(2) creates it: the clerk picks recipients and writes a note in
// its dialog, and each recipient gets a task item whose link opens the
// program on the document, on SQLite and on PostgreSQL.
#include "TestMain.h"

#include "PrivateServer.h"
#include "ServerTestKit.h"
#include "broker/Brokers.h"
#include "forms/RadicalCF.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

using namespace zentar;
using namespace zentar::appserver;
using namespace zentar::appserver::test;
using zentar::test::PrivateServer;
using zentar::test::ServerSetup;

namespace {

// Wraps UTF-8 text as a wide-string Variant, the form the broker's array argument is built from
// below.
Variant W(const char* utf8) { return Variant(Utf8ToWide(utf8)); }

// Answers the pager's dialog once it shows: ticks the users named, types
// the note, then sends (or cancels). Owned by the caller's scope.
class DialogAnswer : public QObject {
public:
    QStringList users;
    QString note;
    bool send = true;
    bool okEnabledBeforeTicking = true;
    bool seen = false;
    QString shot;  // a screenshot of the filled dialog

    // The timer starts at construction and polls every 10 ms, so the object must exist before
    // SendDocument opens its modal dialog; the polls then run inside that dialog's event loop.
    DialogAnswer()
    {
        timer_.setInterval(10);
        connect(&timer_, &QTimer::timeout, this, [this] {
            auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            // Any other modal window, or none, is ignored, and polling goes on until the dialog
            // named "dlgSendCorvin" appears.
            if (!d || d->objectName() != "dlgSendCorvin")
                return;
            // Stopping first means the dialog is answered once, even if clicking or rejecting
            // takes more event-loop turns.
            timer_.stop();
            seen = true;
            auto* ok = d->findChild<QDialogButtonBox*>("btnBox")->button(QDialogButtonBox::Ok);
            // Read before any box is ticked, so the test can check that OK starts disabled with no
            // recipients.
            okEnabledBeforeTicking = ok->isEnabled();
            auto* list = d->findChild<QListWidget*>("lstRecipients");
            // Items are matched by the user ID held in Qt::UserRole, not by their shown text;
            // listed IDs not in users stay unticked.
            for (int i = 0; i < list->count(); ++i)
                if (users.contains(list->item(i)->data(Qt::UserRole).toString()))
                    list->item(i)->setCheckState(Qt::Checked);
            d->findChild<QPlainTextEdit*>("edNote")->setPlainText(note);
            if (!shot.isEmpty()) {
                QDir().mkpath(QFileInfo(shot).absolutePath());
                d->grab().save(shot);
            }
            // With nobody ticked OK stays disabled, so even a send request falls back to reject,
            // which the "nobody ticked" row relies on.
            if (send && ok->isEnabled())
                ok->click();
            else
                d->reject();
        });
        timer_.start();
    }

private:
    QTimer timer_;
};

}  // namespace

class TestPager : public QObject {
    Q_OBJECT

    Databases dbs_;

private slots:
    void initTestCase()
    {
        // Code page 936 makes the ANSI text the pager stores GB-encoded; the final comparison
        // decodes it with the same page.
        SetACP(936);
        dbs_.Start();
    }
    void cleanupTestCase() { dbs_.pg.Stop(); }

    void sendDocument_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QStringList>("users");
        QTest::addColumn<QString>("note");
        QTest::addColumn<bool>("send");
        QTest::addColumn<QString>("item");  // the task item each recipient gets
        // Each case runs on both backends; an empty expected item means no task row may be added.
        for (const char* b : {"sqlite", "postgresql"}) {
            QTest::newRow((std::string(b) + "/two users").c_str())
                << b << QStringList{"U001", "U002"} << "请尽快审核" << true
                << "DS: 请尽快审核 <A href=\"velt://Zentar/DEMO/QTMI22/query/GSPTJ.TJ001 = 'E0001'\">员工限销商品</A>";
            // The expected item has the note HTML-escaped while the link stays markup, so the
            // note's tags, ampersand and quotes cannot become markup.
            QTest::newRow((std::string(b) + "/markup in the note").c_str())
                << b << QStringList{"U003"} << "<b>急</b> & \"快\"" << true
                << "DS: &lt;b&gt;急&lt;/b&gt; &amp; &quot;快&quot; <A href=\"velt://Zentar/DEMO/QTMI22/query/GSPTJ.TJ001 = "
                   "'E0001'\">员工限销商品</A>";
            QTest::newRow((std::string(b) + "/cancelled").c_str()) << b << QStringList{"U001"} << "x" << false << "";
            QTest::newRow((std::string(b) + "/nobody ticked").c_str()) << b << QStringList{} << "x" << true << "";
        }
    }
    void sendDocument()
    {
        QFETCH(QString, backend);
        QFETCH(QStringList, users);
        QFETCH(QString, note);
        QFETCH(bool, send);
        QFETCH(QString, item);
        if (dbs_.Skip(backend))
            QSKIP(qPrintable(dbs_.pg.skipReason));
        DbConfig config = dbs_.New(backend);
        ServerSetup setup;
        setup.pgConnInfo = config.pgConnInfo;
        PrivateServer server(setup);
        // The work center's database of the private server: this demo.
        if (config.kind == DbKind::SQLite)
            QVERIFY(QFile::copy(QString::fromStdString(config.sqliteFile), server.ServerPath() + "/zentar.db"));
        // config is replaced with the server's own settings, so the counts and queries below read
        // the database the pager writes to.
        config = ConfigFromServerIni();
        auto count = [&] { return Count(config, "SELECT COUNT(*) FROM ZTTASK WHERE TS004 = 'NOTE'"); };
        // A baseline rather than zero, so NOTE tasks already in the demo data do not matter.
        int64_t before = count();

        // The flag is set only around this form's creation and cleared straight after.
        TfrmRadical::CreatingForHost = true;
        std::unique_ptr<TfrmRadical> form(static_cast<TfrmRadical*>(CreateRadicalForm<TfrmRadical>()));
        TfrmRadical::CreatingForHost = false;
        TBrokers* b = form->Broker;
        b->UserID = "DS";
        b->CompanyID = "DEMO";
        b->ProgramID = "QTMI22";
        DialogAnswer answer;
        answer.users = users;
        answer.note = note;
        answer.send = send;
        // Only the SQLite row with two users saves a screenshot, so the other rows never overwrite
        // it.
        if (backend == "sqlite" && users.size() == 2)
            answer.shot = QString(PAGER_SCREENSHOT_DIR) + "/pager-send-936.png";
        // SendDocument blocks in the dialog's modal loop; DialogAnswer answers it there, so by the
        // return the dialog has been seen and closed.
        QVERIFY(b->SendDocument(2, VarArrayOf({W("GSPTJ.TJ001 = 'E0001'")})));
        QVERIFY(answer.seen);
        QVERIFY(!answer.okEnabledBeforeTicking);  // nobody to send to yet
        if (item.isEmpty()) {
            QCOMPARE(count(), before);
            return;
        }
        // One NOTE task per ticked user: for "two users" the count is before + 2.
        QCOMPARE(count(), before + users.size());
        for (const QString& u : users) {
            // Newest first by TS003, so link[0] is the task this run wrote even if the user
            // already had notes.
            std::vector<std::string> link =
                Texts(config, "SELECT TS005 FROM ZTTASK WHERE TS001 = 'DEMO' AND TS002 = ? AND TS004 = 'NOTE' "
                              "ORDER BY TS003 DESC",
                      {u.toStdString()});
            QVERIFY(!link.empty());
            // The stored text is ANSI in code page 936; converting it to UTF-8 lets it be compared
            // with the expected item.
            QCOMPARE(QString::fromStdString(AnsiToUtf8(link[0], 936)), item);
        }
    }
};

ZENTAR_TEST_MAIN(TestPager)
#include "tst_pager.moc"
