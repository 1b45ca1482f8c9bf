// GB/Big5 conversion: the generated table, the table converter, the
// conversion library and the extended Big5 mapping.
#include "TestMain.h"
#include "localisation/FixWideCharCodepage.h"
#include "localisation/LanguageTable.h"
#include "localisation/TranslatorU.h"
#include "platform/CodePage.h"
#include "platform/MessageService.h"
#include "platform/Registry.h"

#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <chrono>
#include <fstream>
#include <future>
#include <map>

using namespace zentar;

namespace {

std::string Gb(const char* utf8) { return Utf8ToAnsi(utf8, 936); }

// A message box that, while it is up, has a conversion run on another thread
// (as a timer or a worker would) and notes whether it finished.
class ConvertingWhileShown : public MessageService {
public:
    std::vector<std::string> shown;
    std::vector<bool> finishedInTime;
    std::vector<std::string> converted;
    // A conversion still waiting is kept here, so that the box can go (and
    // let it finish) before anyone waits for it.
    std::vector<std::future<std::string>> pending;
    int Show(const MessageRequest& r) override
    {
        shown.push_back(r.text);
        auto conversion = std::async(std::launch::async, [] { return TableGBToBig5(Gb("中文")); });
        bool done = conversion.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
        finishedInTime.push_back(done);
        if (done)
            converted.push_back(conversion.get());
        else
            pending.push_back(std::move(conversion));
        return mrOk;
    }
};
std::string Big5(const char* utf8) { return Utf8ToAnsi(utf8, 950); }

void WriteFile(const QString& name, const std::string& text)
{
    std::ofstream f(name.toStdString(), std::ios::binary);
    f << text;
}

// The Traditional forms OpenCC gives a character (the dictionary the build reads).
std::vector<char16_t> TraditionalForms(char16_t c)
{
    static std::map<char16_t, std::vector<char16_t>> dict = [] {
        std::map<char16_t, std::vector<char16_t>> d;
        std::ifstream in(OPENCC_ST);
        std::string line;
        while (std::getline(in, line)) {
            size_t tab = line.find('\t');
            if (tab == std::string::npos)
                continue;
            std::u16string k = Utf8ToWide(line.substr(0, tab)), v = Utf8ToWide(line.substr(tab + 1));
            if (k.size() == 1)
                for (char16_t x : v)
                    if (x != u' ')
                        d[k[0]].push_back(x);
        }
        return d;
    }();
    auto it = dict.find(c);
    return it == dict.end() ? std::vector<char16_t>() : it->second;
}

}  // namespace

class TstTranslator : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    QByteArray oldRegistry;
    std::shared_ptr<ScriptedMessageService> messages = std::make_shared<ScriptedMessageService>();

    // A registry whose client folder is the given one.
    void UseClientFolder(const QString& folder)
    {
        WriteFile(dir.filePath("registry.ini"),
                  "[HKEY_LOCAL_MACHINE\\Software\\QVR\\Marshal]\nClientPath=" + folder.toStdString() + "\n");
        qputenv("ZENTAR_REGISTRY", dir.filePath("registry.ini").toUtf8());
        Registry::Reload();
        ResetLanguageTables();
        messages->Clear();
    }

