// The copy wizard on its own, under a stand-in program form: the rows the
// key fields give, the source page's checks and its reader, the destination
// page bound to the data source, the close with OK or Cancel, a key field
// the data set lacks, and the keys that reach the owner's lookups.
#include "TestMain.h"

#include "controls/ExtPageControl.h"
#include "controls/F2Button.h"
#include "controls/QvcEdit.h"
#include "dialogs/CopyDialogDriver.h"
#include "dialogs/QvCopy.h"
#include "forms/ProgramForm.h"
#include "platform/CodePage.h"
#include "platform/data/DBClient.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <functional>
#include <memory>

using namespace zentar;
using zentar::test::CopyDriver;

namespace {

QString U(const char* utf8) { return QString::fromUtf8(utf8); }

// The program form a dialog is opened by: what its F2 was asked for.
class FakeProgram : public TQVForm, public IProgramForm {
public:
    FakeProgram() { setObjectName("frmProgram"); }
    TQVForm* ProgramWindow() override { return this; }
    TBrokers* ProgramBroker() const override { return nullptr; }
    int ProgramDateType() const override { return 1; }
    std::string ProgramDateSeparator() const override { return "/"; }
    std::string ProgramCode() const override { return "QTMI22"; }
    void ProgramF2Pressed(int& key, QWidget* control) override
    {
        lookups << (control ? control->objectName() : QString("(none)"));
        key = 0;
    }
    QStringList lookups;
};

// A header with three key fields and one more, on its first document.
struct Header {
    TClientDataSet ds;
    TDataSource source;
    Header()
    {
        ds.setObjectName("cdsMain");
        ds.AddField<TStringField>("K1", 10).SetDisplayLabel(FromQString(U("员工编号")));
        ds.AddField<TStringField>("K2", 10).SetDisplayLabel("Key two");
        ds.AddField<TStringField>("K3", 10).SetDisplayLabel("Key three");
        ds.AddField<TStringField>("NAME", 20);
        ds.CreateDataSet();
        source.SetDataSet(&ds);
        ds.Append();
        ds.FieldByName("K1").SetAsString("A01");
        ds.FieldByName("K2").SetAsString("B02");
        ds.FieldByName("K3").SetAsString("C03");
        ds.FieldByName("NAME").SetAsString("source");
        ds.Post();
    }
};

// What the reader was asked and what it did.
struct ReaderLog {
    bool answer = true;
    QList<QStringList> reads;
    int cancels = 0;
};

// A reader that starts the new document as the program form does: a record
// appended to the data set; its cancel drops it.
TCopySourceReader MakeReader(ReaderLog& log, TClientDataSet& ds)
{
    TCopySourceReader r;
    r.Read = [&log, &ds](const std::vector<std::string>& keys, Variant& head, Variant& lines, Variant& extras) {
        QStringList k;
        for (const std::string& s : keys)
            k << ToQString(s);
        log.reads << k;
        if (!log.answer)
            return false;
        head = VarArrayOf({Variant(), Variant(), Variant(), Variant(u"source")});
        lines = VarArrayOf({VarArrayOf({Variant(u"line 1")}), VarArrayOf({Variant(u"line 2")})});
        extras = VarArrayOf({Variant(1), Variant(2)});
        ds.Append();
        return true;
    };
    r.Cancel = [&log, &ds] {
        ++log.cancels;
        if (ds.State() == dsInsert)
            ds.Cancel();
    };
    return r;
}

QStringList Texts(const ScriptedMessageService& box)
{
    QStringList out;
    for (const MessageRequest& r : box.Shown())
        out << ToQString(r.text, r.codePage ? r.codePage : 936).trimmed();
    return out;
}

std::shared_ptr<ScriptedMessageService> Box()
{
    auto box = std::make_shared<ScriptedMessageService>();
    SetMessageService(box);
    return box;
}

QString Page(TfrmCopy& d) { return d.PageControl1->ActivePage()->objectName(); }

}  // namespace

