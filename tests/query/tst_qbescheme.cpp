// Saved query schemes: the stored text of each page comes back as the same
// dialog state, a text that would cut itself in the wrong places is refused,
// names are measured in stored bytes, and the query dialog's list saves,
// reopens, renames and deletes through its store.
#include "TestMain.h"

#include "platform/CodePage.h"
#include "platform/data/DB.h"
#include "platform/data/DBClient.h"
#include "query/DocuCondition.h"
#include "query/QBEForm.h"
#include "query/QBEScheme.h"
#include "support/ScriptedMessageService.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTableWidget>
#include <QTreeWidget>
#include <QTest>

#include <map>

using namespace zentar;

namespace {

// Converts a UTF-8 literal to code page 936 bytes, the form that labels, values and names take
// throughout these tests. The byte counts in nameInStoredBytes depend on it: under 936 each
// Chinese character here becomes two bytes.
std::string A(const char* utf8) { return Utf8ToAnsi(utf8, 936); }

// The schemes of one user and program, kept in memory; a name can be made to
// fail on the server's side.
class MemoryStore : public TSchemeStore {
public:
    // Keyed by name, and std::map keeps its keys sorted, so Load hands entries back in name order;
    // renameInPlace expects "first" as the list's item 0.
    std::map<std::string, TSchemeEntry> rows;
    std::string failing;  // the server refuses renaming to this name
    std::vector<TSchemeEntry> Load() override
    {
        std::vector<TSchemeEntry> out;
        for (const auto& [name, e] : rows)
            out.push_back(e);
        return out;
    }
    bool Exists(const std::string& name) override { return rows.count(name) > 0; }
    // An existing name without replace gives "exists" and leaves the row as it was; otherwise the
    // row is written or overwritten, and an empty string means success.
    std::string Insert(const std::string& name, const std::string& text, int page, bool replace) override
    {
        if (rows.count(name) && !replace)
            return "exists";
        rows[name] = {name, "20240611", page, text};
        return {};
    }
    // Removing an absent name gives "missing"; an empty string again means success.
    std::string Delete(const std::string& name) override { return rows.erase(name) ? std::string() : "missing"; }
    // Only the name held in failing is refused, with a bracketed code before the text. Otherwise
    // the entry moves to the new key with its Name updated. at() throws for an unknown oldName, so
    // only names already in rows can be renamed.
    std::string Rename(const std::string& oldName, const std::string& newName) override
    {
        if (newName == failing)
            return "[E920020] refused";
        TSchemeEntry e = rows.at(oldName);
        rows.erase(oldName);
        e.Name = newName;
        rows[newName] = e;
        return {};
    }
    // Hands the name back unchanged, so any byte measuring seen in these tests comes from the code
    // under test, not from this store.
    std::string StoredName(const std::string& name) const override { return name; }
};

// Header and line data sets with code page 936 display labels. Grid rows in schemes name fields by
// these labels, so a label missing here, as in the last step of dialogSavesAndReopens, makes a
// scheme unusable.
struct Header {
    TClientDataSet ds;
    TClientDataSet lines;
    Header()
    {
        ds.AddField<TStringField>("TJ001", 10).SetDisplayLabel(A("员工编号"));
        ds.AddField<TStringField>("TJ004", 255).SetDisplayLabel(A("限销原因"));
        ds.AddField<TIntegerField>("TJ006").SetDisplayLabel(A("打印次数"));
        ds.AddField<TStringField>("TJ011", 10).SetDisplayLabel(A("申请者"));
        lines.AddField<TStringField>("TK001", 10).SetDisplayLabel(A("员工编号"));
        lines.AddField<TStringField>("TK004", 20).SetDisplayLabel(A("商品编号"));
    }
};

struct Dialog {
    Header h;
    TQBEForm f;
    // Raw pointer into the MemoryStore that the form owns once SetSchemeStore has taken it, so it
    // is valid only while f lives; tests use it to seed and inspect rows.
    MemoryStore* store;
    Dialog()
    {
        f.AfterConstruction();
        // The header context comes first, then the lines, which are joined by the key lists
        // {"TJ001"} and {"TK001"}; the store is attached last.
        f.SetQueryContext(&h.ds, "GSPTJ", 0, "GSPTJ.*", "TJ001", TQBEFieldHints{}, TQBEDateRules{1, "/"});
        f.SetBodyContext(&h.lines, "GSPTK", "", "GSPTK.*", {"TJ001"}, {"TK001"});
        auto s = std::make_unique<MemoryStore>();
        store = s.get();
        f.SetSchemeStore(std::move(s));
    }
};

// Installs a fresh scripted service as the process-wide message service and returns it. A test can
// queue answers before a dialog asks and read back every box shown, so tests that expect boxes
// call this before building a dialog.
std::shared_ptr<ScriptedMessageService> Boxes()
{
    auto s = std::make_shared<ScriptedMessageService>();
    SetMessageService(s);
    return s;
}

// Grid-page state (page 0) whose row limit defaults to "500"; memos, sort and body keep their
// defaults.
TSchemeState Grid(std::vector<TSchemeGridRow> rows, std::string top = "500")
{
    TSchemeState s;
    s.Page = 0;
    s.TopRow = std::move(top);
    s.Rows = std::move(rows);
    return s;
}

// State for the other pages, with the row limit fixed at "1000": memo1 holds the header
// conditions, sort the sort items, body the line switch and memo2 the line conditions.
TSchemeState Advanced(int page, std::string memo1, std::vector<TSchemeSortItem> sort, bool body, std::string memo2)
{
    TSchemeState s;
    s.Page = page;
    s.TopRow = "1000";
    s.Memo1 = std::move(memo1);
    s.Sort = std::move(sort);
    s.Body = body;
    s.Memo2 = std::move(memo2);
    return s;
}

}  // namespace

