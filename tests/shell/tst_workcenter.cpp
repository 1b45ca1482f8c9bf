// The shell's work center and its validator, lookup window and counter,
// called through Dispatch with the arguments the program libraries pass, over
// a demo database of their own; the dialogs driven offscreen.
#include "ShellTestKit.h"
#include "PrivateServer.h"
#include "TestMain.h"

#include "Calc.h"
#include "F2Dialogs.h"
#include "Schema.h"
#include "Services.h"
#include "platform/CodePage.h"
#include "platform/Registry.h"

#include <QCalendarWidget>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <functional>

using namespace zentar;
using namespace zentar::shell;
using namespace zentar::test;

namespace {

// Saves a grab of the widget as a PNG under SHELL_SCREENSHOT_DIR and creates that folder first if
// it is missing. A failed save records a test failure whose message is the full path. QVERIFY2
// then returns only from this helper, so the calling test goes on.
void Shot(QWidget* w, const char* file)
{
    QDir().mkpath(SHELL_SCREENSHOT_DIR);
    QString path = QString(SHELL_SCREENSHOT_DIR) + "/" + file;
    QVERIFY2(w->grab().save(path), qPrintable(path));
}

// Presses the OK button of the dialog's btnBox instead of calling accept() directly. This takes
// the same route as a user's click, so any check the dialog makes on accepting still runs;
// calculatorWindowKeepsABadExpressionOpen relies on that.
void Accept(QDialog* d) { d->findChild<QDialogButtonBox*>("btnBox")->button(QDialogButtonBox::Ok)->click(); }

// The 19-element array the broker hands to F2GetData.
Variant F2Params(Variant table, Variant kind, Variant extra, const char* text, const char* fields = "",
                 const char* refFields = "")
{
    // The varying elements sit at fixed positions: table at 0, kind at 1, extra at 2, the typed
    // text at 4, refFields at 11 and fields at 13. The others are fixed values, among them company
    // DEMO twice and DS as the last element (18). Counting them gives the 19 elements.
    return VarArrayOf({table, kind, extra, Variant(false), W(text), W("DEMO"), W("DEMO"), Variant(int64_t{0}), Variant(1),
                       Variant(false), Variant(1), W(refFields), W(""), W(fields), W(""), Variant(true), Variant(true),
                       Variant(), W("DS")});
}

}  // namespace

// Runs one work center for the whole test object. initTestCase builds it over dir_, and every slot
// shares it, so rows that one slot inserts stay there for the slots after it. QtTest runs the
// private slots in the order they are declared.
class TestWorkCenter : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    // Holds the work center alive for the run; wc_ wraps the same object as a dispatch Variant.
    std::shared_ptr<TWorkCenterManager> manager_;
    // Fetched once in initTestCase. workCenterMembers checks that asking for Com_Counter again
    // hands back the same pointer.
    Variant wc_, validator_, counter_, f2_;
    // Collects every URL the shell asks to open, through the opener set in initTestCase, so
    // nothing is launched. Tests that count its entries clear it first.
    std::vector<QUrl> opened_;

    ShellDatabase& Db() { return manager_->Database(); }
    // Copies the name and params into locals so that ByRef can point at them. The callee sees them
    // by reference and writes nothing back into the caller's values. The company pair is passed as
    // [company, DEMO].
    Variant Counter(const char* name, const Variant& params, const char* company = "DEMO")
    {
        Variant n = W(name), p = params;
        return OleCall(counter_, "GETCOUNTER", {ByRef(n), ByRef(p), VarArrayOf({W(company), W("DEMO")})});
    }
    // Validator.CheckValue / QueryData as the broker calls them.
    bool Validate(const char* member, const char* table, const char* kind, const Variant& params, Variant& result)
    {
        // ProductID and BaseLimited are set again before every call, so each data row starts from
        // the same validator state whatever the row before it did. The database is always DEMO,
        // and result is passed by reference so the validator writes straight into the caller's
        // Variant.
        Variant db = W("DEMO"), p = params;
        OlePut(validator_, "ProductID", Variant(1));
        OlePut(validator_, "BaseLimited", W(""));
        return OleCall(validator_, member, {W(table), W(kind), ByRef(db), ByRef(p), ByRef(result)}).AsBoolean();
    }
    // Returns -1 when the query gives no row. Any other first value is parsed with stoll, which
    // throws if it is not a number.
    int64_t Count(const char* sql)
    {
        std::vector<std::string> r = Db().FirstRow(sql, {});
        return r.empty() ? -1 : std::stoll(r[0]);
    }

