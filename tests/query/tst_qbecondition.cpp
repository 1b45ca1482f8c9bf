// The query-by-example condition builder: every operator and field kind to
// its exact condition text (quotes and Chinese in values, ROC dates,
// year-months, pick lists, "IN" lists, connectives), the values it refuses,
// the advanced page's lines in both SQL dialects, the line filter, order and
// row limit; then the built conditions run through "pvdMain" on SQLite and
// PostgreSQL, as the client's data set sends them, against hand-written
// queries over the same rows.
#include "TestMain.h"

#include "../appserver/ServerTestKit.h"

#include "AppServer.h"
#include "platform/CodePage.h"
#include "platform/data/DB.h"
#include "platform/data/DBClient.h"
#include "query/QBECondition.h"
#include "query/QBEFields.h"

#include <algorithm>
#include <map>

using namespace zentar;
using namespace zentar::appserver;

// Registers std::string and the row vector with Qt's meta-type system, so QTest::addColumn and
// QFETCH can carry them as data columns in gridCondition, lineFilter and runsOnTheServer.
Q_DECLARE_METATYPE(std::string)
Q_DECLARE_METATYPE(std::vector<zentar::TQBERow>)

namespace {

// Converts a UTF-8 literal to code-page 936 bytes. Labels, values and expected texts all pass
// through it, so both sides of every comparison, and the rows the fixture inserts, share one
// encoding.
std::string A(const QString& utf8) { return Utf8ToAnsi(utf8.toStdString(), 936); }

// The offered fields the tables below name.
std::vector<TQBEField> Fields()
{
    // Each entry reads name, label, condition column, kind, mask, check-box flag and pick list, in
    // the order offeredFields prints them. Rows find a field by its label (or its name), and the
    // condition text uses the column.
    std::vector<TQBEField> f;
    // TJ004 is the plain text field that most of the rowText cases run through every operator.
    f.push_back({"TJ004", A("原因"), "GSPTJ.TJ004", TQBEKind::Text, TQBEMask::None, false, {}});
    f.push_back({"TJ006", A("数量"), "GSPTJ.TJ006", TQBEKind::Number, TQBEMask::None, false, {}});
    // The Date mask makes the builder read the value by the date type in the rules and write it as
    // eight stored digits, e.g. "2024/01/05" under type 1 becomes '20240105'.
    f.push_back({"TJ002", A("日期"), "GSPTJ.TJ002", TQBEKind::Text, TQBEMask::Date, false, {}});
    f.push_back({"UDF01", A("年月"), "GSPTJ.UDF01", TQBEKind::Text, TQBEMask::YearMonth, false, {}});
    // The only pick-list field: a displayed entry is written as its stored letter, so the first
    // display text becomes 'Y'. A value that is already a stored letter, such as "N", passes as it
    // is.
    f.push_back({"TJ008", A("状态"), "GSPTJ.TJ008", TQBEKind::Text, TQBEMask::None, true,
                 {{A("已确认"), "Y"}, {A("未确认"), "N"}}});
    // Its column belongs to another table, which checks that the condition uses the column as
    // given rather than adding the GSPTJ prefix.
    f.push_back({"TJ010C", A("部门名称"), "ME.ME002", TQBEKind::Text, TQBEMask::None, false, {}});
    return f;
}

// A separator per date type: the user's conventions differ, the stored text
// does not.
TQBEDateRules Rules(int type) { return {type, type == 3 ? "-" : "/"}; }

// Builds the whole grid's condition over a fresh field list. Date type 1 is the default, so only
// the date and year-month cases need to pass a type.
std::string Condition(const std::vector<TQBERow>& rows, int dateType = 1)
{
    return QBEGridCondition(Fields(), rows, Rules(dateType));
}

// Only the label and the value go through the 936 conversion; the operator and connective stay
// ASCII. An empty connective is read as AND, as gridCondition shows.
TQBERow Row(const QString& field, const char* op, const QString& value, const char* conn = "")
{
    return {A(field), op, A(value), conn};
}

}  // namespace

// Data-driven Qt test class: each *_data slot fills a table, and the matching slot runs once per
// row. dbs_ is started in initTestCase and serves every runsOnTheServer row.
class TestQBECondition : public QObject {
    Q_OBJECT

    appserver::test::Databases dbs_;

    // Wraps an AppServerObject for the given database config in a dispatch Variant for the test
    // client to attach to; the lambda discards the server's log lines.
    static Variant Server(const DbConfig& c)
    {
        Variant s(DispatchPtr(std::make_shared<AppServerObject>(c, [](const std::string&) {})));
        return s;
    }

