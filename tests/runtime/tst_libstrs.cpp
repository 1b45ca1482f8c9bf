/*
 * Checks the runtime's text, date, number and variant helpers through TestRuntime, most of them as
 * data-driven pairs in which the _data function builds rows and the test function compares
 * results. The text routines run under several process code pages set by SetACP, so bytes that
 * look like separators but are trail bytes of double-byte characters are left whole under 936 and
 * 950 and split under 1252. Dates use the numbered display types 1 to 5 and the eight-digit stored
 * form, and failures give 0 or an empty text. Variant conversion is checked in two forms: strict,
 * which throws, and guarded, which substitutes "?".
 */
#include "tst_runtime.h"

#include "platform/CodePage.h"
#include "runtime/LibStrs.h"
#include "runtime/ZTERPGeneratorU.h"

#include <QDate>
#include <QTest>

#include <climits>
#include <cmath>
#include <limits>

using namespace zentar;

namespace {

// Copies the bytes out unchanged, with no code page conversion, so each test works on exactly the
// bytes its row gives.
std::string S(const QByteArray& b) { return b.toStdString(); }

TDateTime D(int y, int m, int d) { return EncodeDate(y, m, d); }

// An invalid QDate maps to 0, the value the date routines return for "no date", so rows can state
// a failure as QDate().
TDateTime D(const QDate& date) { return date.isValid() ? EncodeDate(date.year(), date.month(), date.day()) : 0; }

// The code pages the text routines are checked under.
const unsigned kCodePages[] = {936, 950, 1252};

}  // namespace

// ------------------------------------------------------------------ text and tokens

void TestRuntime::tokens_data()
{
    QTest::addColumn<uint>("codePage");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("separator");
    QTest::addColumn<int>("count");
    QTest::addColumn<QList<QByteArray>>("tokens");  // tokens 1..count, then one past the end

    // Rows with only ASCII bytes must give the same tokens under every code page.
    for (unsigned cp : kCodePages) {
        QByteArray tag = QByteArray::number(cp);
        QTest::newRow(tag + " three") << cp << QByteArray("a,b,c") << QByteArray(",") << 3
                                      << QList<QByteArray>{"a", "b", "c"};
        QTest::newRow(tag + " empty text") << cp << QByteArray() << QByteArray(",") << 0 << QList<QByteArray>{};
        // ",," has three empty tokens, while an empty text has none at all.
        QTest::newRow(tag + " empty tokens") << cp << QByteArray(",,") << QByteArray(",") << 3
                                             << QList<QByteArray>{"", "", ""};
        QTest::newRow(tag + " long separator") << cp << QByteArray("x||y") << QByteArray("||") << 2
                                               << QList<QByteArray>{"x", "y"};
        QTest::newRow(tag + " no separator") << cp << QByteArray("abc") << QByteArray(";") << 1
                                             << QList<QByteArray>{"abc"};
    }
    // "|" (0x7C) and "\" (0x5C) are trail bytes of double-byte characters in
    // GBK and Big5; there they must not split the text.
    QByteArray gb("\x81\x7C|x");
    QByteArray big5("\xA5\x5C\\x");
    QTest::newRow("936 trail byte |") << 936u << gb << QByteArray("|") << 2 << QList<QByteArray>{"\x81\x7C", "x"};
    QTest::newRow("950 trail byte |") << 950u << gb << QByteArray("|") << 2 << QList<QByteArray>{"\x81\x7C", "x"};
    // Under 1252 both 0x7C bytes are separators, so two cuts with nothing between them give three
    // tokens: "\x81", "" and "x".
    QTest::newRow("1252 same bytes |") << 1252u << gb << QByteArray("|") << 3
                                       << QList<QByteArray>{"\x81", "", "x"};
    QTest::newRow("950 trail byte \\") << 950u << big5 << QByteArray("\\") << 2
                                       << QList<QByteArray>{"\xA5\x5C", "x"};
    QTest::newRow("1252 same bytes \\") << 1252u << big5 << QByteArray("\\") << 3
                                        << QList<QByteArray>{"\xA5", "", "x"};
}

void TestRuntime::tokens()
{
    QFETCH(uint, codePage);
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, separator);
    QFETCH(int, count);
    QFETCH(QList<QByteArray>, tokens);
    SetACP(codePage);
    QCOMPARE(CountTokens(S(text), S(separator)), count);
    for (int i = 0; i < tokens.size(); ++i)
        QCOMPARE(QByteArray::fromStdString(GetToken(S(text), S(separator), i + 1)), tokens[i]);
    // Indexes count from 1; both 0 and the index one past the last token give an empty string.
    QVERIFY(GetToken(S(text), S(separator), count + 1).empty());
    QVERIFY(GetToken(S(text), S(separator), 0).empty());
}

