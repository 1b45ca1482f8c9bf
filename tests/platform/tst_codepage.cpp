// The process code page and the two conversion functions.
#include "TestMain.h"
#include "platform/CodePage.h"

#include <QScopeGuard>

#include <cstring>
#include <optional>
#include <vector>

using namespace zentar;

class TstCodePage : public QObject {
    Q_OBJECT
private slots:
    // Puts the process code page back to 936 and removes any conversion hooks after every test, so
    // a failed test cannot leave code page 950 or a counting hook active for the next one.
    void cleanup() { SetACP(936); InstallConversionHooks(nullptr, nullptr); }

    // An explicit ZENTAR_ACP wins when it is supported (950 over a zh_CN locale); the unsupported
    // 1251 falls back to the locale (zh_TW gives 950); otherwise zh_CN gives 936, zh_TW and zh_HK
    // give 950, and en_US gives 1252.
    void acpFromEnvironmentAndLocale_data()
    {
        QTest::addColumn<QByteArray>("acp");
        QTest::addColumn<QByteArray>("lang");
        QTest::addColumn<unsigned>("expected");
        QTest::newRow("explicit 950") << QByteArray("950") << QByteArray("zh_CN.UTF-8") << 950u;
        QTest::newRow("zh_CN") << QByteArray() << QByteArray("zh_CN.UTF-8") << 936u;
        QTest::newRow("zh_TW") << QByteArray() << QByteArray("zh_TW.UTF-8") << 950u;
        QTest::newRow("zh_HK") << QByteArray() << QByteArray("zh_HK") << 950u;
        QTest::newRow("en_US") << QByteArray() << QByteArray("en_US.UTF-8") << 1252u;
        QTest::newRow("unsupported explicit") << QByteArray("1251") << QByteArray("zh_TW") << 950u;
    }
    void acpFromEnvironmentAndLocale()
    {
        QFETCH(QByteArray, acp);
        QFETCH(QByteArray, lang);
        QFETCH(unsigned, expected);
        // The variables come back as they were (set or unset) however the test ends.
        std::vector<std::pair<const char*, std::optional<QByteArray>>> saved;
        // LANG is saved as well as LC_ALL, so whatever the locale lookup reads is restored
        // afterwards.
        for (const char* n : {"ZENTAR_ACP", "LC_ALL", "LANG"})
            saved.emplace_back(n, qEnvironmentVariableIsSet(n) ? std::optional(qgetenv(n)) : std::nullopt);
        auto restore = qScopeGuard([&] {
            for (const auto& [n, v] : saved)
                v ? qputenv(n, *v) : qunsetenv(n);
            SetACP(936);
        });
        // An empty acp column means the variable is removed, leaving the locale in LC_ALL to
        // decide alone.
        acp.isEmpty() ? qunsetenv("ZENTAR_ACP") : qputenv("ZENTAR_ACP", acp);
        qputenv("LC_ALL", lang);
        SetACP(0);  // forget the cached value
        QCOMPARE(GetACP(), expected);
    }

    // Each row pairs bytes in one code page with the text they must decode to, covering
    // double-byte GB and Big5, ASCII mixed with hanzi, and the single-byte pages 1252 and 437.
    void roundTrips_data()
    {
        QTest::addColumn<unsigned>("cp");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("GB") << 936u << QByteArray("\xD4\xB1\xB9\xA4\xCF\xDE\xCF\xFA") << QString::fromUtf8("员工限销");
        QTest::newRow("GB mixed") << 936u << QByteArray("A1\xD6\xD0-") << QString::fromUtf8("A1中-");
        QTest::newRow("Big5") << 950u << QByteArray("\xAD\xFB\xA4\x75") << QString::fromUtf8("員工");
        QTest::newRow("1252") << 1252u << QByteArray("caf\xE9 \x80") << QString::fromUtf8("café €");
        QTest::newRow("437") << 437u << QByteArray("\x82\xC9") << QString::fromUtf8("é╔");
    }
    void roundTrips()
    {
        QFETCH(unsigned, cp);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        // The round trip must be exact: decoding and then encoding in the same page gives back
        // every original byte.
        std::u16string wide = AnsiToWide(bytes.toStdString(), cp);
        QCOMPARE(QString::fromStdU16String(wide), text);
        QCOMPARE(QByteArray::fromStdString(WideToAnsi(wide, cp)), bytes);
        // CP_ACP follows the process code page.
        SetACP(cp);
        // With no code page given, the conversion uses the one just set with SetACP.
        QCOMPARE(QString::fromStdU16String(AnsiToWide(bytes.toStdString())), text);
    }

