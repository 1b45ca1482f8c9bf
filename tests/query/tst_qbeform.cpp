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
        add(ds.AddField<TStringField>("TJ002", 8), "单据日期").SetEditMask("9999/99/99;1; ");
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
    hints.DateMask = "9999/99/99;1; ";
    f.SetQueryContext(&h.ds, "GSPTJ", sqlType, "GSPTJ.*, MV1.MV002 TJ001C", "TJ001", hints, TQBEDateRules{4, "/"});
}

std::shared_ptr<ScriptedMessageService> Boxes()
{
    auto s = std::make_shared<ScriptedMessageService>();
    SetMessageService(s);
    return s;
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