class TstCopy : public QObject {
    Q_OBJECT
private slots:
    void init() { SetACP(936); }

    // One row per key field; the lookup button on every row but the last,
    // or on the only one.
    void rows_data()
    {
        QTest::addColumn<QString>("keyFields");
        QTest::addColumn<QStringList>("sourceTexts");
        QTest::addColumn<QStringList>("labels");
        QTest::addColumn<QList<bool>>("buttons");
        QTest::newRow("one key") << "K1" << QStringList{"A01"} << QStringList{U("员工编号")} << QList<bool>{true};
        QTest::newRow("two keys, spaces in the list")
            << "K1, K2" << QStringList{"A01", "B02"} << QStringList{U("员工编号"), "Key two"} << QList<bool>{true, false};
        QTest::newRow("three keys") << "K1,K2,K3" << QStringList{"A01", "B02", "C03"}
                                    << QStringList{U("员工编号"), "Key two", "Key three"}
                                    << QList<bool>{true, true, false};
    }
    void rows()
    {
        QFETCH(QString, keyFields);
        QFETCH(QStringList, sourceTexts);
        QFETCH(QStringList, labels);
        QFETCH(QList<bool>, buttons);
        FakeProgram program;
        Header h;
        ReaderLog log;
        Variant head, lines, extras;
        CopyDriver drive([&](TfrmCopy& d) {
            QCOMPARE(Page(d), QString("tbsSource"));
            QVERIFY(!d.PageControl1->tabBar()->isVisible());
            QCOMPARE(d.RowCount(), static_cast<int>(sourceTexts.size()));
            for (int i = 0; i < TfrmCopy::kMaxKeys; ++i) {
                const bool used = i < sourceTexts.size();
                // Shown on their page (the destination page itself is hidden now).
                QCOMPARE(!d.edSource[i]->isHidden(), used);
                QCOMPARE(!d.lblSource[i]->isHidden(), used);
                QCOMPARE(!d.edDest[i]->isHidden(), used);
                QCOMPARE(!d.lblDest[i]->isHidden(), used);
                QCOMPARE(!d.btnDest[i]->isHidden(), used && buttons[i]);
                if (!used)
                    continue;
                QCOMPARE(d.edSource[i]->text(), sourceTexts[i]);
                QCOMPARE(d.lblSource[i]->text(), labels[i]);
                QCOMPARE(d.lblDest[i]->text(), labels[i]);
                QCOMPARE(ToQString(d.edDest[i]->DataField()), QString("K%1").arg(i + 1));
                QCOMPARE(d.edDest[i]->DataSource(), &h.source);
                // The lookup button sits right of its edit, 2 pixels apart.
                if (buttons[i])
                    QCOMPARE(d.btnDest[i]->x(), d.edDest[i]->geometry().right() + 1 + 2);
            }
        });
        QVERIFY(!RunCopyDialog(&program, &h.ds, &h.source, false, head, lines, extras, keyFields.toStdString(),
                               MakeReader(log, h.ds)));
        QVERIFY(drive.shown);
        QVERIFY(log.reads.isEmpty());
        QCOMPARE(log.cancels, 0);  // nothing was started
    }

