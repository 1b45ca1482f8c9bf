/*
 * Tests the alert log and exception report writers. It covers how an alert file name is built from
 * a tag, a period letter and a date, and which folder the registry's ClientPath or ServerPath
 * selects. It also checks the line format and line endings of each kind of file, and whether each
 * failure is thrown or returned. Each test sets the registry with writeRegistry, writes through
 * the functions under test, and reads the files back with logLines or QFile. Reports are appended
 * to, so tests delete the report file between cases to see only their own lines.
 */
#include "tst_runtime.h"

#include "platform/CodePage.h"
#include "runtime/LibStrs.h"
#include "runtime/ZTERPGeneratorU.h"

#include <QFile>
#include <QRegularExpression>
#include <QTest>

#include <filesystem>
#include <system_error>

using namespace zentar;

namespace {

// An exception that also exposes a native error list, so the report writes one numbered entry per
// list item under the EDBEngineError label; the third entry's negative code shows that the sign is
// printed.
class TestEngineError : public Exception, public INativeErrorList {
public:
    TestEngineError() : Exception("engine failed") {}
    std::vector<TNativeError> NativeErrors() const override
    {
        return {{208, "Invalid object name 'TJ'."}, {8180, "Statement could not be prepared."}, {-1, "third"}};
    }
};

}  // namespace

// Daily names carry yyyymmdd, monthly ones yyyymm and yearly ones yyyy; any other period letter,
// empty included, falls back to daily. A tag containing a full stop gets no .log suffix, and
// slashes in a tag become underscores, so "../../etc/x" stays a plain name inside the log folder.
void TestRuntime::alertLogFileName_data()
{
    QTest::addColumn<QByteArray>("tag");
    QTest::addColumn<QByteArray>("period");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("daily") << QByteArray("Radical") << QByteArray("D") << QByteArray("Alert_Radical_20030329.log");
    QTest::newRow("monthly") << QByteArray("Radical") << QByteArray("M") << QByteArray("Alert_Radical_200303.log");
    QTest::newRow("yearly") << QByteArray("Radical") << QByteArray("Y") << QByteArray("Alert_Radical_2003.log");
    QTest::newRow("other letter is daily") << QByteArray("Radical") << QByteArray("W")
                                           << QByteArray("Alert_Radical_20030329.log");
    QTest::newRow("empty period is daily") << QByteArray("Radical") << QByteArray()
                                           << QByteArray("Alert_Radical_20030329.log");
    QTest::newRow("tag with full stop") << QByteArray("trace.txt") << QByteArray("D")
                                        << QByteArray("Alert_trace.txt_20030329");
    QTest::newRow("tag with blanks") << QByteArray("Class BaseCF-476") << QByteArray("D")
                                     << QByteArray("Alert_Class BaseCF-476_20030329.log");
    QTest::newRow("tag cannot leave the folder") << QByteArray("../../etc/x") << QByteArray("D")
                                                 << QByteArray("Alert_.._.._etc_x_20030329");
    // The tag's high bytes pass into the name unchanged.
    QTest::newRow("GB tag") << QByteArray("\xB1\xA3\xB4\xE6") << QByteArray("D")
                            << QByteArray("Alert_\xB1\xA3\xB4\xE6_20030329.log");
}

void TestRuntime::alertLogFileName()
{
    QFETCH(QByteArray, tag);
    QFETCH(QByteArray, period);
    QFETCH(QByteArray, expected);
    // The last millisecond of 29 March 2003: every expected name still shows the 29th, so the time
    // part never carries the date into the next day.
    TDateTime when = EncodeDate(2003, 3, 29) + EncodeTime(23, 59, 59, 999);
    QCOMPARE(QByteArray::fromStdString(AlertLogFileName(tag.toStdString(), period.toStdString(), when)), expected);
}