void TestRuntime::splitFirst_data()
{
    QTest::addColumn<uint>("codePage");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("separator");
    QTest::addColumn<QByteArray>("token");
    QTest::addColumn<QByteArray>("rest");

    // The token is the text before the first separator, and t keeps what follows it. A leading
    // separator gives an empty token, and with no separator or an empty one the whole text is the
    // token and the rest is empty.
    QTest::newRow("leading separator") << 1252u << QByteArray(",TK003") << QByteArray(",") << QByteArray()
                                       << QByteArray("TK003");
    QTest::newRow("data set entry") << 1252u << QByteArray("cdsBody1:TK004,TK005") << QByteArray(":")
                                    << QByteArray("cdsBody1") << QByteArray("TK004,TK005");
    QTest::newRow("no separator") << 1252u << QByteArray("abc") << QByteArray(",") << QByteArray("abc")
                                  << QByteArray();
    QTest::newRow("empty separator") << 1252u << QByteArray("abc") << QByteArray() << QByteArray("abc")
                                     << QByteArray();
    // Under 950, "\xA5\x7C" is one character, so the split happens at the next "|" and the later
    // "|c" stays in the rest.
    QTest::newRow("950 skips trail byte") << 950u << QByteArray("\xA5\x7C|b|c") << QByteArray("|")
                                          << QByteArray("\xA5\x7C") << QByteArray("b|c");
}

void TestRuntime::splitFirst()
{
    QFETCH(uint, codePage);
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, separator);
    QFETCH(QByteArray, token);
    QFETCH(QByteArray, rest);
    SetACP(codePage);
    std::string t = S(text);
    QCOMPARE(QByteArray::fromStdString(SplitFirst(t, S(separator))), token);
    QCOMPARE(QByteArray::fromStdString(t), rest);
}

void TestRuntime::replaceAll_data()
{
    QTest::addColumn<uint>("codePage");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("oldText");
    QTest::addColumn<QByteArray>("newText");
    QTest::addColumn<bool>("trim");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("every occurrence") << 1252u << QByteArray("a-b-c") << QByteArray("-") << QByteArray("+") << false
                                      << QByteArray("a+b+c");
    // Replacement text is not scanned again: "aXa" with a to aa gives "aaXaa" and does not loop.
    QTest::newRow("replacement contains old") << 1252u << QByteArray("aXa") << QByteArray("a") << QByteArray("aa")
                                              << false << QByteArray("aaXaa");
    // When old and new differ only in case, the text is returned unchanged, although matching
    // itself is case-sensitive, as the next rows show.
    QTest::newRow("equal ignoring case") << 1252u << QByteArray("abc") << QByteArray("a") << QByteArray("A")
                                         << false << QByteArray("abc");
    QTest::newRow("empty old") << 1252u << QByteArray("abc") << QByteArray() << QByteArray("x") << false
                               << QByteArray("abc");
    QTest::newRow("case sensitive match") << 1252u << QByteArray("Aa") << QByteArray("a") << QByteArray("b")
                                          << false << QByteArray("Ab");
    // With trim set, outer blanks are removed as well: "  a'b  " becomes "a''b", with the quote
    // doubled.
    QTest::newRow("trimmed") << 1252u << QByteArray("  a'b  ") << QByteArray("'") << QByteArray("''") << true
                             << QByteArray("a''b");
    QTest::newRow("not trimmed") << 1252u << QByteArray(" a ") << QByteArray("a") << QByteArray("b") << false
                                 << QByteArray(" b ");
    // Under 950 the 0x5C that follows 0xA5 belongs to that character, so only the standalone
    // backslash becomes "/". Under 1252 both are replaced.
    QTest::newRow("950 keeps trail byte") << 950u << QByteArray("\xA5\x5Cx\\y") << QByteArray("\\")
                                          << QByteArray("/") << false << QByteArray("\xA5\x5Cx/y");
    QTest::newRow("1252 replaces byte") << 1252u << QByteArray("\xA5\x5Cx\\y") << QByteArray("\\")
                                        << QByteArray("/") << false << QByteArray("\xA5/x/y");
}

void TestRuntime::replaceAll()
{
    QFETCH(uint, codePage);
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, oldText);
    QFETCH(QByteArray, newText);
    QFETCH(bool, trim);
    QFETCH(QByteArray, expected);
    SetACP(codePage);
    QCOMPARE(QByteArray::fromStdString(ReplaceAll(S(text), S(oldText), S(newText), trim)), expected);
}

void TestRuntime::padding()
{
    // A width at or below the text length, including a negative one, returns the text as it is.
    QCOMPARE(PadLeft("7", 3, '0'), std::string("007"));
    QCOMPARE(PadRight("ab", 4), std::string("ab  "));
    QCOMPARE(PadLeft("abcd", 2), std::string("abcd"));
    QCOMPARE(PadRight("abcd", -1), std::string("abcd"));
    // ZeroPad pads the digits to the width and puts the sign in front: width 4 with -5 gives
    // "-0005". A wider value is never cut, and INT64_MIN prints all 19 of its digits.
    QCOMPARE(ZeroPad(4, 5), std::string("0005"));
    QCOMPARE(ZeroPad(2, 123), std::string("123"));
    QCOMPARE(ZeroPad(4, -5), std::string("-0005"));
    QCOMPARE(ZeroPad(1, INT64_MIN), std::string("-9223372036854775808"));
}