    // Next on the source page: empty parts refused, the reader's answer
    // decides whether the destination page comes.
    void sourcePage_data()
    {
        QTest::addColumn<QStringList>("typed");  // into the source edits, in order
        QTest::addColumn<bool>("readerAnswer");
        QTest::addColumn<QString>("message");    // part of the message shown; empty: none
        QTest::addColumn<QString>("page");
        QTest::addColumn<QStringList>("read");   // the keys the reader got; empty: not asked
        QTest::addColumn<QString>("focus");
        QTest::newRow("the current keys") << QStringList{"A01", "B02"} << true << QString() << "tbsDest"
                                          << QStringList{"A01", "B02"} << "edDest1";
        QTest::newRow("other keys typed") << QStringList{"A77", " B 8"} << true << QString() << "tbsDest"
                                          << QStringList{"A77", " B 8"} << "edDest1";
        QTest::newRow("an empty part") << QStringList{"A01", ""} << true << U("Key two 不可空白 !") << "tbsSource"
                                       << QStringList{} << "edSource2";
        QTest::newRow("the first part empty") << QStringList{"", "B02"} << true << U("员工编号 不可空白 !")
                                              << "tbsSource" << QStringList{} << "edSource1";
        QTest::newRow("the source cannot be read") << QStringList{"ZZZ", "B02"} << false << QString() << "tbsSource"
                                                   << QStringList{"ZZZ", "B02"} << "edSource1";
    }
    void sourcePage()
    {
        QFETCH(QStringList, typed);
        QFETCH(bool, readerAnswer);
        QFETCH(QString, message);
        QFETCH(QString, page);
        QFETCH(QStringList, read);
        QFETCH(QString, focus);
        auto box = Box();
        FakeProgram program;
        Header h;
        ReaderLog log;
        log.answer = readerAnswer;
        Variant head, lines, extras;
        CopyDriver drive([&](TfrmCopy& d) {
            for (int i = 0; i < typed.size(); ++i)
                d.edSource[i]->setText(typed[i]);
            QTest::mouseClick(d.BBOK, Qt::LeftButton);
            QCOMPARE(Page(d), page);
            QTRY_COMPARE(QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString(), focus);
        });
        RunCopyDialog(&program, &h.ds, &h.source, false, head, lines, extras, "K1,K2", MakeReader(log, h.ds));
        QVERIFY(drive.shown);
        if (QTest::currentTestFailed())
            return;
        const QStringList said = Texts(*box);
        if (message.isEmpty()) {
            QVERIFY2(said.isEmpty(), qPrintable(said.join('|')));
        } else {
            QCOMPARE(said.size(), 1);
            QCOMPARE(said[0], message);
            QCOMPARE(box->Shown()[0].type, TMsgDlgType::mtError);
        }
        QCOMPARE(log.reads.isEmpty() ? QStringList() : log.reads.last(), read);
        // The dialog was left open by the case and cancelled: a document the
        // reader started is dropped, none else.
        QCOMPARE(log.cancels, page == "tbsDest" ? 1 : 0);
        QCOMPARE(h.ds.State(), dsBrowse);
        QCOMPARE(h.ds.RecordCount(), 1);
    }

    // OK on the destination page: the new key reaches the field through the
    // bound edit; an empty one is refused unless empty keys are allowed.
    void destinationPage_data()
    {
        QTest::addColumn<bool>("allowEmpty");
        QTest::addColumn<QString>("newKey");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QString>("message");
        QTest::newRow("a new key") << false << "N01" << true << QString();
        QTest::newRow("an empty key refused") << false << "" << false << U("员工编号 不可空白 !");
        QTest::newRow("an empty key allowed") << true << "" << true << QString();
    }
    void destinationPage()
    {
        QFETCH(bool, allowEmpty);
        QFETCH(QString, newKey);
        QFETCH(bool, result);
        QFETCH(QString, message);
        auto box = Box();
        FakeProgram program;
        Header h;
        ReaderLog log;
        Variant head, lines, extras;
        CopyDriver drive(std::vector<CopyDriver::Act>{
            [&](TfrmCopy& d) {
                QTest::mouseClick(d.BBOK, Qt::LeftButton);
                QCOMPARE(Page(d), QString("tbsDest"));
                QTRY_VERIFY(d.edDest[0]->hasFocus());
                QTest::keyClicks(d.edDest[0], newKey);
                QTest::mouseClick(d.BBOK, Qt::LeftButton);
            },
            // Only reached when the close was refused: the clerk is back on
            // the new key.
            [&](TfrmCopy& d) {
                QCOMPARE(Page(d), QString("tbsDest"));
                QTRY_VERIFY(d.edDest[0]->hasFocus());
            }});
        const bool ok = RunCopyDialog(&program, &h.ds, &h.source, allowEmpty, head, lines, extras, "K1",
                                      MakeReader(log, h.ds));
        QVERIFY(drive.shown);
        QCOMPARE(ok, result);
        QCOMPARE(Texts(*box), message.isEmpty() ? QStringList() : QStringList{message});
        QCOMPARE(drive.leftOpen, !result);
        if (!result) {
            QCOMPARE(log.cancels, 1);
            QCOMPARE(h.ds.State(), dsBrowse);
            QCOMPARE(h.ds.RecordCount(), 1);
            return;
        }
        QCOMPARE(log.cancels, 0);
        // The reader's values are handed out as it gave them.
        QCOMPARE(ToQString(head[3].AsText()), QString("source"));
        QCOMPARE(VarArrayHighBound(lines, 1) - VarArrayLowBound(lines, 1) + 1, 2);
        QCOMPARE(ToQString(lines[1][0].AsText()), QString("line 2"));
        QCOMPARE(extras[1].AsInteger(), 2);
        // The new document in hand, with the key typed.
        QCOMPARE(h.ds.State(), dsInsert);
        QCOMPARE(ToQString(h.ds.FieldByName("K1").AsString()), newKey);
    }

