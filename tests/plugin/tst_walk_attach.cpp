// Files attached to a document as a clerk handles them, with the program
// started through its controller as the shell starts it, in process on
// SQLite and over TCP to zentar-appserver on PostgreSQL: two files attached
// through the attachment window (one with a Chinese name), one opened, one
// deleted, then the document deleted, after which nothing of its files is
// left in the database. The window is photographed in the three languages.
#include "DialogDriver.h"
#include "ProgramDriver.h"
#include "TestMain.h"
#include "support/RecordingDesktopService.h"
#include "support/ScriptedFileDialogService.h"

#include "platform/CodePage.h"

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeWidget>

using namespace zentar;
using namespace zentar::test;

namespace {

// The file-dialog and desktop services the window uses, answered by the test.
struct Services {
    std::shared_ptr<ScriptedFileDialogService> files = std::make_shared<ScriptedFileDialogService>();
    std::shared_ptr<RecordingDesktopService> desktop = std::make_shared<RecordingDesktopService>();
    std::shared_ptr<FileDialogService> oldFiles;
    std::shared_ptr<DesktopService> oldDesktop;
    Services() : oldFiles(SetFileDialogService(files)), oldDesktop(SetDesktopService(desktop)) {}
    ~Services()
    {
        SetFileDialogService(oldFiles);
        SetDesktopService(oldDesktop);
    }
};

QTreeWidget* FileList(QWidget* d) { return d->findChild<QTreeWidget*>("lvFiles"); }

QStringList Names(QWidget* d)
{
    QStringList out;
    QTreeWidget* list = FileList(d);
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        out << list->topLevelItem(i)->text(0);
    return out;
}

// Clicks the row of a file, as the clerk picks it.
bool Pick(QWidget* d, const QString& name)
{
    QTreeWidget* list = FileList(d);
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        if (list->topLevelItem(i)->text(0) == name) {
            QRect r = list->visualItemRect(list->topLevelItem(i));
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r.center());
            return list->currentItem() == list->topLevelItem(i) && list->currentItem()->isSelected();
        }
    return false;
}

QImage Icon(Program& p) { return p.W<QToolButton>("btnAttach")->icon().pixmap(16, 16).toImage(); }