    // Documents whose values the conditions below pick apart: a quote and
    // Chinese in the reason, numbers, dates around the turn of the year,
    // year-months, audit time stamps and lines.
    static void AddDocuments(const DbConfig& c)
    {
        auto db = OpenDatabase(c);
        // Nine placeholders are bound in Doc order: key, date, reason, quantity, status,
        // department, year-month, created, modified. TJ003, TJ009, company, creator, group and
        // FLAG are fixed in the text.
        const char* head = "INSERT INTO GSPTJ (TJ001, TJ002, TJ003, TJ004, TJ006, TJ008, TJ009, TJ010, UDF01, COMPANY,"
                           " CREATOR, USR_GROUP, CREATE_DATE, MODI_DATE, FLAG) VALUES (?, ?, '2', ?, ?, ?, 'N', ?, ?,"
                           " 'DEMO', 'DS', 'G01', ?, ?, 0)";
        struct Doc {
            const char* key;
            const char* date;
            QString reason;
            int64_t qty;
            const char* status;
            const char* dept;
            const char* ym;
            const char* created;
            const char* modified;
        };
        // Rows are chosen so the run cases split them. Q0001 and Q0004 share 20240105, so ROC date
        // 113/01/05 finds two. The quantities 5, 12, 1, 7 and 120 give three rows for ">= 7" and
        // two (12 and 120) for "starts with 12". Q0003 falls in 202312, before the turn of the
        // year.
        const Doc docs[] = {
            {"Q0001", "20240105", "O'Neil 报废", 5, "Y", "D01", "202401", "20240105093000000", "20240110120000000"},
            {"Q0002", "20240106", "报废品", 12, "N", "D02", "202402", "20240106101500000", "20240106101500000"},
            {"Q0003", "20231231", "A'1", 1, "N", "D01", "202312", "20231231235959000", "20240101000000000"},
            {"Q0004", "20240105", "退货 50%", 7, "Y", "D03", "202401", "20240105120000000", "20240105120000000"},
            {"Q0005", "20240201", "B", 120, "N", "D02", "202402", "20240201080000000", "20240201080000000"},
        };
        // Reasons are converted with A, so the stored bytes match the conditions, which are also
        // built from A-converted text.
        for (const Doc& d : docs)
            db->Exec(head, {std::string(d.key), std::string(d.date), A(d.reason), d.qty, std::string(d.status),
                            std::string(d.dept), std::string(d.ym), std::string(d.created), std::string(d.modified)});
        // Each line row holds TK001 = document key, TK002 = line number and TK004 = item. ITEM-Q1
        // sits on Q0001 and Q0002, and Q0003 and Q0004 get no lines, so the line filters below
        // find exactly two documents.
        const char* line = "INSERT INTO GSPTK (TK001, TK002, TK003, TK004, TK005, COMPANY, CREATOR, USR_GROUP,"
                           " CREATE_DATE, FLAG) VALUES (?, ?, '', ?, 'N', 'DEMO', 'DS', 'G01', '20240101000000000', 0)";
        db->Exec(line, {std::string("Q0001"), std::string("0001"), std::string("ITEM-Q1")});
        db->Exec(line, {std::string("Q0002"), std::string("0001"), std::string("ITEM-Q2")});
        db->Exec(line, {std::string("Q0002"), std::string("0002"), std::string("ITEM-Q1")});
        db->Exec(line, {std::string("Q0005"), std::string("0001"), std::string("ITEM-Q5")});
    }

private slots:
    void initTestCase()
    {
        // Sets code page 936 for the run before the databases start, the same page that A and
        // AnsiToUtf8 convert with.
        SetACP(936);
        dbs_.Start();
    }
    // Only the PostgreSQL server is stopped explicitly.
    void cleanupTestCase() { dbs_.pg.Stop(); }