    // Cancel on the destination page, by the button or by Esc: false, and
    // the document the reader started is gone.
    void cancelOnDestination_data()
    {
        QTest::addColumn<bool>("byEscape");
        QTest::newRow("Cancel button") << false;
        QTest::newRow("Esc") << true;
    }
    void cancelOnDestination()
    {
        QFETCH(bool, byEscape);
        auto box = Box();
        FakeProgram program;
        Header h;
        ReaderLog log;
        Variant head, lines, extras;
        CopyDriver drive([&](TfrmCopy& d) {
            QTest::mouseClick(d.BBOK, Qt::LeftButton);
            QTRY_VERIFY(d.edDest[0]->hasFocus());
            QTest::keyClicks(d.edDest[0], "N02");
            if (byEscape)
                QTest::keyClick(d.edDest[0], Qt::Key_Escape);
            else
                QTest::mouseClick(d.BBCancel, Qt::LeftButton);
        });
        QVERIFY(!RunCopyDialog(&program, &h.ds, &h.source, false, head, lines, extras, "K1", MakeReader(log, h.ds)));
        QVERIFY(drive.shown);
        QVERIFY(!drive.leftOpen);
        QCOMPARE(log.cancels, 1);
        QCOMPARE(h.ds.State(), dsBrowse);
        QCOMPARE(h.ds.RecordCount(), 1);
        QCOMPARE(ToQString(h.ds.FieldByName("K1").AsString()), QString("A01"));
        QVERIFY(head.IsEmptyOrNull() && lines.IsEmptyOrNull());
        QVERIFY(Texts(*box).isEmpty());
    }

    // A key field the data set lacks stops the set-up: the clerk is told and
    // the half-built dialog never shows.
    void missingKeyField_data()
    {
        QTest::addColumn<QString>("keyFields");
        QTest::newRow("the only key") << "NOPE";
        QTest::newRow("the last of three") << "K1,K2,NOPE";
    }
    void missingKeyField()
    {
        QFETCH(QString, keyFields);
        auto box = Box();
        FakeProgram program;
        Header h;
        ReaderLog log;
        Variant head, lines, extras;
        CopyDriver drive([](TfrmCopy&) {});
        QVERIFY(!RunCopyDialog(&program, &h.ds, &h.source, false, head, lines, extras, keyFields.toStdString(),
                               MakeReader(log, h.ds)));
        QApplication::processEvents();
        QVERIFY(!drive.shown);
        QCOMPARE(Texts(*box), QStringList{"Error happend in QvCopy"});
        QCOMPARE(box->Shown()[0].type, TMsgDlgType::mtError);
        QVERIFY(log.reads.isEmpty());
        // Nothing of the dialog is left behind.
        QVERIFY(!program.findChild<TfrmCopy*>());
    }

