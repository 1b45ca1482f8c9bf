// The restricted-sale goods program as a clerk meets it: the library loaded
// with dlopen and started through its controller as the shell does, against
// the in-process demo server or zentar-appserver over TCP on PostgreSQL;
// then keys and clicks on the real widgets.
#include "DialogDriver.h"
#include "ProgramDriver.h"
#include "TestMain.h"
#include "controls/Stamps.h"

using namespace zentar;
using namespace zentar::test;

namespace {

// The stamp shown on the header page (a null image when none).
QImage Stamp(Program& p)
{
    return p.W<QLabel>("ImgConfirm")->pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
}

QImage Seal(TStamp kind) { return StampImage(kind, false).convertToFormat(QImage::Format_ARGB32); }

// Whether the shown stamp is that seal. The glyphs of a seal drawn at another
// moment may differ in the last bits of their antialiasing (the glyph cache
// has warmed up meanwhile), so a channel may be off by a few levels; another
// seal or none differs by far more.
bool ShowsSeal(Program& p, TStamp kind)
{
    // Premultiplied: a nearly transparent edge pixel may differ much in its
    // colour and not at all on screen.
    const QImage shown = Stamp(p).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage seal = Seal(kind).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (shown.size() != seal.size())
        return false;
    for (int y = 0; y < seal.height(); ++y)
        for (int x = 0; x < seal.width(); ++x) {
            const QRgb a = shown.pixel(x, y), b = seal.pixel(x, y);
            if (std::abs(qRed(a) - qRed(b)) > 8 || std::abs(qGreen(a) - qGreen(b)) > 8 ||
                std::abs(qBlue(a) - qBlue(b)) > 8 || std::abs(qAlpha(a) - qAlpha(b)) > 8)
                return false;
        }
    return true;
}

// The clerk's day with the program: a new document through the commands and
// the keys, the save starting the next one, a cancelled add, changing and
// closing, confirm, unconfirm, a refused duplicate, the kind that cannot be
// switched under existing lines, delete and invalidate. `db` reads what the
// program's server stored. Callers check QTest::currentTestFailed().
void ClerkWalkThrough(Program& p, SqlConnection& db)
{
    const std::string free = FirstText(db, "SELECT MIN(MV001) FROM CMSMV WHERE MV001 NOT IN (SELECT TJ001 FROM GSPTJ)");
    const std::string taken = FirstText(db, "SELECT MIN(TJ001) FROM GSPTJ");
    QVERIFY(!free.empty() && !taken.empty());
    const QString key = QString::fromStdString(free);
    auto* head = p.DataSet("cdsMain");
    auto* body = p.DataSet("cdsBody1");
    QVERIFY(head && body);

    // ---- F5: a new document, the employee edit focused, the defaults in.
    QCOMPARE(p.W<QTabWidget>("pgHead")->currentWidget()->objectName(), QString("tbsBrowse"));
    p.Key(Qt::Key_F5);
    QCOMPARE(head->State(), dsInsert);
    QTRY_VERIFY(p.W("edTJ001")->hasFocus());
    QCOMPARE(p.W<QComboBox>("cboTJ003")->currentText(), U("1.商品分类"));
    QCOMPARE(head->FieldByName("TJ002").AsString(), FormatDateTime("yyyymmdd", Now()));
    QVERIFY(!p.Enabled("btnAdd") && p.Enabled("btnOK"));

    // The employee by typing: unknown and taken ones refused.
    p.Type("edTJ001", "NOBODY");
    QVERIFY(Contains(p.TakeMessages(), "不存在"));  // E 000001
    QVERIFY(p.W("edTJ001")->hasFocus());
    p.Type("edTJ001", QString::fromStdString(taken));
    QVERIFY(Contains(p.TakeMessages(), "已存在"));  // E 000002
    p.Type("edTJ001", key);
    QVERIFY(Quiet(p));
    QVERIFY(!p.W("txtTJ001C")->text().isEmpty());  // the employee's name

    // The applicant by F2: name and department come with the employee.
    WhenShown("F2LookupDialog", [](QDialog* d) {
        d->findChild<QTableView*>("gdLookup")->selectRow(0);
        d->accept();
    });
    p.W("edTJ011")->setFocus();
    p.Key(Qt::Key_F2);
    QTRY_VERIFY(!p.W("edTJ011")->text().isEmpty());
    p.Key(Qt::Key_Return);
    QVERIFY(Quiet(p));
    QVERIFY(!p.W("txtTJ011C")->text().isEmpty());
    QVERIFY(!p.W("edTJ010")->text().isEmpty());

    // The date: a wrong one refused, a right one also sets the restriction date.
    p.Type("edTJ002", "20030230");
    QVERIFY(Contains(p.TakeMessages(), "日期格式错误"));  // E 000005
    p.Type("edTJ002", "20030401");
    QVERIFY(Quiet(p));
    QCOMPARE(head->FieldByName("TJ005").AsString(), std::string("20030401"));

    // The reason by the phrase picker (F2).
    WhenShown("F2PhraseDialog", [](QDialog* d) {
        d->findChild<QLineEdit*>("edPhrase")->setText(U("家属在本店任职"));
        d->accept();
    });
    p.W("edTJ004")->setFocus();
    p.Key(Qt::Key_F2);
    QTRY_COMPARE(p.W("edTJ004")->text(), U("家属在本店任职"));

    // ---- Ctrl+Down: to the lines; the first line is there at once.
    p.Key(Qt::Key_Down, Qt::ControlModifier);
    QTRY_VERIFY(p.W<QTableView>("gdBody1")->hasFocus() || p.W<QTableView>("gdBody1")->isAncestorOf(QApplication::focusWidget()));
    QVERIFY(Quiet(p));
    QCOMPARE(body->State(), dsInsert);  // the first line, being entered
    TypeIntoLine(p, "品号类别编号", "C001");
    QVERIFY2(p.TakeMessages().empty(), "the first category was refused");
    NewLine(p);
    TypeIntoLine(p, "品号类别编号", "C002");
    QVERIFY2(p.TakeMessages().empty(), "the second category was refused");
    // The item column is closed to a category document.
    QVERIFY(body->FieldByName("TK004").ReadOnly());

    // ---- F12: saved; a new document starts at once (keep adding).
    p.Key(Qt::Key_F12);
    QVERIFY2(p.TakeMessages().empty(), "the save showed a message");
    const std::string where = " WHERE TJ001 = '" + free + "'";
    QCOMPARE(FirstText(db, "SELECT TJ005 FROM GSPTJ" + where), std::string("20030401"));
    QCOMPARE(FirstText(db, "SELECT CREATOR FROM GSPTJ" + where), std::string("DS"));
    QCOMPARE(FirstText(db, "SELECT TJ008 FROM GSPTJ" + where), std::string("N"));
    QCOMPARE(FirstText(db, "SELECT COUNT(*) FROM GSPTK WHERE TK001 = '" + free + "'"), std::string("2"));
    QCOMPARE(FirstText(db, "SELECT MAX(TK002) FROM GSPTK WHERE TK001 = '" + free + "'"), std::string("0002"));
    QCOMPARE(FirstText(db, "SELECT COUNT(*) FROM GSPTK WHERE TK001 LIKE '~%'"), std::string("0"));
    QCOMPARE(head->State(), dsInsert);
    QVERIFY(p.W("edTJ001")->text().isEmpty());

    // ---- Esc on the begun next document: "discard?" (C 000004), OK.
    p.Type("edTJ011", QString::fromStdString(taken));
    QVERIFY(Quiet(p));
    p.Answer(mrOk);
    p.Key(Qt::Key_Escape);
    QVERIFY(Contains(p.TakeMessages(), "确定要放弃新增的资料吗"));
    QCOMPARE(head->State(), dsBrowse);
    QCOMPARE(p.State(), U("浏览"));

    // ---- the new document in the browse grid; F7, a change, closing asks
    // D 000002, Yes saves.
    QVERIFY(ClickDocument(p, key));
    p.Key(Qt::Key_F7);
    QCOMPARE(head->State(), dsEdit);
    QTRY_VERIFY(p.W("edTJ002")->hasFocus());
    QVERIFY(!p.W("edTJ001")->isEnabled());  // the key is not changed
    p.Type("edTJ004", "CHANGED");
    p.Answer(mrYes);
    p.form->close();  // the form decides, and closes itself
    QTRY_VERIFY(!p.form || !p.form->isVisible());
    QVERIFY(Contains(p.TakeMessages(), "修改的资料尚未保存"));
    QCOMPARE(FirstText(db, "SELECT TJ004 FROM GSPTJ" + where), std::string("CHANGED"));
}

// Confirm, unconfirm, refusals, the kind rule, delete and invalidate, on a
// program started again after the walk-through closed its form.
void StatusAndRules(Program& p, SqlConnection& db, const std::string& free)
{
    const QString key = QString::fromStdString(free);
    const std::string where = " WHERE TJ001 = '" + free + "'";
    const std::string lines = "SELECT COUNT(*) FROM GSPTK WHERE TK001 = '" + free + "' AND TK005 = ";
    auto* head = p.DataSet("cdsMain");
    auto* body = p.DataSet("cdsBody1");
    QVERIFY(ClickDocument(p, key));

    // ---- confirm: the seal, no edit or delete, Y stored on header and lines.
    auto dateAsked = AcceptConfirmDate();
    p.Click("btnConfirm");
    QVERIFY2(*dateAsked, "no confirm date was asked for");
    QVERIFY2(p.TakeMessages().empty(), "the confirm showed a message");
    QCOMPARE(FirstText(db, "SELECT TJ008 FROM GSPTJ" + where), std::string("Y"));
    QCOMPARE(FirstText(db, lines + "'Y'"), std::string("2"));
    QVERIFY(ClickDocument(p, key));
    QCOMPARE(head->FieldByName("TJ008").AsString(), std::string("Y"));
    QTRY_VERIFY(ShowsSeal(p, TStamp::Confirm));  // 核
    QVERIFY(!p.Enabled("btnEdit") && !p.Enabled("btnDelete") && !p.Enabled("btnConfirm"));
    QVERIFY(p.Enabled("btnUnConfirm"));
    // F7 does nothing on a confirmed document.
    p.Key(Qt::Key_F7);
    QCOMPARE(head->State(), dsBrowse);

    // ---- unconfirm: N again on both.
    p.Click("btnUnConfirm");
    QVERIFY2(p.TakeMessages().empty(), "the unconfirm showed a message");
    QCOMPARE(FirstText(db, "SELECT TJ008 FROM GSPTJ" + where), std::string("N"));
    QCOMPARE(FirstText(db, lines + "'N'"), std::string("2"));
    QVERIFY(ClickDocument(p, key));
    QTRY_VERIFY(Stamp(p).isNull());
    QVERIFY(p.Enabled("btnEdit") && p.Enabled("btnDelete"));

    // ---- the kind cannot be switched while a category line exists.
    p.Key(Qt::Key_F7);
    QCOMPARE(head->State(), dsEdit);
    auto* kind = p.W<QComboBox>("cboTJ003");
    p.Activate();
    kind->setFocus();
    QTRY_VERIFY(kind->hasFocus());
    QTest::keyClick(kind, Qt::Key_Down);
    QCOMPARE(kind->currentIndex(), 0);
    QCOMPARE(head->FieldByName("TJ003").AsString(), std::string("1"));
    QVERIFY(Quiet(p));  // silently undone
    p.Answer(mrOk);
    p.Key(Qt::Key_Escape);
    QCOMPARE(head->State(), dsBrowse);
    p.TakeMessages();

    // ---- a new item document: the same item twice is refused (E 200119)
    // and OK stays enabled.
    const std::string other =
        FirstText(db, "SELECT MIN(MV001) FROM CMSMV WHERE MV001 NOT IN (SELECT TJ001 FROM GSPTJ)");
    p.Key(Qt::Key_F5);
    QCOMPARE(head->State(), dsInsert);
    p.Type("edTJ001", QString::fromStdString(other));
    QVERIFY(Quiet(p));
    kind->setFocus();
    QTRY_VERIFY(kind->hasFocus());
    QTest::keyClick(kind, Qt::Key_Down);  // no lines yet: the switch is taken
    QCOMPARE(head->FieldByName("TJ003").AsString(), std::string("2"));
    QVERIFY(body->FieldByName("TK003").ReadOnly());
    p.Key(Qt::Key_Down, Qt::ControlModifier);
    QCOMPARE(body->State(), dsInsert);
    // A typed item code opens the quick lookup on it (the system's quick-code
    // setting); the clerk takes the first row it offers.
    auto takeFirstRow = [] {
        WhenShown("F2LookupDialog", [](QDialog* d) {
            d->findChild<QTableView*>("gdLookup")->selectRow(0);
            d->accept();
        });
    };
    takeFirstRow();
    TypeIntoLine(p, "品号", "ITEM-00001");
    QVERIFY(Quiet(p));
    QCOMPARE(body->FieldByName("TK004").AsString(), std::string("ITEM-00001"));
    NewLine(p);
    takeFirstRow();
    TypeIntoLine(p, "品号", "ITEM-00001");
    p.Key(Qt::Key_F12);
    QVERIFY(Contains(p.TakeMessages(), "品号重复"));  // E 200119
    QVERIFY(p.Enabled("btnOK"));
    QVERIFY(head->State() == dsInsert || head->State() == dsEdit);
    QCOMPARE(FirstText(db, "SELECT COUNT(*) FROM GSPTJ WHERE TJ001 = '" + other + "'"), std::string("0"));
    p.Answer(mrOk);
    p.Key(Qt::Key_Escape);
    p.TakeMessages();
    QCOMPARE(head->State(), dsBrowse);

    // ---- delete after C 000001: header and lines gone.
    QVERIFY(ClickDocument(p, key));
    p.Answer(mrOk);
    p.Key(Qt::Key_F8);
    QVERIFY(Contains(p.TakeMessages(), "确定要删除本笔资料吗"));
    QCOMPARE(FirstText(db, "SELECT COUNT(*) FROM GSPTJ" + where), std::string("0"));
    QCOMPARE(FirstText(db, "SELECT COUNT(*) FROM GSPTK WHERE TK001 = '" + free + "'"), std::string("0"));

    // ---- invalidate an open demo document after C 200002: the seal 废.
    const std::string open = FirstText(db, "SELECT MIN(TJ001) FROM GSPTJ WHERE TJ008 = 'N'");
    QVERIFY(ClickDocument(p, QString::fromStdString(open)));
    p.Answer(mrOk);
    p.Click("btnInvalid");
    QVERIFY(Contains(p.TakeMessages(), "确定要执行作废"));
    QCOMPARE(FirstText(db, "SELECT TJ008 FROM GSPTJ WHERE TJ001 = '" + open + "'"), std::string("V"));
    QCOMPARE(FirstText(db, "SELECT COUNT(*) FROM GSPTK WHERE TK001 = '" + open + "' AND TK005 <> 'V'"), std::string("0"));
    QVERIFY(ClickDocument(p, QString::fromStdString(open)));
    QTRY_VERIFY(ShowsSeal(p, TStamp::Invalid));  // 废
    QVERIFY(!p.Enabled("btnEdit") && !p.Enabled("btnDelete") && !p.Enabled("btnConfirm"));
}

// Two clerks on one server open the same document; the first confirms it
// while the second changes it: the second's save is refused with the
// server's reason, its typing stays on screen, and nothing of it reaches
// the database.
void TwoClerks(Program& a, Program& b, SqlConnection& db)
{
    const std::string open = FirstText(db, "SELECT MIN(TJ001) FROM GSPTJ WHERE TJ008 = 'N' AND CREATOR = 'DS'");
    QVERIFY(!open.empty());
    const QString key = QString::fromStdString(open);
    const std::string where = " FROM GSPTJ WHERE TJ001 = '" + open + "'";
    const std::string reason = FirstText(db, "SELECT TJ004" + where);
    QVERIFY(ClickDocument(a, key));
    QVERIFY(ClickDocument(b, key));

    b.Key(Qt::Key_F7);
    QCOMPARE(b.DataSet("cdsMain")->State(), dsEdit);
    b.Type("edTJ004", "REASON-B");

    auto dateAsked = AcceptConfirmDate();
    a.Click("btnConfirm");
    QVERIFY(*dateAsked);
    QVERIFY(a.TakeMessages().empty());
    QCOMPARE(FirstText(db, "SELECT TJ008" + where), std::string("Y"));
    const std::string flag = FirstText(db, "SELECT FLAG" + where);

    b.Key(Qt::Key_F12);
    const std::vector<std::string> said = b.TakeMessages();
    QVERIFY2(!said.empty(), "the refused save said nothing");
    // The server's reason, then the form's "could not be saved".
    QVERIFY(Contains(said, "已审核或作废"));
    QVERIFY(Contains(said, "保存失败"));
    QCOMPARE(b.W("edTJ004")->text(), QString("REASON-B"));
    QVERIFY(b.DataSet("cdsMain")->State() == dsEdit);
    QVERIFY(b.Enabled("btnOK"));
    QCOMPARE(FirstText(db, "SELECT TJ004" + where), reason);
    QCOMPARE(FirstText(db, "SELECT TJ008" + where), std::string("Y"));
    QCOMPARE(FirstText(db, "SELECT FLAG" + where), flag);
    QCOMPARE(FirstText(db, "SELECT COUNT(*) FROM GSPTK WHERE TK001 = '" + open + "' AND TK005 <> 'Y'"),
             std::string("0"));
    b.Answer(mrOk);
    b.Key(Qt::Key_Escape);
    b.TakeMessages();
}


}  // namespace

