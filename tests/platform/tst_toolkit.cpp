// The platform's shared helpers: byte-text trimming and case folding, the
// calendar and its texts, and the INI reader in both of its syntaxes (the
// configuration files' and the registry's).
#include "TestMain.h"
#include "platform/CodePage.h"
#include "platform/Dates.h"
#include "platform/IniFile.h"
#include "platform/Registry.h"
#include "platform/Text.h"

#include <QDir>
#include <QTemporaryDir>

#include <cmath>
#include <fstream>
#include <limits>

using namespace zentar;

namespace {

// Wraps raw bytes from a std::string in a QByteArray, so failures print through QTest's byte
// formatting and high bytes pass unchanged either way.
QByteArray B(const std::string& s) { return QByteArray::fromStdString(s); }
std::string S(const QByteArray& b) { return b.toStdString(); }

// Binary mode writes "\r\n" and "\n" exactly as given. The temporary stream flushes and closes at
// the end of the statement, before any reader opens the file.
void WriteFile(const QString& file, const std::string& text)
{
    std::ofstream(file.toStdString(), std::ios::binary) << text;
}

// Reads the whole file in binary mode, so line endings come back untranslated. A file that cannot
// be opened reads as an empty string.
std::string ReadFile(const QString& file)
{
    std::ifstream in(file.toStdString(), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

// The fixture's temporary folder lives as long as the test object. registryValues rewrites the
// same registry.ini in it for every row.
class TstToolkit : public QObject {
    Q_OBJECT
    QTemporaryDir dir;

private slots:
    // Runs after every test function. A row that switched to 950 or 1252 therefore does not leave
    // that code page behind for the next test.
    void cleanup() { SetACP(936); }

    // ---------------------------------------------------------------- trimming

    void trimKeepsEveryCharacter_data()
    {
        QTest::addColumn<uint>("codePage");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("trimmed");
        // No GBK or Big5 trail byte is 0x20 or below, so cutting those bytes
        // never splits a character. The bytes a locale's isspace() may count
        // as blanks (0x85, 0xA0) are trail bytes, and "@" or "~" end many a
        // Big5 character: all of them stay.
        QTest::newRow("blanks and controls") << 936u << QByteArray("\t\r\n a b \x01\x1F") << QByteArray("a b");
        // Only the leading space goes: the row expects 0x7F to stay at the end.
        QTest::newRow("DEL is no blank") << 1252u << QByteArray(" x\x7F") << QByteArray("x\x7F");
        // The 0xA0 here is the trail byte of a two-byte character, so it must survive even though
        // it ends the text.
        QTest::newRow("GBK trail 0xA0 at the end") << 936u << QByteArray("  \xB0\xA0") << QByteArray("\xB0\xA0");
        QTest::newRow("GBK trail 0x85 at the end") << 936u << QByteArray("\xC4\x85 \r\n") << QByteArray("\xC4\x85");
        QTest::newRow("Big5 trail @ before a blank") << 950u << QByteArray("\xA4\x40 ") << QByteArray("\xA4\x40");
        QTest::newRow("Big5 trail ~ before a blank") << 950u << QByteArray("\xA4\x7E\t") << QByteArray("\xA4\x7E");
        // The row's double-byte blank is kept at both ends, because trimming looks only at single
        // bytes.
        QTest::newRow("double-byte blank stays") << 936u << QByteArray("\xA1\xA1x\xA1\xA1") << QByteArray("\xA1\xA1x\xA1\xA1");
        // A text made only of blanks trims to nothing, the same result as an empty text in the
        // next row.
        QTest::newRow("only blanks") << 1252u << QByteArray(" \t\r\n") << QByteArray();
        QTest::newRow("empty") << 1252u << QByteArray() << QByteArray();
    }
    void trimKeepsEveryCharacter()
    {
        QFETCH(uint, codePage);
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, trimmed);
        // Each row runs under its own code page, because the same bytes split into characters
        // differently in 936, 950 and 1252.
        SetACP(codePage);
        QCOMPARE(B(TrimText(S(text))), trimmed);
    }

    void splitListTrimsAndDropsEmptyParts()
    {
        // Each part is trimmed before the empty test, so ";;" and the trailing ";" add nothing,
        // and "\tQTY " becomes "QTY".
        QCOMPARE(SplitList(" CODE ; NAME;;\tQTY ;", ';'), (std::vector<std::string>{"CODE", "NAME", "QTY"}));
        // A list of only a blank between separators yields an empty vector, not one empty string.
        QVERIFY(SplitList(" ; ", ';').empty());
    }

    // ---------------------------------------------------------------- case

    void caseFoldsWholeCharactersOnly_data()
    {
        QTest::addColumn<uint>("codePage");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("upper");
        QTest::addColumn<QByteArray>("lower");
        // "\x81\x61" is one GBK character whose trail byte is "a".
        QTest::newRow("936 trail letter") << 936u << QByteArray("ab\x81\x61z") << QByteArray("AB\x81\x61Z")
                                          << QByteArray("ab\x81\x61z");
        // Under 950, "\xA4\x41" is one character, so its trail byte "A" is left as is when the
        // rest is lowered.
        QTest::newRow("950 trail letter") << 950u << QByteArray("X\xA4\x41y") << QByteArray("X\xA4\x41Y")
                                          << QByteArray("x\xA4\x41y");
        // Under 1252 the same bytes as the 936 row are single characters. The 0x61 after 0x81 is
        // then a letter and becomes "A" in upper case.
        QTest::newRow("1252 same bytes") << 1252u << QByteArray("ab\x81\x61z") << QByteArray("AB\x81\x41Z")
                                         << QByteArray("ab\x81\x61z");
        // A lead byte with no trail byte at the end is left unchanged, while the "a" before it
        // still folds.
        QTest::newRow("lead byte at the end") << 936u << QByteArray("a\x81") << QByteArray("A\x81")
                                              << QByteArray("a\x81");
        // "[", "`" and "{" sit just outside the ASCII letter ranges, and E9 and C9 are above 0x7F.
        // All of them must stay unchanged in both directions.
        QTest::newRow("only ASCII letters") << 1252u << QByteArray("\xE9\xC9[`{") << QByteArray("\xE9\xC9[`{")
                                            << QByteArray("\xE9\xC9[`{");
    }
    void caseFoldsWholeCharactersOnly()
    {
        QFETCH(uint, codePage);
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, upper);
        QFETCH(QByteArray, lower);
        SetACP(codePage);
        QCOMPARE(B(UpperAnsi(S(text))), upper);
        QCOMPARE(B(LowerAnsi(S(text))), lower);
        // Ignoring case, a text must compare equal to its own upper-case form, and its lower-case
        // form equal to the upper.
        QCOMPARE(CompareAnsi(S(text), S(upper), true), 0);
        QCOMPARE(CompareAnsi(S(lower), S(upper), true), 0);
    }

    void compareAnsi_data()
    {
        QTest::addColumn<uint>("codePage");
        QTest::addColumn<QByteArray>("a");
        QTest::addColumn<QByteArray>("b");
        QTest::addColumn<bool>("ignoreCase");
        QTest::addColumn<int>("expected");
        QTest::newRow("case ignored") << 936u << QByteArray("Field") << QByteArray("FIELD") << true << 0;
        // With case kept, bytes compare as they are: "a" is 0x61 and "B" is 0x42, so the result is
        // 1.
        QTest::newRow("case kept") << 936u << QByteArray("a") << QByteArray("B") << false << 1;
        // Ignoring case, "a" sorts before "b", so the order flips to -1.
        QTest::newRow("case ignored orders") << 936u << QByteArray("a") << QByteArray("B") << true << -1;
        // When one text is a prefix of the other, ignoring case, the shorter sorts first.
        QTest::newRow("prefix first") << 936u << QByteArray("AB") << QByteArray("abc") << true << -1;
        // Under 936 the 0x41 and 0x61 are trail bytes, not letters. They are not folded, and 0x41
        // < 0x61 gives -1.
        QTest::newRow("GBK trail letters differ") << 936u << QByteArray("\x81\x41") << QByteArray("\x81\x61") << true
                                                  << -1;
        // Under 1252 the same bytes are separate characters, and the letters fold to equal.
        QTest::newRow("1252 letters") << 1252u << QByteArray("\x81\x41") << QByteArray("\x81\x61") << true << 0;
        QTest::newRow("empty") << 936u << QByteArray() << QByteArray() << true << 0;
    }
    void compareAnsi()
    {
        QFETCH(uint, codePage);
        QFETCH(QByteArray, a);
        QFETCH(QByteArray, b);
        QFETCH(bool, ignoreCase);
        QFETCH(int, expected);
        SetACP(codePage);
        QCOMPARE(CompareAnsi(S(a), S(b), ignoreCase), expected);
        // Swapping the operands must negate the result, so the comparison yields exactly -1, 0 or
        // 1 as each row expects.
        QCOMPARE(CompareAnsi(S(b), S(a), ignoreCase), -expected);
    }

    void identifiersFoldAsciiWhateverTheCodePage_data()
    {
        QTest::addColumn<QByteArray>("a");
        QTest::addColumn<QByteArray>("b");
        QTest::addColumn<bool>("same");
        QTest::newRow("member names") << QByteArray("GetSysParam") << QByteArray("GETSYSPARAM") << true;
        QTest::newRow("different length") << QByteArray("Open") << QByteArray("OpenX") << false;
        // UTF-8 "名" is E5 90 8D: read as GBK, 8D would take the "a" as its
        // trail byte. Identifiers are no GBK text.
        QTest::newRow("letter after UTF-8") << QByteArray("\xE5\x90\x8D" "a") << QByteArray("\xE5\x90\x8D" "A") << true;
        // Bytes above 0x7F are compared as they are, so these two byte pairs stay different.
        QTest::newRow("no folding beyond ASCII") << QByteArray("\xC3\xA9") << QByteArray("\xC3\x89") << false;
    }
    void identifiersFoldAsciiWhateverTheCodePage()
    {
        QFETCH(QByteArray, a);
        QFETCH(QByteArray, b);
        QFETCH(bool, same);
        // Each check runs under three code pages: identifier folding must give one answer whatever
        // the process code page is.
        for (unsigned cp : {936u, 950u, 1252u}) {
            SetACP(cp);
            QCOMPARE(SameTextAscii(S(a), S(b)), same);
            QCOMPARE(CompareTextAscii(S(a), S(b)) == 0, same);
            // The four functions are checked against each other, so upper, lower, same and compare
            // agree on every pair.
            QCOMPARE(UpperAscii(S(a)) == UpperAscii(S(b)), same);
            QCOMPARE(LowerAscii(S(a)) == LowerAscii(S(b)), same);
        }
    }

    // ---------------------------------------------------------------- dates

    void calendarRoundTrip_data()
    {
        QTest::addColumn<int>("year");
        QTest::addColumn<int>("month");
        QTest::addColumn<int>("day");
        QTest::addColumn<int>("hour");
        QTest::addColumn<int>("minute");
        QTest::addColumn<int>("second");
        // value counts days from 1899/12/30, with the time of day as the fraction.
        QTest::addColumn<double>("value");
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("day zero") << 1899 << 12 << 30 << 0 << 0 << 0 << 0.0 << QByteArray("1899/12/30");
        QTest::newRow("day one") << 1899 << 12 << 31 << 0 << 0 << 0 << 1.0 << QByteArray("1899/12/31");
        // Before day zero the time of day counts away from it.
        QTest::newRow("before day zero") << 1899 << 12 << 29 << 6 << 0 << 0 << -1.25
                                         << QByteArray("1899/12/29 06:00:00");
        // 1900/01/01 is day 2, since 1899/12/30 is day 0. Adding 31 for January and 28 for a
        // February without a leap day gives 61 for March 1.
        QTest::newRow("1900 is no leap year") << 1900 << 3 << 1 << 0 << 0 << 0 << 61.0 << QByteArray("1900/03/01");
        QTest::newRow("2000 is a leap year") << 2000 << 2 << 29 << 0 << 0 << 0 << 36585.0 << QByteArray("2000/02/29");
        QTest::newRow("2024 leap day") << 2024 << 2 << 29 << 0 << 0 << 0 << 45351.0 << QByteArray("2024/02/29");
        QTest::newRow("noon") << 2023 << 3 << 15 << 12 << 0 << 0 << 45000.5 << QByteArray("2023/03/15 12:00:00");
        // -693593 is the earliest value the calendar accepts: the row expects 0001/01/01.
        QTest::newRow("first day") << 1 << 1 << 1 << 0 << 0 << 0 << -693593.0 << QByteArray("0001/01/01");
        // 86399/86400 is the fraction of the last second of the day, on the last day, 9999/12/31
        // (day 2958465).
        QTest::newRow("last second") << 9999 << 12 << 31 << 23 << 59 << 59 << 2958465 + 86399 / 86400.0
                                     << QByteArray("9999/12/31 23:59:59");
    }
    void calendarRoundTrip()
    {
        QFETCH(int, year);
        QFETCH(int, month);
        QFETCH(int, day);
        QFETCH(int, hour);
        QFETCH(int, minute);
        QFETCH(int, second);
        QFETCH(double, value);
        QFETCH(QByteArray, text);
        // The date and time are combined, not added: for 1899/12/29 06:00, date -1 and time 0.25
        // must give -1.25.
        QCOMPARE(CombineDateTime(EncodeDate(year, month, day), EncodeTime(hour, minute, second, 0)), value);
        int y, m, d, h, n, s, ms;
        QVERIFY(DecodeDateTime(value, y, m, d, h, n, s, ms));
        QCOMPARE((QList<int>{y, m, d, h, n, s, ms}), (QList<int>{year, month, day, hour, minute, second, 0}));
        QCOMPARE(B(DateTimeToStr(value)), text);
        // back starts far from any row's value, so a parse that returned true without writing it
        // would fail the check below.
        double back = 1e9;
        QVERIFY(TryStrToDateTime(S(text), back));
        // The parsed value is compared within 1e-9, not exactly.
        QVERIFY(std::fabs(back - value) < 1e-9);
    }

    void datesThatDoNotExist_data()
    {
        QTest::addColumn<int>("year");
        QTest::addColumn<int>("month");
        QTest::addColumn<int>("day");
        // 1900 and 2100 are divisible by 100 but not by 400, so neither has a February 29.
        QTest::newRow("29 Feb 1900") << 1900 << 2 << 29;
        QTest::newRow("29 Feb 2100") << 2100 << 2 << 29;
        QTest::newRow("31 April") << 2023 << 4 << 31;
        QTest::newRow("month 13") << 2023 << 13 << 1;
        QTest::newRow("day 0") << 2023 << 1 << 0;
        // Year 0 and year 10000 fall outside the accepted range of 1 to 9999.
        QTest::newRow("year 0") << 0 << 1 << 1;
        QTest::newRow("year 10000") << 10000 << 1 << 1;
    }
    void datesThatDoNotExist()
    {
        QFETCH(int, year);
        QFETCH(int, month);
        QFETCH(int, day);
        // 7 is a marker: a refused date must leave out untouched, as checked on the next line.
        double out = 7;
        QVERIFY(!TryEncodeDate(year, month, day, out));
        QCOMPARE(out, 7.0);
        // The plain EncodeDate throws EConvertError where TryEncodeDate returns false.
        QVERIFY_THROWS_EXCEPTION(EConvertError, EncodeDate(year, month, day));
        char text[32];
        // Builds the same date as zero-padded yyyy/mm/dd text; year 10000 gives five digits, still
        // well inside the 32-byte buffer.
        std::snprintf(text, sizeof text, "%04d/%02d/%02d", year, month, day);
        // The text parser must refuse the same dates the encoder refuses.
        QVERIFY(!TryStrToDateTime(text, out));
    }

    void valuesOutsideTheCalendar_data()
    {
        QTest::addColumn<double>("value");
        // One day before the earliest valid value, -693593 for 0001/01/01.
        QTest::newRow("before year 1") << -693594.0;
        // One day past 9999/12/31, which is day 2958465.
        QTest::newRow("after year 9999") << 2958466.0;
        QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN();
        QTest::newRow("infinite") << std::numeric_limits<double>::infinity();
    }
    // Every value outside the calendar fails decoding, and both formatters give an empty string
    // instead of text.
    void valuesOutsideTheCalendar()
    {
        QFETCH(double, value);
        int y, m, d, h, n, s, ms;
        QVERIFY(!DecodeDateTime(value, y, m, d, h, n, s, ms));
        QCOMPARE(DateTimeToStr(value), std::string());
        QCOMPARE(FormatDateTime("yyyymmdd", value), std::string());
    }

    void dateTextsRefused_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("mixed separators") << QByteArray("2023-01/05");
        QTest::newRow("trailing letter") << QByteArray("2023/01/05x");
        QTest::newRow("hour 24") << QByteArray("2023/01/05 24:00");
        QTest::newRow("minute 60") << QByteArray("2023/01/05 10:60");
        // The row has the eight-digit stored form, but February 30 does not exist, so the parse is
        // refused.
        QTest::newRow("stored date that does not exist") << QByteArray("20230230");
        // Seven digits match neither the eight-digit stored form nor a separated date.
        QTest::newRow("seven digits") << QByteArray("2023010");
    }
    void dateTextsRefused()
    {
        QFETCH(QByteArray, text);
        // out starts at 7 so that a parse failing part-way has a value to leave behind.
        double out = 7;
        QVERIFY(!TryStrToDateTime(S(text), out));
    }