// Lets TSchemeState be used as a QTest data column type.
Q_DECLARE_METATYPE(zentar::TSchemeState)

class TestQBEScheme : public QObject {
    Q_OBJECT

private slots:
    // Each test starts with 936 as the process code page, matching the bytes that A() produces.
    void init() { SetACP(936); }

    // What is stored, byte by byte, and what comes back from it.
    void encodingRoundTrip_data()
    {
        QTest::addColumn<TSchemeState>("state");
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<TSchemeState>("back");
        const TSchemeGridRow a{A("员工编号"), A("等于"), "E0001", "AND"};
        const TSchemeGridRow b{A("打印次数"), ">", "2", "OR"};
        const TSchemeGridRow empty{"", A("等于"), "", "AND"};
        // The stored text is the row limit, BEL, then each kept row as four cells joined by CRLF
        // and closed by BS; the operator-only middle row is absent from both the bytes and the
        // decoded state.
        QTest::newRow("grid: the empty row between two is not kept")
            << Grid({a, empty, b})
            << QByteArray(("500\x07" + a.Field + "\r\n" + a.Operator + "\r\nE0001\r\nAND\x08" + b.Field + "\r\n>\r\n2\r\nOR\x08")
                              .c_str())
            << Grid({a, b});
        // A row with no field but with a value keeps its empty first cell, so the stored text
        // begins its row with CRLF; a row limit of "0" is kept as it is.
        QTest::newRow("grid: a value without a field keeps its place")
            << Grid({{"", "=", "x", "AND"}}, "0") << QByteArray("0\x07\r\n=\r\nx\r\nAND\x08")
            << Grid({{"", "=", "x", "AND"}}, "0");
        // The empty byte column means only the round trip is checked for the Chinese row, not its
        // exact bytes.
        QTest::newRow("grid: Chinese value and label")
            << Grid({{A("限销原因"), A("包含"), A("烟酒"), "AND"}}) << QByteArray()
            << Grid({{A("限销原因"), A("包含"), A("烟酒"), "AND"}});
        // The "\n" in memo1 is stored as CRLF and read back as "\n". Each sort item is stored as
        // its text, BS, "1" or "0" for its flag, then TAB. ETX closes memo1, the sort list and the
        // line switch "0", and the empty memo2 follows.
        QTest::newRow("advanced: lines, sort and no line conditions")
            << Advanced(1, "(GSPTJ.TJ011 = 'E0003')\n  OR (GSPTJ.TJ006 > 1)", {{"a  GSPTJ.TJ002", true}, {"b  TJ006", false}},
                        false, "")
            << QByteArray("1000\x07(GSPTJ.TJ011 = 'E0003')\r\n  OR (GSPTJ.TJ006 > 1)\x03" "a  GSPTJ.TJ002\x08" "1\tb  TJ006\x08" "0\t\x03" "0\x03")
            << Advanced(1, "(GSPTJ.TJ011 = 'E0003')\n  OR (GSPTJ.TJ006 > 1)", {{"a  GSPTJ.TJ002", true}, {"b  TJ006", false}},
                        false, "");
        // With empty memo1 and no sort items, two ETX bytes follow the BEL directly, then switch
        // "1", ETX and the line conditions.
        QTest::newRow("line page with line conditions")
            << Advanced(2, "", {}, true, A("(GSPTK.TK004 = '烟')"))
            << QByteArray(("1000\x07\x03\x03" "1\x03" + A("(GSPTK.TK004 = '烟')")).c_str())
            << Advanced(2, "", {}, true, A("(GSPTK.TK004 = '烟')"));
    }
    void encodingRoundTrip()
    {
        QFETCH(TSchemeState, state);
        QFETCH(QByteArray, stored);
        QFETCH(TSchemeState, back);
        const std::string text = EncodeScheme(state);
        // The stored bytes are compared only when the row supplies them.
        if (!stored.isEmpty())
            QCOMPARE(QByteArray::fromStdString(text), stored);
        // The text is decoded with the state's own page; back may differ from state, as when an
        // empty row is dropped.
        QCOMPARE(DecodeScheme(state.Page, text), back);
    }