void TestRuntime::alertLogAppendsLines()
{
    // The configured folder uses backslashes and has no trailing separator.
    std::string client = root() + "install\\client";
    // ServerPath is set as well, to show that a non-empty ClientPath wins over it.
    writeRegistry(std::map<std::string, std::string>{{"ClientPath", client}, {"ServerPath", "/nowhere"}});
    // GetLogBaseDir returns the stored text as is, backslash included, while AlertLogFolder turns
    // the backslash into a path separator and appends Log.
    QCOMPARE(GetLogBaseDir(), client);
    const std::filesystem::path folder = std::filesystem::path(root()) / "install/client/Log";
    QCOMPARE(AlertLogFolder(), folder);

    // The double-byte message is written under code page 936, and the checks below require its
    // bytes to reach the file unaltered.
    SetACP(936);
    const std::string gbMessage = "DoubleCF-876 :\xB1\xA3\xB4\xE6\xCA\xA7\xB0\xDC";
    QVERIFY(WriteAlertLog("Radical", gbMessage, "D"));
    QVERIFY(WriteAlertLog("Radical", "second", "D"));
    // A different period letter writes to a separate file, so the daily file holds only the first
    // two lines.
    QVERIFY(WriteAlertLog("Radical", "monthly", "M"));

    // The name is rebuilt from Now(), so the writes and this lookup are assumed to fall on the
    // same day.
    std::string daily = (folder / AlertLogFileName("Radical", "D", Now())).string();
    // With false the time stamp stays on each line; the default form, used for the monthly file
    // below, yields only the text after the stamp.
    QStringList raw = logLines(daily, false);
    QCOMPARE(raw.size(), 2);
    // Alert stamps carry milliseconds after the seconds, e.g. [2003/03/29 23:59:59:999].
    static const QRegularExpression line(R"(^\[\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2}:\d{3}\] (.*)$)");
    for (const QString& l : raw)
        QVERIFY2(line.match(l).hasMatch(), qPrintable(l));
    // The message's bytes are written as they are.
    QCOMPARE(line.match(raw[0]).captured(1).toLatin1(), QByteArray::fromStdString(gbMessage));
    QCOMPARE(line.match(raw[1]).captured(1), QString("second"));
    QCOMPARE(logLines((folder / AlertLogFileName("Radical", "M", Now())).string()), QStringList{"monthly"});
    // Alert lines end in a bare line feed.
    QFile f(QString::fromStdString(daily));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QByteArray bytes = f.readAll();
    // Two lines with no CR means exactly one LF per line.
    QCOMPARE(bytes.count('\r'), qsizetype(0));
    QCOMPARE(bytes.count('\n'), qsizetype(2));
}

void TestRuntime::alertLogBaseFolder()
{
    // An empty ClientPath falls through to ServerPath, whose trailing slash is kept in the base
    // and not doubled before Log.
    writeRegistry(std::map<std::string, std::string>{{"ClientPath", ""}, {"ServerPath", root() + "server/"}});
    QCOMPARE(GetLogBaseDir(), root() + "server/");
    QCOMPARE(AlertLogFolder(), std::filesystem::path(root()) / "server/Log");

    // A ClientPath of one blank counts as unset, and with no ServerPath the base is empty. Alert
    // logs then go to Log beside the executable, while the exception report goes to Log under the
    // temp folder.
    writeRegistry(std::map<std::string, std::string>{{"ClientPath", " "}});
    QCOMPARE(GetLogBaseDir(), std::string());
    QCOMPARE(AlertLogFolder(), std::filesystem::path(ExecutableFileName()).parent_path() / "Log");
    QCOMPARE(ReportFileName().parent_path(), std::filesystem::path(GetTempFolder()) / "Log");

    // With no registry entries at all, the base is empty as well.
    writeRegistry(std::nullopt);
    QCOMPARE(GetLogBaseDir(), std::string());
}

void TestRuntime::alertLogFailureIsReported()
{
    // The install folder is a file, so no Log folder can be made below it:
    // the caller hears of the broken installation.
    std::string file = writeFile("not-a-folder", "x");
    writeRegistry(std::map<std::string, std::string>{{"ClientPath", file}});
    // All three writers throw EInOutError here rather than returning false.
    QVERIFY_THROWS_EXCEPTION(EInOutError, WriteAlertLog("Radical", "lost", "D"));
    QVERIFY_THROWS_EXCEPTION(EInOutError, WriteReportLine("lost"));
    QVERIFY_THROWS_EXCEPTION(EInOutError, ReportException(nullptr, "ctx", ""));
    // The message names the Log folder that could not be made, below the file's path.
    try {
        WriteAlertLog("Radical", "lost", "D");
    } catch (const EInOutError& e) {
        QVERIFY2(e.Message().find(file + "/Log") != std::string::npos, e.what());
    }

    // The log file itself cannot be opened: a folder stands in its place.
    writeRegistry(std::map<std::string, std::string>{{"ClientPath", root() + "c"}});
    // A folder created at the exact path of today's Blocked file makes opening that file fail.
    std::filesystem::create_directories(AlertLogFolder() / AlertLogFileName("Blocked", "D", Now()));
    // This failure is returned as false rather than thrown, and other tags in the same folder
    // still write.
    QVERIFY(!WriteAlertLog("Blocked", "lost", "D"));
    QVERIFY(WriteAlertLog("Open", "kept", "D"));
}