void TestRuntime::smallHelpers()
{
    QCOMPARE(IfThen(true, Variant(int32_t{1}), Variant("b")), Variant(int32_t{1}));
    QCOMPARE(IfThen(false, Variant(int32_t{1}), Variant("b")), Variant("b"));
    QVERIFY(IsEmptyOrNull(Variant()));
    QVERIFY(IsEmptyOrNull(Variant::Null()));
    // An empty string and the number 0 are values, so only an empty or null variant counts.
    QVERIFY(!IsEmptyOrNull(Variant("")));
    QVERIFY(!IsEmptyOrNull(Variant(int32_t{0})));
    QVERIFY(IsLoopback("127.0.0.1"));
    QVERIFY(!IsLoopback("localhost"));
    QVERIFY(!IsLoopback("127.0.0.01"));
    QVERIFY(!IsLoopback(" 127.0.0.1"));
}

void TestRuntime::paths_data()
{
    QTest::addColumn<uint>("codePage");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("expected");
    // The base "/opt\zentar" given to MakeAbsoluteFolder comes out as "/opt/zentar/": backslashes
    // turn into slashes and a trailing slash is added.
    const QByteArray base = "/opt/zentar/";

    QTest::newRow("relative") << 1252u << QByteArray("pkg") << base + "pkg/";
    // A relative path, even one with a leading backslash, is appended to the base. A drive letter
    // or a leading slash makes the path absolute, and the base is ignored.
    QTest::newRow("leading backslash") << 1252u << QByteArray("\\pkg") << base + "pkg/";
    QTest::newRow("nested with backslashes") << 1252u << QByteArray("sub\\dir\\") << base + "sub/dir/";
    QTest::newRow("drive keeps its drive") << 1252u << QByteArray("D:\\pkg") << QByteArray("D:/pkg/");
    QTest::newRow("leading slash is absolute") << 1252u << QByteArray("/srv/pkg") << QByteArray("/srv/pkg/");
    // The folder name ends in a Big5 character whose trail byte is "\".
    QTest::newRow("950 trail byte") << 950u << QByteArray("\xA5\x5C") << base + "\xA5\x5C/";
    // Under 1252 the 0x5C is a separator, and it merges with the added trailing slash, giving
    // "\xA5/" and not "\xA5//".
    QTest::newRow("1252 same bytes") << 1252u << QByteArray("\xA5\x5C") << base + "\xA5/";
}

void TestRuntime::paths()
{
    QFETCH(uint, codePage);
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, expected);
    SetACP(codePage);
    QCOMPARE(QByteArray::fromStdString(MakeAbsoluteFolder(S(path), "/opt\\zentar")), expected);
}

// ------------------------------------------------------------------ dates

void TestRuntime::formatDate_data()
{
    QTest::addColumn<uint>("codePage");
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("separator");
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QByteArray>("expected");
    const QDate d(2003, 4, 5);

    for (unsigned cp : kCodePages) {
        QByteArray tag = QByteArray::number(cp) + " ";
        // For 2003-04-05, types 1 to 3 order year, month and day differently with a four-digit
        // year. Types 4 and 5 use the ROC year, 2003 - 1911 = 92, printed as "92" or "092".
        QTest::newRow(tag + "type 1") << cp << 1 << QByteArray("/") << d << QByteArray("2003/04/05");
        QTest::newRow(tag + "type 2") << cp << 2 << QByteArray("/") << d << QByteArray("04/05/2003");
        QTest::newRow(tag + "type 3") << cp << 3 << QByteArray("/") << d << QByteArray("05/04/2003");
        QTest::newRow(tag + "type 4") << cp << 4 << QByteArray("/") << d << QByteArray("92/04/05");
        QTest::newRow(tag + "type 5") << cp << 5 << QByteArray("/") << d << QByteArray("092/04/05");
    }
    // Types outside 1 to 5, and the zero date, give an empty text.
    QTest::newRow("unknown type") << 1252u << 6 << QByteArray("/") << d << QByteArray();
    QTest::newRow("type 0") << 1252u << 0 << QByteArray("/") << d << QByteArray();
    QTest::newRow("zero date") << 1252u << 1 << QByteArray("/") << QDate() << QByteArray();
    // Only the first character of the separator is used, so "-." gives "-", and an empty separator
    // joins the parts directly.
    QTest::newRow("first character of separator") << 1252u << 1 << QByteArray("-.") << d
                                                   << QByteArray("2003-04-05");
    QTest::newRow("no separator") << 1252u << 1 << QByteArray() << d << QByteArray("20030405");
    // The ROC year is not cut to two digits: 2011 - 1911 = 100. Before 1912 it turns negative:
    // 1910 - 1911 = -1, shown as "-01".
    QTest::newRow("ROC year with three digits") << 1252u << 4 << QByteArray("/") << QDate(2011, 10, 10)
                                                << QByteArray("100/10/10");
    QTest::newRow("ROC year before 1912") << 1252u << 4 << QByteArray(".") << QDate(1910, 1, 2)
                                          << QByteArray("-01.01.02");
    // Year 999 is padded to four digits in type 1.
    QTest::newRow("early year has four digits") << 1252u << 1 << QByteArray("/") << QDate(999, 12, 31)
                                                << QByteArray("0999/12/31");
    // A double-byte separator ("年" in GB) is one character under 936, two under 1252.
    QTest::newRow("936 double-byte separator") << 936u << 1 << QByteArray("\xC4\xEA") << d
                                               << QByteArray("2003\xC4\xEA" "04\xC4\xEA" "05");
    // Under 1252 the first character is the single byte 0xC4, so only that byte separates the
    // parts.
    QTest::newRow("1252 same bytes") << 1252u << 1 << QByteArray("\xC4\xEA") << d
                                     << QByteArray("2003\xC4" "04\xC4" "05");
}

