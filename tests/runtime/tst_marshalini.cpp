/*
 * Tests the INI reader and writer, the password encoder, and the client and server configuration
 * readers built on them. TIniDocument cases load text or files and check values, diagnostics and
 * the bytes written back. TMarshalIniC and TMarshalIniS cases set the registry path with
 * writeRegistry, place a MarshalC.ini or MarshalS.ini there with writeFile, and check the fields
 * the constructor fills. Several results depend on the process code page, so tests that touch
 * double-byte text call SetACP first. Hosts and Ports flatten the two-row Servers array for
 * comparison.
 */
#include "tst_runtime.h"

#include "platform/CodePage.h"
#include "platform/IniFile.h"
#include "runtime/LibStrs.h"
#include "runtime/MarshalINI.h"
#include "runtime/ZTERPGeneratorU.h"

#include <QScopeGuard>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

using namespace zentar;

namespace {

using Values = std::map<std::string, std::string>;

// Reads row 0 of each column of the Servers array as text; an empty variant gives an empty list.
// Dimension 2 indexes the servers, and the first index of At picks the host or port row.
QStringList Hosts(const Variant& servers)
{
    QStringList hosts;
    if (servers.IsEmpty())
        return hosts;
    for (int32_t i = VarArrayLowBound(servers, 2); i <= VarArrayHighBound(servers, 2); ++i)
        hosts << QString::fromStdString(servers.At(0, i).AsText());
    return hosts;
}

// Reads row 1 as integers. If any port is not stored as varInteger, the result is an empty list,
// so a port of the wrong type fails the comparison instead of being converted.
QList<int> Ports(const Variant& servers)
{
    QList<int> ports;
    if (servers.IsEmpty())
        return ports;
    for (int32_t i = VarArrayLowBound(servers, 2); i <= VarArrayHighBound(servers, 2); ++i) {
        if (servers.At(1, i).Type() != varInteger)
            return {};
        ports << servers.At(1, i).AsInteger();
    }
    return ports;
}

QStringList ToList(const std::vector<std::string>& v)
{
    QStringList list;
    for (const auto& s : v)
        list << QString::fromStdString(s);
    return list;
}

}  // namespace

// ------------------------------------------------------------------ INI files

// One rule of the INI reader per row: a small file, the value read back (or
// none), and the exact diagnostics.
void TestRuntime::iniRules_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("section");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QStringList>("diagnostics");
    // Diagnostics default to none, so most rows also assert a clean load.
    auto row = [](const char* name, const QByteArray& text, const char* section, const char* key, bool found,
                  const QByteArray& value, const QStringList& diagnostics = {}) {
        QTest::newRow(name) << text << QByteArray(section) << QByteArray(key) << found << value << diagnostics;
    };
    row("comment", "; K=0\n[S]\nK=1\n", "S", "K", true, "1");
    // Section and key names match regardless of case and outer blanks, and the value is trimmed,
    // so "  950  " reads as 950.
    row("names ignore case and blanks", "[Code Page]\n  UICodePage =  950  \n", "CODE PAGE", "uicodepage", true, "950");
    row("section name trimmed", "[ S ]\nK=1\n", "S", "K", true, "1");
    // Keys match regardless of case, so k=936 repeats K, and the first value, 950, is kept.
    row("first of repeated keys wins", "[S]\nK=950\nk=936\n", "S", "K", true, "950");
    // One matching pair of quotes around the value is removed, and what lies inside, blanks
    // included, is kept.
    row("double quotes are removed", "[S]\nK=\" padded \"\n", "S", "K", true, " padded ");
    row("single quotes are removed", "[S]\nK='x'\n", "S", "K", true, "x");
    // A quote without a partner at the other end stays part of the value.
    row("an unbalanced quote stays", "[S]\nK=\"x\n", "S", "K", true, "\"x");
    row("GB value kept byte for byte", "[S]\nGB=\xD6\xD0\xCE\xC4 1.0\n", "S", "GB", true, "\xD6\xD0\xCE\xC4 1.0");
    row("Big5 value kept byte for byte", "[S]\nBig5=\xA4\xA4\xA4\xE5\n", "S", "Big5", true, "\xA4\xA4\xA4\xE5");
    row("empty value", "[S]\nEmpty=\n", "S", "Empty", true, "");
    // A 200000-byte value is read back whole.
    row("long value", "[S]\nBig=" + QByteArray(200000, 'x') + "\n", "S", "Big", true, QByteArray(200000, 'x'));
    // [a] reopens [A], so L is found under A.
    row("a section repeated is one section", "[A]\nK=1\n[a]\nL=2\n", "A", "L", true, "2");
    row("missing section", "[A]\nK=1\n", "B", "K", false, "");
    row("missing key", "[A]\nK=1\n", "A", "L", false, "");
    // A line before any header yields a diagnostic, with lines counted from 1, and is not stored,
    // not even under an empty section name.
    row("entry outside a section", "orphan=1\n[S]\nK=1\n", "", "orphan", false, "",
        {"line 1: entry outside a section"});
    row("no equals sign", "[S]\nno equals sign\n", "S", "no equals sign", false, "",
        {"line 2: expected key=value"});
    row("no key", "[S]\n=no key\n", "S", "", false, "", {"line 2: entry without a key"});
    row("blank key", "[S]\n   = x\n", "S", "", false, "", {"line 2: entry without a key"});
    // A header without "]" starts an ignored region: Lost is not found under broken, and the next
    // good header ends the region.
    row("broken header hides its entries", "[broken\nLost=1\n[S]\nK=1\n", "broken", "Lost", false, "",
        {"line 1: section header without \"]\"; the entries below it are ignored"});
    row("entries after a broken header return", "[broken\nLost=1\n[S]\nK=1\n", "S", "K", true, "1",
        {"line 1: section header without \"]\"; the entries below it are ignored"});
    row("CR LF lines", "[S]\r\nK=1\r\nbad\r\n", "S", "K", true, "1", {"line 3: expected key=value"});
    row("CR lines", "[S]\rK=1\rbad", "S", "K", true, "1", {"line 3: expected key=value"});
    // Diagnostics come in file order, one per bad line.
    row("several problems in order", "x=1\n[S]\nbad\n=v\n", "S", "x", false, "",
        {"line 1: entry outside a section", "line 3: expected key=value", "line 4: entry without a key"});
    // A UTF-8 file with a byte order mark is read in the process code page (936 here).
    row("UTF-8 with a byte order mark", "\xEF\xBB\xBF[A]\nName=\xE4\xB8\xAD\xE6\x96\x87\n", "A", "Name", true,
        "\xD6\xD0\xCE\xC4");
}

