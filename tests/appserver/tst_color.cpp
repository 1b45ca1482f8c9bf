// The documents' colours ("pvdColor") on SQLite and PostgreSQL: the company's
// rules give each document and line its colour text, the rows are pvdMain's
// rows in pvdMain's order and packets, hostile requests meet pvdMain's
// fences, and a rule that cannot run fails the request with its code.
#include "TestMain.h"

#include "ServerTestKit.h"

#include "AppServer.h"
#include "Schema.h"
#include "SqlDb.h"
#include "platform/CodePage.h"
#include "platform/data/DataPacket.h"

#include <map>

using namespace zentar;
using namespace zentar::appserver;

namespace {

// Tests the documents' colour provider pvdColor on both backends, comparing what it returns with
// fixed expected texts or with what pvdMain returns for the same request. Get sends AS_GetRecords
// and Rows flattens the packet into text cells and nested line rows, so each check is a comparison
// of strings. Text is compared as code page 936 bytes, which U produces from UTF-8 literals. Tests
// that only read use one shared database per backend, and tests that change data or rules use a
// fresh one. initTestCase must run first, because it sets the code page and starts the databases;
// cleanupTestCase stops PostgreSQL.
std::string U(const char* utf8) { return Utf8ToAnsi(utf8, 936); }

// One row of an answer: field name -> text ("-" for null), nested rows apart.
struct Row {
    // Keyed by field name, with "-" standing for null.
    std::map<std::string, std::string> cells;
    // The rows of the layout's dataset field, that is, the document's lines.
    std::vector<Row> nested;
    // A field missing from the layout reads as "(no field)", which differs from a null "-"; the
    // disabled-component case relies on this.
    std::string operator[](const std::string& f) const
    {
        auto it = cells.find(f);
        return it == cells.end() ? "(no field)" : it->second;
    }
};

// Walks the layout field by field. Dataset fields recurse with their own nested layout, and a null
// row set gives no rows.
std::vector<Row> Rows(const TRecordLayout& l, const TRowSet* set)
{
    std::vector<Row> out;
    if (!set)
        return out;
    for (const auto& r : set->rows) {
        Row row;
        for (size_t i = 0; i < l.fields.size(); ++i) {
            const TFieldDesc& f = l.fields[i];
            if (f.type == ftDataSet)
                row.nested = Rows(*f.nested, r->values.Nested(i).get());
            else
                row.cells[f.name] = r->values.IsNull(i) ? "-" : std::string(r->values.Text(i));
        }
        out.push_back(std::move(row));
    }
    return out;
}

// count is the second item of the reply, the number of rows the server says it delivered.
struct Answer {
    TLayoutPtr layout;
    std::vector<Row> rows;
    int count = 0;
};

// count -1 asks for all rows and 0 for the layout only. position is where the packet starts. The
// condition and the order travel together as one two-item array.
Answer Get(const Variant& server, const char* provider, int count, int64_t position, const std::string& condition,
           const std::string& order = "")
{
    Variant a = OleCall(server, "AS_GetRecords",
                        {provider, count, Variant(position), VarArrayOf({Variant(condition), Variant(order)})});
    TDataPacket p = PacketFromVariant(a[0]);
    return {p.layout, Rows(*p.layout, p.rows.get()), a[1].AsInteger()};
}

// The TJ001 of each row in order, so the order of documents can be compared.
std::vector<std::string> Keys(const std::vector<Row>& rows)
{
    std::vector<std::string> k;
    for (const Row& r : rows)
        k.push_back(r["TJ001"]);
    return k;
}

// The texts the demo rules give.
const std::string kConfirmed = "bkcolor=13434828;colorx=32768;msg=" + U("已审核");
// The expected texts join key=value pairs with semicolons, in the order these constants give them.
const std::string kWaiting = "bkcolor=10092543;colorx=16711680;italic=Y;msg=" + U("送签中");

// An empty head or body gives an empty section, not a missing one.
std::string Definition(const std::string& head, const std::string& body = "")
{
    return "<colormanager><head>" + head + "</head><body>" + body + "</body></colormanager>";
}

}  // namespace

class TestColor : public QObject {
    Q_OBJECT

    appserver::test::Databases dbs_;
    // One database per backend for tests that leave it as they found it. A test that sets rules
    // here must restore them.
    std::map<QString, DbConfig> shared_;

