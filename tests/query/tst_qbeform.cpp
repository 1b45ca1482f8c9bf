// The query dialog: its grid rows turn into the builder's condition, a value
// it cannot read keeps the dialog open with the language's message, the
// advanced lines gather with their connectives, the sort list and row limit
// answer; and the dialog in three languages, saved as pictures.
#include "ClientFolder.h"
#include "TestMain.h"

#include "platform/CodePage.h"
#include "platform/data/DB.h"
#include "platform/data/DBClient.h"
#include "query/QBEForm.h"
#include "support/ScriptedMessageService.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QFrame>
#include <QTabWidget>
#include <QTableWidget>

using namespace zentar;

namespace {

std::string A(const char* utf8) { return Utf8ToAnsi(utf8, 936); }

struct Header {
    TClientDataSet ds;
    Header()
    {
        auto add = [&](TField& f, const char* label) -> TField& {
            f.SetDisplayLabel(A(label));
            return f;
        };
        add(ds.AddField<TStringField>("TJ001", 10), "单号");
        add(ds.AddField<TStringField>("TJ002", 8), "单据日期").SetEditMask("999/99/99;1; ");
        add(ds.AddField<TStringField>("TJ004", 255), "原因");
        add(ds.AddField<TIntegerField>("TJ006"), "数量");
        add(ds.AddField<TStringField>("TJ001C", 10), "申请人名称");
        add(ds.AddField<TStringField>("CREATE_DATE", 17), "录入日期");
    }
};

void Prepare(TQBEForm& f, Header& h, int sqlType = 0)
{
    f.AfterConstruction();
    TQBEFieldHints hints;
    hints.DateMask = "999/99/99;1; ";
    f.SetQueryContext(&h.ds, "GSPTJ", sqlType, "GSPTJ.*, MV1.MV002 TJ001C", "TJ001", hints, TQBEDateRules{4, "/"});
}

std::shared_ptr<ScriptedMessageService> Boxes()
{
    auto s = std::make_shared<ScriptedMessageService>();
    SetMessageService(s);
    return s;
}


// A header with the editors' kinds: a date, a year-month, a check box, a pick
// list, a number and a text.
struct EditedHeader {
    TClientDataSet ds;
    EditedHeader()
    {
        auto add = [&](TField& f, const char* label) -> TField& {
            f.SetDisplayLabel(A(label));
            return f;
        };
        add(ds.AddField<TStringField>("TJ001", 10), "单号");
        add(ds.AddField<TStringField>("TJ002", 8), "单据日期").SetEditMask("9999/99/99;1; ");
        add(ds.AddField<TStringField>("TJ010", 6), "年月").SetEditMask("9999/99;1; ");
        add(ds.AddField<TStringField>("TJ008", 1), "审核码");
        add(ds.AddField<TStringField>("TJ009", 1), "签核状态");
        add(ds.AddField<TIntegerField>("TJ006"), "数量");
        add(ds.AddField<TStringField>("TJ004", 255), "原因");
    }
};

void PrepareEdited(TQBEForm& f, EditedHeader& h)
{
    f.AfterConstruction();
    TQBEFieldHints hints;
    hints.DateMask = "9999/99/99;1; ";
    hints.YearMonthMask = "9999/99;1; ";
    hints.IsCheckBox = [](const TField& field) { return field.FieldName() == "TJ008"; };
    hints.PickList = [](const TField& field) {
        if (field.FieldName() != "TJ009")
            return std::vector<TQBEPickItem>{};
        return std::vector<TQBEPickItem>{{A("送签中"), "S"}, {A("已核准"), "Y"}, {A("不准"), "N"}};
    };
    f.SetQueryContext(&h.ds, "GSPTJ", 0, "GSPTJ.*", "TJ001", hints, TQBEDateRules{1, "/"});
}

// Shows the dialog and gives it the keyboard.
void Activate(TQBEForm& f)
{
    f.show();
    f.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&f));
}