void TestRuntime::formatDate()
{
    QFETCH(uint, codePage);
    QFETCH(int, type);
    QFETCH(QByteArray, separator);
    QFETCH(QDate, date);
    QFETCH(QByteArray, expected);
    SetACP(codePage);
    QCOMPARE(QByteArray::fromStdString(FormatDateByType(type, S(separator), D(date))), expected);
}

void TestRuntime::formatDateTime()
{
    TDateTime t = D(2003, 4, 5) + EncodeTime(13, 7, 9, 45);
    // Times follow the date after a blank, as hours:minutes:seconds:milliseconds, with the
    // milliseconds in three digits; 45 ms gives "045".
    QCOMPARE(FormatDateTimeByType(1, "/", t), std::string("2003/04/05 13:07:09:045"));
    QCOMPARE(FormatDateTimeByType(5, "-", t), std::string("092-04-05 13:07:09:045"));
    // The last millisecond of the day does not roll into the next day.
    QCOMPARE(FormatDateTimeByType(1, "/", D(2003, 12, 31) + EncodeTime(23, 59, 59, 999)),
             std::string("2003/12/31 23:59:59:999"));
    // Out of range values give nothing rather than a made-up date.
    QCOMPARE(FormatDateTimeByType(1, "/", 1e9), std::string());
    QCOMPARE(FormatDateByType(1, "/", std::numeric_limits<double>::quiet_NaN()), std::string());
}

void TestRuntime::displayToStoredDate_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("separator");
    QTest::addColumn<QByteArray>("expected");

    // The result is always the eight-digit stored form yyyymmdd, whatever the display type; type
    // 4's "92" becomes 2003 again by adding 1911.
    QTest::newRow("type 1") << QByteArray("2003/04/05") << 1 << QByteArray("/") << QByteArray("20030405");
    QTest::newRow("type 2") << QByteArray("04/05/2003") << 2 << QByteArray("/") << QByteArray("20030405");
    QTest::newRow("type 3") << QByteArray("05/04/2003") << 3 << QByteArray("/") << QByteArray("20030405");
    QTest::newRow("type 4") << QByteArray("92/04/05") << 4 << QByteArray("/") << QByteArray("20030405");
    QTest::newRow("type 5") << QByteArray("092/04/05") << 5 << QByteArray("/") << QByteArray("20030405");
    // Single-digit parts are padded and blanks around parts are dropped; month 13 passes, because
    // no calendar check is made here.
    QTest::newRow("single digits") << QByteArray("2003-4-5") << 1 << QByteArray("-") << QByteArray("20030405");
    QTest::newRow("blanks around parts") << QByteArray(" 2003 / 4 / 5 ") << 1 << QByteArray("/")
                                         << QByteArray("20030405");
    QTest::newRow("no calendar check") << QByteArray("2003/13/05") << 1 << QByteArray("/")
                                       << QByteArray("20031305");
    // An eight-character text without the separator is taken as already stored, but a
    // six-character one like "200304" fails.
    QTest::newRow("typed without separator") << QByteArray("20030405") << 1 << QByteArray("/")
                                             << QByteArray("20030405");
    QTest::newRow("empty separator") << QByteArray("20030405") << 1 << QByteArray() << QByteArray("20030405");
    // Every failure gives "0": empty or blank text, a zero or negative part, a missing part, a
    // non-number, or a number too large to read.
    QTest::newRow("empty") << QByteArray() << 1 << QByteArray("/") << QByteArray("0");
    QTest::newRow("blank") << QByteArray("   ") << 1 << QByteArray("/") << QByteArray("0");
    QTest::newRow("zero part") << QByteArray("2003/0/05") << 1 << QByteArray("/") << QByteArray("0");
    QTest::newRow("negative part") << QByteArray("2003/-4/05") << 1 << QByteArray("/") << QByteArray("0");
    QTest::newRow("missing part") << QByteArray("2003/04") << 1 << QByteArray("/") << QByteArray("0");
    QTest::newRow("not a number") << QByteArray("abcd/04/05") << 1 << QByteArray("/") << QByteArray("0");
    QTest::newRow("number too large") << QByteArray("99999999999/04/05") << 1 << QByteArray("/")
                                      << QByteArray("0");
    QTest::newRow("short text") << QByteArray("200304") << 1 << QByteArray("/") << QByteArray("0");
}

