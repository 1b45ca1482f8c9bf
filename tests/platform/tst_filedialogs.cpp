// Asking the clerk for a file: the filter text as the Qt dialog takes it,
// the service slot (nobody to ask without windows; a script in tests), and
// the Qt dialog itself, driven as the clerk drives it, in a folder and with
// file names in Chinese on a GB machine.
#include "TestMain.h"

#include "platform/CodePage.h"
#include "platform/FileDialogService.h"
#include "platform/Text.h"
#include "platform/widgets/FileDialogs.h"
#include "support/ScriptedFileDialogService.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>

using namespace zentar;

namespace {

// What the Qt dialog showed, and what the clerk does in it.
struct Seen {
    QString title, directory;
    QStringList filters, selected;
    QFileDialog::AcceptMode mode = QFileDialog::AcceptOpen;
    QFileDialog::FileMode fileMode = QFileDialog::AnyFile;
    QString suffix;
};
Seen g_seen;
std::function<void(QFileDialog&)> g_clerk;

void Record(QFileDialog& d)
{
    g_seen.title = d.windowTitle();
    g_seen.directory = d.directory().absolutePath();
    g_seen.filters = d.nameFilters();
    g_seen.selected = d.selectedFiles();
    g_seen.mode = d.acceptMode();
    g_seen.fileMode = d.fileMode();
    g_seen.suffix = d.defaultSuffix();
    QTimer::singleShot(0, &d, [&d] { g_clerk(d); });
}

std::string Ansi(const char* utf8) { return Utf8ToAnsi(utf8, 936); }

}  // namespace

class TstFileDialogs : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        SetACP(936);
        SetFileDialogService(nullptr);
        SetWidgetFileDialogServiceFactory(nullptr);
        QtFileDialogService::OnShowing = nullptr;
    }

    void nameFilters_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QStringList>("qt");
        QTest::newRow("two kinds") << "Text files|*.txt|All files|*.*"
                                   << QStringList{"Text files (*.txt)", "All files (*.*)"};
        QTest::newRow("patterns named already") << "Excel (*.xls)|*.xls" << QStringList{"Excel (*.xls)"};
        QTest::newRow("several patterns") << "Pictures|*.bmp;*.png" << QStringList{"Pictures (*.bmp *.png)"};
        QTest::newRow("no description") << "|*.csv" << QStringList{"*.csv"};
        QTest::newRow("a pattern missing") << "Text|*.txt|Orphan" << QStringList{"Text (*.txt)"};
        QTest::newRow("empty") << "" << QStringList{};
        QTest::newRow("Chinese") << QString::fromUtf8("文本文件|*.txt") << QStringList{QString::fromUtf8("文本文件 (*.txt)")};
    }
    void nameFilters()
    {
        QFETCH(QString, filter);
        QFETCH(QStringList, qt);
        QCOMPARE(QtNameFilters(FromQString(filter)), qt);
    }

    // Without a dialog of its own a program has nobody to ask: cancelled.
    void withoutWindowsEveryQuestionIsCancelled()
    {
        QCOMPARE(AskFileToOpen("Open", "All|*.*"), std::string());
        QCOMPARE(AskFileToSave("Save", "All|*.*", "/tmp", "a.txt"), std::string());
    }

    void theScriptAnswersAndRecords()
    {
        auto script = std::make_shared<ScriptedFileDialogService>();
        SetFileDialogService(script);
        script->Answer(Ansi("/tmp/单据.xls"));
        QCOMPARE(AskFileToSave(Ansi("导出"), "Excel|*.xls", "/tmp", Ansi("单据.xls"), "xls"), Ansi("/tmp/单据.xls"));
        QCOMPARE(AskFileToOpen("Open", "All|*.*", "/srv"), std::string());  // no answer left: cancelled
        const std::vector<FileDialogRequest> asked = script->Asked();
        QCOMPARE(asked.size(), size_t(2));
        QVERIFY(asked[0].kind == TFileDialogKind::Save);
        QCOMPARE(asked[0].caption, Ansi("导出"));
        QCOMPARE(asked[0].filter, std::string("Excel|*.xls"));
        QCOMPARE(asked[0].folder, std::string("/tmp"));
        QCOMPARE(asked[0].fileName, Ansi("单据.xls"));
        QCOMPARE(asked[0].defaultExtension, std::string("xls"));
        QVERIFY(asked[1].kind == TFileDialogKind::Open);
        QCOMPARE(asked[1].folder, std::string("/srv"));
    }

    // The Qt dialog: what it shows, and the clerk's answer in the process
    // code page; the widget application's factory makes it the service.
    void qtDialog_data()
    {
        QTest::addColumn<bool>("save");
        QTest::addColumn<QString>("typed");  // empty: the clerk cancels
        QTest::addColumn<QString>("answer");  // relative to the folder
        QTest::newRow("open an existing file") << false << QString::fromUtf8("单据.txt") << QString::fromUtf8("单据.txt");
        QTest::newRow("open cancelled") << false << "" << "";
        QTest::newRow("save under a new name, ending added") << true << QString::fromUtf8("导出") << QString::fromUtf8("导出.txt");
        QTest::newRow("save cancelled") << true << "" << "";
    }
    void qtDialog()
    {
        QFETCH(bool, save);
        QFETCH(QString, typed);
        QFETCH(QString, answer);
        QTemporaryDir tmp;
        const QString folder = QDir(tmp.path()).filePath(QString::fromUtf8("资料"));
        QVERIFY(QDir().mkpath(folder));
        QFile existing(QDir(folder).filePath(QString::fromUtf8("单据.txt")));
        QVERIFY(existing.open(QIODevice::WriteOnly));
        existing.close();

        UseFileDialogs();
        QtFileDialogService::OnShowing = &Record;
        g_clerk = [typed](QFileDialog& d) {
            if (typed.isEmpty()) {
                d.reject();
                return;
            }
            d.selectFile(typed);
            static_cast<QDialog&>(d).accept();  // the clerk presses Open or Save
        };
        const std::string ansiFolder = FromQString(folder);
        const std::string got = save ? AskFileToSave(Ansi("导出单据"), Ansi("文本文件|*.txt|所有文件|*.*"), ansiFolder,
                                                     Ansi("单据.txt"), "txt")
                                     : AskFileToOpen(Ansi("打开"), Ansi("文本文件|*.txt"), ansiFolder);
        QCOMPARE(g_seen.title, QString::fromUtf8(save ? "导出单据" : "打开"));
        QCOMPARE(QDir(g_seen.directory).canonicalPath(), QDir(folder).canonicalPath());
        QCOMPARE(g_seen.mode, save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        QCOMPARE(g_seen.fileMode, save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
        QCOMPARE(g_seen.filters.value(0), QString::fromUtf8("文本文件 (*.txt)"));
        if (save) {
            QCOMPARE(g_seen.suffix, QString("txt"));
            QCOMPARE(QFileInfo(g_seen.selected.value(0)).fileName(), QString::fromUtf8("单据.txt"));
        }
        if (answer.isEmpty()) {
            QCOMPARE(got, std::string());
            return;
        }
        // ANSI in the process code page: back on disk it names the file.
        QCOMPARE(got, FromQString(QDir(folder).filePath(answer)));
        QCOMPARE(QDir(QString::fromStdString(ToFileSystemPath(got).string())).absolutePath(),
                 QDir(folder).filePath(answer));
    }
};

ZENTAR_TEST_MAIN(TstFileDialogs)
#include "tst_filedialogs.moc"