class TstProgram : public QObject {
    Q_OBJECT
private slots:
    // The clerk's machine is a Simplified Chinese one unless a case says
    // otherwise.
    void initTestCase() { SetACP(936); }

    void startsAsTheShellStartsIt()
    {
        Program p;
        QVERIFY2(p.form->windowTitle().startsWith(U("员工限销商品[")), qPrintable(p.form->windowTitle()));
        // Rights from the user's POWER_DATA: no longer the start-up set.
        const qulonglong atCreation = ((1ull << 15) - 1) | (((1ull << 60) - 1) & ~((1ull << 22) - 1));  // {0-14, 22-59}
        QVERIFY(p.form->property("DataRightsBits").toULongLong() != atCreation);

        // The browse page with the first packet of 20 documents; the
        // counters name the first.
        QCOMPARE(p.W<QTabWidget>("pgHead")->currentWidget()->objectName(), QString("tbsBrowse"));
        // Commands of what the demo company does not use (approval, the flow
        // menu, the colour filter while colour management is off) are not on
        // the tool bar; attachments are.
        for (const char* hidden : {"btnFlow", "btnVellum", "btnColorQuery"})
            QVERIFY2(!p.W<QWidget>(hidden)->isVisible(), hidden);
        QVERIFY(p.W<QWidget>("btnAttach")->isVisible());
        QVERIFY(p.W<QWidget>("btnConfirm")->isVisible());
        auto* browse = p.W<QTableView>("gdHead");
        QCOMPARE(browse->model()->rowCount(), 20);
        auto db = p.Db();
        const QString total = QString::fromStdString(FirstText(*db, "SELECT COUNT(*) FROM GSPTJ WHERE COMPANY = 'DEMO'"));
        QCOMPARE(p.Panel(2), U("单头笔数"));
        QCOMPARE(p.Panel(3), "1/" + total);
        QCOMPARE(p.State(), U("浏览"));
        // The program never prints.
        QVERIFY(!p.Enabled("btnPrint"));
        // Reaching the end of the first packet brings the next 20.
        browse->setFocus();
        for (int i = 0; i < 25 && p.Panel(3) != "20/" + total; ++i)
            QTest::keyClick(browse, Qt::Key_Down);
        QCOMPARE(p.Panel(3), "20/" + total);
        QTest::keyClick(browse, Qt::Key_Down);
        QTRY_COMPARE(browse->model()->rowCount(), 40);
        QTRY_COMPARE(p.Panel(3), "21/" + total);
    }