    // A byte of the encoding inside a text would cut it in the wrong place
    // on reading: refused with its own message instead.
    void controlBytesRefused_data()
    {
        QTest::addColumn<TSchemeState>("state");
        // One row for each byte the encoding gives a meaning to, placed in each kind of text it
        // could appear in: values, labels, memos and sort items.
        QTest::newRow("BS in a value") << Grid({{"F", "=", "a\x08" "b", "AND"}});
        QTest::newRow("line break in a value") << Grid({{"F", "=", "a\r\nb", "AND"}});
        QTest::newRow("BEL in a label") << Grid({{"F\x07", "=", "a", "AND"}});
        QTest::newRow("ETX in the header lines") << Advanced(1, "a\x03" "b", {}, false, "");
        QTest::newRow("BEL in the line conditions") << Advanced(2, "", {}, true, "a\x07");
        QTest::newRow("TAB in a sort item") << Advanced(1, "", {{"a\tb", false}}, false, "");
    }
    void controlBytesRefused()
    {
        QFETCH(TSchemeState, state);
        try {
            // EncodeScheme has to throw instead of returning a text.
            EncodeScheme(state);
            QFAIL("stored");
        } catch (const EQBEScheme& e) {
            // The exception's Line() tells which message was chosen; it must be the
            // control-character one.
            QCOMPARE(e.Line(), int(smTextControl));
        }
    }