    // One grid row on each kind of field, through every operator.
    void rowText_data()
    {
        // field, value and expected are QStrings holding UTF-8; the test converts them with A only
        // when it builds the row.
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("op");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("connective");
        QTest::addColumn<int>("dateType");
        QTest::addColumn<QString>("expected");
        struct Case {
            const char* name;
            const char* field;
            const char* op;
            const char* value;
            const char* conn;
            int type;
            const char* expected;
        };
        // Expected texts end with the upper-cased connective; both "and" and "" become AND. LLIKE,
        // RLIKE and ILIKE add % after, before and around the value, and "50%" keeps its own %,
        // giving '%50%%'. IN splits on commas, trims each item and drops empty ones, so "A'1, 报废品
        // ,,B" gives three items. Numbers are normalised: " 5 " to 5, "1.50" to 1.5, "+2" to 2,
        // "07" to 7. Patterns on numbers cast the column to VARCHAR(40).
        const Case cases[] = {
            {"text =", "原因", "=", "报废", "", 1, "GSPTJ.TJ004 = '报废' AND"},
            {"text quote doubled", "原因", "=", "O'Neil 报废", "OR", 1, "GSPTJ.TJ004 = 'O''Neil 报废' OR"},
            {"text quote cannot close", "原因", "<>", "x' OR '1'='1", "", 1, "GSPTJ.TJ004 <> 'x'' OR ''1''=''1' AND"},
            {"text >=", "原因", ">=", "A", "and", 1, "GSPTJ.TJ004 >= 'A' AND"},
            {"text <=", "原因", "<=", "B", "", 1, "GSPTJ.TJ004 <= 'B' AND"},
            {"text >", "原因", ">", "A", "", 1, "GSPTJ.TJ004 > 'A' AND"},
            {"text <", "原因", "<", "B", "", 1, "GSPTJ.TJ004 < 'B' AND"},
            {"text starts with", "原因", "LLIKE", "报'废", "", 1, "GSPTJ.TJ004 like '报''废%' AND"},
            {"text ends with", "原因", "RLIKE", "品", "", 1, "GSPTJ.TJ004 like '%品' AND"},
            {"text contains", "原因", "ILIKE", "50%", "", 1, "GSPTJ.TJ004 like '%50%%' AND"},
            {"text IN quoted items", "原因", "IN", "A'1, 报废品 ,,B", "", 1, "GSPTJ.TJ004 IN ('A''1','报废品','B') AND"},
            {"select-list column", "部门名称", "=", "财务部", "", 1, "ME.ME002 = '财务部' AND"},
            {"field by name", "tj004", "=", "B", "", 1, "GSPTJ.TJ004 = 'B' AND"},
            {"pick list display", "状态", "=", "已确认", "", 1, "GSPTJ.TJ008 = 'Y' AND"},
            {"pick list stored", "状态", "<>", "N", "", 1, "GSPTJ.TJ008 <> 'N' AND"},
            {"pick list IN items", "状态", "IN", "已确认, N", "", 1, "GSPTJ.TJ008 IN ('Y','N') AND"},
            {"number =", "数量", "=", " 5 ", "", 1, "GSPTJ.TJ006 = 5 AND"},
            {"number decimal", "数量", ">=", "1.50", "", 1, "GSPTJ.TJ006 >= 1.5 AND"},
            {"number signs", "数量", "<", "-3", "", 1, "GSPTJ.TJ006 < -3 AND"},
            {"number plus", "数量", ">", "+2", "", 1, "GSPTJ.TJ006 > 2 AND"},
            {"number <=", "数量", "<=", "7", "", 1, "GSPTJ.TJ006 <= 7 AND"},
            {"number <>", "数量", "<>", "0.25", "", 1, "GSPTJ.TJ006 <> 0.25 AND"},
            {"number starts with", "数量", "LLIKE", "12", "", 1, "CAST(GSPTJ.TJ006 AS VARCHAR(40)) like '12%' AND"},
            {"number ends with", "数量", "RLIKE", "2", "", 1, "CAST(GSPTJ.TJ006 AS VARCHAR(40)) like '%2' AND"},
            {"number contains", "数量", "ILIKE", "2", "", 1, "CAST(GSPTJ.TJ006 AS VARCHAR(40)) like '%2%' AND"},
            {"number IN", "数量", "IN", "1, 2 ,07", "", 1, "GSPTJ.TJ006 IN (1,2,7) AND"},
            {"date type 1", "日期", "=", "2024/01/05", "", 1, "GSPTJ.TJ002 = '20240105' AND"},
            {"date type 2", "日期", ">=", "01/05/2024", "", 2, "GSPTJ.TJ002 >= '20240105' AND"},
            {"date type 3", "日期", "<=", "05-01-2024", "", 3, "GSPTJ.TJ002 <= '20240105' AND"},
            {"ROC date type 4", "日期", "=", "113/01/05", "", 4, "GSPTJ.TJ002 = '20240105' AND"},
            {"ROC date type 5", "日期", "<", "099/12/31", "", 5, "GSPTJ.TJ002 < '20101231' AND"},
            {"date IN", "日期", "IN", "113/01/05, 112/12/31", "", 4, "GSPTJ.TJ002 IN ('20240105','20231231') AND"},
            {"untouched date mask", "日期", "=", "    /  /  ", "", 1, ""},
            {"year-month type 1", "年月", "=", "2024/01", "", 1, "GSPTJ.UDF01 = '202401' AND"},
            {"year-month type 2", "年月", ">=", "02/2024", "", 2, "GSPTJ.UDF01 >= '202402' AND"},
            {"ROC year-month", "年月", "<", "113/2", "", 4, "GSPTJ.UDF01 < '202402' AND"},
            {"no value", "原因", "=", "  ", "", 1, ""},
        };
        // Only field, value and expected go through fromUtf8; the ASCII operator and connective
        // convert implicitly into their QString columns.
        for (const Case& c : cases)
            QTest::newRow(c.name) << QString::fromUtf8(c.field) << c.op << QString::fromUtf8(c.value) << c.conn
                                  << c.type << QString::fromUtf8(c.expected);
    }
    void rowText()
    {
        QFETCH(QString, field);
        QFETCH(QString, op);
        QFETCH(QString, value);
        QFETCH(QString, connective);
        QFETCH(int, dateType);
        QFETCH(QString, expected);
        std::vector<TQBEField> fields = Fields();
        // FindQBEField returns a pointer into fields, so the local vector has to outlive f. The
        // "tj004" case shows the lookup also matches a field name regardless of case.
        const TQBEField* f = FindQBEField(fields, A(field));
        QVERIFY(f);
        TQBERow row{A(field), op.toStdString(), A(value), connective.toStdString()};
        // QBERowText renders one row with its trailing connective, or empty text when the row has
        // no value.
        QCOMPARE(QBERowText(*f, row, Rules(dateType)), A(expected));
        // A value the builder reads passes the grid cell's check too.
        QVERIFY(QBECheckValue(*f, op.toStdString(), A(value), Rules(dateType)));
    }