    // The demo user U003 may only look.
    void readOnlyUserGetsNoAddEditOrDelete()
    {
        Program p(QString(), u"U003");
        QVERIFY(p.W<QTableView>("gdHead")->model()->rowCount() > 0);
        for (const char* command : {"btnAdd", "btnEdit", "btnDelete"})
            QVERIFY2(!p.Enabled(command), command);
        for (const char* item : {"miAdd", "miEdit", "miDelete"})
            QVERIFY2(!p.form->findChild<QAction*>(item)->isEnabled(), item);
        p.Key(Qt::Key_F5);
        QCOMPARE(p.DataSet("cdsMain")->State(), dsBrowse);
    }

    void clerkWalkThrough_data()
    {
        AddBackendRows();
    }
    void clerkWalkThrough()
    {
        QFETCH(QString, backend);
        std::unique_ptr<PgServer> pg;
        std::shared_ptr<Host> host;
        StartHost(backend, pg, host);
        if (!host)
            return;  // skipped, or the cluster failed (reported)
        const std::string pgConn = pg ? pg->conn : std::string();
        std::string free;
        {
            Program p(host, pgConn);
            auto db = p.Db();
            free = FirstText(*db, "SELECT MIN(MV001) FROM CMSMV WHERE MV001 NOT IN (SELECT TJ001 FROM GSPTJ)");
            ClerkWalkThrough(p, *db);
            if (QTest::currentTestFailed())
                return;
            QVERIFY(!p.form || !p.form->isVisible());  // closed after the save
        }
        {
            Program p(host, pgConn);
            auto db = p.Db();
            StatusAndRules(p, *db, free);
            if (QTest::currentTestFailed())
                return;
        }
        if (pg) {
            // Neither the work center nor a server in this process fell back
            // on the demo SQLite file; the program came to the daemon over TCP.
            QVERIFY(!QFile::exists(QDir(host->ServerPath()).filePath("zentar.db")));
            QFile f(pg->logs.filePath("appserver.log"));
            QVERIFY(f.open(QIODevice::ReadOnly));
            const QString said = QString::fromUtf8(f.readAll());
            QVERIFY2(said.count("connection from 127.0.0.1") >= 2, qPrintable(said));
        }
    }