    void unreadableTexts_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<QByteArray>("text");
        // Each text breaks a different rule: a row with no row limit and BEL before it, a
        // non-numeric limit, a row of three cells instead of four, a page 1 text without its ETX
        // parts, a page number outside 0 to 2, and a line switch that is neither "0" nor "1".
        QTest::newRow("no row limit") << 0 << QByteArray("F\r\n=\r\na\r\nAND\x08");
        QTest::newRow("row limit not a number") << 1 << QByteArray("5x\x07\x03\x03" "0\x03");
        QTest::newRow("three cells") << 0 << QByteArray("500\x07" "F\r\n=\r\nAND\x08");
        QTest::newRow("advanced parts missing") << 1 << QByteArray("500\x07memo");
        QTest::newRow("page 3") << 3 << QByteArray("500\x07");
        QTest::newRow("line switch not 0 or 1") << 2 << QByteArray("500\x07\x03\x03yes\x03");
    }
    void unreadableTexts()
    {
        QFETCH(int, page);
        QFETCH(QByteArray, text);
        QVERIFY_THROWS_EXCEPTION(EQBEScheme, DecodeScheme(page, text.toStdString()));
    }

    // Names are measured in the bytes the server keeps.
    void nameInStoredBytes_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<int>("fault");
        // The limit is 20 stored bytes. 20 letters pass and 21 fail. 10 Chinese characters are 20
        // bytes under 936 and pass; 11 are 22 bytes and fail.
        QTest::newRow("20 letters") << QByteArray(20, 'n') << 0;
        QTest::newRow("21 letters") << QByteArray(21, 'n') << int(smNameTooLong);
        QTest::newRow("10 Chinese = 20 bytes") << QByteArray(A("查询方案查询方案查询").c_str()) << 0;
        QTest::newRow("11 Chinese = 22 bytes") << QByteArray(A("查询方案查询方案查询方").c_str()) << int(smNameTooLong);
        QTest::newRow("20 Chinese = 40 bytes")
            << QByteArray(A("查询方案查询方案查询方案查询方案查询方案").c_str()) << int(smNameTooLong);
        // A name of spaces only counts as empty. TAB and BS get the control-character fault
        // instead of a length fault.
        QTest::newRow("blank") << QByteArray("   ") << int(smRenameEmpty);
        QTest::newRow("TAB") << QByteArray("a\tb") << int(smNameControl);
        QTest::newRow("BS") << QByteArray("a\x08") << int(smNameControl);
    }
    void nameInStoredBytes()
    {
        QFETCH(QByteArray, name);
        QFETCH(int, fault);
        // 0 means the name is accepted; otherwise the result is the message number of the fault.
        QCOMPARE(SchemeNameFault(name.toStdString()), fault);
    }

    // The dialog's own state goes into the store and comes back on the
    // page it was saved on, with its row limit.
    void dialogSavesAndReopens()
    {
        Boxes();
        Dialog d;
        d.f.SetGridRow(0, A("员工编号"), ">=", "E0002", "AND");
        // This operator-only row is dropped when saving, so the stored grid text decodes to the
        // two remaining rows.
        d.f.SetGridRow(1, "", "=", "", "AND");
        d.f.SetGridRow(2, A("打印次数"), "<", "3", "OR");
        d.f.cbTopRow->setEditText("1000");
        QVERIFY(d.f.SaveScheme("grid", false));
        QCOMPARE(DecodeScheme(0, d.store->rows.at("grid").Text).Rows.size(), size_t{2});

        // Moving to page 1 and showing and ticking the line switch; the scheme saved next is
        // recorded with Page 1.
        d.f.ExtPageControl1->setCurrentIndex(1);
        d.f.Memo1->setPlainText("(GSPTJ.TJ011 = 'E0003')");
        d.f.chkBody->setVisible(true);
        d.f.chkBody->setChecked(true);
        d.f.Memo2->setPlainText("(GSPTK.TK004 = 'G01')");
        QVERIFY(d.f.SaveScheme("lines", false));
        QCOMPARE(d.store->rows.at("lines").Page, 1);

        // Another state in between, then each scheme again.
        d.f.LoadSchemeList();
        QCOMPARE(d.f.lstCondition->topLevelItemCount(), 2);
        // The dialog state is changed here so that opening a scheme has to restore each part:
        // switch, memo and row limit.
        d.f.chkBody->setChecked(false);
        d.f.Memo1->clear();
        d.f.cbTopRow->setEditText("100");
        QVERIFY(d.f.OpenScheme("grid"));
        QCOMPARE(d.f.ExtPageControl1->currentIndex(), 0);
        // The grid scheme brings back page 0 and its own limit of 1000 in place of the 100 typed
        // just before.
        QCOMPARE(d.f.GetTopRows(), 1000);
        const std::vector<TQBERow> rows = d.f.GridRows();
        QCOMPARE(rows.size(), size_t{2});
        QCOMPARE(rows[0].Field, A("员工编号"));
        QCOMPARE(rows[0].Operator, std::string(">="));
        QCOMPARE(rows[0].Value, std::string("E0002"));
        QCOMPARE(rows[1].Operator, std::string("<"));
        QCOMPARE(rows[1].Connective, std::string("OR"));

        // A scheme saved from page 1 with the line switch on reopens on TabSheet3 rather than on
        // the page index it was stored with.
        QVERIFY(d.f.OpenScheme("lines"));
        QVERIFY(d.f.chkBody->isChecked());
        QCOMPARE(d.f.ExtPageControl1->currentWidget(), d.f.TabSheet3);
        std::string condition, order;
        // The built condition has to contain both the header condition and the line condition.
        QVERIFY(d.f.BuildCondition(condition, order));
        QVERIFY2(condition.find("GSPTK.TK004 = 'G01'") != std::string::npos, condition.c_str());
        QVERIFY2(condition.find("GSPTJ.TJ011 = 'E0003'") != std::string::npos, condition.c_str());

        // A scheme that names a field this program does not offer changes nothing.
        d.f.SetGridRow(0, A("员工编号"), "=", "E0009", "AND");
        d.f.ExtPageControl1->setCurrentIndex(0);
        // The text names a label that Header does not have; ApplyScheme returns false and changes
        // no row.
        QVERIFY(!d.f.ApplyScheme(0, "500\x07" + A("不存在") + "\r\n=\r\nx\r\nAND\x08"));
        QCOMPARE(d.f.GridRows()[0].Value, std::string("E0009"));
    }

    // The text the demo data stores opens in the dialog.
    void demoSchemesOpen_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("shown");
        // Page 1 with line switch 0 stays on index 1, the grid text with a Chinese operator label
        // opens on index 0, and page 1 with switch 1 opens on index 2. Each must then build a
        // non-empty condition.
        QTest::newRow("this month") << 1 << QByteArray("500\x07GSPTJ.TJ002 >= '20240101'\x03\x03" "0\x03") << 1;
        QTest::newRow("from E0002") << 0 << QByteArray(A("500\x07员工编号\r\n大于或等于\r\nE0002\r\nAND\x08").c_str()) << 0;
        QTest::newRow("tobacco lines") << 1 << QByteArray("200\x07\x03\x03" "1\x03(GSPTK.TK003 = 'C001')") << 2;
    }
    void demoSchemesOpen()
    {
        QFETCH(int, page);
        QFETCH(QByteArray, text);
        QFETCH(int, shown);
        Dialog d;
        QVERIFY(d.f.ApplyScheme(page, text.toStdString()));
        QCOMPARE(d.f.ExtPageControl1->currentIndex(), shown);
        std::string condition, order;
        QVERIFY(d.f.BuildCondition(condition, order));
        QVERIFY(!condition.empty());
    }

    // Renaming in the list: the checks keep the old name with their message.
    void renameInPlace_data()
    {
        QTest::addColumn<QByteArray>("newName");
        QTest::addColumn<int>("message");  // -1: renamed
        // The expected message is -1 for a completed rename and 0 for no change without any box;
        // any other value is the message that must be shown.
        QTest::newRow("20 letters") << QByteArray(20, 'r') << -1;
        QTest::newRow("21 letters") << QByteArray(21, 'r') << int(smNameTooLong);
        QTest::newRow("20 Chinese characters")
            << QByteArray(A("查询方案查询方案查询方案查询方案查询方案").c_str()) << int(smNameTooLong);
        QTest::newRow("blank") << QByteArray("  ") << int(smRenameEmpty);
        QTest::newRow("another's name") << QByteArray("second") << int(smNameTaken);
        QTest::newRow("control character") << QByteArray("a\tb") << int(smNameControl);
        QTest::newRow("server refuses") << QByteArray("refused") << int(smRenameFailed);
        QTest::newRow("unchanged") << QByteArray("first") << 0;
    }
    void renameInPlace()
    {
        QFETCH(QByteArray, newName);
        QFETCH(int, message);
        auto boxes = Boxes();
        Dialog d;
        // Two schemes are seeded, and failing makes the store refuse the name "refused", so that
        // row reaches the server-failure message.
        d.store->rows["first"] = {"first", "20240611", 0, "500\x07"};
        d.store->rows["second"] = {"second", "20240611", 0, "500\x07"};
        d.store->failing = "refused";
        int changed = 0;
        // Counts OnSchemesChanged calls; only a completed rename should raise it, and only once.
        d.f.OnSchemesChanged = [&] { ++changed; };
        d.f.LoadSchemeList();
        QTreeWidgetItem* item = d.f.lstCondition->topLevelItem(0);
        QCOMPARE(item->text(0), QString("first"));
        // Typed in the list's own in-place editor: F2, the new text, Enter.
        // The name must be taken by the time Enter returns.
        d.f.show();
        d.f.lstCondition->setCurrentItem(item);
        d.f.lstCondition->setFocus();
        QTest::keyClick(d.f.lstCondition, Qt::Key_F2);
        auto* editor = d.f.lstCondition->findChild<QLineEdit*>();
        QVERIFY(editor);
        editor->setText(ToQString(newName.toStdString()));
        QTest::keyClick(editor, Qt::Key_Return);
        // Enter goes to the editor; if it also reached the dialog, the dialog would close.
        QVERIFY2(d.f.isVisible(), "Enter in the editor must not close the dialog");
        // Success: no box, the store holds the new name and no longer "first", the item shows the
        // new text, and the change was reported once.
        if (message < 0) {
            QVERIFY(boxes->Shown().empty());
            QVERIFY(d.store->rows.count(newName.toStdString()));
            QVERIFY(!d.store->rows.count("first"));
            QCOMPARE(item->text(0), ToQString(newName.toStdString()));
            QCOMPARE(changed, 1);
            return;
        }
        // Every other outcome keeps "first" in both the list and the store and reports no change.
        QCOMPARE(item->text(0), QString("first"));
        QVERIFY(d.store->rows.count("first"));
        QCOMPARE(changed, 0);
        if (message == 0) {
            QVERIFY(boxes->Shown().empty());
            return;
        }
        // Exactly one box is shown, and its text begins with the dialog's line for the expected
        // message.
        QCOMPARE(int(boxes->Shown().size()), 1);
        QVERIFY2(boxes->Shown()[0].text.rfind(d.f.MessageLine(message), 0) == 0, boxes->Shown()[0].text.c_str());
    }

    // The name dialog refuses what cannot be stored and asks before replacing.
    void nameDialog_data()
    {
        QTest::addColumn<QByteArray>("typed");
        QTest::addColumn<QList<int>>("answers");
        QTest::addColumn<int>("result");
        QTest::addColumn<bool>("replace");
        QTest::addColumn<QString>("message");  // key of the shown text, empty for none
        // A new name gives mrOk with no box. A blank or too-long name gives 0 with its message.
        // The existing name "kept" asks sReplaceProj: answering mrOk gives mrOk with Replace set,
        // and mrCancel gives 0 with Replace clear.
        QTest::newRow("new name") << QByteArray(A("本月").c_str()) << QList<int>{} << int(mrOk) << false << "";
        QTest::newRow("blank") << QByteArray("  ") << QList<int>{} << 0 << false << "sProjNameEmpty";
        QTest::newRow("20 Chinese characters")
            << QByteArray(A("查询方案查询方案查询方案查询方案查询方案").c_str()) << QList<int>{} << 0 << false
            << "sProjNameTooLong";
        QTest::newRow("existing, replaced") << QByteArray("kept") << QList<int>{mrOk} << int(mrOk) << true << "sReplaceProj";
        QTest::newRow("existing, not replaced") << QByteArray("kept") << QList<int>{mrCancel} << 0 << false
                                                << "sReplaceProj";
    }
    void nameDialog()
    {
        QFETCH(QByteArray, typed);
        QFETCH(QList<int>, answers);
        QFETCH(int, result);
        QFETCH(bool, replace);
        QFETCH(QString, message);
        auto boxes = Boxes();
        // Answers are queued before the dialog asks, in the order they will be used.
        for (int a : answers)
            boxes->Answer(a);
        MemoryStore store;
        store.rows["kept"] = {"kept", "20240611", 0, "500\x07"};
        // The dialog is given this stack store directly, holding "kept", so that the replace
        // question can arise.
        TfrmDocuCondition dialog(nullptr, &store);
        dialog.AfterConstruction();
        dialog.edConName->setText(ToQString(typed.toStdString()));
        // Acts as pressing OK: the name is checked, and ModalResult and Replace are set from the
        // outcome.
        dialog.btnOkClick();
        QCOMPARE(dialog.ModalResult, result);
        QCOMPARE(dialog.Replace, replace);
        // Never cut: the name stays as typed.
        QCOMPARE(dialog.edConName->text(), ToQString(typed.toStdString()));
        if (message.isEmpty()) {
            QVERIFY(boxes->Shown().empty());
            return;
        }
        QCOMPARE(int(boxes->Shown().size()), 1);
        // The expected text is looked up by its key with "?" as the fallback. When no text exists
        // under the key, only the count of boxes is checked.
        const std::string expected = dialog.LangText("TfrmDocuCondition", message.toStdString(), true, "?");
        if (expected != "?")
            QVERIFY2(boxes->Shown()[0].text.rfind(expected, 0) == 0, boxes->Shown()[0].text.c_str());
    }

    // Delete asks first; No keeps the scheme.
    void deleteAsks_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("kept");
        // mrYes removes the scheme from the store and the list; mrNo leaves both as they were.
        QTest::newRow("yes") << int(mrYes) << false;
        QTest::newRow("no") << int(mrNo) << true;
    }
    void deleteAsks()
    {
        QFETCH(int, answer);
        QFETCH(bool, kept);
        auto boxes = Boxes();
        boxes->Answer(answer);
        Dialog d;
        d.store->rows["gone"] = {"gone", "20240611", 0, "500\x07"};
        d.f.LoadSchemeList();
        d.f.lstCondition->setCurrentItem(d.f.lstCondition->topLevelItem(0));
        // Deleting acts on the current item. Exactly one question is asked and it names the
        // scheme; the list count then follows the store.
        d.f.btnDeleteClick();
        QCOMPARE(int(boxes->Shown().size()), 1);
        QVERIFY(boxes->Shown()[0].text.find("gone") != std::string::npos);
        QCOMPARE(d.store->rows.count("gone") == 1, kept);
        QCOMPARE(d.f.lstCondition->topLevelItemCount(), kept ? 1 : 0);
    }
};

// Supplies main for this test class; the moc include is needed because a Q_OBJECT class is
// declared in a .cpp file.
QTEST_MAIN(TestQBEScheme)
#include "tst_qbescheme.moc"