void TestRuntime::displayToStoredDate()
{
    QFETCH(QByteArray, text);
    QFETCH(int, type);
    QFETCH(QByteArray, separator);
    QFETCH(QByteArray, expected);
    QCOMPARE(QByteArray::fromStdString(DisplayToStoredDate(S(text), type, S(separator))), expected);
}

void TestRuntime::parseDateByType_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("type");
    QTest::addColumn<QDate>("expected");

    QTest::newRow("type 1") << QByteArray("2003/04/05") << 1 << QDate(2003, 4, 5);
    QTest::newRow("type 2") << QByteArray("04/05/2003") << 2 << QDate(2003, 4, 5);
    QTest::newRow("type 3") << QByteArray("05/04/2003") << 3 << QDate(2003, 4, 5);
    QTest::newRow("type 4") << QByteArray("92/04/05") << 4 << QDate(2003, 4, 5);
    QTest::newRow("type 5") << QByteArray("092/04/05") << 5 << QDate(2003, 4, 5);
    // Unlike DisplayToStoredDate, the result is a real date and days roll over. 30 February 2003
    // is two days past the 28th, giving 2 March, and day 32 of December 2003 gives 1 January 2004.
    QTest::newRow("day rolls over") << QByteArray("2003/02/30") << 1 << QDate(2003, 3, 2);
    QTest::newRow("leap day") << QByteArray("2004/02/29") << 1 << QDate(2004, 2, 29);
    QTest::newRow("type 3 rolls over") << QByteArray("32/12/2003") << 3 << QDate(2004, 1, 1);
    // A month outside 1 to 12, a year outside 1 to 9999, or a roll past 9999-12-31 gives 0; the
    // month is never rolled.
    QTest::newRow("invalid month") << QByteArray("2003/13/01") << 1 << QDate();
    QTest::newRow("year zero") << QByteArray("0/01/01") << 1 << QDate();
    QTest::newRow("year too large") << QByteArray("10000/01/01") << 1 << QDate();
    QTest::newRow("beyond the last day") << QByteArray("9999/12/32") << 1 << QDate();
    QTest::newRow("missing part") << QByteArray("2003/02") << 1 << QDate();
    QTest::newRow("not a number") << QByteArray("2003/02/x") << 1 << QDate();
    QTest::newRow("unknown type") << QByteArray("2003/04/05") << 6 << QDate();
    // Here the text must contain the separator; an eight-digit text gives 0.
    QTest::newRow("no separator in text") << QByteArray("20030405") << 1 << QDate();
}

void TestRuntime::parseDateByType()
{
    QFETCH(QByteArray, text);
    QFETCH(int, type);
    QFETCH(QDate, expected);
    // The separator is "/" for every row.
    QCOMPARE(ParseDateByType(S(text), type, "/"), D(expected));
}

void TestRuntime::storedDates_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QDate>("date");

    // Validity and parsing are separate. An empty text is valid and parses to 0, and "17521231" is
    // invalid yet still parses to its day, because valid dates run from 1753-01-01 to 9999-12-31.
    QTest::newRow("empty") << QByteArray() << true << QDate();
    QTest::newRow("plain") << QByteArray("20030405") << true << QDate(2003, 4, 5);
    QTest::newRow("last day of 1752") << QByteArray("17521231") << false << QDate(1752, 12, 31);
    QTest::newRow("first valid day") << QByteArray("17530101") << true << QDate(1753, 1, 1);
    QTest::newRow("last valid day") << QByteArray("99991231") << true << QDate(9999, 12, 31);
    // 30 February and 29 February 2100 are not calendar days and give 0, while 29 February 2004 is
    // accepted.
    QTest::newRow("30 February") << QByteArray("20030230") << false << QDate();
    QTest::newRow("leap day") << QByteArray("20040229") << true << QDate(2004, 2, 29);
    QTest::newRow("no leap day in 2100") << QByteArray("21000229") << false << QDate();
    QTest::newRow("zero day of 1899") << QByteArray("18991230") << true << QDate(1899, 12, 30);
    // Exactly eight digits are required: seven characters, a letter O instead of a zero, or all
    // zeros are invalid.
    QTest::newRow("seven characters") << QByteArray("2003045") << false << QDate();
    QTest::newRow("letter") << QByteArray("2003O405") << false << QDate();
    QTest::newRow("zeros") << QByteArray("00000000") << false << QDate();
    QTest::newRow("month 13") << QByteArray("20031305") << false << QDate();
}

void TestRuntime::storedDates()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, valid);
    QFETCH(QDate, date);
    QCOMPARE(IsValidStoredDate(S(text)), valid);
    QCOMPARE(ParseStoredDate(S(text)), D(date));
}