    void twoClerksOnOneServer_data() { clerkWalkThrough_data(); }
    void twoClerksOnOneServer()
    {
        QFETCH(QString, backend);
        std::unique_ptr<PgServer> pg;
        std::shared_ptr<Host> host;
        StartHost(backend, pg, host);
        if (!host)
            return;  // skipped, or the cluster failed (reported)
        const std::string pgConn = pg ? pg->conn : std::string();
        Program a(host, pgConn), b(host, pgConn);
        auto db = a.Db();
        TwoClerks(a, b, *db);
    }

    void screenshotsInThreeLanguages_data()
    {
        QTest::addColumn<QString>("ui");
        QTest::addColumn<unsigned>("acp");
        QTest::addColumn<QString>("caption");
        QTest::newRow("chs") << "936" << 936u << U("员工编号");
        QTest::newRow("cht") << "950" << 950u << U("員工編號");
        // An English interface on a machine that shows the GB data.
        QTest::newRow("eng") << "437" << 936u << U("Employee");
    }
    // The browse page, the header page, the lines page and a confirmed
    // document, saved under build/screenshots for someone to look at.
    void screenshotsInThreeLanguages()
    {
        QFETCH(QString, ui);
        QFETCH(unsigned, acp);
        QFETCH(QString, caption);
        auto restore = qScopeGuard([] { SetACP(936); });
        SetACP(acp);
        Program p(ui);
        QCOMPARE(p.W("edTJ001")->property("Caption").toString(), caption);
        auto shoot = [&](const char* what) { QVERIFY(SaveScreenshot(p.form, "program_" + ui + "_" + what)); };
        shoot("browse");
        if (QTest::currentTestFailed())
            return;
        auto db = p.Db();
        const std::string confirmed = FirstText(*db, "SELECT MIN(TJ001) FROM GSPTJ WHERE TJ008 = 'Y'");
        const std::string open = FirstText(*db, "SELECT MIN(TJ001) FROM GSPTJ WHERE TJ008 = 'N' AND TJ003 = '1'");
        QVERIFY(ClickDocument(p, QString::fromStdString(open)));
        p.Key(Qt::Key_Return);  // Enter on the browse grid: the header page
        QTRY_COMPARE(p.W<QTabWidget>("pgHead")->currentWidget()->objectName(), QString("tbsHead1"));
        QVERIFY(!p.W("edTJ001")->text().isEmpty());
        shoot("header");
        p.Key(Qt::Key_F7);
        p.Key(Qt::Key_Down, Qt::ControlModifier);
        shoot("lines");
        p.Answer(mrOk);
        p.Key(Qt::Key_Escape);
        p.W<QTabWidget>("pgHead")->setCurrentWidget(p.W<QWidget>("tbsBrowse"));
        QVERIFY(ClickDocument(p, QString::fromStdString(confirmed)));
        p.Key(Qt::Key_Return);
        QTRY_COMPARE(p.W<QTabWidget>("pgHead")->currentWidget()->objectName(), QString("tbsHead1"));
        QVERIFY(!p.W<QLabel>("ImgConfirm")->pixmap().isNull());
        shoot("confirmed");
    }
};

ZENTAR_TEST_MAIN(TstProgram)
#include "tst_program.moc"