private slots:
    void initTestCase()
    {
        SetACP(936);
        oldRegistry = qgetenv("ZENTAR_REGISTRY");
        SetMessageService(messages);
    }
    void cleanupTestCase()
    {
        qputenv("ZENTAR_REGISTRY", oldRegistry);
        SetMessageService(nullptr);
        RemoveExtendedBig5();
    }
    void init() { UseClientFolder(QFileInfo(LANGUAGE_TABLE).absolutePath()); }
    void cleanup()
    {
        RemoveExtendedBig5();
        SetACP(936);
    }

    static std::u16string Direct950(const char* pair)
    {
        char16_t w[4];
        int n = DirectMultiByteToWideChar(950, 0, pair, 2, w, 4);
        return std::u16string(w, static_cast<size_t>(std::max(n, 0)));
    }

    void linearIndexesAreConsistent()
    {
        // Every index has exactly one pair and the pair gives the index back.
        int holes = 0;
        for (int k = 0; k < TLanguageTable::kGBSize; ++k) {
            uint8_t l, t;
            if (!TLanguageTable::GBPair(k, l, t)) {
                ++holes;  // the index range of rows AA–AF, which hold no GB2312 characters
                QVERIFY(l >= 0xAA && l <= 0xAF);
                continue;
            }
            QCOMPARE(TLanguageTable::GBIndex(l, t), k);
        }
        QCOMPARE(holes, 6 * 94);
        for (int k = 0; k < TLanguageTable::kBig5Size; ++k) {
            uint8_t l, t;
            QVERIFY(TLanguageTable::Big5Pair(k, l, t));
            QCOMPARE(TLanguageTable::Big5Index(l, t), k);
        }
        QCOMPARE(TLanguageTable::GBIndex(0xB0, 0xA1), (0xB0 - 0xA1) * 94);
        QCOMPARE(TLanguageTable::GBIndex(0x81, 0x40), 8178);
        QCOMPARE(TLanguageTable::GBIndex(0xAA, 0x40), 14290);
        QCOMPARE(TLanguageTable::GBIndex(0xA8, 0x40), 22535);
        QCOMPARE(TLanguageTable::GBIndex(0xAA, 0xA1), -1);  // rows AA–AF hold no GB2312 characters
        QCOMPARE(TLanguageTable::GBIndex(0xF8, 0xA1), -1);
        QCOMPARE(TLanguageTable::Big5Index(0xA4, 0x80), -1);
        uint8_t l, t;
        QVERIFY(!TLanguageTable::GBPair(TLanguageTable::kGBSize, l, t));
        QVERIFY(!TLanguageTable::Big5Pair(TLanguageTable::kBig5Size, l, t));
    }

    void tableConverter_data()
    {
        QTest::addColumn<QByteArray>("gb");
        QTest::addColumn<QByteArray>("big5");
        QTest::newRow("empty") << QByteArray() << QByteArray();
        QTest::newRow("ascii") << QByteArray("TJ001 = 'A'") << QByteArray("TJ001 = 'A'");
        QTest::newRow("caption") << QByteArray::fromStdString(Gb("员工限销商品")) << QByteArray::fromStdString(Big5("員工限銷商品"));
        QTest::newRow("mixed") << QByteArray::fromStdString(Gb("单据A-01发货")) << QByteArray::fromStdString(Big5("單據A-01發貨"));
        QTest::newRow("euro") << QByteArray("\x80" "5") << QByteArray("\xA3\xE1" "5");
    }
    void tableConverter()
    {
        QFETCH(QByteArray, gb);
        QFETCH(QByteArray, big5);
        QCOMPARE(QByteArray::fromStdString(TableGBToBig5(gb.toStdString())), big5);
        QCOMPARE(QByteArray::fromStdString(TableBig5ToGB(big5.toStdString())), gb);
        QVERIFY(messages->Shown().empty());
    }

    void loneLeadByteAtTheEndIsKept()
    {
        std::string gb = Gb("员") + "\xB9";
        QCOMPARE(TableGBToBig5(gb), Big5("員") + "\xB9");
        QCOMPARE(TableBig5ToGB("a\xA4"), std::string("a\xA4"));
    }

    void everyGB2312HanziSurvivesOrHasAReason()
    {
        TLanguageTable table;
        table.LoadFromFile(LANGUAGE_TABLE);
        std::map<uint16_t, int> big5Users;  // Big5 code → how many GB hanzi map onto it
        std::vector<std::pair<std::string, std::string>> changed;
        int same = 0, missing = 0, total = 0;
        std::vector<std::string> unrepresentable;
        for (int l = 0xB0; l <= 0xF7; ++l)
            for (int t = 0xA1; t <= 0xFE; ++t) {
                const char pair[2] = {static_cast<char>(l), static_cast<char>(t)};
                char16_t w[2];
                if (DirectMultiByteToWideChar(936, MB_ERR_INVALID_CHARS, pair, 2, w, 2) != 1)
                    continue;  // an empty slot of the character set
                ++total;
                int idx = TLanguageTable::GBIndex(static_cast<uint8_t>(l), static_cast<uint8_t>(t));
                uint16_t big5 = table.GBEntries()[static_cast<size_t>(idx)];
                if (!big5) {
                    ++missing;
                    unrepresentable.emplace_back(pair, 2);
                    continue;
                }
                ++big5Users[big5];
                std::string there = table.GBToBig5(std::string_view(pair, 2));
                std::string back = table.Big5ToGB(there);
                if (back == std::string(pair, 2))
                    ++same;
                else
                    changed.emplace_back(std::string(pair, 2), there);
            }
        // A change is explained when several GB characters share one Big5 form
        // (the Traditional character has one Simplified form to go back to).
        int manyToOne = 0;
        for (const auto& [gb, there] : changed) {
            uint16_t code = static_cast<uint16_t>(static_cast<uint8_t>(there[0]) << 8 | static_cast<uint8_t>(there[1]));
            if (big5Users[code] > 1)
                ++manyToOne;
        }
        qInfo("GB2312 hanzi: %d; unchanged after GB→Big5→GB: %d; changed: %zu (%d of them many-to-one); "
              "without any Big5 form: %d",
              total, same, changed.size(), manyToOne, missing);
        QCOMPARE(total, 6763);
        QVERIFY(same > 6400);
        // A hanzi without an entry must be one that code page 950 cannot hold
        // in any form: neither the character nor a Traditional form of it.
        QCOMPARE(missing, int(unrepresentable.size()));
        for (const std::string& gb : unrepresentable) {
            std::u16string w = AnsiToWide(gb, 936);
            std::vector<char16_t> forms{w[0]};
            for (char16_t f : TraditionalForms(w[0]))
                forms.push_back(f);
            for (char16_t f : forms) {
                bool used = false;
                char buf[4];
                int n = DirectWideCharToMultiByte(950, 0, &f, 1, buf, 4, nullptr, &used);
                QVERIFY2(n != 2 || used, qPrintable("a Big5 form exists for " + QString::fromStdU16String(w)));
            }
        }
        // Changes not explained by sharing come from a Traditional form whose
        // own Simplified form is another character (a one-way variant); list them.
        for (const auto& [gb, there] : changed)
            if (big5Users[static_cast<uint16_t>(static_cast<uint8_t>(there[0]) << 8 | static_cast<uint8_t>(there[1]))] == 1)
                qInfo("one-way: %s -> %s -> %s", AnsiToUtf8(gb, 936).c_str(), AnsiToUtf8(there, 950).c_str(),
                      AnsiToUtf8(table.Big5ToGB(there), 936).c_str());
    }

    void conversionLibraryUsesTheSameMapping()
    {
        TTranslator translator;
        std::string gb = Gb("员工限销商品: 单据 ") + "\x80";
        QCOMPARE(translator.GBtoBIG5(gb), TableGBToBig5(gb));
        QCOMPARE(translator.BIG5toGB(TableGBToBig5(gb)), gb);
        QCOMPARE(translator.GBtoBIG5(""), std::string());
        // A long text needs no more than the converter's own room.
        std::string longText;
        for (int i = 0; i < 5000; ++i)
            longText += "\x80";
        QCOMPARE(translator.GBtoBIG5(longText).size(), size_t(10000));
    }

    void missingTableIsReportedOnce()
    {
        UseClientFolder(dir.filePath("empty-client"));
        // The pairs still convert through the process code pages.
        QCOMPARE(TableGBToBig5(Gb("中文")), Big5("中文"));
        QCOMPARE(TableGBToBig5(Gb("工")), Big5("工"));
        QCOMPARE(TableBig5ToGB(Big5("中")), Gb("中"));
        auto shown = messages->Shown();
        QCOMPARE(shown.size(), size_t(1));
        QCOMPARE(shown[0].text, std::string("Can't find file Language !!"));
    }

    // The modal box about the missing table must not hold up conversions
    // asked for while it is shown.
    void conversionWhileTheMissingTableIsReported()
    {
        auto box = std::make_shared<ConvertingWhileShown>();
        SetMessageService(box);
        auto restore = qScopeGuard([this] { SetMessageService(messages); });
        UseClientFolder(dir.filePath("empty-client"));
        QCOMPARE(TableGBToBig5(Gb("中")), Big5("中"));
        QCOMPARE(box->shown, std::vector<std::string>{"Can't find file Language !!"});
        QCOMPARE(box->finishedInTime, std::vector<bool>{true});
        QCOMPARE(box->converted, std::vector<std::string>{Big5("中文")});
    }

    void malformedTableFailsClearlyOnce()
    {
        QDir().mkpath(dir.filePath("bad-client"));
        WriteFile(dir.filePath("bad-client/Language"), "[BIG5]\nBIG5A140=#A1A1\nBIG5A141=#XYZ0\n");
        UseClientFolder(dir.filePath("bad-client"));
        try {
            TableGBToBig5(Gb("中"));
            QFAIL("accepted");
        } catch (const EConvertError& e) {
            QVERIFY(e.Message().find("line 3") != std::string::npos);
        }
        QCOMPARE(TableGBToBig5(Gb("中")), Big5("中"));  // afterwards through the code pages
    }

    void indexAtTheTableSizeIsNotInTheTable()
    {
        TLanguageTable t;
        // Three GB entries: indexes 0–2 (A1A1–A1A3); A1A4 has index 3 = the size.
        t.LoadFromText("GB1=#A140\nGB2=#A141\nGB3=#A142\n");
        QCOMPARE(t.GBToBig5("\xA1\xA3"), std::string("\xA1\x42"));
        QCOMPARE(t.GBToBig5("\xA1\xA4"), ConvertPairThroughUnicode(0xA1, 0xA4, 936, 950));
        TLanguageTable zero;
        zero.LoadFromText("GB1=#0000\n");  // a zero entry means "not in the table"
        QCOMPARE(zero.GBToBig5("\xA1\xA1"), ConvertPairThroughUnicode(0xA1, 0xA1, 936, 950));
    }

    void generatorBuildsFromDictionaries()
    {
        QString out = dir.filePath("Language.fixture");
        QProcess p;
        p.start(MKLANGUAGE, {"--st", FIXTURES "/st.txt", "--ts", FIXTURES "/ts.txt", "--out", out});
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitCode(), 0);
        QVERIFY(p.readAllStandardOutput().contains("1 unreadable dictionary lines"));
        TLanguageTable t;
        t.LoadFromFile(out.toStdString());
        QCOMPARE(int(t.GBEntries().size()), TLanguageTable::kGBSize);
        QCOMPARE(int(t.Big5Entries().size()), TLanguageTable::kBig5Size);
        QCOMPARE(t.GBToBig5(Gb("员发")), Big5("員發"));  // from the dictionary (first candidate)
        QCOMPARE(t.GBToBig5(Gb("后")), Big5("後"));      // not in the fixture: the system's table
        QCOMPARE(t.Big5ToGB(Big5("員")), Gb("员"));
        QCOMPARE(t.Big5ToGB(Big5("後")), Gb("后"));      // back to the GB character that maps onto it
        QCOMPARE(t.Big5ToGB(Big5("中")), Gb("中"));      // the same character in both

        QProcess missing;
        missing.start(MKLANGUAGE, {"--st", dir.filePath("nothing.txt"), "--ts", FIXTURES "/ts.txt", "--out", out});
        QVERIFY(missing.waitForFinished(60000));
        QCOMPARE(missing.exitCode(), 1);
        QVERIFY(missing.readAllStandardError().contains("cannot read"));
    }

    void extendedBig5Mapping_data()
    {
        QTest::addColumn<QByteArray>("big5");
        QTest::addColumn<QString>("wide");
        QTest::newRow("81 80") << QByteArray("\x81\x80") << QString(QChar(0xA001));
        QTest::newRow("FE A0") << QByteArray("\xFE\xA0") << QString(QChar(0xC07E));
        QTest::newRow("A3 C0") << QByteArray("\xA3\xC0") << QString(QChar(0xC101));
        QTest::newRow("A3 FE") << QByteArray("\xA3\xFE") << QString(QChar(0xC13F));
        QTest::newRow("A3 E1") << QByteArray("\xA3\xE1") << QString(QChar(0xC122));
        QTest::newRow("inside text") << QByteArray("A\xA4\xA4\x81\x80" "B") << QString::fromUtf8("A中") + QChar(0xA001) + "B";
    }
    void extendedBig5Mapping()
    {
        QFETCH(QByteArray, big5);
        QFETCH(QString, wide);
        SetACP(950);
        QVERIFY(InstallExtendedBig5());
        std::u16string w = AnsiToWide(big5.toStdString());
        QCOMPARE(QString::fromStdU16String(w), wide);
        QCOMPARE(QByteArray::fromStdString(WideToAnsi(w)), big5);
        RemoveExtendedBig5();
        SetACP(936);
    }

    void extendedBig5Boundaries()
    {
        SetACP(950);
        QVERIFY(InstallExtendedBig5());
        // A3 E0 stays with the system table.
        QCOMPARE(AnsiToWide("\xA3\xE0", 950), Direct950("\xA3\xE0"));
        // Zero-terminated input is mapped too, terminator included.
        char16_t w[4] = {};
        QCOMPARE(MultiByteToWideChar(0, 0, "\x81\x80", -1, w, 4), 2);
        QCOMPARE(int(w[0]), 0xA001);
        // The byte count is the real one, and a buffer too small gets nothing cut off.
        const char16_t text[] = {u'x', char16_t(0xC101), u'y'};
        QCOMPARE(WideCharToMultiByte(950, 0, text, 3, nullptr, 0), 4);
        char buf[8] = {};
        QCOMPARE(WideCharToMultiByte(950, 0, text, 3, buf, 8), 4);
        QCOMPARE(std::string(buf, 4), std::string("x\xA3\xC0y"));
        QCOMPARE(WideCharToMultiByte(950, 0, text, 3, buf, 3), 0);
        // Other code pages pass through.
        char16_t gbk;
        QCOMPARE(DirectMultiByteToWideChar(936, 0, "\x81\x80", 2, &gbk, 1), 1);
        QCOMPARE(AnsiToWide("\x81\x80", 936), std::u16string(1, gbk));
        RemoveExtendedBig5();
        QVERIFY(!ExtendedBig5Active());
        SetACP(936);
    }

    void extendedBig5Switch()
    {
        SetACP(936);
        QVERIFY(!InstallExtendedBig5());  // not a Big5 process
        SetACP(950);
        WriteFile(dir.filePath("registry.ini"), "[HKEY_LOCAL_MACHINE\\Software\\QVR\\Marshal]\nUseKBIG5=0\n");
        Registry::Reload();
        QVERIFY(!InstallExtendedBig5());
        QCOMPARE(AnsiToWide("\xA3\xC0", 950), Direct950("\xA3\xC0"));
        WriteFile(dir.filePath("registry.ini"), "[HKEY_LOCAL_MACHINE\\Software\\QVR\\Marshal]\nUseKBIG5=1\n");
        Registry::Reload();
        QVERIFY(InstallExtendedBig5());
        RemoveExtendedBig5();
        SetACP(936);
    }
};

ZENTAR_TEST_MAIN(TstTranslator)
#include "tst_translator.moc"