    void invalidBytesAreReplacedNotDropped()
    {
        // 0xFF is no GB lead byte; a lead byte at the end has lost its trail byte.
        std::u16string w = AnsiToWide(std::string("A\xFF" "B\xD6", 4), 936);
        // Each bad byte becomes exactly one U+FFFD, so the four input bytes still give four code
        // units and no text is lost.
        QCOMPARE(w, std::u16string(u"A\uFFFDB\uFFFD"));
        // Strict conversion refuses instead.
        char16_t out[8];
        // With the strict flag the whole call fails and returns 0; without it the same two bytes
        // give two units, 'A' and a replacement.
        QCOMPARE(MultiByteToWideChar(936, MB_ERR_INVALID_CHARS, "A\xFF", 2, out, 8), 0);
        QCOMPARE(MultiByteToWideChar(936, 0, "A\xFF", 2, out, 8), 2);
    }

    void unmappableCharactersBecomeDefault()
    {
        bool used = false;
        char buf[16];
        // "€" does not exist in Big5; Japanese kana do not exist in code page 1252.
        int n = WideCharToMultiByte(1252, 0, u"aあb", 3, buf, sizeof buf, nullptr, &used);
        // The kana has no form in 1252, so it becomes the default '?' and the used flag is set.
        QCOMPARE(std::string(buf, static_cast<size_t>(n)), std::string("a?b"));
        QVERIFY(used);
        // Cleared so that the check after the next call reflects only that call.
        used = false;
        n = WideCharToMultiByte(936, 0, u"中", 1, buf, sizeof buf, nullptr, &used);
        QCOMPARE(std::string(buf, static_cast<size_t>(n)), std::string("\xD6\xD0"));
        QVERIFY(!used);
        // A lone surrogate is not a character.
        QCOMPARE(WideToAnsi(std::u16string(u"x\xD800y"), 936), std::string("x?y"));
    }

    void systemFunctionConventions()
    {
        // Size query, zero-terminated input, a buffer too small, an unknown code page.
        QCOMPARE(MultiByteToWideChar(936, 0, "\xD6\xD0\xCE\xC4", 4, nullptr, 0), 2);
        char16_t w[4] = {};
        QCOMPARE(MultiByteToWideChar(936, 0, "\xD6\xD0", -1, w, 4), 2);  // the terminator counts
        QCOMPARE(w[0], u'中');
        QCOMPARE(w[1], u'\0');
        // A one-unit buffer cannot hold both characters, so the call returns 0 and writes nothing
        // partial.
        QCOMPARE(MultiByteToWideChar(936, 0, "\xD6\xD0\xCE\xC4", 4, w, 1), 0);
        // 866 is not a known code page here, which IsValidCodePage below also reports.
        QCOMPARE(MultiByteToWideChar(866, 0, "a", 1, w, 4), 0);
        char b[8];
        // With -1 the terminator counts: two Big5 characters of two bytes each, plus one
        // terminator byte, gives 5.
        QCOMPARE(WideCharToMultiByte(950, 0, u"中文", -1, nullptr, 0), 5);
        // Three bytes cannot hold the four needed, so the result is 0.
        QCOMPARE(WideCharToMultiByte(950, 0, u"中文", 2, b, 3), 0);
        QVERIFY(!IsValidCodePage(866));
        QVERIFY(IsValidCodePage(437));
    }

    void hooksReplaceTheActiveConversionsOnly()
    {
        // Static so the captureless lambda can reach it, and reset because a static keeps its
        // value between runs.
        static int calls = 0;
        calls = 0;
        InstallConversionHooks(
            [](unsigned cp, unsigned f, const char* s, int sl, char16_t* d, int dl) {
                ++calls;
                return DirectMultiByteToWideChar(cp, f, s, sl, d, dl);
            },
            nullptr);
        QCOMPARE(AnsiToWide("ab", 936), std::u16string(u"ab"));
        QCOMPARE(calls, 2);  // size query and conversion
        char16_t w[4];
        // The direct function bypasses the hooks, so the count stays at 2.
        DirectMultiByteToWideChar(936, 0, "ab", 2, w, 4);
        QCOMPARE(calls, 2);
        InstallConversionHooks(nullptr, nullptr);
        AnsiToWide("ab", 936);
        QCOMPARE(calls, 2);
    }
};

ZENTAR_TEST_MAIN(TstCodePage)
#include "tst_codepage.moc"
