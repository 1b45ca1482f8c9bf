// The exporter's pieces: names and folders of the exported files, the
// automation writer driving "Excel.Application" (created by name through the
// registry) and the direct writer; every file is read back.
#include "TestMain.h"
#include "XlsxReader.h"
#include "export/ExportFiles.h"
#include "export/OLEExcel.h"
#include "export/XlsWriter.h"
#include "platform/CodePage.h"
#include "platform/Dispatch.h"
#include "support/RecordingDesktopService.h"

#include <QScopeGuard>
#include <QTemporaryDir>

#include <csignal>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <functional>

using namespace zentar;
namespace fs = std::filesystem;

using OleAction = std::function<void(TOLEExcel&)>;
using FileAction = std::function<void(TXlsWriter&)>;
// Registers the two callable types with Qt's meta-type system so QFETCH can carry them as data
// columns. Each data row then holds one write to run against a freshly set up writer.
Q_DECLARE_METATYPE(OleAction)
Q_DECLARE_METATYPE(FileAction)

namespace {

// Converts a UTF-8 literal to the code page 936 bytes the exporter takes. Text read back from the
// saved xlsx is UTF-8, so expected values stay plain literals.
std::string Gb(const char* utf8) { return Utf8ToAnsi(utf8, 936); }

// Reads the whole file as raw bytes. A file that cannot be opened gives an empty string rather
// than an error.
std::string Slurp(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Lists only the top level of the folder. It sorts the names so comparisons with an expected
// vector do not depend on the directory's order.
std::vector<std::string> Entries(const fs::path& dir)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

// Each test gets its own temporary folder from init, deleted in cleanup, so a name taken in one
// test never shifts the names chosen in the next.
class TestExport : public QObject {
    Q_OBJECT

    QTemporaryDir* dir_ = nullptr;
    // The same object is installed as the platform's desktop service, so a test can see which
    // documents were handed to the user's viewer.
    std::shared_ptr<RecordingDesktopService> desktop_;
    // Only valid between init and cleanup; outside them dir_ is null.
    fs::path Dir() const { return fs::path(dir_->path().toStdString()); }

private slots:
    // The code page and the desktop service are process-wide and set once; only the service's
    // record is reset per test.
    void initTestCase()
    {
        SetACP(936);
        desktop_ = std::make_shared<RecordingDesktopService>();
        SetDesktopService(desktop_);
    }
    void init()
    {
        dir_ = new QTemporaryDir();
        QVERIFY(dir_->isValid());
        // Clears earlier tests' handoffs so visibleHandsTheFileOver sees exactly its own.
        desktop_->Clear();
    }
    void cleanup()
    {
        // Deleting the QTemporaryDir removes the folder with whatever a test left in it.
        delete dir_;
        dir_ = nullptr;
    }

    // ---------------------------------------------------------------- naming

    void cleanPathPart_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("part");
        QTest::newRow("plain ID") << QByteArray("U001") << QByteArray("U001");
        // Separators become "_", giving ".._.._etc", and then the leading dots are trimmed as in
        // the row with blanks and dots at the ends. That leaves "_.._etc", a single name that
        // cannot climb out.
        QTest::newRow("climbing out") << QByteArray("../../etc") << QByteArray("_.._etc");
        // ".." trims to nothing, and an empty part becomes "_" as in the next row. The result
        // therefore never names the folder itself or its parent.
        QTest::newRow("dots only") << QByteArray("..") << QByteArray("_");
        QTest::newRow("empty") << QByteArray("") << QByteArray("_");
        QTest::newRow("both separators") << QByteArray("a/b\\c") << QByteArray("a_b_c");
        QTest::newRow("blanks and dots at the ends") << QByteArray("  x.y. ") << QByteArray("x.y");
        // The colon and each of the six characters after it are replaced one for one, so the
        // length stays eight.
        QTest::newRow("refused characters") << QByteArray("C:*?\"<>|") << QByteArray("C_______");
        QTest::newRow("control characters") << QByteArray("a\tb\nc") << QByteArray("a_b_c");
        QTest::newRow("Chinese ID") << QByteArray::fromStdString(Gb("张三")) << QByteArray::fromStdString(Gb("张三"));
    }
    void cleanPathPart()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, part);
        // Compared as bytes, because the Chinese row holds code page 936 bytes and not UTF-8.
        QCOMPARE(QByteArray::fromStdString(CleanPathPart(text.toStdString())), part);
    }

    void fileNames_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<int>("n");
        QTest::addColumn<QString>("name");
        // The name is the program, "_", the stamp and ".xlsx". For n = 1 nothing more is added;
        // for n = 2 the suffix "_2" goes before the extension.
        QTest::newRow("first of the second") << "QTMI22" << 1 << "QTMI22_20240315093005.xlsx";
        QTest::newRow("second of the same second") << "QTMI22" << 2 << "QTMI22_20240315093005_2.xlsx";
        // The program part is cleaned as above: "../QT/MI" becomes ".._QT_MI", and trimming its
        // leading dots gives "_QT_MI".
        QTest::newRow("program cleaned") << "../QT/MI" << 1 << "_QT_MI_20240315093005.xlsx";
    }
    void fileNames()
    {
        QFETCH(QString, program);
        QFETCH(int, n);
        QFETCH(QString, name);
        QCOMPARE(QString::fromStdString(ExportFileName(program.toStdString(), "20240315093005", n)), name);
    }

    void exportFolderStaysBelowClientPath()
    {
        // The user part "../../root" is cleaned to "_.._root", so it stays under c_data. Both rows
        // show that a trailing slash on the client path still yields a single separator.
        QCOMPARE(QString::fromStdString(ExportFolder("/opt/client/", "../../root").string()),
                 QString("/opt/client/c_data/_.._root"));
        QCOMPARE(QString::fromStdString(ExportFolder("/opt/client", "U001").string()),
                 QString("/opt/client/c_data/U001"));
    }

    // Files of the same second are never reused: a name held by a file, or
    // by a link to nowhere, is skipped.
    void freeFileSkipsTakenNames()
    {
        // A regular file holds the plain name, which is number 1.
        std::ofstream(Dir() / "P_20240315093005.xlsx") << "first";
        // A dangling link holds number 2. std::filesystem::exists follows links and reports false
        // here, so the name counts as taken only if the link itself is looked at.
        fs::create_symlink(Dir() / "nowhere", Dir() / "P_20240315093005_2.xlsx");
        QCOMPARE(QString::fromStdString(FreeExportFile(Dir(), "P", "20240315093005").filename().string()),
                 QString("P_20240315093005_3.xlsx"));
        // P's files do not affect another program's names, so Q still gets the plain name.
        QCOMPARE(QString::fromStdString(FreeExportFile(Dir(), "Q", "20240315093005").filename().string()),
                 QString("Q_20240315093005.xlsx"));
    }

    void stampIsTheLocalTime()
    {
        const QString before = QDateTime::currentDateTime().toString("yyyyMMddHHmmss");
        const QString stamp = QString::fromStdString(ExportStamp());
        const QString after = QDateTime::currentDateTime().toString("yyyyMMddHHmmss");
        // The stamp is checked between two readings taken before and after it. Fixed-width
        // yyyyMMddHHmmss strings compare in time order, so a second that ticks over during the
        // call still passes.
        QVERIFY2(before <= stamp && stamp <= after, qPrintable(stamp));
    }

    // ---------------------------------------------------------------- number formats

    void numberFormat_data()
    {
        QTest::addColumn<int>("decimals");
        QTest::addColumn<QString>("thousand");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("format");
        // The thousand sign "," gives "#,##" and 2 decimals give ".00"; type 4 ends with the "_ "
        // pad.
        QTest::newRow("defaults, 2 decimals") << 2 << "," << int(tp_Number4) << "#,##0.00_ ";
        // With no thousand sign and 0 decimals only "0" is left. Type 3 repeats the same section
        // for negatives.
        QTest::newRow("3 without decimals or sign") << 0 << "" << int(tp_Number3) << "0;0";
        QTest::newRow("3 with sign") << 2 << "," << int(tp_Number3) << "#,##0.00;#,##0.00";
        // Type 1 shows negatives in parentheses and pads positives with "_)".
        QTest::newRow("1 with sign") << 1 << "," << int(tp_Number1) << "#,##0.0_);(#,##0.0)";
        QTest::newRow("2 without sign") << 0 << "" << int(tp_Number2) << "0_);(0)";
        QTest::newRow("4 without sign") << 3 << "" << int(tp_Number4) << "0.000_ ";
        // The thousand sign is used as given, so "." appears in the "#.##" grouping position. Type
        // 5 puts "-" before negatives.
        QTest::newRow("5 with a dot sign") << 3 << "." << int(tp_Number5) << "#.##0.000_ ;-#.##0.000 ";
        QTest::newRow("5 without sign") << 0 << "" << int(tp_Number5) << "0_ ;-0 ";
    }
    void numberFormat()
    {
        QFETCH(int, decimals);
        QFETCH(QString, thousand);
        QFETCH(int, type);
        QFETCH(QString, format);
        // Never connected: NumberFormat is worked out from the three fields alone.
        TOLEExcel x;
        x.Decimals = uint16_t(decimals);
        x.ThousandSign = thousand.toStdString();
        x.NumberType = TNumberType(type);
        QCOMPARE(QString::fromStdString(x.NumberFormat()), format);
    }

    void compareFloat_data()
    {
        QTest::addColumn<double>("a");
        QTest::addColumn<double>("b");
        QTest::addColumn<int>("result");
        // CompareFloat gives the sign of b minus a, and 0 when the difference is within its
        // tolerance. From these rows the tolerance lies between 1e-9 (equal) and 1e-5 (greater).
        QTest::newRow("equal") << 1.5 << 1.5 << 0;
        QTest::newRow("within the tolerance") << 0.0 << -0.000000001 << 0;
        QTest::newRow("b greater") << 1.0 << 1.00001 << 1;
        QTest::newRow("b smaller") << 0.0 << -0.01 << -1;
    }
    void compareFloat()
    {
        QFETCH(double, a);
        QFETCH(double, b);
        QFETCH(int, result);
        QCOMPARE(TOLEExcel::CompareFloat(a, b), result);
    }

    // ---------------------------------------------------------------- automation writer

    // Each write of the exporter, through the engine, read back from the
    // saved file: kind of cell, value, number format and font.
    void automationCells_data()
    {
        QTest::addColumn<OleAction>("write");
        // "s" is a string cell and "n" a numeric one. "@" is the text format. rgb stays empty for
        // cells without a font colour.
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("number");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("rgb");

        TCellFont bold;
        bold.Name = "SimSun";
        bold.Size = 11;
        bold.Bold = true;
        // Passing true selects the text format "@".
        QTest::newRow("Chinese text as text")
            << OleAction([](TOLEExcel& x) { x.WriteText(2, 3, nullptr, true, Gb("员工限销商品（含格式）")); }) << "s"
            << "员工限销商品（含格式）" << 0.0 << "@" << "";
        // Unformatted text gets General, yet a leading "=" is still stored as a string, not as a
        // formula.
        QTest::newRow("formula-like text stays text")
            << OleAction([](TOLEExcel& x) { x.WriteText(2, 3, nullptr, false, "=SUM(A1:A9)"); }) << "s"
            << "=SUM(A1:A9)" << 0.0 << "General" << "";
        QTest::newRow("text with a font")
            << OleAction([bold](TOLEExcel& x) { x.WriteText(2, 3, &bold, true, "Y"); }) << "s" << "Y" << 0.0 << "@"
            << "";
        QTest::newRow("integer formatted")
            << OleAction([](TOLEExcel& x) { x.WriteInteger(2, 3, true, 1234567); }) << "n" << "" << 1234567.0 << "0_ "
            << "";
        QTest::newRow("integer unformatted")
            << OleAction([](TOLEExcel& x) { x.WriteInteger(2, 3, false, -5); }) << "n" << "" << -5.0 << "General"
            << "";
        // Decimals is set before the write. With the default thousand sign this gives the same
        // format as the "defaults, 2 decimals" row of numberFormat.
        QTest::newRow("float with 2 decimals")
            << OleAction([](TOLEExcel& x) {
                   x.Decimals = 2;
                   x.WriteFloat(2, 3, nullptr, true, 1234.5);
               })
            << "n" << "" << 1234.5 << "#,##0.00_ " << "";
        // A negative number written with a font gets a red font, read back as ARGB FFFF0000.
        QTest::newRow("negative float with a font is red")
            << OleAction([bold](TOLEExcel& x) { x.WriteFloat(2, 3, &bold, false, -0.01); }) << "n" << "" << -0.01
            << "General" << "FFFF0000";
        // WriteFloatAs uses the given format string unchanged, and still colours negatives red.
        QTest::newRow("float in the grid's display format, negative red")
            << OleAction([bold](TOLEExcel& x) { x.WriteFloatAs(2, 3, &bold, "#,##0.00;-#,##0.00", -12.5); }) << "n"
            << "" << -12.5 << "#,##0.00;-#,##0.00" << "FFFF0000";
        QTest::newRow("negative integer with a font is red")
            << OleAction([bold](TOLEExcel& x) { x.WriteInteger(2, 3, true, -7, &bold); }) << "n" << "" << -7.0
            << "0_ " << "FFFF0000";
        // -1e-9 is the value CompareFloat treats as equal to 0, so it is not taken as negative and
        // gets no red.
        QTest::newRow("tiny negative float is not red")
            << OleAction([bold](TOLEExcel& x) { x.WriteFloat(2, 3, &bold, false, -0.000000001); }) << "n" << ""
            << -0.000000001 << "General" << "";
    }
    void automationCells()
    {
        QFETCH(OleAction, write);
        QFETCH(QString, type);
        QFETCH(QString, text);
        QFETCH(double, number);
        QFETCH(QString, format);
        QFETCH(QString, rgb);

        TOLEExcel x;
        // The order here is start the engine, hide it, open a workbook, name its sheet, write,
        // save, then end the engine.
        x.Connect(true);
        QVERIFY(x.Connected());
        x.SetVisible(false);
        x.NewBook();
        x.SetSheetName(Gb("进货单"));
        write(x);
        // The target has no extension; SavedName shows that ".xlsx" was added.
        x.SaveAs((Dir() / "book").string());
        const std::string saved = x.SavedName();
        QCOMPARE(QString::fromStdString(saved), QString::fromStdString((Dir() / "book.xlsx").string()));
        x.Connect(false);
        QVERIFY(!x.Connected());

        xlsxtest::Workbook wb = xlsxtest::ReadWorkbook(saved);
        QCOMPARE(wb.sheets.size(), size_t(1));
        QCOMPARE(QString::fromStdString(wb.sheets[0].name), QString("进货单"));
        // The automation writer takes 1-based row and column like the reader, so (2, 3) is read
        // back at (2, 3). The direct writer below is 0-based.
        const xlsxtest::Cell* c = wb.sheets[0].At(2, 3);
        QVERIFY(c);
        QCOMPARE(QString::fromStdString(c->type), type);
        // Strings are checked by text and numbers by value; the other column of the row is not
        // used.
        if (type == "s")
            QCOMPARE(QString::fromStdString(c->text), text);
        else
            QCOMPARE(c->number, number);
        QCOMPARE(QString::fromStdString(c->numFormat), format);
        QCOMPARE(QString::fromStdString(c->font.rgb), rgb);
    }

    void automationFonts()
    {
        TCellFont f;
        f.Name = "SimHei";
        f.Size = 14;
        f.Bold = f.Italic = f.Underline = f.StrikeOut = true;
        TOLEExcel x;
        x.Connect(true);
        x.NewBook();
        x.WriteText(1, 1, &f, true, "a");
        x.WriteFloat(1, 2, &f, false, 2.5);
        // The same TCellFont is changed after two writes. Cells 1 and 2 must keep the full style,
        // so the font is applied when the cell is written, not looked up later.
        f.Bold = f.Underline = f.StrikeOut = false;
        x.WriteText(1, 3, &f, true, "b");
        x.SaveAs((Dir() / "fonts.xlsx").string());
        xlsxtest::Workbook wb = xlsxtest::ReadWorkbook(x.SavedName());
        for (int column : {1, 2}) {
            const xlsxtest::Font& font = wb.sheets[0].At(1, column)->font;
            QCOMPARE(QString::fromStdString(font.name), QString("SimHei"));
            QCOMPARE(font.size, 14.0);
            QVERIFY(font.bold && font.italic && font.strike);
            // The reader gives "single" for an underline and an empty string for none.
            QCOMPARE(QString::fromStdString(font.underline), QString("single"));
        }
        const xlsxtest::Font& plain = wb.sheets[0].At(1, 3)->font;
        QVERIFY(!plain.bold && plain.italic && !plain.strike);
        QCOMPARE(QString::fromStdString(plain.underline), QString());
    }

    // An existing file is never replaced: the save raises, the file keeps
    // its content, and the workbook can still go under another name.
    void automationNeverOverwrites()
    {
        std::ofstream(Dir() / "taken.xlsx") << "keep";
        TOLEExcel x;
        x.Connect(true);
        x.NewBook();
        x.WriteText(1, 1, nullptr, true, "new");
        // Saving to an existing file raises instead of replacing it.
        QVERIFY_THROWS_EXCEPTION(std::exception, x.SaveAs((Dir() / "taken.xlsx").string()));
        QCOMPARE(QString::fromStdString(Slurp(Dir() / "taken.xlsx")), QString("keep"));
        // The workbook is still open after the failed save, so it can be saved under another name.
        x.SaveAs((Dir() / "other.xlsx").string());
        QCOMPARE(QString::fromStdString(xlsxtest::ReadWorkbook(x.SavedName()).sheets[0].At(1, 1)->text),
                 QString("new"));
    }

    // Without an application nothing is done; a cell write without a sheet
    // raises to the caller.
    void withoutApplication()
    {
        TOLEExcel x;
        // Without Connect these calls do nothing: Visible stays false and no error is raised.
        x.SetVisible(true);
        QVERIFY(!x.Visible());
        x.NewBook();
        x.SetSheetName("x");
        x.SaveAs((Dir() / "none.xlsx").string());
        x.Connect(false);
        // A cell write is the only call here that raises. The empty folder checked next shows that
        // the SaveAs above wrote nothing.
        QVERIFY_THROWS_EXCEPTION(std::exception, x.WriteText(1, 1, nullptr, false, "x"));
        QVERIFY(Entries(Dir()).empty());
    }

    // Visible after the save hands the file to the user's viewer; the end of
    // the component (quitting the engine) leaves that file alone.
    void visibleHandsTheFileOver()
    {
        // The inner block ends x's life before the checks, so they see the state after the engine
        // has quit.
        std::string saved;
        {
            TOLEExcel x;
            x.Connect(true);
            x.NewBook();
            x.WriteText(1, 1, nullptr, true, "x");
            x.SaveAs((Dir() / "shown").string());
            saved = x.SavedName();
            // Making the application visible after the save is what hands the saved file to the
            // desktop service.
            x.SetVisible(true);
        }
        // Exactly one document was handed over, and it is the saved file.
        QCOMPARE(desktop_->Documents(), std::vector<std::string>{saved});
        QVERIFY(fs::exists(saved));
    }

    // ---------------------------------------------------------------- direct writer

    void directCells_data()
    {
        QTest::addColumn<FileAction>("write");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("number");
        // -1234.125 is exactly representable in binary (1234 plus 1/8), so an exact comparison is
        // safe.
        QTest::newRow("number") << FileAction([](TXlsWriter& w) { w.Number(1, 2, -1234.125); }) << "n" << ""
                                << -1234.125;
        QTest::newRow("Chinese text") << FileAction([](TXlsWriter& w) { w.Text(1, 2, Gb("北京市朝阳区")); }) << "s"
                                      << "北京市朝阳区" << 0.0;
        // Text starting with "=" or "@", or made only of digits, is stored as a string, never as a
        // formula or a number.
        QTest::newRow("formula =") << FileAction([](TXlsWriter& w) { w.Text(1, 2, "=1+1"); }) << "s" << "=1+1"
                                   << 0.0;
        QTest::newRow("formula @") << FileAction([](TXlsWriter& w) { w.Text(1, 2, "@SUM(1)"); }) << "s"
                                   << "@SUM(1)" << 0.0;
        QTest::newRow("digits stay text") << FileAction([](TXlsWriter& w) { w.Text(1, 2, "00123"); }) << "s"
                                          << "00123" << 0.0;
    }
    void directCells()
    {
        QFETCH(FileAction, write);
        QFETCH(QString, type);
        QFETCH(QString, text);
        QFETCH(double, number);
        {
            // Row (0, 0) holds a header, so the 0-based writer position is checked against the
            // 1-based reader at (1, 1).
            TXlsWriter w(Dir(), "P01");
            w.Text(0, 0, Gb("品号"));
            write(w);
            // Commit reports success by returning true.
            QVERIFY(w.Commit(Dir() / "out.xlsx"));
        }
        // After the writer is gone only the committed file is left in the folder.
        QCOMPARE(Entries(Dir()), std::vector<std::string>{"out.xlsx"});
        xlsxtest::Workbook wb = xlsxtest::ReadWorkbook((Dir() / "out.xlsx").string());
        QCOMPARE(QString::fromStdString(wb.sheets[0].name), QString("P01"));
        QCOMPARE(QString::fromStdString(wb.sheets[0].At(1, 1)->text), QString("品号"));
        const xlsxtest::Cell* c = wb.sheets[0].At(2, 3);
        QVERIFY(c);
        QCOMPARE(QString::fromStdString(c->type), type);
        if (type == "s")
            QCOMPARE(QString::fromStdString(c->text), text);
        else
            QCOMPARE(c->number, number);
        // The direct writer gives every cell the General format.
        QCOMPARE(QString::fromStdString(c->numFormat), QString("General"));
    }

    void directCommitNeverOverwrites()
    {
        std::ofstream(Dir() / "taken.xlsx") << "keep";
        TXlsWriter w(Dir(), "P");
        w.Number(0, 0, 1);
        // Unlike the automation writer, a taken target makes Commit return false instead of
        // raising.
        QVERIFY(!w.Commit(Dir() / "taken.xlsx"));
        QCOMPARE(QString::fromStdString(Slurp(Dir() / "taken.xlsx")), QString("keep"));
        // The same writer can still commit to a free name after the refusal.
        QVERIFY(w.Commit(Dir() / "free.xlsx"));
        QCOMPARE(Entries(Dir()), (std::vector<std::string>{"free.xlsx", "taken.xlsx"}));
        QCOMPARE(xlsxtest::ReadWorkbook((Dir() / "free.xlsx").string()).sheets[0].At(1, 1)->number, 1.0);
    }

    // A writer given up - on purpose or by leaving it - leaves no file.
    void directAbandonLeavesNothing_data()
    {
        QTest::addColumn<bool>("explicitly");
        QTest::newRow("Abandon") << true;
        QTest::newRow("destroyed uncommitted") << false;
    }
    void directAbandonLeavesNothing()
    {
        QFETCH(bool, explicitly);
        {
            TXlsWriter w(Dir(), "P");
            // Fills the writer with 2000 rows so there is written content for it to discard.
            for (int r = 0; r < 2000; ++r)
                w.Text(r, 0, "row");
            // One row calls Abandon; the other only lets the destructor run without a Commit.
            if (explicitly)
                w.Abandon();
        }
        QVERIFY(Entries(Dir()).empty());
    }

    // Writing that fails raises and leaves neither the target nor the
    // temporary file.
    void directFailureLeavesNothing()
    {
        const fs::path folder = Dir() / "gone";
        fs::create_directory(folder);
        TXlsWriter w(folder, "P");
        w.Number(0, 0, 1);
        // The folder given at construction is removed before Commit.
        fs::remove_all(folder);
        QVERIFY_THROWS_EXCEPTION(EXlsWriteError, w.Commit(folder / "out.xlsx"));
        // Commit must not recreate the removed folder while failing.
        QVERIFY(!fs::exists(folder));
        QVERIFY(Entries(Dir()).empty());
    }

    // A disk that fills up at any point of the writing (here: the file-size
    // limit, hitting the writer's temporary files or the finished file)
    // either raises and leaves nothing, or gives a file holding every row:
    // never a sheet cut short that looks complete.
    void directDiskFull_data()
    {
        QTest::addColumn<int>("limitKb");
        // The limits range from 2 KB to 1 MB, so the write runs out at different stages.
        for (int kb : {2, 16, 64, 256, 1024})
            QTest::newRow(qPrintable(QString("%1 KB").arg(kb))) << kb;
    }
    void directDiskFull()
    {
        QFETCH(int, limitKb);
        constexpr int kRows = 20000;
        const QByteArray oldTmp = qgetenv("TMPDIR");
        // Points TMPDIR at the checked folder so that any temporary file the writer leaves behind
        // shows up in Entries.
        qputenv("TMPDIR", QByteArray::fromStdString(Dir().string()));
        // The guard restores TMPDIR, or unsets it if it was unset, even when a QCOMPARE below
        // returns early.
        auto restoreTmp = qScopeGuard([&] {
            if (oldTmp.isNull())
                qunsetenv("TMPDIR");
            else
                qputenv("TMPDIR", oldTmp);
        });
        const fs::path target = Dir() / "out.xlsx";
        bool raised = false;
        {
            TXlsWriter w(Dir(), "P");
            for (int r = 0; r < kRows; ++r) {
                w.Text(r, 0, "row " + std::to_string(r * 7919 % 100003));
                w.Number(r, 1, r);
            }
            // With SIGXFSZ ignored, a write past the limit fails with an error instead of ending
            // the process.
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit old{};
            getrlimit(RLIMIT_FSIZE, &old);
            rlimit small = old;
            // Only the soft limit is lowered, so restoring the old value is allowed. The limit
            // applies to every file the process writes.
            small.rlim_cur = rlim_t(limitKb) * 1024;
            setrlimit(RLIMIT_FSIZE, &small);
            try {
                // Only a raise counts as a failure here; the return value is not checked.
                w.Commit(target);
            } catch (const EXlsWriteError&) {
                raised = true;
            }
            // The limit is restored before the checks, so reading the workbook back and the test
            // log are not limited.
            setrlimit(RLIMIT_FSIZE, &old);
        }
        if (raised) {
            // On a raise the folder must be empty: no partial target and no temporary files.
            QCOMPARE(Entries(Dir()), std::vector<std::string>{});
            return;
        }
        QCOMPARE(Entries(Dir()), std::vector<std::string>{"out.xlsx"});
        const xlsxtest::Sheet sheet = xlsxtest::ReadWorkbook(target.string()).sheets.at(0);
        // The last row, 0-based row kRows - 1 in column 1, is read 1-based at (kRows, 2). A sheet
        // cut short would have no such cell.
        const xlsxtest::Cell* last = sheet.At(kRows, 2);
        QVERIFY2(last, "the sheet was cut short");
        QCOMPARE(last->number, double(kRows - 1));
    }
};

ZENTAR_TEST_MAIN(TestExport)
#include "tst_export.moc"