// The clerk's walk: attach, open, delete one, delete the document.
void AttachWalkThrough(Program& p, SqlConnection& db)
{
    Services services;
    QTemporaryDir files;
    QVERIFY(files.isValid());
    const QString chinese = U("报价单-二〇二六.txt");
    const QString binary = "scan.bin";
    const QByteArray chineseBytes = U("含税单价 12.50 元\r\n").toUtf8();
    QByteArray binaryBytes;
    for (int i = 0; i < 70000; ++i)
        binaryBytes.append(static_cast<char>((i * 37) & 0xff));  // zero bytes and high bytes alike
    for (auto& [name, bytes] : {std::pair{chinese, chineseBytes}, std::pair{binary, binaryBytes}}) {
        QFile f(files.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    // A document that can be deleted and has no files yet, and one of the
    // demo documents with files.
    const std::string document = FirstText(
        db, "SELECT MIN(TJ001) FROM GSPTJ WHERE TJ008 = 'N' AND TJ001 NOT IN (SELECT KeyValues FROM ATTACH)");
    QVERIFY(!document.empty());
    const std::string withFiles = FirstText(db, "SELECT MIN(KeyValues) FROM ATTACH WHERE CompanyID = 'DEMO'");
    QVERIFY(!withFiles.empty());
    const std::string where = " WHERE Parent = 'QTMI22' AND CompanyID = 'DEMO' AND KeyValues = '" + document + "'";

    QVERIFY(ClickDocument(p, QString::fromStdString(withFiles)));
    QVERIFY(p.W<QToolButton>("btnAttach")->isVisible());
    const QImage marked = Icon(p);
    QVERIFY(ClickDocument(p, QString::fromStdString(document)));
    QVERIFY(p.Enabled("btnAttach"));
    const QImage unmarked = Icon(p);
    QVERIFY2(marked != unmarked, "the marker looks the same with and without files");

    // ---- the window: two files added, the Chinese one opened, the other deleted.
    std::string opened;
    auto came = WhenDialogShows("frmAttach", [&](QWidget* d) {
        QVERIFY(Names(d).isEmpty());
        QVERIFY(!Button(d, "btnOpen")->isEnabled() && !Button(d, "btnDelete")->isEnabled());
        for (const QString& name : {chinese, binary}) {
            services.files->Answer(WideToAnsi(files.filePath(name).toStdU16String()));
            QTest::mouseClick(Button(d, "btnAdd"), Qt::LeftButton);
        }
        QCOMPARE(Names(d), (QStringList{chinese, binary}));
        QCOMPARE(FileList(d)->topLevelItem(0)->text(2), QString("DS"));
        QVERIFY(!FileList(d)->topLevelItem(0)->text(3).isEmpty());
        QVERIFY(Pick(d, chinese));
        QTest::mouseClick(Button(d, "btnOpen"), Qt::LeftButton);
        QCOMPARE(services.desktop->Documents().size(), size_t{1});
        opened = services.desktop->Documents()[0];
        // The clerk thinks better of deleting once, then deletes.
        QVERIFY(Pick(d, binary));
        p.Answer(mrNo);
        QTest::mouseClick(Button(d, "btnDelete"), Qt::LeftButton);
        QCOMPARE(Names(d).size(), 2);
        p.Answer(mrYes);
        QTest::mouseClick(Button(d, "btnDelete"), Qt::LeftButton);
        QCOMPARE(Names(d), QStringList{chinese});
        QTest::mouseClick(Button(d, "btnClose"), Qt::LeftButton);
    });
    p.Click("btnAttach");
    QVERIFY(*came);
    const std::vector<std::string> shown = p.TakeMessages();
    QCOMPARE(shown.size(), size_t{2});  // the two delete questions, nothing else
    QVERIFY(Contains(shown, AnsiToUtf8(WideToAnsi(binary.toStdU16String())).c_str()));

    // The viewer got the file's own bytes, under its name, in a folder of
    // this user's alone.
    QFile copy(QString::fromStdString(opened));  // the file-system path the viewer got
    QVERIFY(copy.open(QIODevice::ReadOnly));
    QCOMPARE(copy.readAll(), chineseBytes);
    QCOMPARE(QFileInfo(copy).fileName(), chinese);
    QCOMPARE(QFileInfo(QFileInfo(copy).path()).permissions() & (QFile::ReadOther | QFile::ReadGroup),
             QFileDevice::Permissions());
    copy.remove();

    // The database: one file, the name intact, the content and its checksum.
    QCOMPARE(FirstText(db, "SELECT COUNT(*) FROM ATTACH" + where), std::string("1"));
    QCOMPARE(QString::fromStdU16String(AnsiToWide(FirstText(db, "SELECT FileName FROM ATTACH" + where), 936)), chinese);
    QCOMPARE(FirstText(db, "SELECT CT_SIZE FROM ATTCT" + where), std::to_string(chineseBytes.size()));
    QCOMPARE(FirstText(db, "SELECT CT_SHA256 FROM ATTCT" + where),
             QCryptographicHash::hash(chineseBytes, QCryptographicHash::Sha256).toHex().toStdString());
    QCOMPARE(Icon(p), marked);

    // ---- the document deleted (F8, confirmed): its files go with it.
    p.Answer(mrOk);
    p.Key(Qt::Key_F8);
    QVERIFY(Contains(p.TakeMessages(), "确定要删除本笔资料吗"));
    QCOMPARE(FirstText(db, "SELECT COUNT(*) FROM GSPTJ WHERE TJ001 = '" + document + "'"), std::string("0"));
    QCOMPARE(FirstText(db, "SELECT COUNT(*) FROM ATTACH" + where), std::string("0"));
    QCOMPARE(FirstText(db, "SELECT COUNT(*) FROM ATTCT" + where), std::string("0"));
    // The other documents' files stay.
    QVERIFY(FirstText(db, "SELECT COUNT(*) FROM ATTACH WHERE KeyValues = '" + withFiles + "'") != "0");
    QCOMPARE(FirstText(db, "SELECT COUNT(*) FROM ATTCT WHERE NOT EXISTS (SELECT 1 FROM ATTACH A WHERE "
                           "A.Parent = ATTCT.Parent AND A.CompanyID = ATTCT.CompanyID AND A.KeyValues = "
                           "ATTCT.KeyValues AND A.SeqNo = ATTCT.SeqNo)"),
             std::string("0"));
    QVERIFY(ClickDocument(p, QString::fromStdString(withFiles)));
    QCOMPARE(Icon(p), marked);
}

}  // namespace

class TstWalkAttach : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { SetACP(936); }

    void clerkAttachesOpensAndDeletes_data() { AddBackendRows(); }
    void clerkAttachesOpensAndDeletes()
    {
        QFETCH(QString, backend);
        std::unique_ptr<PgServer> pg;
        std::shared_ptr<Host> host;
        StartHost(backend, pg, host);
        if (!host)
            return;
        Program p(host, pg ? pg->conn : std::string());
        auto db = p.Db();
        AttachWalkThrough(p, *db);
    }

    void screenshotsInThreeLanguages_data()
    {
        QTest::addColumn<QString>("ui");
        QTest::addColumn<unsigned>("acp");
        QTest::addColumn<QString>("nameTitle");
        QTest::addColumn<QString>("deleteText");
        QTest::newRow("chs") << "936" << 936u << U("文件名") << U("删除(&D)");
        QTest::newRow("cht") << "950" << 950u << U("檔案名稱") << U("刪除(&D)");
        QTest::newRow("eng") << "437" << 936u << "File name" << "&Delete";
    }
    // The window over a demo document with files, saved under build/screenshots.
    void screenshotsInThreeLanguages()
    {
        QFETCH(QString, ui);
        QFETCH(unsigned, acp);
        QFETCH(QString, nameTitle);
        QFETCH(QString, deleteText);
        auto restore = qScopeGuard([] { SetACP(936); });
        SetACP(acp);
        Program p(ui);
        auto db = p.Db();
        const std::string withFiles = FirstText(*db, "SELECT MIN(KeyValues) FROM ATTACH WHERE CompanyID = 'DEMO'");
        QVERIFY(ClickDocument(p, QString::fromStdString(withFiles)));
        QVERIFY(SaveScreenshot(p.form, "attach_form_" + ui));
        auto came = WhenDialogShows("frmAttach", [&](QWidget* d) {
            QCOMPARE(FileList(d)->headerItem()->text(0), nameTitle);
            QCOMPARE(Button(d, "btnDelete")->text(), deleteText);
            QVERIFY(Names(d).size() >= 2);
            QVERIFY(Pick(d, Names(d)[0]));
            QVERIFY(SaveScreenshot(d, "dialog_attach_" + ui));
            QTest::mouseClick(Button(d, "btnClose"), Qt::LeftButton);
        });
        p.Click("btnAttach");
        QVERIFY(*came);
        QVERIFY(Quiet(p));
    }
};

ZENTAR_TEST_MAIN(TstWalkAttach)
#include "tst_walk_attach.moc"