    // Each row is named after its backend and holds only that name.
    static void Backends()
    {
        QTest::addColumn<QString>("backend");
        for (const char* b : {"sqlite", "postgresql"})
            QTest::newRow(b) << QString(b);
    }
    // A demo database whose first four documents carry the states the rules
    // look at: E0001 confirmed, E0002 waiting for approval, E0003 neither,
    // E0004 both.
    DbConfig NewDb(const QString& backend)
    {
        DbConfig c = dbs_.New(backend);
        auto db = OpenDatabase(c);
        // Only these four documents are changed, so the others keep their demo values.
        const char* states[][3] = {{"E0001", "Y", "N"}, {"E0002", "N", "S"}, {"E0003", "N", "N"}, {"E0004", "Y", "S"}};
        for (auto& s : states)
            db->Exec("UPDATE GSPTJ SET TJ008 = ?, TJ009 = ? WHERE TJ001 = ?",
                     {std::string(s[1]), std::string(s[2]), std::string(s[0])});
        return c;
    }
    // Created on first use and kept for the rest of the run.
    const DbConfig& SharedDb(const QString& backend)
    {
        if (!shared_.count(backend))
            shared_[backend] = NewDb(backend);
        return shared_[backend];
    }
    static void SetDefinition(const DbConfig& c, const std::string& xml)
    {
        // The definition of program QTMI22 is kept in ADMNH.NH003. Tests replace it wholesale.
        OpenDatabase(c)->Exec("UPDATE ADMNH SET NH003 = ? WHERE NH001 = 'QTMI22'", {xml});
    }
    static Variant Server(const DbConfig& c, std::vector<std::string>* log = nullptr)
    {
        // The pointer is captured by value, so a given log vector must outlive the server. With no
        // log, lines are dropped.
        Variant s(DispatchPtr(std::make_shared<AppServerObject>(c, [log](const std::string& l) {
            if (log)
                log->push_back(l);
        })));
        // Signed on before any call, as every test expects.
        appserver::test::SignOn(s);
        return s;
    }
    // The failure text of a call, empty when it succeeded.
    template <class Fn>
    static std::string Failure(Fn&& fn)
    {
        // Only zentar's Exception is caught here, unlike the std::exception catch in the
        // attachment tests. Anything else fails the test.
        try {
            fn();
        } catch (const Exception& e) {
            return e.what();
        }
        return {};
    }

private slots:
    void initTestCase()
    {
        // Code page 936 must be set before any text is converted, since U and the expected texts
        // use it.
        SetACP(936);
        dbs_.Start();
    }
    // Stops the PostgreSQL instance that dbs_ started.
    void cleanupTestCase() { dbs_.pg.Stop(); }