private slots:
    // The code page is set to 936 before the work center is built. Connect is called before the
    // three sub-objects are asked for. The opener returns true, so the shell takes every open as
    // having succeeded.
    void initTestCase()
    {
        SetACP(936);
        QVERIFY(dir_.isValid());
        manager_ = NewWorkCenter(dir_);
        wc_ = Variant(DispatchPtr(manager_));
        OleCall(wc_, "Connect");
        validator_ = OleCall(wc_, "Com_Validator");
        counter_ = OleCall(wc_, "Com_Counter");
        f2_ = OleCall(wc_, "Com_F2Window");
        SetUrlOpener([this](const QUrl& u) {
            opened_.push_back(u);
            return true;
        });
    }
    // messages and everyMessageInEveryLanguage switch the process code page. Resetting it before
    // every test keeps that change from leaking into the tests that follow.
    void init() { SetACP(936); }

    void workCenterMembers()
    {
        // DependencyVersion must answer a 32-bit integer; an int64 8000 would not compare equal as
        // a Variant.
        QCOMPARE(OleCall(wc_, "DependencyVersion"), Variant(int32_t{8000}));
        QVERIFY(validator_.IsObject() && counter_.IsObject() && f2_.IsObject());
        QCOMPARE(OleCall(wc_, "Com_Counter").AsDispatch(), counter_.AsDispatch());  // handed out once
        QCOMPARE(OleGet(wc_, "ProductID").Type(), varInteger);
        // An unknown member must raise EOleError rather than return an empty answer, and its text
        // must name the member.
        try {
            OleCall(wc_, "NoSuchMember");
            QFAIL("an unknown member was answered");
        } catch (const EOleError& e) {
            QVERIFY2(std::string(e.what()).find("NoSuchMember") != std::string::npos, e.what());
        }
    }

    // The PrivateServer lives until this function returns. The object made by name is separate
    // from wc_ and is dropped at the end of scope.
    void createdByName()
    {
        // The build tree's registry names the module; the server folder is the test's own.
        test::PrivateServer server;
        Variant byName = CreateOleObject("CorvinWorkCenter.Manager");
        QCOMPARE(OleCall(byName, "DependencyVersion").AsInteger(), 8000);
        // Same kind and code as the "T is read as E" row, but here through a new object. This
        // shows the text does not depend on the instance built in initTestCase.
        QCOMPARE(U8(OleCall(byName, "GetMessage", {W("E"), W("000008")})), std::string("保存失败!"));
    }

    // Each row gives a code page, a message kind, a six-digit code and the text expected after
    // converting from that code page. An unknown code must answer an empty string, not throw.
    void messages_data()
    {
        QTest::addColumn<int>("cp");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("text");
        QTest::newRow("E 000001 GB") << 936 << "E" << "000001" << "%s 不存在!";
        QTest::newRow("T is read as E") << 936 << "T" << "000008" << "保存失败!";
        QTest::newRow("W 000004 Big5") << 950 << "W" << "000004" << "%s 不存在, 是否繼續?";
        QTest::newRow("E 200130 Big5") << 950 << "E" << "200130" << "單據已在簽核佇列中!";
        QTest::newRow("I 000006 English") << 437 << "I" << "000006" << "%s was changed to %s.";
        QTest::newRow("E 100280 Western") << 1252 << "E" << "100280" << "%s must not be greater than %s.";
        QTest::newRow("unknown code is empty") << 936 << "E" << "999999" << "";
    }
    void messages()
    {
        QFETCH(int, cp);
        QFETCH(QString, kind);
        QFETCH(QString, code);
        QFETCH(QString, text);
        // Set before the call because the answer's bytes depend on the process code page. init
        // resets it for the next test.
        SetACP(static_cast<unsigned>(cp));
        Variant answer = OleCall(wc_, "GetMessage", {W(kind.toUtf8().constData()), W(code.toUtf8().constData())});
        // The answer must be an OLE string; only then is it turned back to UTF-8 through the code
        // page set above.
        QCOMPARE(answer.Type(), varOleStr);
        // The broker reads it in the process code page.
        QCOMPARE(QString::fromStdString(AnsiToUtf8(VarToStr(answer))), text);
    }

    // Every code the framework shows has a text in each language, with no
    // character lost on the way to the code page, and no "%s" where the
    // callers pass no arguments.
    void everyMessageInEveryLanguage()
    {
        // Each entry is the kind letter followed by the six-digit code, the same pair GetMessage
        // takes as two arguments.
        const char* codes[] = {"E000001", "W000004", "E000002", "W000005", "E000003", "E000004", "E000005", "E000007",
                               "E000008", "E000009", "E000032", "E000033", "E000038", "E100002", "E100187", "E200820",
                               "E100280", "E100288", "W000001", "W100079", "W200399", "C000001", "C000002", "C000004",
                               "C000005", "C200002", "D000001", "D000002", "I000006", "I200007", "E200128", "E200129",
                               "I200010", "E200119", "E200120", "E200130", "E200132", "E200570", "E200571", "E200572",
                               "E200573", "E200574", "E200575", "E200901", "E200902", "E200903", "E200904",
                               "E200905", "E200906", "E200907", "E200908", "E200909", "E200910", "E200911",
                               "E200912", "E200913"};
        // Simplified Chinese, Traditional Chinese and US English code pages; every code must
        // answer in each of them.
        for (unsigned cp : {936u, 950u, 437u}) {
            SetACP(cp);
            for (const char* c : codes) {
                // For example "E000001" splits into kind "E" and code "000001".
                std::string kind(c, 1), code(c + 1);
                std::string text = VarToStr(OleCall(wc_, "GetMessage", {W(kind.c_str()), W(code.c_str())}));
                QVERIFY2(!text.empty(), c);
                // A character the code page cannot hold comes out as '?'. So any '?' other than a
                // final one, as in a question message, counts as a lost character.
                QVERIFY2(text.find('?') == std::string::npos || text.back() == '?', c);
                // These three codes must contain no format marker at all, because their callers
                // supply no arguments for one.
                if (std::string(c) == "E200570" || std::string(c) == "E200119" || std::string(c) == "E200120")
                    QVERIFY2(text.find('%') == std::string::npos, c);
            }
        }
    }

    // minSize is the least number of elements the answer array must have. value is compared only
    // when index is 0 or more and value is not empty.
    void validator_data()
    {
        QTest::addColumn<QString>("member");
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<Variant>("params");
        QTest::addColumn<bool>("found");
        QTest::addColumn<int>("index");     // element checked (-1: none)
        QTest::addColumn<QString>("value"); // its text
        QTest::addColumn<int>("minSize");
        QTest::newRow("program registration") << "CheckValue" << "ADMMB" << "06" << VarArrayOf({W("QTMI22"), W("DEMO")})
                                              << true << 0 << "员工限销商品" << 10;
        // The lowercase program code still matches, and an empty company is accepted; element 9
        // carries the English name.
        QTest::newRow("English name is element 9") << "CheckValue" << "ADMMB" << "06" << VarArrayOf({W("qtmi22"), W("")})
                                                   << true << 9 << "Restricted-sale goods" << 10;
        QTest::newRow("unknown program") << "CheckValue" << "ADMMB" << "06" << VarArrayOf({W("NOPROG"), W("DEMO")})
                                         << false << -1 << "" << 0;
        QTest::newRow("employee: department") << "CheckValue" << "CMSMV" << "01" << VarArrayOf({W("E0002")}) << true << 1
                                              << "" << 2;
        QTest::newRow("no employee") << "CheckValue" << "CMSMV" << "01" << VarArrayOf({W("X9999")}) << false << -1 << ""
                                     << 0;
        QTest::newRow("department") << "CheckValue" << "CMSME" << "01" << VarArrayOf({W("D02")}) << true << 0 << "财务部"
                                    << 1;
        QTest::newRow("document exists") << "CheckValue" << "GSPTJ" << "01" << VarArrayOf({W("E0001")}) << true << 0
                                         << "E0001" << 1;
        // An empty Variant instead of a parameter array is still answered.
        QTest::newRow("category kind, empty parameter") << "CheckValue" << "GSPMA" << "01" << Variant() << true << 1 << "1"
                                                        << 2;
        // The first parameter is the category kind. The next row shows that the same code C001
        // under kind 2 is not found, even though categoryLookupTakesTheCategoryKind later inserts
        // such a row.
        QTest::newRow("category by kind") << "CheckValue" << "INVMA" << "01" << VarArrayOf({W("1"), W("C001")}) << true << 0
                                          << "烟酒" << 1;
        QTest::newRow("category of another kind") << "CheckValue" << "INVMA" << "01" << VarArrayOf({W("2"), W("C001")})
                                                  << false << -1 << "" << 0;
        QTest::newRow("item document") << "CheckValue" << "INVMB" << "12" << VarArrayOf({W("ITEM-00003")}) << true << 0
                                       << "DOC000003" << 2;
        QTest::newRow("lookup link") << "CheckValue" << "F2LINK" << "01" << VarArrayOf({W("1"), W("CMS"), W("MV")}) << true
                                     << 0 << "CMSMV" << 2;
        QTest::newRow("saved scheme") << "CheckValue" << "DOCUS" << "01" << VarArrayOf({W("本月单据"), W("DS"), W("QTMI22")})
                                      << true << 0 << "本月单据" << 1;
        QTest::newRow("contact person") << "CheckValue" << "QVRMA" << "01" << VarArrayOf({W("U001")}) << true << 0
                                        << "王小明" << 2;
        // E0001 is never queued; approvalJobAndTrail queues E0005 and expects the same check to
        // succeed.
        QTest::newRow("not queued") << "CheckValue" << "VLJOBQUE" << "02" << VarArrayOf({W("DEMO"), W("QTMI22"), W("E0001")})
                                    << false << -1 << "" << 0;
        // QueryData answers rows of rows; validator checks that element 0 is itself an array.
        QTest::newRow("number definitions") << "QueryData" << "NUMFD" << "01" << VarArrayOf({W("GSPTJ")}) << true << -1 << ""
                                            << 2;
        // The parameter is a bare string rather than an array.
        QTest::newRow("UDF labels, scalar table") << "QueryData" << "ADMMD" << "03" << W("GSPTJ") << true << -1 << "" << 1;
    }
    void validator()
    {
        QFETCH(QString, member);
        QFETCH(QString, table);
        QFETCH(QString, kind);
        QFETCH(Variant, params);
        QFETCH(bool, found);
        QFETCH(int, index);
        QFETCH(QString, value);
        QFETCH(int, minSize);
        // Pre-filled with a value so that a "not found" answer must actively clear it, not just
        // leave it as it was.
        Variant result = W("stale");
        bool ok = Validate(member.toUtf8().constData(), table.toUtf8().constData(), kind.toUtf8().constData(), params,
                           result);
        QCOMPARE(ok, found);
        if (!found) {
            QVERIFY(result.IsEmpty());  // "not found" leaves no row behind
            return;
        }
        QVERIFY(result.IsArray());
        // Checks only a lower bound, so extra elements added later do not break the row.
        QVERIFY(static_cast<int>(result.Array().ElementCount()) >= minSize);
        if (member == "QueryData") {
            QVERIFY(result[0].IsArray());  // rows of rows
            return;
        }
        if (index >= 0 && !value.isEmpty())
            QCOMPARE(QString::fromStdString(U8(result[index])), value);
    }

    // Covers three unknown cases: a table, a kind for a known table, and a table that is known to
    // CheckValue but not to QueryData. Each must throw with "is not served" in its text, not
    // return false.
    void validatorRefusesUnknownCombinations()
    {
        for (auto [member, table, kind] : {std::tuple{"CheckValue", "NOSUCH", "01"}, std::tuple{"CheckValue", "CMSMV", "99"},
                                           std::tuple{"QueryData", "CMSMV", "01"}}) {
            Variant result;
            try {
                Validate(member, table, kind, VarArrayOf({W("x")}), result);
                QFAIL("an unknown table or kind was answered");
            } catch (const EOleError& e) {
                QVERIFY2(std::string(e.what()).find("is not served") != std::string::npos, e.what());
            }
        }
    }

    // Inserts a header Z0001 and three detail rows out of order. The answer must be the largest
    // sequence, 0007, not the last one inserted. The sequences all have the same width, so string
    // order and number order agree.
    void queryMaxSeq()
    {
        Db().Db().Exec("INSERT INTO GSPTJ (TJ001, TJ003) VALUES ('Z0001', '1')");
        for (const char* seq : {"0001", "0007", "0003"})
            Db().Db().Exec("INSERT INTO GSPTK (TK001, TK002) VALUES ('Z0001', ?)", {std::string(seq)});
        Variant table = W("GSPTK"), keys = W("TK001,"), values = VarArrayOf({W("Z0001")}), field = W("TK002"),
                program = W("QTMI22"), db = W("DEMO"), result;
        // Every argument goes by reference, the way the broker passes them. The key list "TK001,"
        // ends with a comma, and values holds one value for each key.
        QVERIFY(OleCall(validator_, "QueryMaxSeq",
                        {ByRef(table), ByRef(keys), ByRef(values), ByRef(field), ByRef(program), ByRef(db), ByRef(result)})
                    .AsBoolean());
        QCOMPARE(U8(result), std::string("0007"));
        // A list without the trailing comma counts every key too.
        keys = W("TK001");
        result = Variant();
        OleCall(validator_, "QueryMaxSeq",
                {ByRef(table), ByRef(keys), ByRef(values), ByRef(field), ByRef(program), ByRef(db), ByRef(result)});
        QCOMPARE(U8(result), std::string("0007"));
        // The key list is extended to two names, TK999 among them, and values to two entries. This
        // call must throw rather than answer.
        keys = W("TK001,TK999");
        values = VarArrayOf({W("Z0001"), W("x")});
        QVERIFY_THROWS_EXCEPTION(EOleError, OleCall(validator_, "QueryMaxSeq", {ByRef(table), ByRef(keys), ByRef(values),
                                                                               ByRef(field), ByRef(program), ByRef(db),
                                                                               ByRef(result)}));
    }

    // GetSysInfo answers a two-dimensional array. Dimension 1 has indices 0 and 1, the name and
    // value rows. Dimension 2 runs over the settings.
    void sysInfo()
    {
        Variant company = W("DEMO");
        Variant info = OleCall(counter_, "GetSysInfo", {ByRef(company)});
        QCOMPARE(VarArrayDimCount(info), 2);
        QCOMPARE(VarArrayLowBound(info, 1), 0);
        QCOMPARE(VarArrayHighBound(info, 1), 1);
        std::map<std::string, std::string> values;
        // Each column c holds a setting's name at (0, c) and its value at (1, c), gathered into a
        // map by name.
        for (int32_t c = 0; c <= VarArrayHighBound(info, 2); ++c)
            values[VarToStr(info.At(0, c))] = VarToStr(info.At(1, c));
        // sys068 is looked up in lowercase as listed. The map compares names exactly, so the
        // answer must spell it this way.
        for (const char* name : {"SYS001", "SYS002", "SYS003", "SYS024", "SYS025", "SYS053", "SYS054", "SYS055", "SYS056",
                                 "SYS060", "SYS174", "sys068", "SYS150", "SYS151", "QVR002"})
            QVERIFY2(values.count(name), name);
        QCOMPARE(values["SYS002"], std::string("-"));  // the company's own value over the default
        QCOMPARE(values["sys068"], std::string("3"));
        QCOMPARE(values["QVR002"], std::string("DEMO"));  // empty in the table: the company by default
        // An unknown company must throw, not answer defaults.
        company = W("NOCOMPANY");
        QVERIFY_THROWS_EXCEPTION(EOleError, OleCall(counter_, "GetSysInfo", {ByRef(company)}));
    }

    // rows is the number of answer rows, with -1 meaning the answer stays empty. first is the text
    // of column 0 in row 0.
    void simpleSql_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("columns");
        QTest::addColumn<int>("rows");        // -1: unassigned
        QTest::addColumn<QString>("first");   // row 0, column 0
        QTest::newRow("program name") << "SELECT MB002,MB011,MB012,MB013 FROM ADMMB WHERE MB001='QTMI22'"
                                      << "MB002,MB011,MB012,MB013" << 1 << "员工限销商品";
        // Covers the "$$" table prefix with an alias and a "top 1" clause together.
        QTest::newRow("currency, top 1 and $$") << "select top 1 MF001,MF003,MF004,MF005,MF006 from $$CMSMF CMSMF where MF001='USD'"
                                                << "MF001,MF003,MF004,MF005,MF006" << 1 << "USD";
        // The columns argument lists MF001 before MF004, the reverse of the SELECT. Column 0 of
        // the answer is RMB, so values follow the columns list.
        QTest::newRow("columns in list order") << "SELECT MF004, MF001 FROM CMSMF WHERE MF001 = 'RMB'" << "MF001,MF004" << 1
                                               << "RMB";
        // Uses the "(nolock)" hint and matches nothing, so the answer must stay empty rather than
        // be an empty array.
        QTest::newRow("queue check, nolock, nothing") << "select TOP 1 1 AS REC from VLJOBQUE(nolock) where VL001='DEMO' and "
                                                         "VL002='QTMI22' and VL003='E0001' "
                                                      << "REC" << -1 << "";
        // Uses a join with a leading space and doubled spaces, and answers two rows.
        QTest::newRow("own approval settings, join") << " SELECT MQ002,MQ003,MQ004,MR003,MR004,MR005,MR007,MQ006,MQ007,MQ008  "
                                                        "FROM $$ADMMQ AS ADMMQ  LEFT JOIN $$ADMMR AS ADMMR ON (MQ001=MR001 AND "
                                                        "MQ002=MR002)  WHERE MQ001= 'QTMI22' order by MQ002"
                                                     << "MQ002,MQ003,MQ004,MR003,MR004,MR005,MR007,MQ006,MQ007,MQ008" << 2
                                                     << "****";
        // The literal columns with aliases (AAA, MD003, …, CCC) must come back under the names
        // given in columns.
        QTest::newRow("workflow settings, aliases") << " SELECT MC002, MC006, '' AAA, '' MD003, '' MD005, '' MD004,'' BBB, "
                                                       "MC007, MC008, 'N' CCC  FROM $$VLSMC  WHERE MC001 = 'QTMI22' ORDER BY MC002 "
                                                    << "MC002,MC006,AAA,MD003,MD005,MD004,BBB,MC007,MC008,CCC" << 1
                                                    << "****";
        QTest::newRow("voucher formats") << "select NT001,NT002 from WARRANT where UPPER(NT001) like '%QTMR22%' order by NT002"
                                         << "NT001,NT002" << 1 << "QTMR22";
    }
    // Each data row is tried under both spellings of the function name, and both must give the
    // same answer.
    void simpleSql()
    {
        QFETCH(QString, sql);
        QFETCH(QString, columns);
        QFETCH(int, rows);
        QFETCH(QString, first);
        for (const char* spelling : {"SimpleSQL", "SimpleSql"}) {
            // The arguments are the statement, the comma-separated column names, the company DEMO
            // and "N".
            Variant answer = Counter(spelling, VarArrayOf({W(sql.toUtf8().constData()), W(columns.toUtf8().constData()),
                                                           W("DEMO"), W("N")}));
            if (rows < 0) {
                QVERIFY(answer.IsEmpty());
                continue;
            }
            QVERIFY(answer.IsArray());
            QCOMPARE(static_cast<int>(answer.Array().ElementCount()), rows);
            Variant row = answer[0];
            // For example "MB002,MB011,MB012,MB013" splits into 4 names, so each answer row must
            // have 4 elements.
            QCOMPARE(static_cast<int>(row.Array().ElementCount()), static_cast<int>(columns.split(',').size()));
            QCOMPARE(QString::fromStdString(U8(row[0])), first);
        }
    }

    // reason is a substring the error text must contain. Each row tests one rule: only a SELECT,
    // one statement, no write hidden inside, no QVRMA, no comments.
    void simpleSqlRefusesWritesAndOtherTables_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("reason");
        QTest::newRow("delete") << "DELETE FROM GSPTJ" << "only a SELECT";
        QTest::newRow("second statement") << "SELECT TJ001 FROM GSPTJ; DELETE FROM GSPTJ" << "one statement";
        QTest::newRow("write inside a select") << "SELECT TJ001 FROM GSPTJ WHERE TJ001 IN (DELETE FROM GSPTJ RETURNING TJ001)"
                                               << "DELETE";
        QTest::newRow("passwords") << "SELECT MA005 FROM QVRMA" << "QVRMA";
        QTest::newRow("comment") << "SELECT TJ001 FROM GSPTJ -- x" << "comments";
    }
    // The GSPTJ count is taken before and after the call, which shows that a refused statement ran
    // no part of itself.
    void simpleSqlRefusesWritesAndOtherTables()
    {
        QFETCH(QString, sql);
        QFETCH(QString, reason);
        int64_t before = Count("SELECT COUNT(*) FROM GSPTJ");
        try {
            Counter("SimpleSql", VarArrayOf({W(sql.toUtf8().constData()), W("TJ001"), W("DEMO"), W("N")}));
            QFAIL("the statement was run");
        } catch (const EOleError& e) {
            QVERIFY2(QString::fromStdString(e.what()).contains(reason), e.what());
        }
        QCOMPARE(Count("SELECT COUNT(*) FROM GSPTJ"), before);
    }

    // Empties ATTCT and ATTACH, then adds one identical row for each of two companies. The DELETE
    // names no company, so the counts afterwards show the work center limits it to the caller's.
    void transactionSql()
    {
        // The demo's own files aside, these rows are the whole table.
        Db().Db().Exec("DELETE FROM ATTCT", {});
        Db().Db().Exec("DELETE FROM ATTACH", {});
        for (const char* company : {"DEMO", "OTHER"})
            Db().Db().Exec("INSERT INTO ATTACH (Parent, CompanyID, KeyValues, SeqNo) VALUES ('QTMI22', ?, 'E0001', 1)",
                           {std::string(company)});
        // The first element is the list of statements run as one unit. The second is empty, so the
        // company comes from the pair Counter adds, which is DEMO.
        Counter("TransactionSQL",
                VarArrayOf({VarArrayOf({W(" DELETE FROM ATTACH  WHERE Parent = 'QTMI22'        AND KeyValues = 'E0001' ")}),
                            W("")}));
        // Only the caller's company is reached.
        QCOMPARE(Count("SELECT COUNT(*) FROM ATTACH WHERE CompanyID = 'DEMO'"), int64_t{0});
        QCOMPARE(Count("SELECT COUNT(*) FROM ATTACH WHERE CompanyID = 'OTHER'"), int64_t{1});
        // Each statement is refused for a different reason: another table, DROP, UPDATE, and a
        // subquery reaching QVRMA.
        for (const char* bad : {"DELETE FROM GSPTJ WHERE 1=1", "DROP TABLE ATTACH", "UPDATE ATTACH SET Parent='x'",
                                "DELETE FROM ATTACH WHERE Parent IN (SELECT MA001 FROM QVRMA)"}) {
            QVERIFY_THROWS_EXCEPTION(EOleError,
                                     Counter("TransactionSQL", VarArrayOf({VarArrayOf({W(bad)}), W("")})));
        }
        // Only the OTHER row is left, so none of the refused statements removed anything.
        QCOMPARE(Count("SELECT COUNT(*) FROM ATTACH"), int64_t{1});
    }

    void unknownFunctionName()
    {
        try {
            Counter("NoSuchFunction", VarArrayOf({W("x")}));
            QFAIL("an unknown function was answered");
        } catch (const EOleError& e) {
            QVERIFY2(std::string(e.what()).find("no server function named 'NoSuchFunction'") != std::string::npos, e.what());
        }
    }

    // Settings are stored per company, user and program. The twenty-asterisk program code holds
    // the entries that apply to all programs; a section is read back as one XML element.
    void userDefine()
    {
        const char* all = "********************";
        auto get = [&](const char* program, const char* section) {
            return U8(Counter("GetUserDefine", VarArrayOf({W("DEMO"), W("U001"), W(program), W(section)})));
        };
        // Nothing has been stored yet, so an empty string is answered, not an error.
        QCOMPARE(get("QTMI22", "InputSettings002"), std::string());  // nothing stored yet
        // The path is "Section/Key", with the value as the last argument.
        Counter("SetUserDefine", VarArrayOf({W("DEMO"), W("U001"), W(all), W("InputSettings002/IsKeepOnAdd"), W("True")}));
        Counter("SetUserDefine", VarArrayOf({W("DEMO"), W("U001"), W(all), W("InputSettings002/IsFocusAfter"), W("True")}));
        Counter("SetUserDefine", VarArrayOf({W("DEMO"), W("U001"), W("QTMI22"), W("InputSettings002/IsKeepOnAdd"), W("False")}));
        // The program's entry over the all-programs entry; the rest from all programs.
        QCOMPARE(get("QTMI22", "InputSettings002"),
                 std::string("<InputSettings002><IsFocusAfter>True</IsFocusAfter><IsKeepOnAdd>False</IsKeepOnAdd>"
                             "</InputSettings002>"));
        // OTHER has no entry of its own, so both keys come from the all-programs entry, and
        // IsKeepOnAdd stays True.
        QCOMPARE(get("OTHER", "InputSettings002"),
                 std::string("<InputSettings002><IsFocusAfter>True</IsFocusAfter><IsKeepOnAdd>True</IsKeepOnAdd>"
                             "</InputSettings002>"));
        // The path "." stores a whole XML fragment. It is read back by the name of its root
        // element, NumberFieldsSetting.
        const char* fragment = "<NumberFieldsSetting Enabled=\"True\">  <QuantityFieldAutoZero>True</QuantityFieldAutoZero>  "
                               "<QuantityFieldThousand>False</QuantityFieldThousand>  <MoneyFieldAutoZero>True"
                               "</MoneyFieldAutoZero>  <MoneyFieldThousand>True</MoneyFieldThousand></NumberFieldsSetting>";
        Counter("SetUserDefine", VarArrayOf({W("DEMO"), W("U001"), W(all), W("."), W(fragment)}));
        std::string numbers = get("QTMI22", "NumberFieldsSetting");
        // rfind with start 0 tests only position 0, which makes it a starts-with check.
        QVERIFY2(numbers.rfind("<NumberFieldsSetting Enabled=\"True\">", 0) == 0, numbers.c_str());
        QVERIFY2(numbers.find("<QuantityFieldThousand>False</QuantityFieldThousand>") != std::string::npos, numbers.c_str());
        // Bad paths, bad XML and another company's settings are refused.
        QVERIFY_THROWS_EXCEPTION(EOleError, Counter("SetUserDefine", VarArrayOf({W("DEMO"), W("U001"), W("QTMI22"),
                                                                                 W("no section"), W("True")})));
        QVERIFY_THROWS_EXCEPTION(EOleError, Counter("SetUserDefine", VarArrayOf({W("DEMO"), W("U001"), W("QTMI22"), W("."),
                                                                                 W("<open>")})));
        QVERIFY_THROWS_EXCEPTION(EOleError, Counter("SetUserDefine", VarArrayOf({W("OTHER"), W("U001"), W("QTMI22"),
                                                                                 W("A/B"), W("True")})));
    }

    // Registers the formula for field GSPTJ.TJ006N. With arguments 1.5 and 2 it gives (1.5 + 2) ×
    // 2 = 7.
    void queryUDFData()
    {
        Db().Db().Exec("INSERT INTO ADMTL (TL001, TL002, TL003, TL005, TL006, TL010, TL011, TL012, TL013) "
                       "VALUES ('C1', '0001', 'QTMI22', 'Z01', 'UDF51', 'Y', 1, 'GSPTJ.TJ006N', '({1}+{2})*2')");
        Variant answer = Counter("QueryUDFData", VarArrayOf({W("({1}+{2})*2"), W(""), W("DEMO"), W("N"),
                                                              VarArrayOf({W("1.5"), W("2")})}));
        QVERIFY(answer.IsArray() && answer[0].IsArray());
        QCOMPARE(answer[0][0].AsDouble(), 7.0);
        // The formula text here differs from the one inserted above, and the call must throw.
        QVERIFY_THROWS_EXCEPTION(EOleError, Counter("QueryUDFData", VarArrayOf({W("{1}*100"), W(""), W("DEMO"), W("N"),
                                                                                  VarArrayOf({W("2")})})));
        // The formula is the registered one, but "abc" is not a number, so the call must throw.
        QVERIFY_THROWS_EXCEPTION(EOleError, Counter("QueryUDFData", VarArrayOf({W("({1}+{2})*2"), W(""), W("DEMO"), W("N"),
                                                                                  VarArrayOf({W("abc"), W("2")})})));
    }

    // The inner job array is user, company, program, condition, a document key and the flow,
    // padded with empty strings to 17 elements. The outer array has 12 elements, starting with the
    // company, the program and the document key.
    void approvalJobAndTrail()
    {
        auto job = [&](const char* keys, const char* flow) {
            std::vector<Variant> j{W("U001"), W("DEMO"), W("QTMI22"), W("GSPTJ.TJ001 = 'E0005'"), W("EMP,C,E0005;"), W(flow)};
            while (j.size() < 17)
                j.push_back(W(""));
            std::vector<Variant> outer{W("DEMO"), W("QTMI22"), W(keys), W("U001"), VarArrayOf(j), W("N"), W(""),
                                       Variant::Null(), Variant::Null(), W(""), W("936"), W("SP7")};
            return Counter("INSERTVLJOB", VarArrayOf({VarArrayOf(outer)}));
        };
        // The same document queued twice answers 1 the second time. A job with an empty flow
        // answers 2 and does not count as a fault.
        QCOMPARE(job("E0005", "FLOW-1"), Variant(int32_t{0}));
        QCOMPARE(job("E0005", "FLOW-1"), Variant(int32_t{1}));  // already queued
        QCOMPARE(job("E0006", ""), Variant(int32_t{2}));        // no flow
        Variant result;
        // The queue check now finds E0005. The "not queued" validator row shows E0001 still
        // absent.
        QVERIFY(Validate("CheckValue", "VLJOBQUE", "02", VarArrayOf({W("DEMO"), W("QTMI22"), W("E0005")}), result));

        // The trail comes back as XML text. ErrNum is 0 for the queued document and 1 for E0009,
        // which was never queued.
        std::string trail = U8(Counter("GetVLApprove", VarArrayOf({W("U001"), W("FLOW-1"), W("GSPTJ.TJ001 = 'E0005'"),
                                                                   W("936")})));
        QVERIFY2(trail.find("<ErrNum>0</ErrNum>") != std::string::npos, trail.c_str());
        QVERIFY2(trail.find("<RecPersonId>U001</RecPersonId>") != std::string::npos, trail.c_str());
        QVERIFY2(trail.find("<RecPersonName>王小明</RecPersonName>") != std::string::npos, trail.c_str());
        trail = U8(Counter("GetVLApprove", VarArrayOf({W("U001"), W("FLOW-1"), W("GSPTJ.TJ001 = 'E0009'"), W("936")})));
        QVERIFY2(trail.find("<ErrNum>1</ErrNum>") != std::string::npos, trail.c_str());
        // A job of another company is refused.
        std::vector<Variant> j(17, W(""));
        QVERIFY_THROWS_EXCEPTION(EOleError, Counter("INSERTVLJOB", VarArrayOf({VarArrayOf({W("OTHER"), W("QTMI22"), W("E1"),
            W("U001"), VarArrayOf(j), W("N"), W(""), Variant::Null(), Variant::Null(), W(""), W("936"), W("SP7")})})));
    }

    // TargetFormID arrives XML-escaped as "F&amp;1", which is "F&1". In the answer's URL it is
    // percent-encoded to F%261, and the & between the query parameters is escaped again as &amp;
    // inside the XML.
    void callWebService()
    {
        const char* request = "<Request><RequestMethod>GetApproveOpinion</RequestMethod><LogOnInfo><SenderIP>127.0.0.1"
                              "</SenderIP><SystemID>Zentar</SystemID ></LogOnInfo><RequestContent><ContentText><Form>"
                              "<TargetFormID>F&amp;1</TargetFormID><TargetSheetNo>9</TargetSheetNo></Form></ContentText>"
                              "</RequestContent></Request>";
        std::string answer = U8(Counter("CallWebService", VarArrayOf({W("https://wf.example/op"), W("GetApproveOpinion"),
                                                                      W(request)})));
        QVERIFY2(answer.rfind("<Response>", 0) == 0, answer.c_str());
        QVERIFY2(answer.find("<URL>https://wf.example/op?form=F%261&amp;sheet=9</URL>") != std::string::npos,
                 answer.c_str());
        // Only the web scheme is followed; a file URL must throw. The next call, with an unknown
        // RequestMethod, must throw as well.
        QVERIFY_THROWS_EXCEPTION(EOleError, Counter("CallWebService", VarArrayOf({W("file:///etc/passwd"), W(""),
                                                                                   W(request)})));
        QVERIFY_THROWS_EXCEPTION(EOleError, Counter("CallWebService", VarArrayOf({W("https://wf.example/op"), W(""),
                                                                                   W("<Request><RequestMethod>Drop"
                                                                                     "</RequestMethod></Request>")})));
    }

    // ---- the lookup window

    void employeeLookupNarrowsAndAnswersInOrder()
    {
        // The name is read from the database first, so the test does not depend on the demo text.
        std::vector<std::string> expected = Db().FirstRow("SELECT MV002 FROM CMSMV WHERE MV001 = 'E0012'", {});
        int shownAtFirst = -1, afterNarrowing = -1;
        // F2GetData waits on the dialog, so this handler runs inside that call. The row counts are
        // set by the time the call returns.
        WhenShown("F2LookupDialog", [&](QDialog* d) {
            auto* grid = d->findChild<QTableView*>("gdLookup");
            shownAtFirst = grid->model()->rowCount();
            // Setting the search text narrows the grid at once. afterNarrowing is read on the very
            // next line, with no event loop turn between.
            d->findChild<QLineEdit*>("edSearch")->setText("E0012");
            afterNarrowing = grid->model()->rowCount();
            grid->selectRow(0);
            Shot(d, "f2-lookup-employees-chs.png");
            Accept(d);
        });
        // The fields are asked for as MV002 then MV001, so each answer row holds the name first
        // and the code second.
        Variant params = F2Params(W("CMSMV"), W("01"), Variant(), "E001", "MV002,MV001");
        Variant answer = OleCall(f2_, "F2GetData", {ByRef(params)});
        QCOMPARE(shownAtFirst, 10);  // the typed prefix E001: E0010 … E0019
        QCOMPARE(afterNarrowing, 1);
        QVERIFY(answer.IsArray());
        QCOMPARE(answer.Array().ElementCount(), size_t{1});
        QCOMPARE(VarToStr(answer[0][0]), expected[0]);  // the fields in the order asked
        QCOMPARE(U8(answer[0][1]), std::string("E0012"));
    }

    void categoryLookupTakesTheCategoryKind()
    {
        // A second category with the same code C001 under kind 2; the lookup must leave it out.
        Db().Db().Exec("INSERT INTO INVMA (MA001, MA002, MA003) VALUES ('2', 'C001', 'other kind')");
        int rows = -1;
        WhenShown("F2LookupDialog", [&](QDialog* d) {
            auto* grid = d->findChild<QTableView*>("gdLookup");
            rows = grid->model()->rowCount();
            d->findChild<QLineEdit*>("edSearch")->setText("饮料");  // found by name
            grid->selectRow(0);
            Accept(d);
        });
        // Kind "02" with extra "1" is the category kind; the typed text is empty, so all
        // categories of kind 1 are shown at first.
        Variant params = F2Params(W("INVMA"), W("02"), W("1"), "");
        Variant answer = OleCall(f2_, "F2GetData", {ByRef(params)});
        QCOMPARE(rows, 10);  // the ten categories of kind 1, not the one of kind 2
        QVERIFY(answer.IsArray());
        QCOMPARE(U8(answer[0][0]), std::string("1"));
        QCOMPARE(U8(answer[0][1]), std::string("C002"));  // column 1 goes into TK003
    }

    // A rejected dialog answers an empty Variant. The three bad requests are an unknown table, an
    // unknown kind, and a field list naming PASSWORD. They must throw before any dialog is shown,
    // and their error text names F2GetData.
    void lookupCancelledOrUnknown()
    {
        WhenShown("F2LookupDialog", [](QDialog* d) { d->reject(); });
        Variant params = F2Params(W("CMSME"), W("01"), Variant(), "");
        QVERIFY(OleCall(f2_, "F2GetData", {ByRef(params)}).IsEmpty());
        for (auto [table, kind, fields] : {std::tuple{"NOSUCH", "01", ""}, std::tuple{"CMSMV", "55", ""},
                                           std::tuple{"CMSMV", "01", "MV001,PASSWORD"}}) {
            Variant p = F2Params(W(table), W(kind), Variant(), "", fields);
            try {
                OleCall(f2_, "F2GetData", {ByRef(p)});
                QFAIL("the lookup was opened");
            } catch (const EOleError& e) {
                QVERIFY2(std::string(e.what()).find("F2GetData") != std::string::npos, e.what());
            }
        }
    }

    // The first element true asks for ROC years in the spinner. The date is given as yyyyMMdd and
    // comes back in the same form, whatever the spinner shows.
    void datePickerWithRocYears()
    {
        int shownYear = 0;
        WhenShown("F2DateDialog", [&](QDialog* d) {
            auto* year = d->findChild<QSpinBox*>("spYear");
            shownYear = year->value();
            d->findChild<QCalendarWidget*>("calDate")->setSelectedDate(QDate(2003, 4, 1));
            Shot(d, "f2-date-picker-roc-chs.png");
            Accept(d);
        });
        Variant answer = OleCall(f2_, "ShowInputDay", {VarArrayOf({Variant(true), W("20240611"), W("DEMO")})});
        QCOMPARE(shownYear, 113);  // 2024 in ROC years
        QCOMPARE(U8(answer), std::string("20030401"));
        WhenShown("F2DateDialog", [](QDialog* d) { d->reject(); });
        // Even with an unreadable date, a cancelled picker answers an empty string.
        QCOMPARE(U8(OleCall(f2_, "ShowInputDay", {VarArrayOf({Variant(false), W("junk"), W("DEMO")})})), std::string());
    }

    // The handler removes row 0, adds a new phrase and accepts. The answer is the chosen phrase's
    // index, and its text is written into phrase by reference.
    void phrasePickerAddsAndRemoves()
    {
        WhenShown("F2PhraseDialog", [&](QDialog* d) {
            auto* list = d->findChild<QListWidget*>("lstPhrase");
            list->setCurrentRow(0);
            d->findChild<QPushButton*>("btnRemove")->click();  // "内部员工限购" goes
            d->findChild<QLineEdit*>("edPhrase")->setText("节假日不得购买");
            d->findChild<QPushButton*>("btnAdd")->click();
            Shot(d, "f2-phrase-picker-chs.png");
            Accept(d);
        });
        Variant phrase = W("");
        int32_t answer = OleCall(f2_, "GetPhrase2", {W("DS"), W("DEMO"), Variant(int64_t{0}), ByRef(phrase)}).AsInteger();
        QCOMPARE(U8(phrase), std::string("节假日不得购买"));
        QCOMPARE(answer, 2);  // third in the list after the removal
        // The change is saved in QVRPH in PH003 order: three rows are left, and the new phrase is
        // last.
        auto rows = Db().Rows("SELECT PH004 FROM QVRPH WHERE PH001 = 'DEMO' AND PH002 = 'DS' ORDER BY PH003", {});
        QCOMPARE(rows.size(), size_t{3});
        QCOMPARE(Db().DbToUtf8(rows[0][0]), std::string("促销期间限购"));
        QCOMPARE(Db().DbToUtf8(rows[2][0]), std::string("节假日不得购买"));

        // Cancelling answers -1 and leaves phrase exactly as passed in.
        WhenShown("F2PhraseDialog", [](QDialog* d) { d->reject(); });
        phrase = W("unchanged");
        QCOMPARE(OleCall(f2_, "GetPhrase2", {W("DS"), W("DEMO"), Variant(int64_t{0}), ByRef(phrase)}).AsInteger(), -1);
        QCOMPARE(U8(phrase), std::string("unchanged"));
    }

    // Kind 2 opens the window and answers the chosen code as element 0. Kind 9 must throw, with
    // the same user, company and handle.
    void characteristicsWindow()
    {
        WhenShown("F2CharacterDialog", [](QDialog* d) {
            d->findChild<QLineEdit*>("edSearch")->setText("ITEM-00042");
            d->findChild<QTableView*>("gdLookup")->selectRow(0);
            Accept(d);
        });
        Variant user = W("DS"), company = W("DEMO"), kind = Variant(2), handle = W("0");
        Variant answer = OleCall(f2_, "ShowCharaters", {ByRef(user), ByRef(company), ByRef(kind), Variant(false), ByRef(handle)});
        QVERIFY(answer.IsArray());
        QCOMPARE(U8(answer[0]), std::string("ITEM-00042"));
        kind = Variant(9);
        QVERIFY_THROWS_EXCEPTION(EOleError, OleCall(f2_, "ShowCharaters", {ByRef(user), ByRef(company), ByRef(kind),
                                                                           Variant(false), ByRef(handle)}));
    }

    // error is a substring the evaluator's message must contain; rows with an empty error must
    // evaluate to value.
    void calculator_data()
    {
        QTest::addColumn<QString>("expression");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("error");  // empty: valid
        QTest::newRow("precedence") << "1+2*3" << 7.0 << "";
        QTest::newRow("parentheses and unary minus") << "-(1.5+2.5)/4" << -1.0 << "";
        QTest::newRow("times and divide signs") << "6×7÷2" << 21.0 << "";
        QTest::newRow("spaces") << " 10 - 4 " << 6.0 << "";
        QTest::newRow("power") << "2^3" << 0.0 << "unexpected character '^'";
        QTest::newRow("function") << "abs(1)" << 0.0 << "a number is expected";
        QTest::newRow("shell text") << "1;rm -rf /" << 0.0 << "unexpected character ';'";
        QTest::newRow("division by zero") << "1/(2-2)" << 0.0 << "division by zero";
        QTest::newRow("unclosed") << "(1+2" << 0.0 << "\")\" is missing";
        QTest::newRow("empty") << "" << 0.0 << "empty";
    }
    void calculator()
    {
        QFETCH(QString, expression);
        QFETCH(double, value);
        QFETCH(QString, error);
        // The QString's UTF-16 units are copied as they are, so × and ÷ reach the evaluator
        // unchanged.
        std::u16string text(reinterpret_cast<const char16_t*>(expression.utf16()), expression.size());
        // For refused text, the plain evaluator must throw ECalcError. No WhenShown is set on this
        // path, so GetCalcValue must refuse before opening its window.
        if (!error.isEmpty()) {
            try {
                EvaluateArithmetic(text);
                QFAIL("the expression was evaluated");
            } catch (const ECalcError& e) {
                QVERIFY2(QString::fromStdString(e.Message()).contains(error), e.what());
            }
            // The empty expression is checked only by the evaluator.
            if (expression.isEmpty())
                return;
            // Through the lookup window the same text is refused before any window opens.
            Variant expr = Variant(text);
            QVERIFY_THROWS_EXCEPTION(EOleError, OleCall(f2_, "GetCalcValue", {ByRef(expr), Variant(int64_t{0})}));
            return;
        }
        QCOMPARE(EvaluateArithmetic(text), value);
        // The window is accepted at once, so the value must be that of the expression passed in.
        WhenShown("F2CalcDialog", [](QDialog* d) { Accept(d); });
        Variant expr = Variant(text);
        QCOMPARE(OleCall(f2_, "GetCalcValue", {ByRef(expr), Variant(int64_t{0})}).AsDouble(), value);
    }

    // The first OK with the unclosed "2*(3" must leave the window visible. The second OK, with
    // "2*(3+4)", gives 2 × 7 = 14. The final text is written back into expr by reference,
    // replacing "2".
    void calculatorWindowKeepsABadExpressionOpen()
    {
        bool stayedOpen = false;
        WhenShown("F2CalcDialog", [&](QDialog* d) {
            d->findChild<QLineEdit*>("edExpression")->setText("2*(3");
            Accept(d);
            stayedOpen = d->isVisible();
            d->findChild<QLineEdit*>("edExpression")->setText("2*(3+4)");
            Accept(d);
        });
        Variant expr = W("2");
        QCOMPARE(OleCall(f2_, "GetCalcValue", {ByRef(expr), Variant(int64_t{0})}).AsDouble(), 14.0);
        QVERIFY(stayedOpen);
        QCOMPARE(U8(expr), std::string("2*(3+4)"));
    }

    // ---- programs, print jobs, help, signing on

    void execWorkFailures()
    {
        // A file named like a program library but holding plain text, plus two registered
        // programs. FAKE22's library exists, and GONE22's does not.
        QDir(dir_.path()).mkpath("lib");
        QFile fake(dir_.filePath("lib/libFAKE22C.so"));
        QVERIFY(fake.open(QIODevice::WriteOnly));
        fake.write("not a library");
        fake.close();
        Db().Db().Exec("INSERT INTO ADMMB (MB001, MB002, MB012) VALUES ('FAKE22', 'fake', 'FAKE22C')");
        Db().Db().Exec("INSERT INTO ADMMB (MB001, MB002, MB012) VALUES ('GONE22', 'gone', 'GONE22C')");
        // The first array is user, company, program and 0; the condition is TJ001='E0001'. Only
        // the user and the program change between calls.
        auto run = [&](const char* user, const char* program) {
            Variant result;
            return OleCall(wc_, "ExecWork", {VarArrayOf({W(user), W("DEMO"), W(program), Variant(int64_t{0})}), W("TJ001='E0001'"),
                                             VarArrayOf({Variant(0), Variant(4), Variant()}), Variant(2), ByRef(result)})
                .AsInteger();
        };
        // The order of the checks shows in the codes: registration, then a library file on disk,
        // then the user's rights, then loading the library.
        QCOMPARE(run("DS", "NOSUCH"), -1);  // not registered
        QCOMPARE(run("DS", "GONE22"), -1);  // its library is missing
        QCOMPARE(run("DS", "FAKE22"), -5);  // no rights on it
        // Grants FAKE22 to group G01, after which U001 gets past the rights check and fails on
        // loading.
        Db().Db().Exec("INSERT INTO QVRMF (MF001, MF002, MF003, MF004, MF005) VALUES ('G01', 'FAKE22', 'A,Y', '', '')");
        QCOMPARE(run("U001", "FAKE22"), -2);  // the file is no library
        Variant result;
        // A first array holding only the user, with a one-element mode array, must throw rather
        // than return a code.
        QVERIFY_THROWS_EXCEPTION(EOleError, OleCall(wc_, "ExecWork", {VarArrayOf({W("DS")}), Variant(),
                                                                     VarArrayOf({Variant(3)}), Variant(0), ByRef(result)}));
    }

    // A document sent to the task centre becomes a work item of the user's.
    void taskCentreItems()
    {
        // The link text is stored as code page 936 bytes, and TS005 must hold exactly these bytes.
        std::string link = "<A href=\"velt://Zentar/DEMO/QTMI22/query/TJ001='E0001'\">" + Utf8ToAnsi("员工限销商品", 936) + "</A>";
        auto send = [&](const Variant& parameters) {
            Variant result;
            return OleCall(wc_, "ExecWork", {VarArrayOf({W("DS"), W("DEMO"), W("TMCI05")}), parameters,
                                             VarArrayOf({Variant(0), Variant(4), Variant()}), Variant(2), ByRef(result)})
                .AsInteger();
        };
        int64_t before = Count("SELECT COUNT(*) FROM ZTTASK WHERE TS001 = 'DEMO' AND TS002 = 'DS'");
        // The link is element 2 of the inner array. It is passed as wide text converted from those
        // same 936 bytes.
        Variant item = VarArrayOf({W("0"), VarArrayOf({W(""), W(""), Variant(AnsiToWide(link, 936))})});
        // Sending the same item twice adds two rows; identical items are not merged.
        QCOMPARE(send(item), 0);
        QCOMPARE(send(item), 0);
        QCOMPARE(Count("SELECT COUNT(*) FROM ZTTASK WHERE TS001 = 'DEMO' AND TS002 = 'DS'"), before + 2);
        QCOMPARE(Db().FirstRow("SELECT TS005 FROM ZTTASK WHERE TS001 = 'DEMO' AND TS002 = 'DS' ORDER BY TS003 DESC", {})[0],
                 link);
        // A missing link and an empty link must both throw.
        QVERIFY_THROWS_EXCEPTION(EOleError, send(VarArrayOf({W("0")})));  // no link
        QVERIFY_THROWS_EXCEPTION(EOleError, send(VarArrayOf({W("0"), VarArrayOf({W(""), W(""), W("")})})));
    }

    void printAndPictureJobs()
    {
        opened_.clear();
        Variant result;
        // Mode 6 with [true, E0001] asks for a PDF of that document and a preview. The path of the
        // PDF comes back in result.
        int32_t rc = OleCall(wc_, "ExecWork", {VarArrayOf({W("DS"), W("DEMO"), W("QTMR22"), Variant(int64_t{0})}), Variant(),
                                               VarArrayOf({Variant(6), Variant(0), VarArrayOf({Variant(true), W("E0001")})}),
                                               Variant(0), ByRef(result)})
                         .AsInteger();
        QCOMPARE(rc, 0);
        QString pdf = QString::fromStdString(U8(result));
        QVERIFY2(QFile::exists(pdf) && QFileInfo(pdf).size() > 0, qPrintable(pdf));
        QCOMPARE(opened_.size(), size_t{1});  // preview asked
        QFile::remove(pdf);

        // The picture job writes files named from base and needs the folder to exist beforehand.
        QVERIFY(QDir().mkpath(dir_.filePath("pictures")));  // pictures go into a folder that exists
        QString base = dir_.filePath("pictures/E0001");
        // Mode 11 takes the documents, a count, the base path, a resolution of 96 and an empty
        // string. The first picture is written as base plus "-1.JPG".
        rc = OleCall(wc_, "ExecWork", {VarArrayOf({W("DS"), W("DEMO"), W("QTMR22")}), Variant(),
                                       VarArrayOf({Variant(11), Variant(0),
                                                   VarArrayOf({VarArrayOf({W("E0001")}), Variant(1), W(base.toUtf8().constData()),
                                                               Variant(96), W("")})}),
                                       Variant(0), ByRef(result)})
                 .AsInteger();
        QCOMPARE(rc, 0);
        QImage picture(base + "-1.JPG");
        QVERIFY(!picture.isNull());
        // A report program that is not registered answers -1 instead of throwing.
        rc = OleCall(wc_, "ExecWork", {VarArrayOf({W("DS"), W("DEMO"), W("NOREPORT")}), Variant(),
                                       VarArrayOf({Variant(6), Variant(0), VarArrayOf({Variant(false)})}), Variant(0),
                                       ByRef(result)})
                 .AsInteger();
        QCOMPARE(rc, -1);
    }

    void help()
    {
        opened_.clear();
        // The help system and topic become one page URL, which is both opened and answered.
        Variant page = OleCall(wc_, "CallHelp", {VarArrayOf({W("QTM"), W("11221003")})});
        QCOMPARE(opened_.size(), size_t{1});
        QVERIFY2(opened_[0].toString().endsWith("help/QTM/index.html#11221003"), qPrintable(opened_[0].toString()));
        QCOMPARE(U8(page), opened_[0].toString().toStdString());
        // A topic that climbs out of the help folder must throw, as must an unknown help system.
        QVERIFY_THROWS_EXCEPTION(EOleError, OleCall(wc_, "CallHelp", {VarArrayOf({W("QTM"), W("../../etc")})}));
        QVERIFY_THROWS_EXCEPTION(EOleError, OleCall(wc_, "CallHelp", {VarArrayOf({W("XYZ"), W("0000")})}));
    }

    void signOnAndPrograms()
    {
        // Returns "ok" or the error text, so each case can check its message.
        auto signOn = [&](const char* user, const char* company, const char* database, const char* password) -> std::string {
            try {
                OleCall(wc_, "SignOn", {W(user), W(company), W(database), W(password)});
                return "ok";
            } catch (const EOleError& e) {
                return e.what();
            }
        };
        QCOMPARE(signOn("DS", "DEMO", "DEMO", ""), std::string("ok"));
        QVERIFY(signOn("NOBODY", "DEMO", "DEMO", "").find("user or the password") != std::string::npos);
        QVERIFY(signOn("DS", "NOCO", "DEMO", "").find("company 'NOCO' does not exist") != std::string::npos);
        // A database other than the company's own is refused, and the message names the company's
        // database.
        QVERIFY(signOn("DS", "DEMO", "OTHERDB", "").find("database of company DEMO is DEMO") != std::string::npos);
        // U002 gets a password digest, after which an empty or wrong password is refused and only
        // the right one signs on.
        Db().Db().Exec("UPDATE QVRMA SET MA005 = ? WHERE MA001 = 'U002'", {PasswordDigest("U002", "s3cret")});
        QVERIFY(signOn("U002", "DEMO", "DEMO", "").find("user or the password") != std::string::npos);
        QVERIFY(signOn("U002", "DEMO", "DEMO", "wrong").find("user or the password") != std::string::npos);
        QCOMPARE(signOn("U002", "DEMO", "DEMO", "s3cret"), std::string("ok"));

        // Programs answers one array per program with the code at element 0. An unknown user
        // answers an empty Variant.
        Variant programs = OleCall(wc_, "Programs", {W("U001")});
        QVERIFY(programs.IsArray());
        bool found = false;
        for (const Variant& p : programs.Array().Items())
            found = found || U8(p[0]) == "QTMI22";
        QVERIFY(found);
        QVERIFY(OleCall(wc_, "Programs", {W("NOBODY")}).IsEmpty());
    }
};

// Q_OBJECT is declared in this .cpp, so the generated tst_workcenter.moc is included after the
// entry point for its meta-object code.
ZENTAR_TEST_MAIN(TestWorkCenter)
#include "tst_workcenter.moc"