void TestRuntime::exceptionReport()
{
    // A trailing slash on ClientPath does not double the separator before Log.
    writeRegistry(std::map<std::string, std::string>{{"ClientPath", root() + "client/"}});
    const std::string report = ReportFileName().string();
    QCOMPARE(ReportFileName().parent_path(), std::filesystem::path(root()) / "client/Log");
    // The report is an alert file written under the ZTERPGenerator tag.
    QVERIFY(ReportFileName().filename().string().starts_with("Alert_ZTERPGenerator_"));

    // No error and no context: one line of 68 hyphens.
    QVERIFY(ReportException(nullptr, "  ", ""));
    QCOMPARE(logLines(report), QStringList{QString(68, '-')});
    // Report lines end in CR LF.
    QFile f(QString::fromStdString(report));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QVERIFY(f.readAll().endsWith(QByteArray(68, '-') + "\r\n"));
    f.close();
    // Report stamps stop at seconds, unlike alert stamps, which also carry milliseconds.
    static const QRegularExpression stamp(R"(^\[\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2}\] -+$)");
    QVERIFY(stamp.match(logLines(report, false).first()).hasMatch());

    // The report file is appended to, so it is deleted before each case.
    std::filesystem::remove(report);
    // With a context, the heading becomes 34 hyphens, " on ", the context, a blank and 34 hyphens.
    // The programmer message is trimmed of its outer blanks.
    QVERIFY(ReportException(nullptr, "DecodeSQLSa", "  check the file  "));
    QCOMPARE(logLines(report), (QStringList{QString(34, '-') + " on DecodeSQLSa " + QString(34, '-'),
                                            "Programer Message: check the file"}));

    std::filesystem::remove(report);
    TestEngineError engine;
    QVERIFY(ReportException(&engine, "ctx", ""));
    // Six lines: the heading, a label line, one line per native error numbered from 01, and the
    // count.
    QStringList lines = logLines(report);
    QCOMPARE(lines.size(), 6);
    // The label is compared as bytes in the process code page, through Utf8ToAnsi.
    QCOMPARE(lines[1].toLatin1(), QByteArray::fromStdString(Utf8ToAnsi("讯息信息:")));
    QCOMPARE(lines[2], QString("EDBEngineError Error 01: Code: 208, Message: Invalid object name 'TJ'."));
    QCOMPARE(lines[3], QString("EDBEngineError Error 02: Code: 8180, Message: Statement could not be prepared."));
    QCOMPARE(lines[4], QString("EDBEngineError Error 03: Code: -1, Message: third"));
    QCOMPARE(lines[5], QString("ErrorMessage Count: 3"));
}

void TestRuntime::exceptionReportKinds()
{
    writeRegistry(std::map<std::string, std::string>{{"ClientPath", root() + "client/"}});
    const std::string report = ReportFileName().string();
    // Each call starts from an empty report and passes no context.
    auto detail = [&](const std::exception& e) {
        std::filesystem::remove(report);
        ReportException(&e, "", "");
        QStringList lines = logLines(report);
        return lines.mid(2);  // after the header and the heading line
    };

    // A std::system_error is reported as EWin32Error with its numeric code (EACCES is 13 here) and
    // what() as the message.
    QCOMPARE(detail(std::system_error(EACCES, std::system_category(), "open")),
             (QStringList{"EWin32Error Error 01: Code: 13, Message: open: Permission denied", "ErrorMessage Count: 1"}));
    // A filesystem_error maps to EInOutError with the error code's value. Only the prefix is
    // checked, since the library formats what().
    std::filesystem::filesystem_error fsError("copy", std::make_error_code(std::errc::no_such_file_or_directory));
    QStringList fs = detail(fsError);
    QVERIFY2(fs.value(0).startsWith("EInOutError Error 01: Code: 2, Message: "), qPrintable(fs.value(0)));
    // An EInOutError built from a message alone reports code 0.
    QCOMPARE(detail(EInOutError("disk full")),
             (QStringList{"EInOutError Error 01: Code: 0, Message: disk full", "ErrorMessage Count: 1"}));
    // Any other error: class name and message, one entry over two lines.
    QCOMPARE(detail(EConvertError("'x' is not a valid integer value")),
             (QStringList{"Exception is EConvertError", "Message 01: 'x' is not a valid integer value",
                          "ErrorMessage Count: 1"}));
    // Every line, also the one inside the entry, ends in CR LF.
    QFile f(QString::fromStdString(report));
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // Every LF is preceded by CR, so no line, not even the second line of a two-line entry, ends
    // in a bare LF.
    QCOMPARE(bytes.count("\r\n"), bytes.count('\n'));
    QVERIFY(bytes.contains("Exception is EConvertError\r\nMessage 01: "));
}