void TestRuntime::parseTimeStamp_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QTime>("time");  // invalid: the result is 0

    // The text is 17 digits: eight for the date, then hours, minutes, seconds and three of
    // milliseconds.
    QTest::newRow("date and time") << QByteArray("20030405130709045") << QDate(2003, 4, 5) << QTime(13, 7, 9, 45);
    // An all-zero date, or month zero, gives the time alone without a date part. An impossible
    // date, an hour of 25, a length of 16 or non-digits make the whole result 0.
    QTest::newRow("time only") << QByteArray("00000000130709045") << QDate() << QTime(13, 7, 9, 45);
    QTest::newRow("month zero") << QByteArray("20030005130709045") << QDate() << QTime(13, 7, 9, 45);
    QTest::newRow("invalid date") << QByteArray("20031305130709045") << QDate() << QTime();
    QTest::newRow("invalid hour") << QByteArray("20030405250709045") << QDate() << QTime();
    QTest::newRow("16 digits") << QByteArray("2003040513070904") << QDate() << QTime();
    QTest::newRow("not digits") << QByteArray("2003-04-05 13:07:") << QDate() << QTime();
}

void TestRuntime::parseTimeStamp()
{
    QFETCH(QByteArray, text);
    QFETCH(QDate, date);
    QFETCH(QTime, time);
    TDateTime expected = 0;
    if (time.isValid())
        expected = D(date) + EncodeTime(time.hour(), time.minute(), time.second(), time.msec());
    QCOMPARE(ParseTimeStamp(S(text)), expected);
}

// ------------------------------------------------------------------ durations and numbers

void TestRuntime::addDurations_data()
{
    QTest::addColumn<QByteArray>("a");
    QTest::addColumn<QByteArray>("b");
    QTest::addColumn<int>("sign");
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<QByteArray>("text");

    // 1:30:00 is 5400 s and 0:45:30 is 2730 s. Their sum of 8130 s is shown as "0002:15:30" and
    // their difference of 2670 s as "0000:44:30". Results use at least four hour digits.
    QTest::newRow("sum") << QByteArray("001:30:00") << QByteArray("000:45:30") << 1 << qint64(8130)
                         << QByteArray("0002:15:30");
    QTest::newRow("difference") << QByteArray("001:30:00") << QByteArray("000:45:30") << -1 << qint64(2670)
                                << QByteArray("0000:44:30");
    // 600 - 3600 = -3000 s, shown with a leading minus before the padded hours.
    QTest::newRow("negative result") << QByteArray("000:10:00") << QByteArray("001:00:00") << -1 << qint64(-3000)
                                     << QByteArray("-0000:50:00");
    QTest::newRow("zero result") << QByteArray("001:00:00") << QByteArray("001:00:00") << -1 << qint64(0)
                                 << QByteArray("0000:00:00");
    QTest::newRow("four-digit hours") << QByteArray("1000:00:00") << QByteArray("0000:00:01") << 1
                                      << qint64(3600001) << QByteArray("1000:00:01");
    // Each rejected operand gives 0 s and the text "000:00:00", with three hour digits unlike a
    // real zero result. Rejected forms include fewer than three hour digits, two or four parts, a
    // letter, an empty part, a signed second operand, a sign other than 1 or -1, and hours too
    // large to hold.
    QTest::newRow("too short") << QByteArray("1:30:00") << QByteArray("000:45:30") << 1 << qint64(0)
                               << QByteArray("000:00:00");
    QTest::newRow("two parts") << QByteArray("00001:30") << QByteArray("000:45:30") << 1 << qint64(0)
                               << QByteArray("000:00:00");
    QTest::newRow("four parts") << QByteArray("01:30:00:00") << QByteArray("000:45:30") << 1 << qint64(0)
                                << QByteArray("000:00:00");
    QTest::newRow("letter") << QByteArray("001:3a:00") << QByteArray("000:45:30") << 1 << qint64(0)
                            << QByteArray("000:00:00");
    QTest::newRow("empty part") << QByteArray("0000::00") << QByteArray("000:45:30") << 1 << qint64(0)
                                << QByteArray("000:00:00");
    QTest::newRow("bad second operand") << QByteArray("001:30:00") << QByteArray("-00:45:30") << 1 << qint64(0)
                                        << QByteArray("000:00:00");
    QTest::newRow("sign 2") << QByteArray("001:30:00") << QByteArray("000:45:30") << 2 << qint64(0)
                            << QByteArray("000:00:00");
    QTest::newRow("huge hours") << QByteArray("99999999999999999999:00:00") << QByteArray("000:45:30") << 1
                                << qint64(0) << QByteArray("000:00:00");
}

void TestRuntime::addDurations()
{
    QFETCH(QByteArray, a);
    QFETCH(QByteArray, b);
    QFETCH(int, sign);
    QFETCH(qint64, seconds);
    QFETCH(QByteArray, text);
    TDurationSum sum = AddDurations(S(a), S(b), sign);
    QCOMPARE(sum.Seconds, seconds);
    QCOMPARE(QByteArray::fromStdString(sum.Text), text);
}

void TestRuntime::secondsToDuration_data()
{
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<QByteArray>("text");
    // -3661 s is one hour, one minute and one second, shown as "-0001:01:01". Hours widen past
    // four digits when needed, as 36000000 s gives 10000 hours.
    QTest::newRow("zero") << qint64(0) << QByteArray("0000:00:00");
    QTest::newRow("negative") << qint64(-3661) << QByteArray("-0001:01:01");
    QTest::newRow("seconds only") << qint64(59) << QByteArray("0000:00:59");
    QTest::newRow("five-digit hours") << qint64(36000000) << QByteArray("10000:00:00");
    // INT64_MIN cannot be negated in 64 bits, and it yields the zero text instead.
    QTest::newRow("largest negative") << qint64(INT64_MIN) << QByteArray("0000:00:00");
}