// Types a text of any script, a key press per character.
void TypeText(QWidget* w, const QString& text)
{
    for (QChar c : text)
        QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

QWidget* Focused() { return QApplication::focusWidget(); }

// The cell holding a widget (or its inner line of an editable combo box).
QPoint CellOf(const TQBEForm& f, const QWidget* w)
{
    for (int r = 0; r < f.sg1->rowCount(); ++r)
        for (int c = 0; c < f.sg1->columnCount(); ++c)
            if (QWidget* cell = f.sg1->cellWidget(r, c); cell && w && (cell == w || cell->isAncestorOf(w)))
                return {c, r};
    return {-1, -1};
}

QString FieldOf(const TQBEForm& f, int row)
{
    return qobject_cast<QComboBox*>(f.sg1->cellWidget(row, 0))->currentData().toString();
}

void ChooseField(TQBEForm& f, int row, const QString& label)
{
    auto* box = qobject_cast<QComboBox*>(f.sg1->cellWidget(row, 0));
    const int at = box->findData(label);
    QVERIFY2(at > 0, qPrintable(label));
    box->setCurrentIndex(at);
}

}  // namespace

class TestQBEForm : public QObject {
    Q_OBJECT

private slots:
    void init() { SetACP(936); }

    // The grid's rows give the builder's condition; the key list orders.
    void gridRowsBuildTheCondition()
    {
        Header h;
        TQBEForm f;
        Prepare(f, h);
        QCOMPARE(f.sg1->rowCount(), 1);  // one row per key field
        QCOMPARE(f.GridRows()[0].Field, A("单号"));
        f.SetGridRow(0, A("单号"), ">=", "E0002", "AND");
        f.SetGridRow(1, A("单据日期"), "=", "113/01/05", "OR");
        f.SetGridRow(2, A("原因"), "IN", A("报废, O'Neil"), "AND");
        std::string condition, order;
        QVERIFY(f.BuildCondition(condition, order));
        QCOMPARE(condition, QBEGridCondition(f.GridFields(), f.GridRows(), TQBEDateRules{4, "/"}));
        QCOMPARE(condition, A(" (GSPTJ.TJ001 >= 'E0002' ) AND (GSPTJ.TJ002 = '20240105')  OR "
                              "(GSPTJ.TJ004 IN ('报废','O''Neil') ) "));
        QCOMPARE(order, std::string("TJ001"));
    }