    void dateTextsAccepted_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("shown");
        QTest::newRow("stored") << QByteArray("20030309") << QByteArray("2003/03/09");
        // Surrounding blanks are trimmed, and dashes with unpadded month and day are accepted,
        // shown padded with slashes.
        QTest::newRow("dashes and blanks") << QByteArray(" 2003-3-9 ") << QByteArray("2003/03/09");
        // Missing seconds are shown as ":00", and the one-digit hour is padded.
        QTest::newRow("hours and minutes") << QByteArray("2003/03/09 7:05") << QByteArray("2003/03/09 07:05:00");
        QTest::newRow("stored with time") << QByteArray("20030309 23:59:59") << QByteArray("2003/03/09 23:59:59");
    }
    void dateTextsAccepted()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, shown);
        double value = 0;
        QVERIFY(TryStrToDateTime(S(text), value));
        QCOMPARE(B(DateTimeToStr(value)), shown);
    }

    void formatDateTime_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QByteArray>("format");
        QTest::addColumn<QByteArray>("text");
        // Both parts are non-negative, so a plain sum gives the same value as combining them.
        const double t = EncodeDate(2003, 3, 9) + EncodeTime(7, 5, 3, 45);
        QTest::newRow("stored") << t << QByteArray("yyyymmdd") << QByteArray("20030309");
        // Single letters print without padding, and "yy" keeps the last two digits of the year.
        QTest::newRow("short") << t << QByteArray("yy/m/d h:n:s") << QByteArray("03/3/9 7:5:3");
        // "zzz" prints milliseconds as three digits, so 45 becomes 045.
        QTest::newRow("log stamp") << t << QByteArray("yyyy/mm/dd hh:nn:ss:zzz") << QByteArray("2003/03/09 07:05:03:045");
        // Upper-case format letters mean the same as lower case.
        QTest::newRow("upper case") << t << QByteArray("YYYY-MM-DD") << QByteArray("2003-03-09");
        // Text in single or double quotes is copied as it stands, without its quotes.
        QTest::newRow("quoted") << t << QByteArray("'yyyy' yyyy \"mm\"") << QByteArray("yyyy 2003 mm");
        // A negative value formats as the same moment DateTimeToStr shows, 06:00 on 1899/12/29.
        QTest::newRow("before day zero") << -1.25 << QByteArray("yyyy/mm/dd hh:nn") << QByteArray("1899/12/29 06:00");
        // A value a hair below midnight rounds to the next day, not to 24:00.
        QTest::newRow("rounds into the next day") << 2.0 - 1e-10 << QByteArray("yyyy/mm/dd hh:nn:ss")
                                                  << QByteArray("1900/01/01 00:00:00");
    }
    void formatDateTime()
    {
        QFETCH(double, value);
        QFETCH(QByteArray, format);
        QFETCH(QByteArray, text);
        QCOMPARE(B(FormatDateTime(S(format), value)), text);
    }

    // ---------------------------------------------------------------- INI files

    void iniSyntaxes_data()
    {
        // True selects the registry syntax: "#" starts a comment and text stays UTF-8.
        QTest::addColumn<bool>("registry");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("section");
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("value");
        QTest::newRow("names without case") << false << QByteArray("[Code Page]\nUICodePage=950\n")
                                            << QByteArray("CODE PAGE") << QByteArray("uicodepage") << QByteArray("950");
        // With a key given twice under different case, the first one is read.
        QTest::newRow("first value wins") << false << QByteArray("[S]\nk=1\nK=2\n") << QByteArray("S") << QByteArray("k")
                                          << QByteArray("1");
        QTest::newRow("hash is a key in configuration files") << false << QByteArray("[S]\n#k=1\n") << QByteArray("S")
                                                              << QByteArray("#k") << QByteArray("1");
        QTest::newRow("hash is a comment in the registry") << true << QByteArray("[S]\n#k=1\n") << QByteArray("S")
                                                           << QByteArray("#k") << QByteArray("?");
        // In the default syntax, the UTF-8 text after the byte-order mark is read back in code
        // page 936. The three UTF-8 bytes become two bytes.
        QTest::newRow("BOM file converted") << false << QByteArray("\xEF\xBB\xBF[S]\nk=\xE4\xB8\xAD\n") << QByteArray("S")
                                            << QByteArray("k") << QByteArray("\xD6\xD0");
        // The registry syntax returns the same UTF-8 bytes unchanged.
        QTest::newRow("BOM file kept UTF-8") << true << QByteArray("\xEF\xBB\xBF[S]\nk=\xE4\xB8\xAD\n") << QByteArray("S")
                                             << QByteArray("k") << QByteArray("\xE4\xB8\xAD");
        // Read as GBK, the 8D of UTF-8 "名" would swallow the "a".
        QTest::newRow("UTF-8 names fold ASCII") << true << QByteArray("[S]\n\xE5\x90\x8D" "a=1\n") << QByteArray("s")
                                                << QByteArray("\xE5\x90\x8D" "A") << QByteArray("1");
        // In 936, "\x81\x61" is one character whose trail byte is not folded. Asking with
        // "\x81\x41" finds nothing and returns the "?" default.
        QTest::newRow("GBK names keep trail bytes") << false << QByteArray("[S]\n\x81\x61=1\n") << QByteArray("S")
                                                    << QByteArray("\x81\x41") << QByteArray("?");
    }
    void iniSyntaxes()
    {
        QFETCH(bool, registry);
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, section);
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, value);
        // Set explicitly because the BOM conversion and the GBK key rows depend on code page 936.
        SetACP(936);
        TIniDocument ini;
        // A default-built TIniSyntax is the configuration files' syntax.
        ini.LoadFromText(S(text), registry ? TIniSyntax{.hashComments = true, .utf8 = true} : TIniSyntax{});
        QCOMPARE(B(ini.ReadString(S(section), S(key), "?")), value);
        // No row may produce a diagnostic, not even the row whose "#" line is a comment.
        QVERIFY(ini.Diagnostics().empty());
        // Written back, the file is what it was.
        QCOMPARE(B(ini.ToText()), text);
    }

    void iniDiagnosticsNameTheLine()
    {
        TIniDocument ini;
        ini.LoadFromText("orphan=1\r\n[Broken\r\nlost=1\r\n[S]\r\nno equals\r\n=no key\r\nok=1\r\n");
        QStringList lines;
        // Keeps only the text before the first colon, the "line N" part, so the messages' wording
        // is not tested.
        for (const std::string& d : ini.Diagnostics())
            lines << QString::fromStdString(d).section(':', 0, 0);
        QCOMPARE(lines, (QStringList{"line 1", "line 2", "line 5", "line 6"}));
        QCOMPARE(ini.ReadString("S", "ok", "?"), std::string("1"));
        // The entry under the unclosed header is not stored under "Broken".
        QVERIFY(!ini.ValueExists("Broken", "lost"));
    }

    void iniWritesKeepComments()
    {
        QTemporaryDir own;
        QString file = own.filePath("kept.ini");
        // CRLF line endings, comments before and after entries, a blank line and a ";" inside a
        // value are all kept on save.
        WriteFile(file, "; head\r\n[A]\r\n; about x\r\nx=1\r\n; after the last entry\r\n\r\n[B]\r\ny=2 ; not a comment\r\n");
        TIniDocument ini;
        QVERIFY(ini.LoadFromFile(file.toStdString()));
        // A ";" after the value is part of the value, not the start of a comment.
        QCOMPARE(ini.ReadString("B", "y", "?"), std::string("2 ; not a comment"));
        ini.WriteString("a", "X", "10");   // replaced where it stands, spelt as in the file
        ini.WriteString("A", "z", "new");  // after the section's last entry
        ini.WriteString("C", "w", "3");    // a new section at the end
        // The key is matched without case. The "[B]" header stays even when its section is left
        // empty.
        ini.DeleteKey("B", "Y");
        QVERIFY(ini.SaveToFile(file.toStdString()));
        // The new key goes right after "x=10", ahead of the comment that followed the old last
        // entry.
        QCOMPARE(ReadFile(file), std::string("; head\r\n[A]\r\n; about x\r\nx=10\r\nz=new\r\n; after the last entry\r\n"
                                             "\r\n[B]\r\n[C]\r\nw=3\r\n"));
        // Replaced whole: no temporary file is left beside it.
        QCOMPARE(QDir(own.path()).entryList(QDir::Files), QStringList{"kept.ini"});
    }

    // ---------------------------------------------------------------- the registry

    void registryValues_data()
    {
        QTest::addColumn<QByteArray>("entry");
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("value");  // "?" when missing
        QTest::addColumn<bool>("refused");      // reported as an invalid line
        // The eight hex digits "0000001a" read as 26.
        QTest::newRow("dword") << QByteArray("Count=dword:0000001a") << QByteArray("count") << QByteArray("26") << false;
        // "DWORD" in upper case is accepted, and FFFFFFFF reads as 4294967295, the largest 32-bit
        // value.
        QTest::newRow("dword upper case") << QByteArray("Max=DWORD:FFFFFFFF") << QByteArray("Max")
                                          << QByteArray("4294967295") << false;
        QTest::newRow("dword empty") << QByteArray("N=dword:") << QByteArray("N") << QByteArray("?") << true;
        // Nine hex digits do not fit in 32 bits, so the line is refused.
        QTest::newRow("dword too long") << QByteArray("N=dword:100000000") << QByteArray("N") << QByteArray("?") << true;
        QTest::newRow("dword signed") << QByteArray("N=dword:-1") << QByteArray("N") << QByteArray("?") << true;
        QTest::newRow("dword not hex") << QByteArray("N=dword:xyz") << QByteArray("N") << QByteArray("?") << true;
        // The quotes are stripped while the blanks inside them are kept, and the name is still
        // matched without case.
        QTest::newRow("quoted name and value") << QByteArray("\"Path\"=\" /opt/x \"") << QByteArray("path")
                                               << QByteArray(" /opt/x ") << false;
        // "@" names the key's default value, which is read with an empty name.
        QTest::newRow("default value") << QByteArray("@=main") << QByteArray() << QByteArray("main") << false;
        QTest::newRow("first value wins") << QByteArray("K=1\nK=2") << QByteArray("k") << QByteArray("1") << false;
        // In the registry file both ";" and "#" lines are comments, so only K=3 is read.
        QTest::newRow("comments") << QByteArray("; K=1\n# K=2\nK=3") << QByteArray("K") << QByteArray("3") << false;
    }
    void registryValues()
    {
        QFETCH(QByteArray, entry);
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, value);
        QFETCH(bool, refused);
        // Keeps the caller's registry path so it can be put back after the row.
        QByteArray saved = qgetenv("ZENTAR_REGISTRY");
        QString file = dir.filePath("registry.ini");
        WriteFile(file, "[HKEY_LOCAL_MACHINE\\Software\\Test]\n" + S(entry) + "\n");
        qputenv("ZENTAR_REGISTRY", file.toUtf8());
        // The registry is read again so that the new ZENTAR_REGISTRY path takes effect.
        Registry::Reload();
        // The key is opened with forward slashes and lower case against the header's
        // "Software\\Test".
        RegistryKey key = Registry::Open(RootKey::LocalMachine, "software/test");
        QVERIFY(key.Exists());
        QCOMPARE(key.ValueExists(S(name)), value != "?");
        // A missing value reads as an empty string.
        QCOMPARE(B(key.ReadUtf8(S(name))), value == "?" ? QByteArray() : value);
        std::vector<std::string> diagnostics = Registry::Diagnostics();
        QCOMPARE(diagnostics.size(), size_t(refused ? 1 : 0));
        if (refused)
            QCOMPARE(diagnostics[0], std::string("line 2: invalid dword value"));
        // Restores the saved path and reloads, so the registry matches what it was before this
        // row.
        qputenv("ZENTAR_REGISTRY", saved);
        Registry::Reload();
    }
};

ZENTAR_TEST_MAIN(TstToolkit)
#include "tst_toolkit.moc"