void TestRuntime::secondsToDuration()
{
    QFETCH(qint64, seconds);
    QFETCH(QByteArray, text);
    QCOMPARE(QByteArray::fromStdString(SecondsToDuration(seconds)), text);
}

void TestRuntime::roundTo_data()
{
    QTest::addColumn<int>("decimals");
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("expected");

    // Halves round away from zero: 2.5 gives 3 and -2.5 gives -3, with no banker's rounding.
    QTest::newRow("half up") << 2 << 2.345 << 2.35;
    QTest::newRow("negative half away from zero") << 0 << -0.5 << -1.0;
    // 1.005 and 0.1 + 0.2 are not exact in binary, yet they still round as written in decimal, to
    // 1.01 and 0.3.
    QTest::newRow("binary just below half") << 2 << 1.005 << 1.01;
    QTest::newRow("no banker's rounding") << 0 << 2.5 << 3.0;
    QTest::newRow("negative 2.5") << 0 << -2.5 << -3.0;
    QTest::newRow("negative decimals") << 2 << -2.345 << -2.35;
    QTest::newRow("sum of tenths") << 2 << 0.1 + 0.2 << 0.3;
    QTest::newRow("three places") << 3 << 1.0005 << 1.001;
    QTest::newRow("large value") << 2 << 123456.785 << 123456.79;
    QTest::newRow("below half") << 0 << 0.4999999 << 0.0;
    QTest::newRow("small value") << 4 << 1e-7 << 0.0;
    QTest::newRow("huge value") << 2 << 1e20 << 1e20;
    // A negative count of places is treated as 0, so 7.6 gives 8.
    QTest::newRow("negative places count as none") << -1 << 7.6 << 8.0;
}

void TestRuntime::roundTo()
{
    QFETCH(int, decimals);
    QFETCH(double, value);
    QFETCH(double, expected);
    double r = RoundTo(decimals, value);
    QCOMPARE(r, expected);
    // For every row, rounding -0.001 to two places must give +0 and not -0.
    QVERIFY(!std::signbit(RoundTo(2, -0.001)));  // no "-0"
}

void TestRuntime::compareNumbers_data()
{
    QTest::addColumn<double>("a");
    QTest::addColumn<double>("b");
    QTest::addColumn<int>("expected");
    // Values are treated as equal when they differ by 1e-11 but not when they differ by 1e-9, so
    // 0.1 + 0.2 compares equal to 0.3. Otherwise the result is -1 or 1.
    QTest::newRow("tenths") << 0.1 + 0.2 << 0.3 << 0;
    QTest::newRow("smaller") << 1.0 << 2.0 << -1;
    QTest::newRow("larger") << 2.0 << 1.0 << 1;
    QTest::newRow("within tolerance") << 1e-11 << 0.0 << 0;
    QTest::newRow("outside tolerance") << 1e-9 << 0.0 << 1;
    QTest::newRow("negative") << -1e-9 << 0.0 << -1;
}

void TestRuntime::compareNumbers()
{
    QFETCH(double, a);
    QFETCH(double, b);
    QFETCH(int, expected);
    QCOMPARE(CompareNumbers(a, b), expected);
}

void TestRuntime::numbersRefuseNonNumbers()
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // NaN or an infinity in either argument throws EConvertError instead of giving a number.
    QVERIFY_THROWS_EXCEPTION(EConvertError, RoundTo(2, nan));
    QVERIFY_THROWS_EXCEPTION(EConvertError, RoundTo(2, -inf));
    QVERIFY_THROWS_EXCEPTION(EConvertError, CompareNumbers(nan, 1.0));
    QVERIFY_THROWS_EXCEPTION(EConvertError, CompareNumbers(1.0, inf));
}

// ------------------------------------------------------------------ strings inside variants