    // A value the builder refuses keeps the dialog open with its message.
    void refusedValueKeepsTheDialog_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("message");
        QTest::newRow("number") << QString::fromUtf8("数量") << "5x" << QString::fromUtf8("数值格式错误!");
        QTest::newRow("date with a missing part") << QString::fromUtf8("单据日期") << "113/01"
                                                  << QString::fromUtf8("日期格式错误!");
    }
    void refusedValueKeepsTheDialog()
    {
        QFETCH(QString, field);
        QFETCH(QString, value);
        QFETCH(QString, message);
        auto boxes = Boxes();
        Header h;
        TQBEForm f;
        Prepare(f, h);
        f.SetGridRow(0, FromQString(field), "=", FromQString(value));
        f.BBOK->click();
        QCOMPARE(f.ModalResult, 0);
        QCOMPARE(int(boxes->Shown().size()), 1);
        QVERIFY2(boxes->Shown()[0].text.rfind(FromQString(message), 0) == 0, boxes->Shown()[0].text.c_str());
    }

    // The advanced page: lines with their connectives, the sort list, and
    // the audit stamp compared by its date in the standard dialect.
    void advancedLinesAndOrder()
    {
        auto boxes = Boxes();
        Header h;
        TQBEForm f;
        Prepare(f, h, 1);
        QVERIFY(f.Panel2->isHidden());  // no row limit outside dialect 0
        f.ExtPageControl1->setCurrentIndex(1);
        auto pick = [&](const char* column) {
            for (int i = 0; i < f.cboField->count(); ++i)
                if (f.cboField->itemText(i).endsWith(column))
                    return f.cboField->setCurrentIndex(i);
            QFAIL(column);
        };
        f.BbAssign->click();  // no value: refused, nothing added
        QCOMPARE(int(boxes->Shown().size()), 1);
        QVERIFY(f.Memo1->toPlainText().isEmpty());
        pick("MV1.MV002");
        f.CbOperator->setCurrentIndex(6);
        f.cboValue->setText(ToQString(A("王'")));
        f.BbAssign->click();
        pick("CREATE_DATE");
        f.CbOperator->setCurrentIndex(1);
        f.cboValue->setText("20240105");
        f.rbOr->setChecked(true);
        f.BbAssign->click();
        QCOMPARE(FromQString(f.Memo1->toPlainText()),
                 A("(MV1.MV002 like '王''%')\n  OR (SUBSTR(GSPTJ.CREATE_DATE,1,8) >= '20240105')"));
        for (const char* column : {"TJ002", "MV1.MV002"}) {
            for (int i = 0; i < f.ListBox1->count(); ++i)
                if (f.ListBox1->item(i)->text().endsWith(column))
                    f.ListBox1->setCurrentRow(i);
            f.btnAddSort->click();
        }
        f.ListBox2->item(0)->setCheckState(Qt::Checked);
        std::string condition, order;
        QVERIFY(f.BuildCondition(condition, order));
        QCOMPARE(order, std::string("GSPTJ.TJ002 desc,MV1.MV002 asc"));
        QCOMPARE(condition, FromQString(f.Memo1->toPlainText()));
    }

    // Choosing a field gives the value cell its editor: Y/N for a check box
    // (N first), the pick list's texts, the date or year-month mask, a plain
    // line for text and numbers. The pick list's text reaches the condition
    // as its stored value.
    void fieldChoiceSetsTheEditor_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("editor");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("condition");
        QTest::newRow("check box") << QString::fromUtf8("审核码") << "ValueCheck" << "N"
                                   << " (GSPTJ.TJ008 = 'N' ) ";
        QTest::newRow("pick list") << QString::fromUtf8("签核状态") << "ValuePick" << QString::fromUtf8("已核准")
                                   << " (GSPTJ.TJ009 = 'Y' ) ";
        QTest::newRow("date") << QString::fromUtf8("单据日期") << "ValueMask" << "2024/01/05"
                              << " (GSPTJ.TJ002 = '20240105' ) ";
        QTest::newRow("year-month") << QString::fromUtf8("年月") << "ValueMask" << "2024/03"
                                    << " (GSPTJ.TJ010 = '202403' ) ";
        QTest::newRow("number") << QString::fromUtf8("数量") << "ValueLine" << "12" << " (GSPTJ.TJ006 = 12 ) ";
        QTest::newRow("text") << QString::fromUtf8("原因") << "ValueLine" << "x" << " (GSPTJ.TJ004 = 'x' ) ";
    }
    void fieldChoiceSetsTheEditor()
    {
        QFETCH(QString, field);
        QFETCH(QString, editor);
        QFETCH(QString, shown);
        QFETCH(QString, condition);
        Boxes();
        EditedHeader h;
        TQBEForm f;
        PrepareEdited(f, h);
        Activate(f);
        auto* value = qobject_cast<QLineEdit*>(f.sg1->cellWidget(0, 2));
        QVERIFY(value);
        QTest::keyClicks(value, "E1");
        ChooseField(f, 0, field);
        QWidget* cell = f.sg1->cellWidget(0, 2);
        QCOMPARE(cell->objectName(), editor);
        QVERIFY(cell != value);  // the old value went with the old field
        if (editor == "ValueCheck") {
            auto* box = qobject_cast<QComboBox*>(cell);
            QCOMPARE(box->count(), 2);
            QCOMPARE(box->itemText(0), QString("Y"));
        } else if (editor == "ValuePick") {
            auto* box = qobject_cast<QComboBox*>(cell);
            QCOMPARE(box->count(), 3);
            QVERIFY(box->currentText().isEmpty());
            box->setFocus();
            TypeText(box->lineEdit(), shown);
        } else {
            auto* line = qobject_cast<QLineEdit*>(cell);
            QCOMPARE(line->inputMask().isEmpty(), editor != "ValueMask");
            line->setFocus();
            QTest::keyClicks(line, QString(shown).remove('/'));
        }
        QCOMPARE(ToQString(f.GridRows()[0].Value), shown);
        std::string c, order;
        QVERIFY(f.BuildCondition(c, order));
        QCOMPARE(QString::fromStdString(c), condition);
    }

    // Leaving a value cell with Tab checks it: a date or year-month that is
    // none shows its message and takes the cursor back with the text kept; a
    // number that is none is cleared; a good value lets the cursor go on.
    void leavingTheValueCell_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("kept");
        QTest::newRow("date month 13") << QString::fromUtf8("单据日期") << "20241305"
                                       << QString::fromUtf8("日期格式错误!") << "2024/13/05";
        QTest::newRow("date missing day") << QString::fromUtf8("单据日期") << "202401"
                                          << QString::fromUtf8("日期格式错误!") << "2024/01/  ";
        QTest::newRow("date before 1753") << QString::fromUtf8("单据日期") << "17000101"
                                          << QString::fromUtf8("日期格式错误!") << "1700/01/01";
        QTest::newRow("year-month month 0") << QString::fromUtf8("年月") << "202400"
                                            << QString::fromUtf8("年月格式错误!") << "2024/00";
        QTest::newRow("good date") << QString::fromUtf8("单据日期") << "20240229" << QString() << "2024/02/29";
        QTest::newRow("untouched mask") << QString::fromUtf8("单据日期") << "" << QString() << "    /  /  ";
        QTest::newRow("number two points") << QString::fromUtf8("数量") << "1.2.3" << QString() << "";
    }
    void leavingTheValueCell()
    {
        QFETCH(QString, field);
        QFETCH(QString, keys);
        QFETCH(QString, message);
        QFETCH(QString, kept);
        auto boxes = Boxes();
        EditedHeader h;
        TQBEForm f;
        PrepareEdited(f, h);
        Activate(f);
        ChooseField(f, 0, field);
        auto* line = qobject_cast<QLineEdit*>(f.sg1->cellWidget(0, 2));
        line->setFocus();
        QTRY_COMPARE(Focused(), line);
        line->home(false);
        QTest::keyClicks(line, keys);
        QTest::keyClick(line, Qt::Key_Tab);
        QTRY_VERIFY(Focused() != nullptr);
        if (message.isEmpty()) {
            QTest::qWait(50);
            QCOMPARE(int(boxes->Shown().size()), 0);
            QVERIFY(Focused() != line);
        } else {
            QTRY_COMPARE(int(boxes->Shown().size()), 1);
            QVERIFY2(boxes->Shown()[0].text.rfind(FromQString(message), 0) == 0, boxes->Shown()[0].text.c_str());
            QTRY_COMPARE(Focused(), line);
            QCOMPARE(f.sg1->currentRow(), 0);
            QCOMPARE(f.sg1->currentColumn(), 2);
        }
        QCOMPARE(line->displayText(), kept);
    }

    // The grid's keys: Down on the last row adds a row (operator and
    // connective set) once every row names a field, Up leaves and drops a
    // row without one, Enter walks the cells and from the last one adds a
    // row, Ctrl+Delete removes a row and empties the only one, Esc cancels.
    void gridKeys()
    {
        Boxes();
        EditedHeader h;
        TQBEForm f;
        PrepareEdited(f, h);
        Activate(f);
        QCOMPARE(f.sg1->rowCount(), 1);
        auto* op = f.sg1->cellWidget(0, 1);
        op->setFocus();
        QTRY_COMPARE(Focused(), op);
        QTest::keyClick(op, Qt::Key_Down);
        QCOMPARE(f.sg1->rowCount(), 2);
        QCOMPARE(CellOf(f, Focused()), QPoint(1, 1));
        QCOMPARE(qobject_cast<QComboBox*>(f.sg1->cellWidget(1, 1))->currentIndex(), 0);
        QCOMPARE(qobject_cast<QComboBox*>(f.sg1->cellWidget(1, 3))->currentText(), QString("AND"));
        QCOMPARE(qobject_cast<QComboBox*>(f.sg1->cellWidget(0, 1))->currentIndex(), 0);  // Down did not choose
        QTest::keyClick(Focused(), Qt::Key_Down);  // row 1 names no field: no third row
        QCOMPARE(f.sg1->rowCount(), 2);
        QTest::keyClick(Focused(), Qt::Key_Up);
        QCOMPARE(f.sg1->rowCount(), 1);
        QCOMPARE(CellOf(f, Focused()), QPoint(1, 0));

        // Enter walks to the connective; from there it adds a row.
        for (int column = 2; column <= 3; ++column) {
            QTest::keyClick(Focused(), Qt::Key_Return);
            QCOMPARE(CellOf(f, Focused()), QPoint(column, 0));
        }
        QTest::keyClick(Focused(), Qt::Key_Return);
        QCOMPARE(f.sg1->rowCount(), 2);
        QCOMPARE(CellOf(f, Focused()), QPoint(0, 1));
        QCOMPARE(f.ModalResult, 0);  // Enter never pressed OK
        ChooseField(f, 1, QString::fromUtf8("原因"));
        f.SetGridRow(1, A("原因"), "=", "x");
        f.sg1->cellWidget(1, 2)->setFocus();
        QTest::keyClick(Focused(), Qt::Key_Delete, Qt::ControlModifier);
        QCOMPARE(f.sg1->rowCount(), 1);
        QCOMPARE(FieldOf(f, 0), ToQString(A("单号")));
        QTest::keyClick(Focused(), Qt::Key_Delete, Qt::ControlModifier);
        QCOMPARE(f.sg1->rowCount(), 1);
        QVERIFY(FieldOf(f, 0).isEmpty());
        QVERIFY(f.GridRows()[0].Value.empty());

        QTest::keyClick(Focused(), Qt::Key_Escape);
        QCOMPARE(f.ModalResult, int(mrCancel));
    }

    void topRows()
    {
        Header h;
        TQBEForm f;
        Prepare(f, h);
        QCOMPARE(f.GetTopRows(), 500);
        f.SetTopRows(300);
        QCOMPARE(f.cbTopRow->itemText(0), QString("300"));
        QCOMPARE(f.GetTopRows(), 300);
        f.SetTopRows(1000);
        QCOMPARE(f.cbTopRow->count(), 7);
        QCOMPARE(f.GetTopRows(), 1000);
    }

    void screenshots_data()
    {
        QTest::addColumn<QString>("ui");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("firstOperator");
        QTest::newRow("CHS") << "936" << "CHS" << QString::fromUtf8("等于");
        QTest::newRow("CHT") << "950" << "CHT" << QString::fromUtf8("等於");
        QTest::newRow("ENG") << "437" << "ENG" << QString("equals");
    }
    void screenshots()
    {
        QFETCH(QString, ui);
        QFETCH(QString, folder);
        QFETCH(QString, firstOperator);
        test::ClientFolder client;
        client.Use(ui.toStdString(), LANGUAGE_TABLE);
        QDir().mkpath(client.ClientPath("MultiLanguage/" + folder));
        QVERIFY(QFile::copy(qEnvironmentVariable("ZENTAR_SOURCE_DIR") + "/resources/MultiLanguage/" + folder +
                                "/TQBEForm.Lng",
                            client.ClientPath("MultiLanguage/" + folder + "/TQBEForm.Lng")));
        Header h;
        TQBEForm f;
        Prepare(f, h);
        f.ApplyLanguage(&f);
        f.SetGridRow(0, A("单号"), ">=", "E0002", "AND");
        f.SetGridRow(1, A("单据日期"), "=", "113/01/05", "OR");
        f.SetGridRow(2, A("原因"), "ILIKE", A("报废"), "AND");
        auto* op = qobject_cast<QComboBox*>(f.sg1->cellWidget(0, 1));
        QCOMPARE(op->itemText(0), firstOperator);
        QCOMPARE(f.CbOperator->count(), 9);
        f.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f));
        const QString dir = qEnvironmentVariable("ZENTAR_BUILD_DIR") + "/screenshots";
        QDir().mkpath(dir);
        QVERIFY(f.grab().save(dir + "/qbe_" + folder + ".png"));
        f.ExtPageControl1->setCurrentIndex(1);
        QVERIFY(f.grab().save(dir + "/qbe_advanced_" + folder + ".png"));
        qInfo("saved %s", qPrintable(dir + "/qbe_" + folder + ".png"));
    }
};

ZENTAR_TEST_MAIN(TestQBEForm)
#include "tst_qbeform.moc"