void TestRuntime::iniRules()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, section);
    QFETCH(QByteArray, key);
    QFETCH(bool, found);
    QFETCH(QByteArray, value);
    QFETCH(QStringList, diagnostics);
    // Code page 936 is needed for the UTF-8 row, whose text is converted into it.
    SetACP(936);
    TIniDocument ini;
    ini.LoadFromText(text.toStdString());
    QCOMPARE(ini.ValueExists(section.toStdString(), key.toStdString()), found);
    // The fallback begins with a control byte, so it cannot equal any value a row expects; this
    // tells a missing key apart from a key found with an empty value.
    const std::string absent = "\x01" "absent";
    QCOMPARE(QByteArray::fromStdString(ini.ReadString(section.toStdString(), key.toStdString(), absent)),
             found ? value : QByteArray::fromStdString(absent));
    QCOMPARE(ToList(ini.Diagnostics()), diagnostics);
}

void TestRuntime::iniSectionsAndNumbers()
{
    TIniDocument ini;
    ini.LoadFromText("[Code Page]\n"
                     "UICodePage=950\n"
                     "uicodepage=936\n"
                     "GB=\xD6\xD0\xCE\xC4\n"
                     "Big=99999999999\n"
                     "Negative= -12 \n"
                     "[broken\n"
                     "Lost=1\n"
                     "[code page]\n"
                     "Later=2\n"
                     "[Other]\n"
                     "A=1");
    // UICodePage and uicodepage are one key, and the first value wins.
    QCOMPARE(ini.ReadInteger("Code Page", "UICodePage", 0), 950);
    QCOMPARE(ini.ReadInteger("Code Page", "GB", -7), -7);   // not a number
    QCOMPARE(ini.ReadInteger("Code Page", "Big", -7), -7);  // beyond 32 bits
    // Blanks around a number are trimmed before it is parsed.
    QCOMPARE(ini.ReadInteger("Code Page", "Negative", 0), -12);
    QCOMPARE(ini.ReadInteger("Code Page", "Missing", 5), 5);
    // Each key once, in file order, the repeated section included.
    QCOMPARE(ToList(ini.ReadSection("code page")), (QStringList{"UICodePage", "GB", "Big", "Negative", "Later"}));
    // A section name keeps the spelling of its first header, and the broken header adds no
    // section.
    QCOMPARE(ToList(ini.ReadSections()), (QStringList{"Code Page", "Other"}));
    QVERIFY(ini.SectionExists("OTHER"));
    QVERIFY(!ini.SectionExists("broken"));
}

void TestRuntime::iniFiles()
{
    TIniDocument ini;
    // A missing file reads as empty and is no problem.
    QVERIFY(!ini.LoadFromFile(root() + "missing.ini"));
    QVERIFY(ini.Diagnostics().empty());
    // A file too large is not read, and says so.
    std::string large = writeFile("large.ini", "[A]\nK=1\n");
    // One byte over MaxFileSize is enough for the file to be refused.
    std::filesystem::resize_file(large, TIniDocument::MaxFileSize + 1);
    QVERIFY(!ini.LoadFromFile(large));
    QCOMPARE(ToList(ini.Diagnostics()), QStringList{QString::fromStdString(large) + ": larger than 16 MB, not read"});
    // Nothing from the refused file is loaded, so section A is absent.
    QVERIFY(!ini.SectionExists("A"));
    // An empty file is a file.
    QVERIFY(ini.LoadFromFile(writeFile("empty.ini", "")));
    QVERIFY(ini.Diagnostics().empty());
}

void TestRuntime::iniNameCaseFollowsCodePage_data()
{
    QTest::addColumn<uint>("codePage");
    QTest::addColumn<bool>("same");
    // "\x81\x41" and "\x81\x61" are two different GBK characters whose trail
    // bytes happen to be "A" and "a"; in code page 1252 they are one letter
    // apart in case only.
    QTest::newRow("936") << 936u << false;
    QTest::newRow("950") << 950u << false;
    QTest::newRow("1252") << 1252u << true;
}

void TestRuntime::iniNameCaseFollowsCodePage()
{
    QFETCH(uint, codePage);
    QFETCH(bool, same);
    SetACP(codePage);
    TIniDocument ini;
    ini.LoadFromText("[S]\n\x81\x41=upper\n");
    // The section name is plain ASCII, so "s" matches [S] in every code page; only the match of
    // the double-byte key depends on the code page.
    QCOMPARE(ini.ReadString("s", "\x81\x41", "?"), std::string("upper"));
    // Under 936 and 950 each key is one lead-and-trail character, compared exactly; under 1252 it
    // is two letters, compared regardless of case.
    QCOMPARE(ini.ReadString("S", "\x81\x61", "?"), std::string(same ? "upper" : "?"));
}