void TestRuntime::variantConversions()
{
    const std::u16string zhongwen = u"\u4E2D\u6587";  // 中文
    const std::string gb = "\xD6\xD0\xCE\xC4";
    const std::string big5 = "\xA4\xA4\xA4\xE5";

    // Each conversion names its code page explicitly, so the results must not depend on which
    // process code page is set.
    for (unsigned acp : kCodePages) {
        SetACP(acp);
        QCOMPARE(VariantWideToAnsi(Variant(zhongwen), 936), Variant(gb));
        QCOMPARE(VariantWideToAnsi(Variant(zhongwen), 950), Variant(big5));
        QCOMPARE(VariantAnsiToWide(Variant(gb), 936), Variant(zhongwen));
        QCOMPARE(VariantAnsiToWide(Variant(big5), 950), Variant(zhongwen));
    }
    SetACP(950);

    // Arrays: nested one-dimensional arrays and two-dimensional cells; other
    // values, ANSI strings and byte arrays stay as they are.
    Variant inner = VarArrayOf({Variant(zhongwen), Variant(int32_t{7})});
    // The list mixes a wide string, an ANSI string, a null, a nested array and a byte array. Only
    // wide strings are converted, nested arrays are walked into, and the rest comes back as it
    // was.
    Variant list = VarArrayOf({Variant(u"TK001"), Variant(std::string("\xA4\xA4")), Variant::Null(), inner,
                               VarByteArray("\x01\x02")});
    Variant converted = VariantWideToAnsi(list, 936);
    QCOMPARE(converted[0], Variant(std::string("TK001")));
    QCOMPARE(converted[1], Variant(std::string("\xA4\xA4")));
    QVERIFY(converted[2].IsNull());
    QCOMPARE(converted[3][0], Variant(gb));
    QCOMPARE(converted[3][1], Variant(int32_t{7}));
    QCOMPARE(converted[4], VarByteArray("\x01\x02"));
    // The conversion builds a new value; the nested wide string in list is unchanged.
    QCOMPARE(list[3][0], Variant(zhongwen));  // the source is not changed

    // The bounds {0, 1, 0, 1} make a 2 x 2 array. Cells never set stay empty, and the round trip
    // back to ANSI gives the original grid.
    Variant grid = VarArrayCreate({0, 1, 0, 1});
    grid.Put(0, 0, Variant(std::string(gb)));
    grid.Put(1, 1, Variant(int32_t{3}));
    Variant wide = VariantAnsiToWide(grid, 936);
    QCOMPARE(wide.At(0, 0), Variant(zhongwen));
    QVERIFY(wide.At(0, 1).IsEmpty());
    QCOMPARE(wide.At(1, 1), Variant(int32_t{3}));
    QCOMPARE(VariantWideToAnsi(wide, 936), grid);

    // A code page the platform cannot convert falls back to the process one.
    QCOMPARE(VariantWideToAnsi(Variant(zhongwen), 12345), Variant(big5));
}

void TestRuntime::variantConversionsAreStrict()
{
    SetACP(936);
    // Thai is in neither GBK nor Big5: refused instead of becoming "?".
    QVERIFY_THROWS_EXCEPTION(EConvertError, VariantWideToAnsi(Variant(u"a\u0E01"), 936));
    // One unmappable element anywhere inside an array makes the whole call throw.
    QVERIFY_THROWS_EXCEPTION(EConvertError, VariantWideToAnsi(VarArrayOf({Variant(u"ok"), Variant(u"\u0E01")}), 950));
    // Bytes that are not GBK: refused instead of becoming U+FFFD.
    QVERIFY_THROWS_EXCEPTION(EConvertError, VariantAnsiToWide(Variant(std::string("\xFF\xFF")), 936));
    // A final lead byte with no trail byte ("ab\xD6") throws just as invalid bytes do.
    QVERIFY_THROWS_EXCEPTION(EConvertError, VariantAnsiToWide(Variant(std::string("ab\xD6")), 936));
}

void TestRuntime::guardedConversionsSubstituteUnmappableCharacters()
{
    // Points ClientPath into the test root so that the alert log folder used below lies inside it;
    // the log path for today is computed before any conversion runs.
    writeRegistry(std::map<std::string, std::string>{{"ClientPath", root() + "client"}});
    SetACP(936);
    std::string log = (AlertLogFolder() / AlertLogFileName("libstrs", "D", Now())).string();

    // Empty and null values pass through unchanged.
    QVERIFY(ConvertVariantToCodePage(Variant(), 936).IsEmpty());
    QVERIFY(ConvertVariantFromCodePage(Variant::Null(), 936).IsNull());
    QCOMPARE(ConvertVariantToCodePage(Variant(u"\u4E2D"), 936), Variant(std::string("\xD6\xD0")));
    QCOMPARE(ConvertVariantFromCodePage(Variant(std::string("\xD6\xD0")), 936), Variant(u"\u4E2D"));

    // As the system conversions do, one character the code page lacks
    // becomes "?" and the rest of the value converts.
    Variant thai = VarArrayOf({Variant(u"a"), Variant(u"\u0E01\u4E2D")});
    // Each unmappable character becomes a single "?", and the remaining characters and array
    // elements still convert.
    QCOMPARE(ConvertVariantToCodePage(thai, 936),
             VarArrayOf({Variant(std::string("a")), Variant(std::string("?\xD6\xD0"))}));
    QCOMPARE(ConvertVariantToCodePage(Variant(u"\u4E2D\u0E01"), 950), Variant(std::string("\xA4\xA4?")));
    // A trailing lone lead byte, or a byte that is not valid under 936, becomes "?" in the wide
    // result.
    QCOMPARE(ConvertVariantFromCodePage(Variant(std::string("\xD6\xD0" "ab\xD6")), 936), Variant(u"\u4E2Dab?"));
    QCOMPARE(ConvertVariantFromCodePage(VarArrayOf({Variant(std::string("\xFF" "c"))}), 936),
             VarArrayOf({Variant(u"?c")}));
    // Nothing went wrong, so nothing is logged.
    QVERIFY(!std::filesystem::exists(log));
}