    // The keys of the dialog: Up and Down walk the controls, Enter moves on
    // (and presses a button), F2 and the lookup button ask the owner's F2
    // for the edit.
    void keys_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("focusAfter");
        QTest::addColumn<QStringList>("lookups");
        QTest::newRow("Down") << "Down" << "edDest2" << QStringList{};
        QTest::newRow("Enter") << "Enter" << "edDest2" << QStringList{};
        QTest::newRow("Up from the second row") << "Up2" << "edDest1" << QStringList{};
        QTest::newRow("F2") << "F2" << "edDest1" << QStringList{"edDest1"};
        QTest::newRow("lookup button") << "button" << "" << QStringList{"edDest1"};
    }
    void keys()
    {
        QFETCH(QString, action);
        QFETCH(QString, focusAfter);
        QFETCH(QStringList, lookups);
        Box();
        FakeProgram program;
        Header h;
        ReaderLog log;
        Variant head, lines, extras;
        CopyDriver drive([&](TfrmCopy& d) {
            QTest::mouseClick(d.BBOK, Qt::LeftButton);
            QTRY_VERIFY(d.edDest[0]->hasFocus());
            QWidget* at = d.edDest[0];
            if (action == "Up2") {
                d.edDest[1]->setFocus();
                QTRY_VERIFY(d.edDest[1]->hasFocus());
                at = d.edDest[1];
            }
            if (action == "Down")
                QTest::keyClick(at, Qt::Key_Down);
            else if (action == "Enter")
                QTest::keyClick(at, Qt::Key_Return);
            else if (action == "Up2")
                QTest::keyClick(at, Qt::Key_Up);
            else if (action == "F2")
                QTest::keyClick(at, Qt::Key_F2);
            else
                QTest::mouseClick(d.btnDest[0], Qt::LeftButton);
            if (!focusAfter.isEmpty())
                QTRY_COMPARE(QApplication::focusWidget()->objectName(), focusAfter);
            QCOMPARE(d.PageControl1->ActivePage(), d.tbsDest);  // no key turned the page or closed
            QCOMPARE(d.ModalResult, 0);
        });
        RunCopyDialog(&program, &h.ds, &h.source, false, head, lines, extras, "K1,K2", MakeReader(log, h.ds));
        QVERIFY(drive.shown);
        QCOMPARE(program.lookups, lookups);
    }

    // Enter walks the source page to Next and presses it.
    void enterPressesNext()
    {
        Box();
        FakeProgram program;
        Header h;
        ReaderLog log;
        Variant head, lines, extras;
        CopyDriver drive([&](TfrmCopy& d) {
            d.edSource[0]->setFocus();
            QTRY_VERIFY(d.edSource[0]->hasFocus());
            QTest::keyClick(d.edSource[0], Qt::Key_Return);
            QTRY_VERIFY(d.BBOK->hasFocus());
            QTest::keyClick(d.BBOK, Qt::Key_Return);
            QCOMPARE(Page(d), QString("tbsDest"));
        });
        RunCopyDialog(&program, &h.ds, &h.source, false, head, lines, extras, "K1", MakeReader(log, h.ds));
        QVERIFY(drive.shown);
        QCOMPARE(log.reads, QList<QStringList>{QStringList{"A01"}});
    }

    // Only a program form can own the dialog.
    void ownerMustBeAProgramForm()
    {
        QWidget plain;
        bool refused = false;
        try {
            TfrmCopy d(&plain);
        } catch (const std::exception& e) {
            refused = QString(e.what()).contains("program form");
        }
        QVERIFY(refused);
    }
};

ZENTAR_TEST_MAIN(TstCopy)
#include "tst_copy.moc"