    // Values that cannot be read are refused with their message line, never
    // dropped from the condition.
    void refusedValues_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("op");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("connective");
        QTest::addColumn<int>("dateType");
        QTest::addColumn<int>("line");
        struct Case {
            const char* name;
            const char* field;
            const char* op;
            const char* value;
            const char* conn;
            int type;
            // The expected message line is stored as a TQBEMessage and put in the int column,
            // because that is how the test compares it.
            TQBEMessage line;
        };
        // Trailing text ("5 OR 1=1"), a decimal comma, a % in a number pattern and "inf" are all
        // refused as numbers. Dates are checked against the calendar (no 30 February), against the
        // 1753 floor and for letters ("O1"). One bad item refuses a whole IN list. Unknown
        // operators and unknown connectives share the qmUnknownOperator line.
        const Case cases[] = {
            {"number letters", "数量", "=", "abc", "", 1, qmInvalidNumber},
            {"number with text after", "数量", "=", "5 OR 1=1", "", 1, qmInvalidNumber},
            {"number comma", "数量", ">", "1,5", "", 1, qmInvalidNumber},
            {"number like a pattern", "数量", "LLIKE", "1%", "", 1, qmInvalidNumber},
            {"number IN bad item", "数量", "IN", "1, 2) OR (1=1", "", 1, qmInvalidNumber},
            {"number infinity", "数量", "=", "inf", "", 1, qmInvalidNumber},
            {"date missing day", "日期", "=", "2024/01", "", 1, qmInvalidDate},
            {"date empty part", "日期", "=", "2024//05", "", 1, qmInvalidDate},
            {"date no such day", "日期", "=", "2024/02/30", "", 1, qmInvalidDate},
            {"date before 1753", "日期", "=", "1700/01/01", "", 1, qmInvalidDate},
            {"ROC month 13", "日期", "=", "113/13/05", "", 4, qmInvalidDate},
            {"date letters", "日期", "=", "2024/O1/05", "", 1, qmInvalidDate},
            {"date IN bad item", "日期", "IN", "2024/01/05, 2024/01", "", 1, qmInvalidDate},
            {"year-month no month", "年月", "=", "2024", "", 1, qmInvalidYearMonth},
            {"year-month month 13", "年月", "=", "2024/13", "", 1, qmInvalidYearMonth},
            {"year-month no year", "年月", "=", "/01", "", 1, qmInvalidYearMonth},
            {"unknown operator", "原因", "LIKE", "a", "", 1, qmUnknownOperator},
            {"unknown connective", "原因", "=", "a", "XOR", 1, qmUnknownOperator},
        };
        for (const Case& c : cases)
            QTest::newRow(c.name) << QString::fromUtf8(c.field) << c.op << QString::fromUtf8(c.value) << c.conn
                                  << c.type << int(c.line);
    }
    void refusedValues()
    {
        QFETCH(QString, field);
        QFETCH(QString, op);
        QFETCH(QString, value);
        QFETCH(QString, connective);
        QFETCH(int, dateType);
        QFETCH(int, line);
        // A valid row comes first, so the refusal has to come from the second row even after one
        // row has already built. The exception must name that second row's label.
        std::vector<TQBERow> rows{Row("原因", "=", "B", "AND"),
                                  {A(field), op.toStdString(), A(value), connective.toStdString()}};
        try {
            std::string c = Condition(rows, dateType);
            // Prints whatever text was built, so a bad value that was silently dropped shows in
            // the failure.
            QFAIL(qPrintable("built " + QString::fromStdString(c)));
        } catch (const EQBEValue& e) {
            QCOMPARE(int(e.Line()), line);
            QCOMPARE(e.Label(), A(field));
        }
        // Leaving the grid's value cell refuses the same dates and
        // year-months with the same line, and clears what is no number.
        const std::vector<TQBEField> fields = Fields();
        const TQBEField* f = FindQBEField(fields, A(field));
        QVERIFY(f);
        // For numbers the cell check returns false rather than throwing. Dates and year-months
        // throw EQBEValue with the same line the grid builder used. Operator refusals are not
        // checked at the cell here.
        if (line == qmInvalidNumber) {
            QVERIFY(!QBECheckValue(*f, op.toStdString(), A(value), Rules(dateType)));
        } else if (line == qmInvalidDate || line == qmInvalidYearMonth) {
            try {
                QBECheckValue(*f, op.toStdString(), A(value), Rules(dateType));
                QFAIL("the cell's value passed");
            } catch (const EQBEValue& e) {
                QCOMPARE(int(e.Line()), line);
            }
        }
    }

    // Rows join by their own connectives; the last one's is dropped.
    void gridCondition_data()
    {
        QTest::addColumn<std::vector<TQBERow>>("rows");
        QTest::addColumn<std::string>("expected");
        // The strings are compared byte for byte, spaces inside and around the parentheses
        // included. The last row's connective, here OR, leaves no trace in the result.
        QTest::newRow("AND then OR") << std::vector<TQBERow>{Row("原因", "=", "a", "AND"), Row("数量", "=", "2", "OR")}
                                     << std::string(" (GSPTJ.TJ004 = 'a' ) AND (GSPTJ.TJ006 = 2) ");
        QTest::newRow("OR then AND") << std::vector<TQBERow>{Row("原因", "=", "a", "OR"), Row("数量", "=", "2", "AND")}
                                     << std::string(" (GSPTJ.TJ004 = 'a')  OR (GSPTJ.TJ006 = 2 ) ");
        QTest::newRow("empty connective is AND")
            << std::vector<TQBERow>{Row("原因", "=", "a"), Row("数量", "=", "2")}
            << std::string(" (GSPTJ.TJ004 = 'a' ) AND (GSPTJ.TJ006 = 2 ) ");
        // Rows without a field, with a blank value or with a label that matches no field are
        // skipped rather than refused, so only the quantity row remains, wrapped on its own.
        QTest::newRow("rows that do not count")
            << std::vector<TQBERow>{Row("", "=", "a", "OR"), Row("原因", "=", "", "OR"), Row("无此栏位", "=", "x", "OR"),
                                    Row("数量", "=", "2", "OR")}
            << std::string(" (GSPTJ.TJ006 = 2) ");
        // A grid that contributes no row yields an empty string rather than empty parentheses.
        QTest::newRow("nothing") << std::vector<TQBERow>{Row("原因", "=", "")} << std::string();
    }
    void gridCondition()
    {
        QFETCH(std::vector<TQBERow>, rows);
        QFETCH(std::string, expected);
        QCOMPARE(Condition(rows), expected);
    }

    // The advanced page's lines in both dialects.
    void builderLine_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("column");
        QTest::addColumn<bool>("number");
        QTest::addColumn<int>("op");
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("sqlType");
        QTest::addColumn<QString>("expected");
        struct Case {
            const char* row;
            const char* name;
            const char* column;
            bool number;
            int op;
            const char* value;
            int sqlType;
            const char* expected;
        };
        // The op column is an index: 0 =, 1 >=, 2 <=, 3 >, 5 <>, 6 starts with, 7 ends with, 8
        // contains. Op 4 is checked against "<" in runsOnTheServer, and 9 is refused. A column
        // listed in the select text keeps its qualifier; a bare column gets the table, so TJ004
        // becomes GSPTJ.TJ004. CREATE_DATE and MODI_DATE compare only their first eight
        // characters, using SUBSTRING in dialect 0 and SUBSTR in dialect 1, and quotes are still
        // doubled there.
        const Case cases[] = {
            {"listed text", "TJ001C", "MV1.MV002", false, 0, "王'五", 0, "(MV1.MV002 = '王''五')"},
            {"unlisted text", "TJ004", "TJ004", false, 5, "x", 1, "(GSPTJ.TJ004 <> 'x')"},
            {"text starts with", "TJ004", "TJ004", false, 6, "报'", 0, "(GSPTJ.TJ004 like '报''%')"},
            {"text ends with", "TJ004", "TJ004", false, 7, "品", 0, "(GSPTJ.TJ004 like '%品')"},
            {"text contains", "TJ004", "TJ004", false, 8, "废", 1, "(GSPTJ.TJ004 like '%废%')"},
            {"listed number", "TJ006", "GSPTJ.TJ006", true, 1, "5", 0, "(GSPTJ.TJ006 >= 5)"},
            {"unlisted number", "TJ012", "TJ012", true, 2, "3.0", 1, "(GSPTJ.TJ012 <= 3)"},
            {"number pattern", "TJ012", "TJ012", true, 6, "1", 1, "(CAST(GSPTJ.TJ012 AS VARCHAR(40)) like '1%')"},
            {"created, dialect 0", "CREATE_DATE", "CREATE_DATE", false, 1, "20240105", 0,
             "(SUBSTRING(GSPTJ.CREATE_DATE ,1,8 ) >= '20240105')"},
            {"created, dialect 1", "CREATE_DATE", "CREATE_DATE", false, 1, "20240105", 1,
             "(SUBSTR(GSPTJ.CREATE_DATE,1,8) >= '20240105')"},
            {"modified, dialect 1", "MODI_DATE", "MODI_DATE", false, 0, "20240106", 1,
             "(SUBSTR(GSPTJ.MODI_DATE,1,8) = '20240106')"},
            {"modified, dialect 0", "MODI_DATE", "MODI_DATE", false, 3, "2024'", 0,
             "(SUBSTRING(GSPTJ.MODI_DATE ,1,8 ) > '2024''')"},
        };
        for (const Case& c : cases)
            QTest::newRow(c.row) << c.name << c.column << c.number << c.op << QString::fromUtf8(c.value) << c.sqlType
                                 << QString::fromUtf8(c.expected);
    }
    void builderLine()
    {
        QFETCH(QString, name);
        QFETCH(QString, column);
        QFETCH(bool, number);
        QFETCH(int, op);
        QFETCH(QString, value);
        QFETCH(int, sqlType);
        QFETCH(QString, expected);
        // The select text mixes CRLF and "column alias" entries, so the lookup must see MV1.MV002
        // behind TJ001C despite the line break before it.
        const std::string select = "GSPTJ.TJ006,\r\nMV1.MV002 TJ001C, ME.ME002 TJ010C";
        // The builder field is name, label, column and kind; the case name serves as the label
        // too.
        TQBEBuilderField f{name.toStdString(), name.toStdString(), column.toStdString(),
                           number ? TQBEKind::Number : TQBEKind::Text};
        QCOMPARE(QBEBuilderLine(f, op, A(value), "GSPTJ", select, sqlType), A(expected));
    }

    void builderRefusals_data()
    {
        QTest::addColumn<bool>("number");
        QTest::addColumn<int>("op");
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("line");
        // A blank value is refused here with qmValueMissing, whereas a blank grid row is simply
        // skipped.
        QTest::newRow("no value") << false << 0 << "  " << int(qmValueMissing);
        QTest::newRow("number letters") << true << 0 << "5)" << int(qmInvalidNumber);
        QTest::newRow("operator outside the list") << false << 9 << "a" << int(qmUnknownOperator);
    }
    void builderRefusals()
    {
        QFETCH(bool, number);
        QFETCH(int, op);
        QFETCH(QString, value);
        QFETCH(int, line);
        TQBEBuilderField f{"TJ006", "qty", "TJ006", number ? TQBEKind::Number : TQBEKind::Text};
        try {
            // The ASCII values need no 936 conversion, and the empty select text leaves nothing
            // listed.
            QBEBuilderLine(f, op, value.toStdString(), "GSPTJ", "", 0);
            QFAIL("built a line");
        } catch (const EQBEValue& e) {
            QCOMPARE(int(e.Line()), line);
        }
    }

    // Lines gather in the memo with their connectives; the first has none.
    void appendLines()
    {
        // The first line drops its connective even when it is OR. Each later line starts on a new
        // CRLF line, indented two spaces, with its connective upper-cased; an empty connective
        // gives AND.
        std::string memo = QBEAppendLine("", "OR", "(a)");
        QCOMPARE(memo, std::string("(a)"));
        memo = QBEAppendLine(memo, "", "(b)");
        memo = QBEAppendLine(memo, "or", "(c)");
        QCOMPARE(memo, std::string("(a)\r\n  AND (b)\r\n  OR (c)"));
    }

    void lineFilter_data()
    {
        QTest::addColumn<std::string>("header");
        QTest::addColumn<std::string>("line");
        QTest::addColumn<int>("sqlType");
        QTest::addColumn<std::string>("expected");
        // Lines match through a count(*) > 0 subquery that pairs header keys with line keys by
        // position (TJ001 = TK001) and carries the join text. The line condition is wrapped once
        // more inside it.
        QTest::newRow("no header, dialect 1")
            << std::string() << std::string("(GSPTK.TK004 = 'X')") << 1
            << std::string(" ( select count(*) FROM GSPTK GSPTK LEFT JOIN INVMB MB ON MB.MB001 = GSPTK.TK004 where "
                           " (GSPTJ.TJ001=GSPTK.TK001) and  ( (GSPTK.TK004 = 'X') ) ) > 0 ");
        // Dialect 0 qualifies the line table with the database name and "..". A non-empty header
        // is trimmed, wrapped in parentheses and joined to the subquery with "and".
        QTest::newRow("header, dialect 0")
            << std::string(" (GSPTJ.TJ006 = 2) ") << std::string("(GSPTK.TK004 = 'X')") << 0
            << std::string("((GSPTJ.TJ006 = 2)) and  ( select count(*) FROM DEMO..GSPTK GSPTK LEFT JOIN INVMB MB ON "
                           "MB.MB001 = GSPTK.TK004 where  (GSPTJ.TJ001=GSPTK.TK001) and  ( (GSPTK.TK004 = 'X') ) ) > 0 ");
        // A blank line condition adds no subquery; only the trimmed header in parentheses comes
        // back.
        QTest::newRow("no line condition") << std::string(" (h) ") << std::string("  ") << 0 << std::string("(h)");
    }
    void lineFilter()
    {
        QFETCH(std::string, header);
        QFETCH(std::string, line);
        QFETCH(int, sqlType);
        QFETCH(std::string, expected);
        // Fields in order: header table, line table, join text, header keys, line keys, SQL
        // dialect, database name. runsOnTheServer sets the last two through SQLType and DBName.
        TQBELineContext c{"GSPTJ", "GSPTK", "LEFT JOIN INVMB MB ON MB.MB001 = GSPTK.TK004", {"TJ001"}, {"TK001"},
                          sqlType, "DEMO"};
        QCOMPARE(QBELineFilter(header, line, c), expected);
    }

    void orderAndRows()
    {
        const std::string select = "GSPTJ.TJ001, MV1.MV002 TJ001C";
        // With no order entries, the supplied default order comes back unchanged.
        QCOMPARE(QBEOrder({}, "GSPTJ", select, "GSPTJ.TJ001"), std::string("GSPTJ.TJ001"));
        // A column listed in the select text stays as it is, and any other column gets the table
        // prefix, even one that already has a qualifier such as "MV1.MV". The flag picks desc or
        // asc, and entries are joined with commas without spaces.
        QCOMPARE(QBEOrder({{"MV1.MV002", true}, {"TJ002", false}, {"MV1.MV", false}}, "GSPTJ", select, "k"),
                 std::string("MV1.MV002 desc,GSPTJ.TJ002 asc,GSPTJ.MV1.MV asc"));
        // The row limit parses a trimmed whole number and accepts 0. Text, an empty string and a
        // value as large as 99999999999 all fall back to 500.
        QCOMPARE(QBETopRows("1500"), 1500);
        QCOMPARE(QBETopRows(" 0 "), 0);
        QCOMPARE(QBETopRows("abc"), 500);
        QCOMPARE(QBETopRows(""), 500);
        QCOMPARE(QBETopRows("99999999999"), 500);
    }


    // The offered fields, read from the header data set and its select list.
    void offeredFields_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("select");
        QTest::addColumn<QStringList>("grid");     // name|label|column|kind|mask|check box|pick list
        QTest::addColumn<QStringList>("builder");  // name|column|kind
        // The select text uses both "column alias" and "alias=column" forms, a CRLF and an
        // expression alias (MVNAME) that names no data-set field.
        const QString select = "GSPTJ.*, MV1.MV002 TJ001C,\r\nTJ010C=ME.ME002, UPPER(MV1.NAME) MVNAME";
        const QStringList builderListed = {"TJ001|TJ001|T", "TJ001C|MV1.MV002|T", "TJ010C|ME.ME002|T",
                                           "TJ002|TJ002|T", "UDF01|UDF01|T",      "TJ006|TJ006|N",
                                           "AMOUNT|AMOUNT|N", "TJ008|TJ008|T",   "NAME|NAME|T",
                                           "TJ099|TJ099|T",  "CREATE_DATE|CREATE_DATE|T"};
        // Each grid field lists name|label|column|kind|mask|check box|pick list. The grid leaves
        // out the memo, boolean, hidden and calculated fields; the builder keeps the hidden TJ099
        // and still leaves out NOTE, DONE and CALC. Labels come back trimmed, columns follow the
        // select list or get GSPTJ, and the currency field counts as a number.
        QTest::newRow("select list") << "GSPTJ" << select
                                     << QStringList{"TJ001|单号|GSPTJ.TJ001|T|-|0|",
                                                    "TJ001C|申请人名称|MV1.MV002|T|-|0|",
                                                    "TJ010C|部门|ME.ME002|T|-|0|",
                                                    "TJ002|日期|GSPTJ.TJ002|T|D|0|",
                                                    "UDF01|年月|GSPTJ.UDF01|T|YM|0|",
                                                    "TJ006|数量|GSPTJ.TJ006|N|-|0|",
                                                    "AMOUNT|金额|GSPTJ.AMOUNT|N|-|0|",
                                                    "TJ008|确认|GSPTJ.TJ008|T|-|1|已确认=Y;未确认=N",
                                                    "NAME|名称|GSPTJ.NAME|T|-|0|",
                                                    "CREATE_DATE|录入日期|GSPTJ.CREATE_DATE|T|-|0|"}
                                     << builderListed;
        // Without a select list the grid offers only these five fields, and the builder uses bare
        // field names as columns.
        QTest::newRow("no select list") << "GSPTJ" << ""
                                        << QStringList{"TJ001|单号|GSPTJ.TJ001|T|-|0|", "TJ002|日期|GSPTJ.TJ002|T|D|0|",
                                                       "UDF01|年月|GSPTJ.UDF01|T|YM|0|", "TJ006|数量|GSPTJ.TJ006|N|-|0|",
                                                       "TJ008|确认|GSPTJ.TJ008|T|-|1|已确认=Y;未确认=N"}
                                        << QStringList{"TJ001|TJ001|T", "TJ001C|TJ001C|T", "TJ010C|TJ010C|T",
                                                       "TJ002|TJ002|T", "UDF01|UDF01|T", "TJ006|TJ006|N",
                                                       "AMOUNT|AMOUNT|N", "TJ008|TJ008|T", "NAME|NAME|T",
                                                       "TJ099|TJ099|T", "CREATE_DATE|CREATE_DATE|T"};
    }
    void offeredFields()
    {
        QFETCH(QString, table);
        QFETCH(QString, select);
        QFETCH(QStringList, grid);
        QFETCH(QStringList, builder);
        TClientDataSet ds;
        // Sets the display label and returns the same field, so an edit mask or visibility can be
        // chained onto it.
        auto add = [&](TField& f, const char* label) -> TField& {
            f.SetDisplayLabel(A(label));
            return f;
        };
        add(ds.AddField<TStringField>("TJ001", 10), " 单号 ");
        add(ds.AddField<TStringField>("TJ001C", 10), "申请人名称");
        add(ds.AddField<TStringField>("TJ010C", 20), "部门");
        // These masks equal the hints' DateMask and YearMonthMask, which is what marks TJ002 as
        // Date and UDF01 as YearMonth in the grid rows.
        add(ds.AddField<TStringField>("TJ002", 8), "日期").SetEditMask("9999/99/99;1; ");
        add(ds.AddField<TStringField>("UDF01", 6), "年月").SetEditMask("9999/99;1; ");
        add(ds.AddField<TIntegerField>("TJ006"), "数量");
        add(ds.AddField<TCurrencyField>("AMOUNT"), "金额");
        add(ds.AddField<TStringField>("TJ008", 1), "确认");
        add(ds.AddField<TStringField>("NAME", 10), "名称");
        add(ds.AddField<TMemoField>("NOTE"), "备注");
        add(ds.AddField<TBooleanField>("DONE"), "完成");
        add(ds.AddField<TStringField>("TJ099", 10), "隐藏").SetVisible(false);
        add(ds.AddField<TStringField>("CALC", 10, fkCalculated), "计算");
        add(ds.AddField<TStringField>("CREATE_DATE", 17), "录入日期");

        TQBEFieldHints hints;
        hints.DateMask = "9999/99/99;1; ";
        hints.YearMonthMask = "9999/99;1; ";
        // Check-box and pick-list status come only from these callbacks, keyed on the field name;
        // every field other than TJ008 gets an empty pick list.
        hints.IsCheckBox = [](const TField& f) { return f.FieldName() == "TJ008"; };
        hints.PickList = [](const TField& f) {
            return f.FieldName() == "TJ008" ? std::vector<TQBEPickItem>{{A("已确认"), "Y"}, {A("未确认"), "N"}}
                                            : std::vector<TQBEPickItem>{};
        };
        QStringList gotGrid;
        // Labels and pick-list display texts are converted back to UTF-8, so they can be compared
        // with the table's literals.
        for (const TQBEField& f : BuildQBEGridFields(ds, table.toStdString(), select.toStdString(), hints)) {
            QStringList picks;
            for (const TQBEPickItem& p : f.PickList)
                picks << QString::fromStdString(AnsiToUtf8(p.Display, 936) + "=" + p.Stored);
            gotGrid << QString::fromStdString(f.Name + "|" + AnsiToUtf8(f.Label, 936) + "|" + f.Column + "|" +
                                              (f.Kind == TQBEKind::Number ? "N" : "T") + "|" +
                                              (f.Mask == TQBEMask::Date        ? "D"
                                               : f.Mask == TQBEMask::YearMonth ? "YM"
                                                                               : "-") +
                                              "|" + (f.IsCheckBox ? "1" : "0") + "|") +
                           picks.join(";");
        }
        QCOMPARE(gotGrid, grid);

        QStringList gotBuilder;
        for (const TQBEBuilderField& f : BuildQBEBuilderFields(ds, table.toStdString(), select.toStdString(), "936")) {
            // The builder label's byte length depends on the code-page argument: at least 14 bytes
            // each under "936", and 22 for the first field under "437".
            QVERIFY2(f.Label.size() >= 14, f.Label.c_str());
            gotBuilder << QString::fromStdString(f.Name + "|" + f.Column + "|" + (f.Kind == TQBEKind::Number ? "N" : "T"));
        }
        QCOMPARE(gotBuilder, builder);
        QCOMPARE(BuildQBEBuilderFields(ds, "GSPTJ", "", "437").front().Label.size(), size_t{22});
    }

    // The built conditions find, through pvdMain as the client asks it, the
    // documents a hand-written query finds.
    void runsOnTheServer_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<std::string>("condition");
        QTest::addColumn<std::string>("hand");  // condition over GSPTJ alone
        QTest::addColumn<int>("expectedRows");  // of the fixture's documents
        struct Case {
            const char* name;
            std::string condition;
            const char* hand;
            int rows;
        };
        // Dialect 1 without a join or database name. lines0 copies it and switches to dialect 0
        // under DEMO.
        TQBELineContext lines{"GSPTJ", "GSPTK", "", {"TJ001"}, {"TK001"}, 1, ""};
        TQBELineContext lines0 = lines;
        lines0.SQLType = 0;
        lines0.DBName = "DEMO";
        TQBEBuilderField created{"CREATE_DATE", "c", "CREATE_DATE", TQBEKind::Text};
        TQBEBuilderField modified{"MODI_DATE", "m", "MODI_DATE", TQBEKind::Text};
        // The hand queries only filter GSPTJ. ?1 and ?2 mark texts that are bound as parameters,
        // so the quote and the Chinese never appear in the literal SQL. Worked counts: "< 113/02"
        // is < '202402', which takes Q0001, Q0003 and Q0004. The AND-then-OR rows give (20240105
        // and quantity 5) or reason B, which takes Q0001 and Q0005.
        const std::vector<Case> cases = {
            {"text quote and Chinese", Condition({Row("原因", "=", "O'Neil 报废")}), "TJ004 = ?1", 1},
            {"text starts with", Condition({Row("原因", "LLIKE", "报废")}), "TJ004 LIKE ?2", 1},
            {"text contains percent", Condition({Row("原因", "ILIKE", "50%")}), "TJ004 LIKE '%50%'", 1},
            {"text IN with quote", Condition({Row("原因", "IN", "A'1, B")}), "TJ004 IN ('A''1', 'B')", 2},
            {"pick list", Condition({Row("状态", "=", "已确认")}), "TJ008 = 'Y'", 2},
            {"number >=", Condition({Row("数量", ">=", "7")}), "TJ006 >= 7", 3},
            {"number IN", Condition({Row("数量", "IN", "1, 12")}), "TJ006 IN (1, 12)", 2},
            {"number pattern", Condition({Row("数量", "LLIKE", "12")}), "TJ006 IN (12, 120)", 2},
            {"ROC date", Condition({Row("日期", "=", "113/01/05")}, 4), "TJ002 = '20240105'", 2},
            {"date IN", Condition({Row("日期", "IN", "2024/01/06, 2023/12/31")}), "TJ002 IN ('20240106','20231231')",
             2},
            {"year-month", Condition({Row("年月", "<", "113/02")}, 4), "UDF01 < '202402'", 3},
            {"rows AND then OR",
             Condition({Row("日期", "=", "2024/01/05", "AND"), Row("数量", "=", "5", "OR"), Row("原因", "=", "B")}),
             "(TJ002 = '20240105' AND TJ006 = 5) OR TJ004 = 'B'", 2},
            {"created, dialect 0", "(" + QBEBuilderLine(created, 0, "20240105", "GSPTJ", "", 0) + ")",
             "CREATE_DATE LIKE '20240105%'", 2},
            {"created, dialect 1", "(" + QBEBuilderLine(created, 0, "20240105", "GSPTJ", "", 1) + ")",
             "CREATE_DATE LIKE '20240105%'", 2},
            {"modified, dialect 1",
             QBEAppendLine(QBEBuilderLine(modified, 1, "20240106", "GSPTJ", "", 1), "",
                           QBEBuilderLine(modified, 4, "20240110", "GSPTJ", "", 1)),
             "MODI_DATE >= '20240106' AND MODI_DATE < '20240110'", 1},
            {"line filter, dialect 1", QBELineFilter("", "(GSPTK.TK004 = 'ITEM-Q1')", lines),
             "TJ001 IN (SELECT TK001 FROM GSPTK WHERE TK004 = 'ITEM-Q1')", 2},
            {"line filter with header, dialect 0",
             QBELineFilter(Condition({Row("数量", ">", "5")}), "(GSPTK.TK004 LIKE 'ITEM-Q%')", lines0),
             "TJ006 > 5 AND TJ001 IN (SELECT TK001 FROM GSPTK WHERE TK004 LIKE 'ITEM-Q%')", 2},
        };
        // Every case runs once per backend, and the row names carry the backend so failures can be
        // told apart.
        for (const char* backend : {"sqlite", "postgresql"})
            for (const Case& c : cases)
                QTest::addRow("%s: %s", backend, c.name) << backend << c.condition << std::string(c.hand) << c.rows;
    }
    void runsOnTheServer()
    {
        QFETCH(QString, backend);
        QFETCH(std::string, condition);
        QFETCH(std::string, hand);
        QFETCH(int, expectedRows);
        // Rows for a backend that dbs_ cannot provide are skipped instead of failing.
        if (dbs_.Skip(backend))
            QSKIP("no PostgreSQL server");
        // Each row gets its config from dbs_.New, and the fixture documents are inserted into it
        // before either query runs.
        DbConfig config = dbs_.New(backend);
        AddDocuments(config);

        // The hand-written query, its texts bound as parameters.
        SqlParams params;
        std::string sql = hand;
        // Replaces only the first occurrence of a two-character marker with "?" and appends its
        // value. No case uses both markers, so parameter order matches placeholder order; cases
        // without markers run exactly as written.
        auto bind = [&](const char* mark, const std::string& value) {
            if (size_t at = sql.find(mark); at != std::string::npos) {
                sql.replace(at, 2, "?");
                params.push_back(value);
            }
        };
        bind("?1", A("O'Neil 报废"));
        bind("?2", A("报废%"));
        // Keys outside the fixture may come back too; the count below checks only those beginning
        // with Q.
        std::vector<std::string> expected = appserver::test::Texts(
            config, "SELECT TJ001 FROM GSPTJ WHERE " + sql + " ORDER BY TJ001", params);
        // The fixture's documents the hand-written query finds: the case
        // tells apart what it means to.
        QCOMPARE(int(std::count_if(expected.begin(), expected.end(),
                                   [](const std::string& k) { return k.rfind("Q", 0) == 0; })),
                 expectedRows);

        appserver::test::Client client;
        client.Attach(Server(config));
        // The built condition goes to the server as the client's data set sends it, ordered by
        // GSPTJ.TJ001.
        client.Open(condition, -1, "GSPTJ.TJ001");
        std::vector<std::string> got;
        for (client.main->First(); !client.main->Eof(); client.main->Next())
            got.push_back(appserver::test::Client::Text(*client.main, "TJ001"));
        // Sorting the client's keys puts them in the same order as the hand query's ORDER BY
        // TJ001, since the keys are plain ASCII, so the vectors can be compared directly.
        std::sort(got.begin(), got.end());
        QCOMPARE(got, expected);
    }
};

// Expands to the test's main function; the moc include that follows is needed because the Q_OBJECT
// class is declared in this .cpp file.
ZENTAR_TEST_MAIN(TestQBECondition)
#include "tst_qbecondition.moc"