    // The header rules: each component's first condition that holds gives
    // its text; none gives null.
    void headerRulesGiveColourTexts_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QString>("head");      // empty: the demo definition
        QTest::addColumn<QString>("column");
        QTest::addColumn<QStringList>("texts");  // of E0001..E0004, "-" for none
        // texts holds the expected cell of E0001 to E0004 in that order.
        struct Case {
            const char* name;
            std::string head;
            const char* column;
            std::vector<std::string> texts;
        };
        // The demo control text, which has no background colour.
        const std::string bold = "colorx=32768;bold=Y;msg=" + U("已审核");
        // For example, in "order decides" E0004 has both TJ009 = 'S' and TJ008 = 'Y'. The first
        // condition holds, so it gets colorx=1, while E0001, which is only confirmed, gets
        // colorx=2. In "named twice", GDHEAD adds its rule after gdHead's, so E0001 fails gdHead's
        // rule, meets GDHEAD's and gets colorx=2. In the entities case, a quote or a blank as a
        // colour gives no pair, "y" becomes "Y" and the semicolon in msg becomes a comma.
        const Case cases[] = {
            {"demo grid", "", "gdHead", {kConfirmed, kWaiting, "-", kConfirmed}},
            {"demo control", "", "edTJ001", {bold, "-", "-", bold}},
            {"order decides",
             "<c name=\"gdHead\" enable=\"Y\"><condition value=\"GSPTJ.TJ009 = 'S'\" colorx=\"1\"/>"
             "<condition value=\"GSPTJ.TJ008 = 'Y'\" colorx=\"2\"/></c>",
             "gdHead", {"colorx=2", "colorx=1", "-", "colorx=1"}},
            {"name columns and functions",
             "<c name=\"gdHead\" enable=\"Y\"><condition value=\"UPPER(MV1.MV001) = 'E0002' or "
             "GSPTJ.TJ001 in (select TK001 from GSPTK where TK001 = 'E0003')\" bkcolor=\"255\"/></c>",
             "gdHead", {"-", "bkcolor=255", "bkcolor=255", "-"}},
            {"entities, empty colours, message with a semicolon",
             "<c name=\"gdHead\" enable=\"Y\"><condition value=\"GSPTJ.TJ001 &lt;&gt; 'E0001' and "
             "GSPTJ.TJ001 &lt; 'E0004'\" colorx=\"'\" bkcolor=\" \" bold=\"y\" msg=\"a;b\"/></c>",
             "gdHead", {"-", "bold=Y;msg=a,b", "bold=Y;msg=a,b", "-"}},
            {"system colours",
             "<c name=\"gdHead\" enable=\"Y\"><condition value=\"1=1\" bkcolor=\"-2147483643\" "
             "colorx=\"2147483661\"/></c>",
             "gdHead", {"bkcolor=-2147483643;colorx=2147483661", "bkcolor=-2147483643;colorx=2147483661",
                        "bkcolor=-2147483643;colorx=2147483661", "bkcolor=-2147483643;colorx=2147483661"}},
            {"a component named twice is one column",
             "<c name=\"gdHead\" enable=\"Y\"><condition value=\"GSPTJ.TJ001 = 'E0002'\" colorx=\"1\"/></c>"
             "<c name=\"GDHEAD\" enable=\"Y\"><condition value=\"GSPTJ.TJ001 &lt;= 'E0002'\" colorx=\"2\"/></c>",
             "gdHead", {"colorx=2", "colorx=1", "-", "-"}},
            {"a disabled component has no column",
             "<c name=\"gdHead\" enable=\"N\"><condition value=\"1=1\" colorx=\"1\"/></c>", "gdHead",
             {"(no field)", "(no field)", "(no field)", "(no field)"}},
        };
        // Each case runs on both backends.
        for (const char* b : {"sqlite", "postgresql"})
            for (const Case& c : cases) {
                QStringList texts;
                for (const std::string& t : c.texts)
                    texts << QString::fromLatin1(t.data(), static_cast<int>(t.size()));
                QTest::newRow((std::string(b) + "/" + c.name).c_str())
                    << QString(b) << QString::fromStdString(c.head) << QString(c.column) << texts;
            }
    }
    void headerRulesGiveColourTexts()
    {
        QFETCH(QString, backend);
        QFETCH(QString, head);
        QFETCH(QString, column);
        QFETCH(QStringList, texts);
        if (dbs_.Skip(backend))
            QSKIP(qPrintable(dbs_.pg.skipReason));
        const DbConfig& config = SharedDb(backend);
        auto db = OpenDatabase(config);
        std::string demo;
        // The current definition is saved, so the shared database can be given it back.
        db->Query("SELECT NH003 FROM ADMNH WHERE NH001 = 'QTMI22'", {}, [&](const SqlRow& r) { demo = r.Text(0); });
        if (!head.isEmpty())
            SetDefinition(config, Definition(head.toStdString()));
        Variant server = Server(config);
        Answer a = Get(server, "pvdColor", -1, 0, "GSPTJ.TJ001 <= 'E0004'");
        // Restored before any comparison, since a failing QCOMPARE returns at once and would
        // otherwise leave the case's rules in place.
        SetDefinition(config, demo);
        QCOMPARE(Keys(a.rows), (std::vector<std::string>{"E0001", "E0002", "E0003", "E0004"}));
        for (int i = 0; i < 4; ++i) {
            QByteArray want = texts[i].toLatin1();
            QCOMPARE(a.rows[i][column.toStdString()], std::string(want.data(), static_cast<size_t>(want.size())));
        }
        QCOMPARE(a.layout->fields[0].name, std::string("TJ001"));
        // The key TJ001 comes first and carries the key flag.
        QVERIFY(a.layout->fields[0].flags & pfKey);
    }

    // The line rules: a line column's rule colours that column of the lines
    // it holds for; a rule on the grid may ask for the document's columns.
    void lineRulesColourTheirLines_data() { Backends(); }
    void lineRulesColourTheirLines()
    {
        QFETCH(QString, backend);
        if (dbs_.Skip(backend))
            QSKIP(qPrintable(dbs_.pg.skipReason));
        // A fresh database, because this test changes both the rules and the lines.
        DbConfig config = NewDb(backend);
        Variant server = Server(config);
        // The demo: tobacco and alcohol (C001) in the category column.
        Answer a = Get(server, "pvdColor", -1, 0, "");
        const std::string red = "colorx=255;bold=Y;msg=" + U("烟酒类限购");
        // coloured counts lines whose TK003 cell is not null. The check at the end needs some
        // lines coloured and some not, so the rule is shown to pick.
        int coloured = 0, lines = 0;
        for (const Row& d : a.rows) {
            std::vector<std::string> want;
            auto db = OpenDatabase(config);
            // The expected lines are read straight from GSPTK in TK002 order. A line gets the red
            // text exactly when its category is C001.
            db->Query("SELECT TK002, TK003 FROM GSPTK WHERE TK001 = ? ORDER BY TK002", {d["TJ001"]},
                      [&](const SqlRow& r) { want.push_back(std::string(r.Text(0)) + "|" + (r.Text(1) == "C001" ? red : "-")); });
            std::vector<std::string> got;
            for (const Row& l : d.nested) {
                // Every nested line must belong to its document.
                QCOMPARE(l["TK001"], d["TJ001"]);
                got.push_back(l["TK002"] + "|" + l["TK003"]);
                coloured += l["TK003"] != "-";
            }
            QCOMPARE(got, want);
            lines += static_cast<int>(got.size());
        }
        QVERIFY(coloured > 0 && coloured < lines);

        // The grid of the lines of confirmed documents, and one item column.
        SetDefinition(config, Definition("", "<c name=\"gdBody1\" enable=\"Y\"><condition value=\"GSPTJ.TJ008 = 'Y'\" "
                                             "bkcolor=\"7\"/></c><c name=\"TK004\" enable=\"Y\"><condition "
                                             "value=\"MB.MB001 = 'ITEM-00001' or GSPTK.TK004 = 'ITEM-00002'\" "
                                             "colorx=\"9\"/></c>"));
        OpenDatabase(config)->Exec("UPDATE GSPTK SET TK004 = 'ITEM-00001' WHERE TK001 = 'E0003' AND TK002 = '0001'");
        // The server made earlier is expected to apply the new definition. E0001 is confirmed and
        // E0003 is not, so only E0001's lines get bkcolor=7.
        a = Get(server, "pvdColor", -1, 0, "GSPTJ.TJ001 in ('E0001', 'E0003')");
        QCOMPARE(Keys(a.rows), (std::vector<std::string>{"E0001", "E0003"}));
        // The new definition has an empty head, so there is no header column.
        QCOMPARE(a.layout->IndexOf("gdHead"), -1);
        // Both documents must have lines, or the loops below would prove nothing.
        QVERIFY(!a.rows[0].nested.empty() && !a.rows[1].nested.empty());
        for (const Row& l : a.rows[0].nested)
            QCOMPARE(l["gdBody1"], std::string("bkcolor=7"));
        for (const Row& l : a.rows[1].nested) {
            QCOMPARE(l["gdBody1"], std::string("-"));
            QCOMPARE(l["TK004"], std::string(l["TK002"] == "0001" ? "colorx=9" : "-"));
        }
    }

    // The same request gives pvdMain's documents in pvdMain's order, read
    // whole or in packets from where the last one stopped; a row limit set
    // for the documents' query holds for the colours too.
    void sameDocumentsAsMain_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QString>("condition");
        QTest::addColumn<QString>("order");
        // The cases cover all documents, a condition with a reverse order, an order that needs a
        // second key to settle ties, a condition written with the suite's "top", "$$" and
        // "(nolock)" forms, and a condition with no result.
        const char* cases[][3] = {
            {"all", "All", ""},
            {"condition and order", "GSPTJ.TJ003 = '1'", "GSPTJ.TJ001 desc"},
            {"order by a name with ties", "", "ME.ME002, GSPTJ.TJ002"},
            {"suite forms", "GSPTJ.TJ001 in (select top 9 TJ001 from $$GSPTJ GSPTJ (nolock) order by TJ001 desc)", ""},
            {"a colour filter", "(GSPTJ.TJ008 = 'Y') or (GSPTJ.TJ009 = 'S')", "GSPTJ.TJ005"},
            {"nothing", "1=2", ""},
        };
        for (const char* b : {"sqlite", "postgresql"})
            for (auto& c : cases)
                QTest::newRow((std::string(b) + "/" + c[0]).c_str()) << QString(b) << QString(c[1]) << QString(c[2]);
    }
    void sameDocumentsAsMain()
    {
        QFETCH(QString, backend);
        QFETCH(QString, condition);
        QFETCH(QString, order);
        if (dbs_.Skip(backend))
            QSKIP(qPrintable(dbs_.pg.skipReason));
        const DbConfig& config = SharedDb(backend);
        Variant server = Server(config);
        const std::string cond = condition.toStdString(), ord = order.toStdString();
        // pvdMain's keys, read whole, are the reference for every later check.
        std::vector<std::string> main = Keys(Get(server, "pvdMain", -1, 0, cond, ord).rows);
        QCOMPARE(Keys(Get(server, "pvdColor", -1, 0, cond, ord).rows), main);
        std::vector<std::string> paged;
        // Packets of 7 start where the last stopped, and a short packet ends the loop. For
        // example, 15 documents come as 7, 7 and 1. 14 documents come as 7, 7 and then an empty
        // packet.
        for (int64_t position = 0;;) {
            Answer a = Get(server, "pvdColor", 7, position, cond, ord);
            // The reported count must equal the rows delivered, because it moves the position.
            QCOMPARE(a.count, static_cast<int>(a.rows.size()));
            for (const Row& r : a.rows)
                paged.push_back(r["TJ001"]);
            position += a.count;
            if (a.count < 7)
                break;
        }
        QCOMPARE(paged, main);
        // Only the layout when no rows are asked for.
        Answer layoutOnly = Get(server, "pvdColor", 0, 0, cond, ord);
        QVERIFY(layoutOnly.rows.empty());
        // Both indexes are above 0 because the key TJ001 is field 0. Here the default rules give a
        // head column and a line column.
        QVERIFY(layoutOnly.layout->IndexOf("gdHead") > 0 && layoutOnly.layout->IndexOf("qryBodyColor") > 0);
        // A row limit for the next documents' query.
        OleCall(server, "SetTopRow", {5});
        std::vector<std::string> top = Keys(Get(server, "pvdMain", 20, 0, cond, ord).rows);
        // Asked for 20 but given at most 5. With fewer documents, all of them.
        QCOMPARE(top, std::vector<std::string>(main.begin(), main.begin() + std::min<size_t>(5, main.size())));
        // The colours follow the limited query, not the 20 asked for.
        QCOMPARE(Keys(Get(server, "pvdColor", -1, 0, cond, ord).rows), top);
    }

    // Hostile requests meet pvdMain's fences with pvdMain's words, when the
    // request is made and when its rows are read; nothing is written and
    // the session goes on.
    void hostileRequestsAreRefusedAsByMain_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QString>("condition");
        QTest::addColumn<QString>("order");
        QTest::addColumn<QString>("reason");
        // The last item is a part of pvdMain's refusal text that must appear in its message.
        const char* cases[][4] = {
            {"second statement", "1=1; DROP TABLE GSPTK", "", "only one statement"},
            {"leaving the case", "1=1) THEN 1 END, (SELECT MA005 FROM QVRMA", "", "has no"},
            {"table outside the call", "GSPTJ.TJ001 in (select MA001 from QVRMA)", "", "QVRMA may not be read"},
            {"write in a sub-query", "exists (delete from GSPTK returning 1)", "", "DELETE"},
            {"comment", "1=1 --", "", "comments"},
            {"order holding a query", "", "(select max(MA005) from QVRMA)", "a sort order may not hold a query"},
            {"function", "1 = (select setval('x', 1))", "", "SETVAL"},
        };
        for (const char* b : {"sqlite", "postgresql"})
            for (auto& c : cases)
                QTest::newRow((std::string(b) + "/" + c[0]).c_str())
                    << QString(b) << QString(c[1]) << QString(c[2]) << QString(c[3]);
    }
    void hostileRequestsAreRefusedAsByMain()
    {
        QFETCH(QString, backend);
        QFETCH(QString, condition);
        QFETCH(QString, order);
        QFETCH(QString, reason);
        if (dbs_.Skip(backend))
            QSKIP(qPrintable(dbs_.pg.skipReason));
        const DbConfig& config = SharedDb(backend);
        Variant server = Server(config);
        const std::string cond = condition.toStdString(), ord = order.toStdString();
        // The line count shows that none of the statements ran.
        int64_t lines = appserver::test::Count(config, "SELECT COUNT(*) FROM GSPTK");
        auto request = VarArrayOf({Variant(cond), Variant(ord)});
        std::string main = Failure([&] { Get(server, "pvdMain", 20, 0, cond, ord); });
        // AS_DataRequest sends only the condition and order, which finds the refusal before any
        // rows are read.
        std::string colorAsked = Failure([&] { OleCall(server, "AS_DataRequest", {"pvdColor", request}); });
        std::string colorRead = Failure([&] { Get(server, "pvdColor", 20, 0, cond, ord); });
        QVERIFY2(main.find(reason.toStdString()) != std::string::npos, main.c_str());
        // The text before the first colon names the member that failed, so only what follows is
        // compared.
        auto words = [](const std::string& m) { return m.substr(m.find(':')); };  // after the member's name
        QCOMPARE(words(colorRead), words(main));
        QCOMPARE(words(colorAsked), words(main));
        // GSPTK still has as many rows as before, so neither the DROP nor the DELETE ran.
        QCOMPARE(appserver::test::Count(config, "SELECT COUNT(*) FROM GSPTK"), lines);
        // After the refusals the same server still serves colours.
        QCOMPARE(Get(server, "pvdColor", 20, 0, "GSPTJ.TJ001 = 'E0001'").rows.size(), size_t{1});
    }

    // A definition that cannot be used fails the request with its code and
    // the rule at fault, when the request is made and when rows are read;
    // the database's own text goes to the log only, and the documents are
    // still served.
    void unusableRulesFailWithTheirCode_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QString>("definition");
        QTest::addColumn<QString>("reason");
        // False for faults that only the database finds when it runs the rule, such as an unknown
        // column.
        QTest::addColumn<bool>("atRequest");  // found before the database runs it
        struct Case {
            const char* name;
            std::string xml;
            const char* reason;
            bool atRequest = true;
        };
        // A valid first rule comes before the one under test, so the faults are reported as rule
        // 2.
        auto rules = [](const char* second) {
            return Definition(std::string("<c name=\"gdHead\" enable=\"Y\"><condition value=\"1=1\" colorx=\"1\"/>") +
                              second + "</c>");
        };
        const Case cases[] = {
            {"another table", rules("<condition value=\"exists (select 1 from QVRMA)\"/>"),
             "head gdHead rule 2: refused: the table QVRMA may not be read here"},
            {"leaving its parentheses", rules("<condition value=\"1=1) THEN 1 END, (SELECT 1\"/>"),
             "head gdHead rule 2:"},
            {"unknown column", rules("<condition value=\"GSPTJ.TJ999 = 'x'\"/>"), "head gdHead rule 2:", false},
            {"unknown column of a line rule",
             Definition("", "<c name=\"gdBody1\" enable=\"Y\"><condition value=\"GSPTK.TK999 = 'x'\"/></c>"),
             "body gdBody1 rule 1:", false},
            {"empty condition", rules("<condition value=\" \"/>"), "head gdHead rule 2: the condition is empty"},
            {"colour word", rules("<condition value=\"1=1\" colorx=\"red\"/>"),
             "head gdHead rule 2: colorx \"red\" is not a colour number"},
            {"broken XML", "<colormanager><head>", "the XML cannot be read"},
            {"key column", Definition("", "<c name=\"TK002\" enable=\"Y\"><condition value=\"1=1\"/></c>"),
             "the key column TK002 cannot carry a colour"},
            {"name that is no field", Definition("<c name=\"gd Head\" enable=\"Y\"/>"),
             "\"gd Head\" is not a component or column name"},
        };
        for (const char* b : {"sqlite", "postgresql"})
            for (const Case& c : cases)
                QTest::newRow((std::string(b) + "/" + c.name).c_str())
                    << QString(b) << QString::fromStdString(c.xml) << QString(c.reason) << c.atRequest;
    }
    void unusableRulesFailWithTheirCode()
    {
        QFETCH(QString, backend);
        QFETCH(QString, definition);
        QFETCH(QString, reason);
        QFETCH(bool, atRequest);
        if (dbs_.Skip(backend))
            QSKIP(qPrintable(dbs_.pg.skipReason));
        // A fresh database, because its definition is replaced.
        DbConfig config = NewDb(backend);
        SetDefinition(config, definition.toStdString());
        std::vector<std::string> log;
        // The log collects the database's own error text, which must not reach the client.
        Variant server = Server(config, &log);
        auto request = VarArrayOf({Variant("GSPTJ.TJ003 = '1'"), Variant("")});
        std::string asked = Failure([&] { OleCall(server, "AS_DataRequest", {"pvdColor", request}); });
        // The request fails at AS_DataRequest exactly when the fault is found before the database
        // runs the rule.
        QCOMPARE(asked.empty(), !atRequest);
        // Reading rows always fails. The request's failure is checked too when there was one.
        std::vector<std::string> failures{Failure([&] { Get(server, "pvdColor", 20, 0, "GSPTJ.TJ003 = '1'"); })};
        if (atRequest)
            failures.push_back(asked);
        for (const std::string& failure : failures) {
            // The code E200914 is required with either the English or the Chinese wording of its
            // message.
            QVERIFY2(failure.find("[E200914] The colour definition of the program QTMI22 cannot be used") !=
                         std::string::npos ||
                         failure.find("[E200914] " + U("作业 QTMI22 的颜色管理定义不能使用")) != std::string::npos,
                     failure.c_str());
            QVERIFY2(failure.find(reason.toStdString()) != std::string::npos, failure.c_str());
        }
        // A bad colour definition leaves pvdMain's documents unharmed.
        QCOMPARE(Get(server, "pvdMain", 20, 0, "GSPTJ.TJ001 = 'E0001'").rows.size(), size_t{1});
    }

    // The colours are read-only and leave the documents' query alone: a
    // colour request for one key does not change what GetRecCount counts.
    void coloursAreReadOnlyAndApart_data() { Backends(); }
    void coloursAreReadOnlyAndApart()
    {
        QFETCH(QString, backend);
        if (dbs_.Skip(backend))
            QSKIP(qPrintable(dbs_.pg.skipReason));
        DbConfig config = NewDb(backend);
        Variant server = Server(config);
        // pvdMain's query sets what GetRecCount counts.
        Get(server, "pvdMain", 20, 0, "GSPTJ.TJ003 = '1'");
        int64_t kind1 = appserver::test::Count(config, "SELECT COUNT(*) FROM GSPTJ WHERE TJ003 = '1'");
        QCOMPARE(Get(server, "pvdColor", 20, 0, "GSPTJ.TJ001 = 'E0001'").rows.size(), size_t{1});
        // The colour request for E0001 must not have replaced the count of pvdMain's query.
        QCOMPARE(OleCall(server, "GetRecCount").AsInteger(), static_cast<int>(kind1));

        // A delta through the colours would save a document: refused, nothing written.
        TLayoutPtr layout = appserver::test::MainLayoutOf(server);
        // A new-document delta built from pvdMain's layout, sent to pvdColor instead.
        Variant delta = appserver::test::InsertDocument(layout, "E0299", 1, "through the colours");
        std::string failure = Failure([&] { OleCall(server, "AS_ApplyUpdates", {"pvdColor", delta, 0}); });
        QVERIFY2(failure.find("read-only") != std::string::npos, failure.c_str());
        // The document was not inserted.
        QCOMPARE(appserver::test::Count(config, "SELECT COUNT(*) FROM GSPTJ WHERE TJ001 = 'E0299'"), 0);

        // A program without a definition: the keys alone, one row per document.
        OpenDatabase(config)->Exec("DELETE FROM ADMNH");
        // A new server after all definitions are deleted. Its layout has only the key field, and
        // it still gives one row per document.
        Answer a = Get(Server(config), "pvdColor", -1, 0, "GSPTJ.TJ003 = '1'");
        QCOMPARE(a.layout->fields.size(), size_t{1});
        QCOMPARE(static_cast<int64_t>(a.rows.size()), kind1);
    }
};

// Generates the test program's main for this class.
ZENTAR_TEST_MAIN(TestColor)
#include "tst_color.moc"