void TestRuntime::iniWriting()
{
    // Code page 950 is active, and the Big5 value is written and read back unchanged.
    SetACP(950);
    std::string file = writeFile("user/UserDef.ini", "; kept\r\n[VoucherFormatDef]\r\nA_1=x\r\n\r\n[Other]\r\nB=2\r\n");
    TIniDocument ini;
    QVERIFY(ini.LoadFromFile(file));
    // Writing to an existing key in another case replaces its value in place and keeps the file's
    // spellings, A_1 and VoucherFormatDef.
    ini.WriteString("voucherformatdef", "a_1", "replaced");
    // New keys go after the section's last entry and before its blank line. A value with outer
    // blanks is written in double quotes, so the blanks survive reading.
    ini.WriteString("VoucherFormatDef", "A_2", " blanks ");
    // A value with quotes at both ends is wrapped in one more pair, so reading strips only the
    // outer pair and returns the value unchanged.
    ini.WriteString("VoucherFormatDef", "A_3", "\"quoted\"");
    // A new section is appended at the end of the file.
    ini.WriteString("New", "K", "\xA4\xA4\xA4\xE5");
    // A value with a line break, a key with "=" or an empty key, and a section name with "]" are
    // refused with EConvertError, because the file could not hold them as written.
    QVERIFY_THROWS_EXCEPTION(EConvertError, ini.WriteString("New", "K", "two\nlines"));
    QVERIFY_THROWS_EXCEPTION(EConvertError, ini.WriteString("New", "a=b", "x"));
    QVERIFY_THROWS_EXCEPTION(EConvertError, ini.WriteString("New", "", "x"));
    QVERIFY_THROWS_EXCEPTION(EConvertError, ini.WriteString("a]b", "k", "x"));
    // The saved text keeps the comment, the blank line and the CR LF endings, and new lines end in
    // CR LF too.
    QVERIFY(ini.SaveToFile(file));

    std::ifstream in(file, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    QCOMPARE(text, std::string("; kept\r\n[VoucherFormatDef]\r\nA_1=replaced\r\nA_2=\" blanks \"\r\n"
                               "A_3=\"\"quoted\"\"\r\n\r\n[Other]\r\nB=2\r\n[New]\r\nK=\xA4\xA4\xA4\xE5\r\n"));
    TIniDocument again;
    QVERIFY(again.LoadFromFile(file));
    QCOMPARE(again.ReadString("VoucherFormatDef", "A_1", "?"), std::string("replaced"));
    QCOMPARE(again.ReadString("VoucherFormatDef", "A_2", "?"), std::string(" blanks "));
    QCOMPARE(again.ReadString("VoucherFormatDef", "A_3", "?"), std::string("\"quoted\""));
    QCOMPARE(again.ReadString("New", "K", "?"), std::string("\xA4\xA4\xA4\xE5"));

    // DeleteKey and EraseSection remove only the named entries; the New section stays intact.
    again.DeleteKey("VoucherFormatDef", "A_2");
    again.EraseSection("Other");
    QVERIFY(!again.ValueExists("VoucherFormatDef", "A_2"));
    QVERIFY(!again.SectionExists("Other"));
    QCOMPARE(again.ReadString("New", "K", "?"), std::string("\xA4\xA4\xA4\xE5"));

    // A folder that does not exist: the save fails and says so.
    QVERIFY(!again.SaveToFile(root() + "missing/folder/x.ini"));
}

// ------------------------------------------------------------------ passwords

void TestRuntime::passwordRoundTrip_data()
{
    QTest::addColumn<QByteArray>("password");
    // The rows cover the empty password, every byte value from 0 to 255, double-byte text and a
    // 301-byte text.
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("sa") << QByteArray("sa");
    QTest::newRow("punctuation") << QByteArray("P@ss w0rd!;=[]\"'");
    QTest::newRow("eight characters") << QByteArray("12345678");
    QTest::newRow("long") << QByteArray(301, 'z');
    QTest::newRow("GB") << QByteArray("\xD6\xD0\xCE\xC4\xC3\xDC\xC2\xEB");
    QTest::newRow("Big5") << QByteArray("\xA4\xA4\xA4\xE5\xB1\x4B\xBD\x58");
    QByteArray all;
    for (int i = 0; i < 256; ++i)
        all.append(static_cast<char>(i));
    QTest::newRow("every byte") << all;
    QTest::newRow("marker text itself") << QByteArray("QV_Say_Password_Error");
}

void TestRuntime::passwordRoundTrip()
{
    QFETCH(QByteArray, password);
    // The encoded form holds only lower-case hexadecimal digits.
    std::string encoded = EncodePassword(password.toStdString());
    for (char c : encoded)
        QVERIFY((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'));
    QCOMPARE(QByteArray::fromStdString(DecodePassword(encoded)), password);
}

void TestRuntime::passwordEncoding()
{
    // Byte i is rotated right by i mod 8 bits: "a" (0x61) by 1 is 0xb0, "b" (0x62) by 2 is 0x98.
    QCOMPARE(EncodePassword("ab"), std::string("b098"));
    // Counting bytes from 1, the eighth byte is rotated by 8 mod 8 = 0 bits, so '8' (0x38) stays
    // 38 in the last two digits.
    QCOMPARE(EncodePassword("12345678").substr(14), std::string("38"));  // the eighth byte is not rotated
    // An empty password encodes the same as the fixed marker text, not as an empty string.
    QCOMPARE(EncodePassword(""), EncodePassword("QV_Say_NoPassWord_ThePassWordIsEmpty"));
    // Decoding the empty text gives an empty password.
    QCOMPARE(DecodePassword(""), std::string());
    QCOMPARE(DecodePassword("b0f"), std::string("a"));   // an odd last digit is ignored
    QCOMPARE(DecodePassword("B098"), std::string("ab"));  // upper-case digits are read too

    // A text that is not hexadecimal fails instead of yielding a password,
    // and leaves an exception report.
    writeRegistry(Values{{"ClientPath", root() + "client"}});
    // The registry was set just above, so the exception report for this failure lands in a known
    // folder.
    QVERIFY_THROWS_EXCEPTION(EConvertError, DecodePassword("b0zz"));
    try {
        DecodePassword("b0zz");
    } catch (const EConvertError& e) {
        // The message names characters 3-4 of the input, the pair zz, which is not hexadecimal.
        QVERIFY2(e.Message().find("3-4") != std::string::npos, e.what());
    }
    QStringList report = logLines(ReportFileName().string());
    QVERIFY(report.size() >= 5);
    // The report's context is the encoded form of DecodeSQLSa, so the heading does not show the
    // plain name.
    QCOMPARE(report[0], QString(34, '-') + " on " + QString::fromStdString(EncodePassword("DecodeSQLSa")) + " " +
                            QString(34, '-'));
    QVERIFY(report.contains("Exception is EConvertError"));
    // The last line is the programmer message, in the process code page.
    QCOMPARE(report.last().toLatin1(),
             QByteArray("Programer Message: ") + QByteArray::fromStdString(Utf8ToAnsi("解析 Sa 时发生错误!")));
}

// ------------------------------------------------------------------ client reader

void TestRuntime::clientRegistryErrors()
{
    // Without registry entries, Load fails with E;000015 and the fields keep their defaults,
    // LangType ENG among them.
    writeRegistry(std::nullopt);
    TMarshalIniC missing;
    QVERIFY(!missing.Load());
    QCOMPARE(missing.ErrorCode, std::string("E;000015"));
    QVERIFY(missing.ClientPath.empty());
    QVERIFY(missing.Servers.IsEmpty());
    QCOMPARE(missing.LangType, std::string("ENG"));

    // An empty ClientPath also makes Load fail, but it sets no error code and no file or folder
    // name.
    writeRegistry(Values{{"ClientPath", ""}, {"ProfileType", "0"}});
    TMarshalIniC noPath;
    QVERIFY(!noPath.Load());
    QCOMPARE(noPath.ErrorCode, std::string());
    QVERIFY(noPath.IniFileName.empty());
    QVERIFY(noPath.ConfigDir.empty());
}

void TestRuntime::clientCodePages_data()
{
    QTest::addColumn<uint>("acp");
    QTest::addColumn<QByteArray>("fileUI");  // empty: key absent
    QTest::addColumn<QByteArray>("fileDB");
    QTest::addColumn<QByteArray>("system");
    QTest::addColumn<QByteArray>("ui");
    QTest::addColumn<QByteArray>("db");
    QTest::addColumn<int>("uiMode");
    QTest::addColumn<int>("dbMode");

    // Each row gives the process code page, the file's UICodePage and DBCodePage (empty when the
    // key is left out), and the expected system, screen and data pages with both convert modes.
    // Without the keys, the screen page follows the system page, given as 437 under 1252, and the
    // data page defaults to 936.
    QTest::newRow("1252 defaults") << 1252u << QByteArray() << QByteArray() << QByteArray("437") << QByteArray("437")
                                   << QByteArray("936") << 0 << 0;
    QTest::newRow("936 defaults") << 936u << QByteArray() << QByteArray() << QByteArray("936") << QByteArray("936")
                                  << QByteArray("936") << 0 << 0;
    QTest::newRow("950 defaults") << 950u << QByteArray() << QByteArray() << QByteArray("950") << QByteArray("950")
                                  << QByteArray("936") << 2 << 2;
    QTest::newRow("950 system, GB screen, Big5 data") << 950u << QByteArray("936") << QByteArray("950")
                                                      << QByteArray("950") << QByteArray("936") << QByteArray("950")
                                                      << 4 << 1;
    QTest::newRow("Big5 screen, GB data") << 936u << QByteArray("950") << QByteArray("936") << QByteArray("936")
                                          << QByteArray("950") << QByteArray("936") << 2 << 2;
    QTest::newRow("Big5 screen, Big5 data") << 936u << QByteArray("950") << QByteArray("950") << QByteArray("936")
                                            << QByteArray("950") << QByteArray("950") << 2 << 0;
    QTest::newRow("GB screen, Big5 data") << 936u << QByteArray("936") << QByteArray("950") << QByteArray("936")
                                          << QByteArray("936") << QByteArray("950") << 0 << 1;
    QTest::newRow("English screen") << 936u << QByteArray("437") << QByteArray("950") << QByteArray("936")
                                    << QByteArray("437") << QByteArray("950") << 0 << 0;
}

void TestRuntime::clientCodePages()
{
    QFETCH(uint, acp);
    QFETCH(QByteArray, fileUI);
    QFETCH(QByteArray, fileDB);
    QFETCH(QByteArray, system);
    QFETCH(QByteArray, ui);
    QFETCH(QByteArray, db);
    QFETCH(int, uiMode);
    QFETCH(int, dbMode);
    SetACP(acp);
    writeRegistry(Values{{"ClientPath", root() + "client"}});
    // The file gets only the keys a row supplies, so an absent key exercises the default.
    std::string text = "[CodePage]\n";
    if (!fileUI.isEmpty())
        text += "UICodePage=" + fileUI.toStdString() + "\n";
    if (!fileDB.isEmpty())
        text += "DBCodePage=" + fileDB.toStdString() + "\n";
    writeFile("client/MarshalC.ini", text);

    // The constructor alone fills the code page fields; Load is not called.
    TMarshalIniC ini;
    QCOMPARE(QByteArray::fromStdString(ini.SystemCodePage), system);
    QCOMPARE(QByteArray::fromStdString(ini.UICodePage), ui);
    QCOMPARE(QByteArray::fromStdString(ini.DBCodePage), db);
    QCOMPARE(int(ini.UIConvertMode), uiMode);
    QCOMPARE(int(ini.DBConvertMode), dbMode);
}

void TestRuntime::clientServers_data()
{
    QTest::addColumn<QByteArray>("section");  // the "Server Information" lines
    QTest::addColumn<QStringList>("hosts");
    QTest::addColumn<QList<int>>("ports");
    QTest::addColumn<QByteArray>("errorCode");

    QTest::newRow("two hosts, trailing separator") << QByteArray("ComputerName=hostA;hostB;\nServerPort=212\n")
                                                   << QStringList{"hostA", "hostB"} << QList<int>{212, 212}
                                                   << QByteArray();
    QTest::newRow("defaults") << QByteArray() << QStringList{"127.0.0.1"} << QList<int>{211} << QByteArray();
    QTest::newRow("blanks around hosts") << QByteArray("ComputerName=  a ; b  \n") << QStringList{"a", "b"}
                                         << QList<int>{211, 211} << QByteArray();
    QTest::newRow("empty entry names no server") << QByteArray("ComputerName=a;;b\n") << QStringList{"a", "b"}
                                                 << QList<int>{211, 211} << QByteArray();
    // A list with no host left makes Load fail with E;000016.
    QTest::newRow("empty list") << QByteArray("ComputerName=\n") << QStringList{} << QList<int>{}
                                << QByteArray("E;000016");
    QTest::newRow("only separators") << QByteArray("ComputerName= ; \n") << QStringList{} << QList<int>{}
                                     << QByteArray("E;000016");
    // A port that is not a number falls back to 211 silently; 70000 falls back too, but leaves a
    // diagnostic, as checked below.
    QTest::newRow("port not a number") << QByteArray("ServerPort=abc\n") << QStringList{"127.0.0.1"}
                                       << QList<int>{211} << QByteArray();
    QTest::newRow("port out of range") << QByteArray("ServerPort=70000\n") << QStringList{"127.0.0.1"}
                                       << QList<int>{211} << QByteArray();
}

void TestRuntime::clientServers()
{
    QFETCH(QByteArray, section);
    QFETCH(QStringList, hosts);
    QFETCH(QList<int>, ports);
    QFETCH(QByteArray, errorCode);
    writeRegistry(Values{{"ClientPath", root() + "client"}});
    writeFile("client/MarshalC.ini", "[Server Information]\n" + section.toStdString());
    TMarshalIniC ini;
    // Load succeeds exactly when no error code is expected.
    QCOMPARE(ini.Load(), errorCode.isEmpty());
    QCOMPARE(QByteArray::fromStdString(ini.ErrorCode), errorCode);
    QCOMPARE(Hosts(ini.Servers), hosts);
    QCOMPARE(Ports(ini.Servers), ports);
    if (!hosts.isEmpty()) {
        // Dimension 1 holds two rows, host and port.
        QCOMPARE(VarArrayLowBound(ini.Servers, 1), 0);
        QCOMPARE(VarArrayHighBound(ini.Servers, 1), 1);
    }
    // A refused port is not passed over silently.
    QCOMPARE(ini.Diagnostics.size(), size_t(section.contains("70000") ? 1 : 0));
    // Package folders are read even when no server is configured.
    QCOMPARE(ini.WorkDLLPaths.size(), size_t{1});
}

void TestRuntime::clientSupportCallBack_data()
{
    // Only 1, y, Yes and true turn callback support on; 0, no, 2 and an absent key leave it off.
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("expected");
    QTest::newRow("absent") << QByteArray() << false;
    QTest::newRow("1") << QByteArray("SupportCallBack=1") << true;
    QTest::newRow("y") << QByteArray("SupportCallBack=y") << true;
    QTest::newRow("Yes") << QByteArray("SupportCallBack=Yes") << true;
    QTest::newRow("true") << QByteArray("SupportCallBack=true") << true;
    QTest::newRow("0") << QByteArray("SupportCallBack=0") << false;
    QTest::newRow("no") << QByteArray("SupportCallBack=no") << false;
    QTest::newRow("2") << QByteArray("SupportCallBack=2") << false;
}

void TestRuntime::clientSupportCallBack()
{
    QFETCH(QByteArray, line);
    QFETCH(bool, expected);
    writeRegistry(Values{{"ClientPath", root() + "client"}});
    writeFile("client/MarshalC.ini", "[Server Information]\n" + line.toStdString() + "\n");
    // The flag is read from a temporary object straight after construction.
    QCOMPARE(TMarshalIniC().SupportCallBack, expected);
}

void TestRuntime::clientProfiles()
{
    // The profile folder is named after the login name; on a machine that
    // does not know the account, the environment names it.
    std::vector<std::pair<const char*, std::optional<QByteArray>>> saved;
    // LOGNAME and USER are saved and restored on scope exit, so the changed login name does not
    // leak into later tests.
    for (const char* n : {"LOGNAME", "USER"})
        saved.emplace_back(n, qEnvironmentVariableIsSet(n) ? std::optional(qgetenv(n)) : std::nullopt);
    auto restore = qScopeGuard([&] {
        for (const auto& [n, v] : saved)
            v ? qputenv(n, *v) : qunsetenv(n);
    });
    qputenv("LOGNAME", "clerk01");
    const std::string client = root() + "client/";
    // The expected name is the login name converted to the process code page and passed through
    // ProfileNameOf.
    const std::string user = ProfileNameOf(Utf8ToAnsi(GetLoginName()));
    QVERIFY(!user.empty());
    // ProfileType 1 turns profiles on.
    writeRegistry(Values{{"ClientPath", root() + "client"}, {"ProfileType", "1"}});
    writeFile("client/MarshalC.ini", "[Client Components]\nLangType=CHS\n");

    // No file in the profile folder: the install folder's file is read.
    TMarshalIniC shared;
    QCOMPARE(shared.ProfileType, std::string("1"));
    QCOMPARE(shared.ProfileName, user);
    QCOMPARE(shared.ConfigDir, client);
    QCOMPARE(shared.IniFileName, client + "MarshalC.ini");
    QCOMPARE(shared.LangType, std::string("CHS"));

    // Once the profile folder has its own MarshalC.ini, ConfigDir and IniFileName move there, and
    // its values win.
    writeFile("client/Profile/" + user + "/MarshalC.ini", "[Client Components]\nLangType=CHT\n");
    TMarshalIniC own;
    QCOMPARE(own.ConfigDir, client + "Profile/" + user + "/");
    QCOMPARE(own.IniFileName, own.ConfigDir + "MarshalC.ini");
    QCOMPARE(own.LangType, std::string("CHT"));

    // Profiles off: the profile folder is not looked at.
    writeRegistry(Values{{"ClientPath", root() + "client"}, {"ProfileType", ""}});
    TMarshalIniC off;
    // An empty ProfileType reads as 0, and the profile name as Default.
    QCOMPARE(off.ProfileType, std::string("0"));
    QCOMPARE(off.ProfileName, std::string("Default"));
    QCOMPARE(off.LangType, std::string("CHS"));
}

void TestRuntime::profileName_data()
{
    QTest::addColumn<uint>("acp");
    QTest::addColumn<QByteArray>("login");
    QTest::addColumn<QByteArray>("profile");
    // Names are cut to 31 bytes without splitting a double-byte character. For example, 30 'a'
    // plus a two-byte character is 32 bytes; the character would end at byte 32, so it is dropped
    // and 30 bytes remain. With 29 'a', the character ends exactly at 31 and is kept.
    QTest::newRow("short") << 936u << QByteArray("clerk01") << QByteArray("clerk01");
    QTest::newRow("31 bytes") << 936u << QByteArray(31, 'a') << QByteArray(31, 'a');
    QTest::newRow("32 bytes") << 936u << QByteArray(32, 'a') << QByteArray(31, 'a');
    QTest::newRow("long") << 936u << QByteArray(60, 'a') << QByteArray(31, 'a');
    QTest::newRow("GB character ending at 31") << 936u << QByteArray(29, 'a') + "\xD6\xD0" "b"
                                               << QByteArray(29, 'a') + "\xD6\xD0";
    QTest::newRow("GB character across 31") << 936u << QByteArray(30, 'a') + "\xD6\xD0" << QByteArray(30, 'a');
    QTest::newRow("Big5 character across 31") << 950u << QByteArray(30, 'a') + "\xA4\x40" << QByteArray(30, 'a');
    // Under 1252 every byte is one character, so the cut lands at 31 bytes and keeps one of the
    // two high bytes.
    QTest::newRow("Western bytes are single") << 1252u << QByteArray(30, 'a') + "\xE9\xE9" << QByteArray(30, 'a') + "\xE9";
}

void TestRuntime::profileName()
{
    QFETCH(uint, acp);
    QFETCH(QByteArray, login);
    QFETCH(QByteArray, profile);
    SetACP(acp);
    QCOMPARE(QByteArray::fromStdString(ProfileNameOf(login.toStdString())), profile);
}

void TestRuntime::clientPackageFolders_data()
{
    QTest::addColumn<QByteArray>("section");
    QTest::addColumn<QStringList>("expected");  // relative to the client folder unless absolute

    // Expected entries starting with "=" are absolute, and the others are joined to the client
    // folder. An empty or missing section gives the single default C_PKG/.
    QTest::newRow("empty section") << QByteArray("[WorkDLLPath]\n") << QStringList{"C_PKG/"};
    QTest::newRow("no section") << QByteArray() << QStringList{"C_PKG/"};
    QTest::newRow("relative") << QByteArray("[WorkDLLPath]\nP1=pkg\n") << QStringList{"pkg/"};
    // Backslashes become slashes, a leading one is dropped so the path stays relative, and a
    // trailing slash is added.
    QTest::newRow("leading backslash") << QByteArray("[WorkDLLPath]\nP1=\\pkg\n") << QStringList{"pkg/"};
    // A drive letter makes the path absolute; it is kept with slashes and not joined to the client
    // folder.
    QTest::newRow("drive") << QByteArray("[WorkDLLPath]\nP1=D:\\pkg\n") << QStringList{"=D:/pkg/"};
    QTest::newRow("absolute") << QByteArray("[WorkDLLPath]\nP1=/srv/pkg/\n") << QStringList{"=/srv/pkg/"};
    // Entries keep file order, not key order: Z comes before A.
    QTest::newRow("several in order") << QByteArray("[WorkDLLPath]\nZ=b\\c\nA=a\n") << QStringList{"b/c/", "a/"};
}

void TestRuntime::clientPackageFolders()
{
    QFETCH(QByteArray, section);
    QFETCH(QStringList, expected);
    writeRegistry(Values{{"ClientPath", root() + "client"}});
    writeFile("client/MarshalC.ini", section.toStdString());
    // Strips the "=" marker from absolute entries and prefixes the others with root() and client/.
    QStringList wanted;
    for (const QString& e : expected)
        wanted << (e.startsWith('=') ? e.mid(1) : QString::fromStdString(root()) + "client/" + e);
    QCOMPARE(ToList(TMarshalIniC().WorkDLLPaths), wanted);
}

void TestRuntime::clientReadsFileBytesExactly()
{
    SetACP(950);
    // Backslashes in the registry path; the file's name differs in case.
    writeRegistry(Values{{"ClientPath", root() + "client\\"}});
    // Only the case of the file name differs; the reader still finds it and reports the name as it
    // is on disk.
    writeFile("client/marshalc.INI", "[productversion]\r\n"
                                     "VERSION=\xA4\xA4\xA4\xE5 7.0\r\n"
                                     "garbage line\r\n"
                                     "[UserDefine]\r\n"
                                     "CreateGifBeforeSendVL=N\r\n"
                                     "[TaskMessageCenter Setting]\r\n"
                                     "CheckInterval=5\r\n"
                                     "LoginCheck=1\r\n");
    TMarshalIniC ini;
    QVERIFY(ini.Load());
    // The registry's backslash path comes back with slashes and one trailing separator.
    QCOMPARE(ini.ClientPath, root() + "client/");
    QCOMPARE(ini.IniFileName, root() + "client/marshalc.INI");
    QCOMPARE(ini.ProductVersion, std::string("\xA4\xA4\xA4\xE5 7.0"));
    QCOMPARE(ini.CreateGifBeforeSendVL, std::string("N"));
    // AutoCheckNewMsg and PopupMsg are absent from the file and default to 1.
    QCOMPARE(ini.AutoCheckNewMsg, std::string("1"));
    QCOMPARE(ini.CheckInterval, std::string("5"));
    QCOMPARE(ini.PopupMsg, std::string("1"));
    QCOMPARE(ini.LoginCheck, std::string("1"));
    // The one bad line yields one diagnostic, and Load still succeeds.
    QCOMPARE(ini.Diagnostics.size(), size_t{1});
    QVERIFY(ini.Diagnostics[0].find("line 3") != std::string::npos);
}

void TestRuntime::clientDefaultsWithoutFile()
{
    SetACP(936);
    writeRegistry(Values{{"ClientPath", root() + "client"}});
    // With no MarshalC.ini, every field takes its default, no diagnostic is recorded, and Load
    // still returns true.
    TMarshalIniC ini;
    QVERIFY(ini.Load());
    QCOMPARE(ini.ConfigDir, root() + "client/");
    QCOMPARE(ini.IniFileName, root() + "client/MarshalC.ini");
    QCOMPARE(ini.LangType, std::string("ENG"));
    QCOMPARE(ini.ProductVersion, std::string());
    QCOMPARE(ini.CreateGifBeforeSendVL, std::string("Y"));
    QCOMPARE(ini.UICodePage, std::string("936"));
    QCOMPARE(ini.DBCodePage, std::string("936"));
    QVERIFY(!ini.SupportCallBack);
    QCOMPARE(Hosts(ini.Servers), QStringList{"127.0.0.1"});
    QCOMPARE(Ports(ini.Servers), QList<int>{211});
    QCOMPARE(ToList(ini.WorkDLLPaths), QStringList{QString::fromStdString(root()) + "client/C_PKG/"});
    QVERIFY(ini.Diagnostics.empty());
}

// ------------------------------------------------------------------ server reader

void TestRuntime::serverDefaults()
{
    // With only ServerPath set and no MarshalS.ini, DBSettings is a 4 by 8 array of defaults.
    writeRegistry(Values{{"ServerPath", root() + "server"}});
    TMarshalIniS ini;
    QVERIFY(ini.Load());
    QCOMPARE(ini.ServerPath, root() + "server/");
    QCOMPARE(VarArrayLowBound(ini.DBSettings, 1), 0);
    QCOMPARE(VarArrayHighBound(ini.DBSettings, 1), 3);
    QCOMPARE(VarArrayHighBound(ini.DBSettings, 2), 7);
    // Variant() marks cells left empty: row 2 fills only its first four columns and row 3 its
    // first three.
    const Variant expected[4][8] = {
        {"Corvin", "sa", "", "MSSQL", "", "", int32_t{300}, int32_t{3000}},
        {"CorvinTemp", "sa", "", "PARADOX", "", "PostgreSQL", int32_t{300}, int32_t{3000}},
        {"", int32_t{211}, int32_t{1024}, "Chinese_Taiwan_Stroke_BIN", Variant(), Variant(), Variant(), Variant()},
        {"EDIDATA", "sa", "", Variant(), Variant(), Variant(), Variant(), Variant()},
    };
    // Each cell is compared on its own, and a mismatch prints its coordinates and value.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 8; ++c)
            QVERIFY2(ini.DBSettings.At(r, c) == expected[r][c],
                     qPrintable(QString("[%1,%2] = %3").arg(r).arg(c).arg(ini.DBSettings.At(r, c).DebugString().c_str())));
    // The default main type MSSQL gives dbkMSSQL.
    QCOMPARE(int(ini.DBKind), int(dbkMSSQL));
    QCOMPARE(ini.SystemControlAddress, std::string());
    QVERIFY(!ini.SupportCallBack);
    QCOMPARE(ToList(ini.WorkDLLPaths), QStringList{QString::fromStdString(root()) + "server/S_PKG/"});
}

void TestRuntime::serverValues()
{
    SetACP(936);
    writeRegistry(Values{{"ServerPath", root() + "server"}});
    // Code page 936 is set first, because the main password holds double-byte text; it is stored
    // encoded and read back decoded.
    writeFile("server/MarshalS.ini",
              "[DBE Setting]\n"
              "MainAlias=Prod\n"
              "MainPassword=" + EncodePassword("s\xC3\xDC") + "\n"
              "MainServerName=db1\n"
              "MainConnectionTimeOut=15\n"
              "MainCommandTimeOut=oops\n"
              "TempPassword=" + EncodePassword("") + "\n"
              "EctPassword=plain\n"
              "SystemControlAddress=  \n"
              "OtherSystemControlAddress= ctl2 \n"
              "[DBPasswordCtrl]\n"
              "ComputerName=  host9  \n"
              "ServerPort=311\n"
              "SupportCallBack=Y\n"
              "[CodePage]\nDBCodePage=950\n"
              "[WorkDLLPath]\nA=lib\n");
    TMarshalIniS ini;
    QCOMPARE(ini.DBSettings.At(0, 0), Variant("Prod"));
    // Cell [0,2] holds the decoded main password.
    QCOMPARE(ini.DBSettings.At(0, 2), Variant(std::string("s\xC3\xDC")));
    QCOMPARE(ini.DBSettings.At(0, 6), Variant(int32_t{15}));
    // MainCommandTimeOut=oops is not a number, so [0,7] keeps 3000.
    QCOMPARE(ini.DBSettings.At(0, 7), Variant(int32_t{3000}));
    // TempPassword holds the encoding of the empty password and decodes to an empty value.
    QCOMPARE(ini.DBSettings.At(1, 2), Variant(""));
    // EctPassword is taken as written, not decoded.
    QCOMPARE(ini.DBSettings.At(3, 2), Variant("plain"));
    // Row 2 is filled from [DBPasswordCtrl]: ComputerName trimmed, and ServerPort as an integer.
    QCOMPARE(ini.DBSettings.At(2, 0), Variant("host9"));
    QCOMPARE(ini.DBSettings.At(2, 1), Variant(int32_t{311}));
    // A blank SystemControlAddress falls back to MainServerName.
    QCOMPARE(ini.SystemControlAddress, std::string("db1"));
    QCOMPARE(ini.OtherSystemControlAddress, std::string("ctl2"));
    // SupportCallBack=Y in [DBPasswordCtrl] turns callback support on.
    QVERIFY(ini.SupportCallBack);
    QCOMPARE(ini.DBCodePage, std::string("950"));
    // DBCodePage 950 under code page 936 gives mode 1, the same value as the client's "GB screen,
    // Big5 data" row.
    QCOMPARE(int(ini.DBConvertMode), 1);
    QCOMPARE(ToList(ini.WorkDLLPaths), QStringList{QString::fromStdString(root()) + "server/lib/"});
}

void TestRuntime::serverDBKind_data()
{
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<int>("kind");
    // Type names match whole and regardless of case; an unknown name, or one with extra
    // characters, falls back to dbkMSSQL.
    QTest::newRow("MSSQL") << QByteArray("MSSQL") << int(dbkMSSQL);
    QTest::newRow("oracle") << QByteArray("oracle") << int(dbkOracle);
    QTest::newRow("Db2") << QByteArray("Db2") << int(dbkDB2);
    QTest::newRow("SQLite") << QByteArray("SQLite") << int(dbkSQLite);
    QTest::newRow("PostgreSQL") << QByteArray("PostgreSQL") << int(dbkPostgreSQL);
    QTest::newRow("unknown") << QByteArray("Informix") << int(dbkMSSQL);
    QTest::newRow("prefix only") << QByteArray("ORACLE9") << int(dbkMSSQL);
}

void TestRuntime::serverDBKind()
{
    QFETCH(QByteArray, type);
    QFETCH(int, kind);
    writeRegistry(Values{{"ServerPath", root() + "server"}});
    writeFile("server/MarshalS.ini", "[DBE Setting]\nMainDBType=" + type.toStdString() + "\n");
    TMarshalIniS ini;
    QCOMPARE(int(ini.DBKind), kind);
    // The type text itself stays in [0,3] as written.
    QCOMPARE(ini.DBSettings.At(0, 3).AsText(), type.toStdString());
}

void TestRuntime::serverBadPasswordFails()
{
    writeRegistry(Values{{"ServerPath", root() + "server"}});
    // MainPassword decodes, but TempPassword is not hexadecimal, so construction throws
    // EConvertError.
    writeFile("server/MarshalS.ini", "[DBE Setting]\nMainPassword=" + EncodePassword("ok") +
                                         "\nTempPassword=QV_Say_Password_Error\n");
    try {
        TMarshalIniS ini;
        // This line is reached only if the constructor returns.
        QFAIL("a password that cannot be decoded must not load");
    } catch (const EConvertError& e) {
        // The message names both the file and the key.
        QVERIFY2(e.Message().find("MarshalS.ini") != std::string::npos, e.what());
        QVERIFY2(e.Message().find("TempPassword") != std::string::npos, e.what());
    }
    // The failure also leaves an exception report, under server/Log, because ClientPath is unset.
    QVERIFY(std::filesystem::exists(ReportFileName()));
    QCOMPARE(ReportFileName().parent_path(), std::filesystem::path(root()) / "server/Log");
}

void TestRuntime::serverWithoutPath()
{
    // An empty ServerPath is not an error: names are left relative, the file as MarshalS.ini and
    // the package folder as S_PKG/.
    writeRegistry(Values{{"ServerPath", ""}});
    TMarshalIniS ini;
    QVERIFY(ini.Load());
    QCOMPARE(ini.ErrorCode, std::string());
    QCOMPARE(ini.ServerPath, std::string());
    QCOMPARE(ini.IniFileName, std::string("MarshalS.ini"));
    QCOMPARE(ToList(ini.WorkDLLPaths), QStringList{"S_PKG/"});

    // With no registry entries, Load fails with E;000015, and DBSettings is left unfilled, so
    // [0,0] is an empty variant.
    writeRegistry(std::nullopt);
    TMarshalIniS missing;
    QVERIFY(!missing.Load());
    QCOMPARE(missing.ErrorCode, std::string("E;000015"));
    QCOMPARE(missing.DBSettings.At(0, 0), Variant());
}
