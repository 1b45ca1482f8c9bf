// The program root form: help contexts, the function keys and Enter as the
// form sees them before its controls, the lookup requests, filling fields
// from the lookup window, date and phrase pickers, the host-driven lookup,
// the file-information window and the guarded stand-alone start.
#include "ClientFolder.h"
#include "shell/ShellTestKit.h"
#include "TestMain.h"
#include "broker/Brokers.h"
#include "forms/FileInfoDialog.h"
#include "forms/RadicalCF.h"
#include "localisation/CodeConverter.h"
#include "platform/CodePage.h"
#include "platform/Dispatch.h"
#include "platform/data/DBClient.h"
#include "runtime/ZTERPGeneratorU.h"

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <functional>

using namespace zentar;

namespace {

// Wraps UTF-8 text as a wide-string Variant, the form in which the scripted host returns lookup
// values and in which the answer rows below are built.
Variant Wide(const char* utf8) { return Variant(Utf8ToWide(utf8)); }
// Turns ANSI text from a field into UTF-8 under whatever code page SetACP last set, so comparisons
// against UTF-8 literals hold on the 936, 950 and 1252 rows alike.
std::string Utf8(const std::string& ansi) { return AnsiToUtf8(ansi); }

// A data-aware edit as the framework's edits publish themselves: the field
// and the data source it shows.
class TTestDBEdit : public QLineEdit {
    Q_OBJECT
    Q_PROPERTY(QString DataField MEMBER DataField)
    Q_PROPERTY(zentar::TDataSource* DataSource MEMBER DataSource)
public:
    // The object name lets the cases reach the edit with findChild by the name a data row gives,
    // and it is the name the form sees for the control.
    TTestDBEdit(const char* name, TDataSource* source, const char* field, QWidget* parent)
        : QLineEdit(parent), DataField(field), DataSource(source)
    {
        setObjectName(name);
    }
    // Published as a MEMBER property, so it can be read and written through Qt's property system
    // as well as directly.
    QString DataField;
    // Also a MEMBER property; relinkDataSource checks this pointer after the form has rebound its
    // controls.
    TDataSource* DataSource = nullptr;
};

// A grid that publishes the field of its current column (its header text).
class TTestGrid : public QTableView {
    Q_OBJECT
    Q_PROPERTY(QString SelectedField READ SelectedField)
public:
    // Builds a two-row model with one column per given field name, the header text of each column
    // being the field name itself.
    TTestGrid(const char* name, const QStringList& fields, QWidget* parent) : QTableView(parent)
    {
        setObjectName(name);
        // The model is parented to the grid, so it is destroyed together with the grid.
        auto* m = new QStandardItemModel(2, static_cast<int>(fields.size()), this);
        m->setHorizontalHeaderLabels(fields);
        // Each cell gets its own text such as "r0c1", so a committed edit is seen as a change of
        // exactly one cell.
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < fields.size(); ++c)
                m->setItem(r, c, new QStandardItem(QString("r%1c%2").arg(r).arg(c)));
        setModel(m);
    }
    // Answers the header of the current column: with the current index at row 0, column 1 of
    // gdBody1 it returns "TK004"; with no current index it returns an empty string.
    QString SelectedField() const
    {
        QModelIndex i = currentIndex();
        return i.isValid() ? model()->headerData(i.column(), Qt::Horizontal).toString() : QString();
    }
};

// Brings AutoObject::Member into the public interface so FakeHost can register named methods on
// its two services.
class Service : public AutoObject {
public:
    using AutoObject::Member;
};

// The host's work center and lookup window, scripted: what they were asked,
// and what they answer.
struct FakeHost {
    // Answers CallHelp, ProductID, GetMessage and ExecWork; the lookup window, f2, answers
    // F2GetData, ShowInputDay and GetPhrase2.
    std::shared_ptr<Service> workCenter = std::make_shared<Service>();
    std::shared_ptr<Service> f2 = std::make_shared<Service>();
    // One entry per CallHelp call, holding its first argument; helpContexts expects exactly one
    // entry per F1 when help is asked for and none otherwise.
    std::vector<Variant> helpCalls;
    std::vector<Variant> f2Params;   // each F2GetData array
    // Returned unchanged by every F2GetData call; an empty Variant stands for nothing chosen in
    // the lookup window.
    Variant f2Answer;
    // The whole argument array of the last ShowInputDay call, checked slot by slot in pickDate.
    Variant dateArgs;
    // Converted to a wide string as the date picker's answer; the empty string is the cancelled
    // case in pickDate.
    std::string dateAnswer;
    Variant phraseBefore;
    // A negative answer leaves the text argument as it was; zero or more overwrites it with
    // phraseAfter.
    int32_t phraseAnswer = -1;
    std::string phraseAfter;
    // The three ExecWork arguments, kept separately; execAnswer is what ExecWork returns.
    Variant execHeader, execParams, execOptions;
    int32_t execAnswer = 0;

    FakeHost()
    {
        // Every handler captures this, so each registered method writes into this FakeHost;
        // MakeForm replaces the host together with the form.
        workCenter->Member("CallHelp", [this](VariantArgs& a) {
            helpCalls.push_back(a[0]);
            return Variant();
        });
        // ProductID always answers 7, and GetMessage always answers the template "%s".
        workCenter->Member("ProductID", [](VariantArgs&) { return Variant(7); });
        workCenter->Member("GetMessage", [](VariantArgs&) { return Variant(u"%s"); });
        workCenter->Member("ExecWork", [this](VariantArgs& a) {
            execHeader = a[0];
            execParams = a[1];
            execOptions = a[2];
            return Variant(execAnswer);
        });
        f2->Member("F2GetData", [this](VariantArgs& a) {
            f2Params.push_back(a[0]);
            return f2Answer;
        });
        f2->Member("ShowInputDay", [this](VariantArgs& a) {
            dateArgs = a[0];
            return Variant(AnsiToWide(dateAnswer));
        });
        f2->Member("GetPhrase2", [this](VariantArgs& a) {
            // The text argument is captured before it may be overwritten, so pickPhrase can check
            // what the form passed in even when a phrase is chosen.
            phraseBefore = a[3];
            if (phraseAnswer >= 0)
                a[3] = Wide(phraseAfter.c_str());
            return Variant(phraseAnswer);
        });
    }
    // Stores both services in the broker as dispatch Variants; MakeForm calls this after
    // AfterConstruction, so the form does not see this host during its own start.
    void Attach(TBrokers& b)
    {
        b.WorkCenter = Variant(DispatchPtr(workCenter));
        b.F2Window = Variant(DispatchPtr(f2));
    }
};

// A program form with the controls the cases need, recording its key operations.
class TfrmProbe : public TfrmRadical {
    Q_OBJECT
public:
    // One recorded key operation: its name, the control it was handed, and the LookupMode in force
    // when it ran.
    struct Call {
        std::string op;
        QWidget* control;
        int mode;
    };

    // Builds a header data set with TJ fields and a body data set with TK fields, each behind a
    // named data source, then the controls bound to them.
    explicit TfrmProbe(const std::string& module)
    {
        SetModuleFileName(module);
        // Fields are added before CreateDataSet; the data set is opened only once its layout is
        // complete.
        cdsMain = new TClientDataSet(this);
        cdsMain->setObjectName("cdsMain");
        cdsMain->AddField<TStringField>("TJ001", 10);
        cdsMain->AddField<TStringField>("TJ003", 10);
        cdsMain->AddField<TStringField>("NAME", 10);
        cdsMain->CreateDataSet();
        cdsBody1 = new TClientDataSet(this);
        cdsBody1->setObjectName("cdsBody1");
        cdsBody1->AddField<TStringField>("TK003", 10);
        cdsBody1->AddField<TStringField>("TK004", 20);
        cdsBody1->AddField<TStringField>("TK004C", 30);
        cdsBody1->AddField<TFloatField>("TK005");
        cdsBody1->CreateDataSet();
        // The object names "dsMain" and "dsBody1" are the names RelinkDataSource matches in
        // relinkDataSource.
        dsMain = new TDataSource(this);
        dsMain->setObjectName("dsMain");
        dsMain->SetDataSet(cdsMain);
        dsBody1 = new TDataSource(this);
        dsBody1->setObjectName("dsBody1");
        dsBody1->SetDataSet(cdsBody1);

        // Qt's default tab order follows creation order, so edTJ001, edTJ003, edTK003 come one
        // after another; enterMovesToTheNextControl relies on that order.
        auto* layout = new QVBoxLayout(this);
        edTJ001 = new TTestDBEdit("edTJ001", dsMain, "TJ001", this);
        edTJ003 = new TTestDBEdit("edTJ003", dsMain, "TJ003", this);
        edTK003 = new TTestDBEdit("edTK003", dsBody1, "TK003", this);
        edName = new TTestDBEdit("edName", dsMain, "NAME", this);
        edTK005 = new QLineEdit(this);
        edTK005->setObjectName("edTK005");
        cboTK003G = new QLineEdit(this);
        cboTK003G->setObjectName("cboTK003G");
        gdBody1 = new TTestGrid("gdBody1", {"TK003", "TK004", "TK005"}, this);
        // Created without a parent: setIndexWidget reparents it into gdBody1's viewport, which
        // makes it a control inside a grid.
        cellEdit = new QLineEdit;
        cellEdit->setObjectName("cellEdit");
        // Sits at row 1, column 2, the TK005 column, away from cell (0,0) and cell (0,1), which
        // the editor cases open.
        gdBody1->setIndexWidget(gdBody1->model()->index(1, 2), cellEdit);
        gdOuter = new TTestGrid("gdOuter", {"TK001"}, this);
        // Also reparented by setIndexWidget, which nests a grid inside gdOuter; the 80-pixel row
        // gives it room to show and take the focus.
        gdInner = new TTestGrid("gdInner", {"TK004"}, nullptr);
        gdOuter->setIndexWidget(gdOuter->model()->index(0, 0), gdInner);
        gdOuter->setRowHeight(0, 80);
        edAfterGrid = new QLineEdit(this);
        edAfterGrid->setObjectName("edAfterGrid");
        // pnlFooter holds an unnamed frame, and that frame holds edTJ009; the "F3 two containers
        // down" row presses F3 in it.
        pnlFooter = new QFrame(this);
        pnlFooter->setObjectName("pnlFooter");
        edTJ009 = new QLineEdit(new QFrame(pnlFooter));  // two containers down, made after them
        edTJ009->setObjectName("edTJ009");
        // Only top-level controls go into the layout; edTJ009 lives inside pnlFooter, and cellEdit
        // and gdInner live inside grids.
        for (QWidget* w : std::initializer_list<QWidget*>{edTJ001, edTJ003, edTK003, edName, edTK005, cboTK003G,
                                                          gdBody1, gdOuter, edAfterGrid, pnlFooter})
            layout->addWidget(w);
    }

    // Records before running onF2, so a call counts even when onF2 throws, as
    // errorsNeverLeaveAKeyHandler expects; the root operation runs only when rootBehaviour is set.
    void F2Pressed(int& key, QWidget* control) override
    {
        Record("F2", control);
        if (onF2)
            onF2(control);
        if (rootBehaviour)
            TfrmRadical::F2Pressed(key, control);
    }
    // Same recording and optional root operation as F2, without a program-specific hook.
    void F3Pressed(int& key, QWidget* control) override
    {
        Record("F3", control);
        if (rootBehaviour)
            TfrmRadical::F3Pressed(key, control);
    }
    void F4Pressed(int& key, QWidget* control) override
    {
        Record("F4", control);
        if (rootBehaviour)
            TfrmRadical::F4Pressed(key, control);
    }
    void F11Pressed(int& key, QWidget* control) override
    {
        Record("F11", control);
        if (rootBehaviour)
            TfrmRadical::F11Pressed(key, control);
    }

    // One entry per operation run; the cases check that a key reaching the form is handled exactly
    // once.
    std::vector<Call> calls;
    std::function<void(QWidget*)> onF2;  // the program form's own F2 logic
    bool rootBehaviour = false;          // also run the root form's operation

    // Owned through the Qt parent chain by the form, which deletes them together with itself.
    TClientDataSet* cdsMain;
    TClientDataSet* cdsBody1;
    TDataSource* dsMain;
    TDataSource* dsBody1;
    TTestDBEdit *edTJ001, *edTJ003, *edTK003, *edName;
    QLineEdit *edTK005, *cboTK003G, *cellEdit, *edAfterGrid, *edTJ009;
    QFrame* pnlFooter;
    TTestGrid *gdBody1, *gdOuter, *gdInner;

private:
    // LookupMode is read at the moment of the call, which is what lets the cases see the mode the
    // operation ran under rather than the mode afterwards.
    void Record(const char* op, QWidget* control) { calls.push_back({op, control, LookupMode}); }
};

// programCode expects this path to yield the program code "QTMI22".
const char* kModule = "/opt/zentar/lib/libQTMI22C.so";

// The floor drops the time-of-day fraction of Now, giving today's date as yyyymmdd, the start date
// ShowInputDay gets when no usable date is stored.
std::string Today() { return FormatDateTime("yyyymmdd", std::floor(Now())); }

// Lines of today's alert log of a tag, without their time stamps.
QStringList AlertLines(const char* tag)
{
    // The log path is built from the tag, "D" and the current time; when the file cannot be opened
    // the result is empty, so a first run counts zero lines before.
    QFile f(QString::fromStdString((AlertLogFolder() / AlertLogFileName(tag, "D", Now())).string()));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList lines;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (!line.isEmpty())
            lines << QString::fromUtf8(line.mid(line.indexOf("] ") + 2));
    return lines;
}

}  // namespace

// Each case gets a fresh form and host through init; the scripted message service is installed
// once for the whole run.
class TstRadicalForm : public QObject {
    Q_OBJECT
    std::shared_ptr<ScriptedMessageService> box;
    std::unique_ptr<TfrmProbe> form;
    std::unique_ptr<FakeHost> host;

    // The order matters: AfterConstruction runs before the host is attached, DBName "DEMO" is the
    // value pickDate and the host-driven case expect, and the message box is cleared last, so
    // messages from construction are not counted.
    void MakeForm(const std::string& module = kModule)
    {
        // The old form goes first, while the old host still exists, because the old host is
        // replaced only after the new form is made.
        form.reset();
        form = std::make_unique<TfrmProbe>(module);
        form->AfterConstruction();
        host = std::make_unique<FakeHost>();
        host->Attach(*form->Broker);
        form->Broker->DBName = "DEMO";
        box->Clear();
    }

    // Shows the form as the window the user works in.
    bool Activate()
    {
        form->show();
        form->activateWindow();
        // Returns false if the window is not active within the wait time; the cases verify it,
        // because an inactive form counts no control as active.
        return QTest::qWaitForWindowActive(form.get());
    }

    // A key as the user types it: to the control that has the focus.
    void Press(int key, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        // With nothing focused the key goes to the form itself, which is the "no active control"
        // situation in helpContexts.
        QWidget* target = form->focusWidget() ? form->focusWidget() : form.get();
        QTest::keyClick(target, static_cast<Qt::Key>(key), mods);
    }

    // Rows of a data set as "TK004|TK004C" texts (UTF-8).
    static QStringList Rows(TClientDataSet& ds, const char* a, const char* b)
    {
        // Walks from First to Eof, so the data set's current record is moved and is left at the
        // end.
        QStringList rows;
        ds.First();
        while (!ds.Eof()) {
            rows << QString::fromStdString(Utf8(ds.FieldByName(a).AsString()) + "|" + Utf8(ds.FieldByName(b).AsString()));
            ds.Next();
        }
        return rows;
    }

private slots:
    // Installed once and kept across cases; each case only clears what it recorded.
    void initTestCase()
    {
        box = std::make_shared<ScriptedMessageService>();
        SetMessageService(box);
    }
    // The form is destroyed before the message service is removed.
    void cleanupTestCase()
    {
        form.reset();
        SetMessageService(nullptr);
    }
    // Every case starts on code page 936; the cases that change it restore 936 with a scope guard.
    void init()
    {
        SetACP(936);
        MakeForm();
    }
    void cleanup() { form.reset(); }

    // ------------------------------------------------------------ program code and help

    void programCode_data()
    {
        // Each row gives a module file name and the program code expected from it; an empty code
        // means none is found.
        QTest::addColumn<QString>("module");
        QTest::addColumn<QString>("code");
        QTest::newRow("library of the original") << "QTMI22C.dll" << "QTMI22";
        QTest::newRow("digit after a letter") << "ABC12X3.DLL" << "ABC12X3";
        QTest::newRow("no digit") << "abc.dll" << "";
        QTest::newRow("our shared object") << kModule << "QTMI22";
        QTest::newRow("lower case") << "/lib/qtmi22c.so" << "QTMI22";
        QTest::newRow("no module") << "" << "";
    }
    void programCode()
    {
        QFETCH(QString, module);
        QFETCH(QString, code);
        // Set after construction, which shows that GetProgramCode reads the module name in force
        // at call time.
        form->SetModuleFileName(module.toStdString());
        QCOMPARE(QString::fromStdString(form->GetProgramCode()), code);
    }

    // Each row gives a module, a control to focus, and the family and context expected as the two
    // elements of CallHelp's argument.
    void helpContexts_data()
    {
        QTest::addColumn<QString>("module");
        QTest::addColumn<QString>("focus");
        QTest::addColumn<QString>("family");   // empty: no help is asked for
        QTest::addColumn<QString>("context");
        QTest::newRow("header field on cdsMain") << kModule << "edTJ003" << "QTM" << "11221003";
        QTest::newRow("grid column") << kModule << "gdBody1" << "QTM" << "11222004";
        QTest::newRow("cell editor in the grid") << kModule << "editor" << "QTM" << "11222004";
        QTest::newRow("no active control") << kModule << "" << "QTM" << "11220000";
        QTest::newRow("field of another data set") << kModule << "edTK003" << "QTM" << "11220000";
        QTest::newRow("field without a number") << kModule << "edName" << "QTM" << "11220000";
        QTest::newRow("control without a field") << kModule << "edAfterGrid" << "QTM" << "11220000";
        QTest::newRow("program kind A") << "/lib/libQTMA35C.so" << "edTJ003" << "QTM" << "64351003";
        QTest::newRow("program kind M") << "/lib/libPURM07C.so" << "gdBody1" << "PUR" << "84072004";
        QTest::newRow("program kind Q") << "/lib/libQTMQ22C.so" << "" << "QTM" << "14220000";
        QTest::newRow("other program kind") << "/lib/libQTMX22C.so" << "edTJ003" << "" << "";
        QTest::newRow("no program code") << "/lib/libhelp.so" << "edTJ003" << "" << "";
    }
    void helpContexts()
    {
        QFETCH(QString, module);
        QFETCH(QString, focus);
        QFETCH(QString, family);
        QFETCH(QString, context);
        form->SetModuleFileName(module.toStdString());
        QVERIFY(Activate());
        // Opening an editor on cell (0,1) moves the focus to a delegate editor; the check confirms
        // that it is neither the grid nor unrelated to it, since GridOf maps it back to gdBody1.
        if (focus == "editor") {
            QModelIndex cell = form->gdBody1->model()->index(0, 1);
            form->gdBody1->setFocus();
            form->gdBody1->setCurrentIndex(cell);
            form->gdBody1->edit(cell);
            QVERIFY(form->focusWidget() && form->focusWidget() != form->gdBody1 &&
                    form->GridOf(form->focusWidget()) == form->gdBody1);
        } else if (focus == "gdBody1") {
            form->gdBody1->setFocus();
            form->gdBody1->setCurrentIndex(form->gdBody1->model()->index(0, 1));
        } else if (!focus.isEmpty()) {
            form->findChild<QWidget*>(focus)->setFocus();
        } else if (form->focusWidget()) {
            form->focusWidget()->clearFocus();
        }
        // Guards the setup itself: a control counts as active exactly when the row named one.
        QCOMPARE(form->ActiveControl() == nullptr, focus.isEmpty());

        Press(Qt::Key_F1);
        // For the rows with an empty family, F1 must not reach CallHelp at all.
        if (family.isEmpty()) {
            QVERIFY(host->helpCalls.empty());
            return;
        }
        QCOMPARE(host->helpCalls.size(), size_t(1));
        const Variant& asked = host->helpCalls[0];
        QCOMPARE(QString::fromStdString(asked[0].AsUtf8()), family);
        QCOMPARE(QString::fromStdString(asked[1].AsUtf8()), context);
        // Asking for help shows no message.
        QVERIFY(box->Shown().empty());
    }

    void helpOfAnInactiveFormIsTheProgramsOwn()
    {
        // Not the window the user works in: no control counts.
        form->edTJ003->setFocus();
        // The form was never shown, so the focused edit does not count; the topic matches the
        // default module's "no active control" row.
        QCOMPARE(form->GetHelpTopic("1122"), std::string("11220000"));
    }

    // ------------------------------------------------------------ Enter

    void enterMovesToTheNextControl()
    {
        QVERIFY(Activate());
        form->edTJ001->setFocus();
        // The spy proves the form took the Enter key before the edit could see it.
        QSignalSpy returned(form->edTJ001, &QLineEdit::returnPressed);
        Press(Qt::Key_Return);
        QCOMPARE(form->focusWidget(), form->edTJ003);
        QCOMPARE(returned.count(), 0);  // the edit never saw it
        // Keypad Enter is handled like Return and moves on once more, to edTK003.
        Press(Qt::Key_Enter, Qt::KeypadModifier);
        QCOMPARE(form->focusWidget(), form->edTK003);
        // With Ctrl it is not the Enter the form answers.
        Press(Qt::Key_Return, Qt::ControlModifier);
        QCOMPARE(form->focusWidget(), form->edTK003);
    }

    void enterBelongsToTheGrid_data()
    {
        QTest::addColumn<QString>("where");
        QTest::newRow("grid") << "grid";
        QTest::newRow("grid inside a grid") << "inner";
        QTest::newRow("control inside a grid") << "cell";
    }
    void enterBelongsToTheGrid()
    {
        QFETCH(QString, where);
        QVERIFY(Activate());
        // gdInner is the grid nested in gdOuter; the other two rows use gdBody1.
        QAbstractItemView* grid = where == "inner" ? static_cast<QAbstractItemView*>(form->gdInner) : form->gdBody1;
        grid->setFocus();
        grid->setCurrentIndex(grid->model()->index(0, 0));
        // The grid answering Enter itself shows up as one activated signal.
        QSignalSpy activated(grid, &QAbstractItemView::activated);
        QWidget* focused = where == "cell" ? static_cast<QWidget*>(form->cellEdit) : grid;
        QSignalSpy cellReturned(form->cellEdit, &QLineEdit::returnPressed);
        focused->setFocus();
        Press(Qt::Key_Return);
        // In every row the focus stays where it was: Enter is left to the grid or to the control
        // inside it.
        QCOMPARE(form->focusWidget(), focused);
        if (where == "cell")
            QCOMPARE(cellReturned.count(), 1);
        else
            QCOMPARE(activated.count(), 1);
    }

    // Opens the grid's default delegate editor on cell (0,0), not cellEdit, which sits on another
    // cell.
    void enterInACellEditorCommitsTheCell()
    {
        QVERIFY(Activate());
        QModelIndex cell = form->gdBody1->model()->index(0, 0);
        form->gdBody1->setFocus();
        form->gdBody1->setCurrentIndex(cell);
        form->gdBody1->edit(cell);
        auto* editor = qobject_cast<QLineEdit*>(form->focusWidget());
        QVERIFY(editor && editor != form->cellEdit);
        editor->setText("C009");
        Press(Qt::Key_Return);
        // QTRY_COMPARE polls until the committed text reaches the model or the default timeout
        // ends.
        QTRY_COMPARE(form->gdBody1->model()->data(cell).toString(), QString("C009"));
        // After the commit the focus is back on the grid, not moved to the next control.
        QCOMPARE(form->focusWidget(), form->gdBody1);
    }

    // ------------------------------------------------------------ function keys and lookup requests

    void functionKeys_data()
    {
        // Each row gives a key with its modifiers, the control to focus, and the operation and
        // LookupMode expected.
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("focus");
        QTest::addColumn<QString>("op");
        QTest::addColumn<int>("mode");  // LookupMode the operation sees (it was 2 before)
        QTest::newRow("F2") << int(Qt::Key_F2) << 0 << "edTJ003" << "F2" << 0;
        QTest::newRow("F3") << int(Qt::Key_F3) << 0 << "edTJ003" << "F3" << 2;
        QTest::newRow("F4") << int(Qt::Key_F4) << 0 << "edTJ003" << "F4" << 2;
        QTest::newRow("F11") << int(Qt::Key_F11) << 0 << "edTJ003" << "F11" << 2;
        QTest::newRow("F2 with Shift") << int(Qt::Key_F2) << int(Qt::ShiftModifier) << "edTJ003" << "F2" << 0;
        QTest::newRow("F3 two containers down") << int(Qt::Key_F3) << 0 << "edTJ009" << "F3" << 2;
        QTest::newRow("F2 in a grid") << int(Qt::Key_F2) << 0 << "gdBody1" << "F2" << 0;
    }
    void functionKeys()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, focus);
        QFETCH(QString, op);
        QFETCH(int, mode);
        QVERIFY(Activate());
        // findChild searches recursively, so the nested edTJ009 is found by name as well.
        QWidget* control = form->findChild<QWidget*>(focus);
        control->setFocus();
        // Set to 2 before the key, so a recorded mode of 0 for F2 shows that the mode was changed
        // before the operation ran.
        form->LookupMode = 2;
        Press(key, Qt::KeyboardModifiers(modifiers));
        QCOMPARE(form->calls.size(), size_t(1));  // once, although the key travels up to the form
        QCOMPARE(QString::fromStdString(form->calls[0].op), op);
        QCOMPARE(form->calls[0].control, control);
        QCOMPARE(form->calls[0].mode, mode);
    }

    void lookupRequests_data()
    {
        // Each row pairs a request event type with the operation it runs and the LookupMode that
        // operation must see.
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("op");
        QTest::addColumn<int>("mode");  // LookupMode the operation sees (it was 1 before)
        QTest::newRow("1034") << 1034 << "F2" << 0;
        QTest::newRow("1035") << 1035 << "F3" << 1;
        QTest::newRow("1036") << 1036 << "F4" << 1;
        QTest::newRow("1037") << 1037 << "F11" << 1;
    }
    void lookupRequests()
    {
        QFETCH(int, type);
        QFETCH(QString, op);
        QFETCH(int, mode);
        auto t = static_cast<QEvent::Type>(type);
        form->LookupMode = 1;
        // sendEvent is synchronous and returns true only if the form handled the request.
        TLookupRequestEvent sent(t, form->edTK003);
        QVERIFY(QCoreApplication::sendEvent(form.get(), &sent));
        QCOMPARE(form->calls.size(), size_t(1));
        QCOMPARE(QString::fromStdString(form->calls[0].op), op);
        QCOMPARE(form->calls[0].control, form->edTK003);
        QCOMPARE(form->calls[0].mode, mode);

        // A posted request whose control went away in the meantime names none.
        auto* gone = new QLineEdit(form.get());
        // The request is queued, and its control is deleted before the queue is processed; the
        // expected outcome is a recorded call with a null control.
        PostLookupRequest(form.get(), t, gone);
        delete gone;
        QCoreApplication::processEvents();
        QCOMPARE(form->calls.size(), size_t(2));
        QCOMPARE(form->calls[1].control, nullptr);
    }

    void rootBehaviourRefocusesTheControl()
    {
        QVERIFY(Activate());
        // With rootBehaviour set, the root form's own operation runs after the probe records the
        // call.
        form->rootBehaviour = true;
        form->edTJ001->setFocus();
        // edTJ001 has the focus, but the request names edTJ003, and afterwards the focus is on
        // edTJ003.
        TLookupRequestEvent toEdit(WM_F2LOOKUP, form->edTJ003);
        QCoreApplication::sendEvent(form.get(), &toEdit);
        QCOMPARE(form->focusWidget(), form->edTJ003);
        // A control in a grid is left to the grid.
        TLookupRequestEvent toCell(WM_F4LOOKUP, form->cellEdit);
        QCoreApplication::sendEvent(form.get(), &toCell);
        QCOMPARE(form->focusWidget(), form->edTJ003);
    }

    void keyPreviewOff()
    {
        QVERIFY(Activate());
        // With key preview off, the form sees neither F2 nor Enter: no call is recorded, the edit
        // receives returnPressed, and the focus does not move.
        form->KeyPreview = false;
        form->edTJ001->setFocus();
        QSignalSpy returned(form->edTJ001, &QLineEdit::returnPressed);
        Press(Qt::Key_F2);
        Press(Qt::Key_Return);
        QVERIFY(form->calls.empty());
        QCOMPARE(returned.count(), 1);
        QCOMPARE(form->focusWidget(), form->edTJ001);
    }

    void errorsNeverLeaveAKeyHandler_data()
    {
        QTest::addColumn<bool>("silent");
        QTest::addColumn<bool>("byRequest");
        QTest::newRow("error from the key") << false << false;
        QTest::newRow("silent abort from the key") << true << false;
        QTest::newRow("error from a request") << false << true;
    }
    void errorsNeverLeaveAKeyHandler()
    {
        QFETCH(bool, silent);
        QFETCH(bool, byRequest);
        QVERIFY(Activate());
        form->edTJ003->setFocus();
        // In the silent rows Abort runs before the throw; those rows expect no message at all.
        form->onF2 = [silent](QWidget*) {
            if (silent)
                Abort();
            throw Exception("lookup failed");
        };
        if (byRequest) {
            TLookupRequestEvent e(WM_F2LOOKUP, form->edTJ003);
            QCoreApplication::sendEvent(form.get(), &e);
        } else {
            Press(Qt::Key_F2);
        }
        // Control comes back to the case whether the error arose from the key or from a request,
        // and the operation is recorded once.
        QCOMPARE(form->calls.size(), size_t(1));
        if (silent) {
            QVERIFY(box->Shown().empty());
        } else {
            // One error message, carrying the exception's text.
            QCOMPARE(box->Shown().size(), size_t(1));
            QCOMPARE(box->Shown()[0].text, std::string("lookup failed"));
            QCOMPARE(int(box->Shown()[0].type), int(TMsgDlgType::mtError));
        }
    }

    // ------------------------------------------------------------ filling fields from the lookup window

    void threeRowsFillThreeRecords_data()
    {
        // Each row gives a system code page and three names written in its script.
        QTest::addColumn<unsigned>("acp");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("936") << 936u << QStringList{"矿泉水", "绿茶", "乌龙茶"};
        QTest::newRow("950") << 950u << QStringList{"礦泉水", "綠茶", "烏龍茶"};
        QTest::newRow("1252") << 1252u << QStringList{"Eau minérale", "Thé vert", "Café"};
    }
    void threeRowsFillThreeRecords()
    {
        QFETCH(unsigned, acp);
        QFETCH(QStringList, names);
        SetACP(acp);
        // Restores code page 936 even when a QCOMPARE returns early.
        auto restore = qScopeGuard([] { SetACP(936); });
        // Rebuilt so the form and its data sets start under the row's code page.
        MakeForm();
        std::vector<Variant> rows;
        for (int i = 0; i < 3; ++i)
            rows.push_back(VarArrayOf({Variant(u"ITEM-" + std::u16string(1, char16_t(u'1' + i))),
                                       Variant(names[i].toStdU16String())}));
        host->f2Answer = VarArrayOf(rows);
        TClientDataSet& body = *form->cdsBody1;
        // Append leaves a new record in insert state, the line the user is entering.
        body.Append();  // the clerk is on a new line
        // Asks for the return fields TK004 and TK004C; the answer has three rows, which the case
        // expects to become three records.
        form->OpenLookup(&body.FieldByName("TK004"), "TK004,TK004C", false, true, Variant(), "01", "INVMB");

        // The last row stays in the record being entered: no empty record after it.
        QCOMPARE(body.State(), dsInsert);
        body.Post();
        QCOMPARE(body.RecordCount(), 3);
        QCOMPARE(Rows(body, "TK004", "TK004C"),
                 (QStringList{"ITEM-1|" + names[0], "ITEM-2|" + names[1], "ITEM-3|" + names[2]}));

        // One F2GetData call; slots 0 and 1 carry the table and the code passed to OpenLookup, and
        // slots 3 and 9 carry the flags the test expects.
        QCOMPARE(host->f2Params.size(), size_t(1));
        const Variant& p = host->f2Params[0];
        QCOMPARE(p[0].AsUtf8(), std::string("INVMB"));
        QCOMPARE(p[1].AsUtf8(), std::string("01"));
        QCOMPARE(p[3].AsBoolean(), true);   // flag A
        QCOMPARE(p[9].AsBoolean(), false);  // flag B
    }

    void answersThatFillOneRecord_data()
    {
        // Each row gives the lookup answer, the return-field list, and the values expected
        // afterwards in TK003, TK004 and TK004C.
        QTest::addColumn<Variant>("answer");
        QTest::addColumn<QString>("fields");
        QTest::addColumn<QString>("tk003");
        QTest::addColumn<QString>("tk004");
        QTest::addColumn<QString>("tk004c");
        QTest::newRow("one row") << VarArrayOf({VarArrayOf({Wide("ITEM-9"), Wide("红茶")})}) << "TK004,TK004C"
                                 << "C1" << "ITEM-9" << "红茶";
        // An empty name skips the answer's first column, so "C002" goes to TK003 and TK004 keeps
        // "OLD".
        QTest::newRow("a skipped column") << VarArrayOf({VarArrayOf({Wide("1"), Wide("C002")})}) << ",TK003"
                                          << "C002" << "OLD" << "";
        QTest::newRow("more columns than names") << VarArrayOf({VarArrayOf({Wide("ITEM-9"), Wide("x")})}) << "TK004"
                                                 << "C1" << "ITEM-9" << "";
        // An unknown field name skips its column without raising, and the next column still fills
        // TK004.
        QTest::newRow("unknown field") << VarArrayOf({VarArrayOf({Wide("x"), Wide("ITEM-9")})}) << "NOSUCH,TK004"
                                       << "C1" << "ITEM-9" << "";
        // An empty list means the looked-up field itself takes the first value.
        QTest::newRow("return fields default to the field") << VarArrayOf({VarArrayOf({Wide("ITEM-9")})}) << ""
                                                            << "C1" << "ITEM-9" << "";
        QTest::newRow("a row that is one value") << VarArrayOf({Wide("ITEM-9")}) << "TK004" << "C1" << "ITEM-9"
                                                 << "";
        // In this row and the next two, the answer leaves every field unchanged.
        QTest::newRow("nothing chosen") << Variant() << "TK004" << "C1" << "OLD" << "";
        QTest::newRow("not an array") << Wide("ITEM-9") << "TK004" << "C1" << "OLD" << "";
        QTest::newRow("empty array") << VarArrayOf(std::vector<Variant>{}) << "TK004" << "C1" << "OLD" << "";
    }
    void answersThatFillOneRecord()
    {
        QFETCH(Variant, answer);
        QFETCH(QString, fields);
        QFETCH(QString, tk003);
        QFETCH(QString, tk004);
        QFETCH(QString, tk004c);
        TClientDataSet& body = *form->cdsBody1;
        // A posted record holding C1 and OLD, then put into edit state, so any change can only
        // come from the lookup.
        body.Append();
        body.FieldByName("TK003").SetAsString("C1");
        body.FieldByName("TK004").SetAsString("OLD");
        body.Post();
        body.Edit();
        host->f2Answer = answer;
        form->OpenLookup(&body.FieldByName("TK004"), fields.toStdString(), false, false, Variant(), "01", "INVMB");
        // Still in edit state: the answer changed this record in place and neither posted it nor
        // appended another.
        QCOMPARE(body.State(), dsEdit);  // nothing posted, nothing appended
        body.Post();
        QCOMPARE(body.RecordCount(), 1);
        QCOMPARE(QString::fromStdString(Utf8(body.FieldByName("TK003").AsString())), tk003);
        QCOMPARE(QString::fromStdString(Utf8(body.FieldByName("TK004").AsString())), tk004);
        QCOMPARE(QString::fromStdString(Utf8(body.FieldByName("TK004C").AsString())), tk004c);
    }

    void lookupFromTheActiveEdit()
    {
        QVERIFY(Activate());
        TClientDataSet& body = *form->cdsBody1;
        body.Append();
        form->edTK005->setFocus();
        // The edit's text differs from the field's value, which shows that the search text is
        // taken from the focused edit.
        form->edTK005->setText("1,234.5");
        host->f2Answer = VarArrayOf({VarArrayOf({Wide("42.5")})});
        form->OpenLookupForField(&body.FieldByName("TK005"), "INVMB", Wide("cond"), "01");
        const Variant& p = host->f2Params.at(0);
        QCOMPARE(p[4].AsUtf8(), std::string("1234.5"));  // a number without its thousands separator
        QCOMPARE(p[2].AsUtf8(), std::string("cond"));
        // Unlike OpenLookup with true, this entry point is expected to pass false in slot 3, and
        // false in slot 9 as well.
        QCOMPARE(p[3].AsBoolean(), false);
        QCOMPARE(p[9].AsBoolean(), false);
        QCOMPARE(form->edTK005->text(), QString("42.5"));
        // After the fill, the whole new text in the edit is selected.
        QCOMPARE(form->edTK005->selectedText(), QString("42.5"));
        QCOMPARE(body.FieldByName("TK005").AsFloat(), 42.5);

        // A text field keeps its commas.
        form->edTK005->setText("A,B");
        // TK003 is a string field, so its search text goes through unchanged.
        form->OpenLookupForField(&body.FieldByName("TK003"), "INVMA", Variant(), "02");
        QCOMPARE(host->f2Params.at(1)[4].AsUtf8(), std::string("A,B"));
        // Without an edit in focus the field's own text is searched.
        form->gdBody1->setFocus();
        form->OpenLookupForField(&body.FieldByName("TK005"), "INVMB", Variant(), "01");
        QCOMPARE(host->f2Params.at(2)[4].AsUtf8(), std::string("42.5"));
    }

    void comboDialogEditorShowsTheValue()
    {
        TClientDataSet& body = *form->cdsBody1;
        // Each entry is a semicolon-separated list that names a field and a control; the TK003
        // entry names cboTK003G, which is expected to show the chosen value, while cboNone is no
        // control of this form.
        body.setProperty("ControlType", QStringList{"TK004;CustomEdit;cboNone", "TK003;CustomEdit;cboTK003G;F"});
        body.Append();
        host->f2Answer = VarArrayOf({VarArrayOf({Wide("C002")})});
        form->OpenLookupForField(&body.FieldByName("TK003"), "INVMA", Variant(), "02");
        QCOMPARE(form->cboTK003G->text(), QString("C002"));
        QCOMPARE(body.FieldByName("TK003").AsString(), std::string("C002"));
    }

    void aFailedFillIsLoggedAndRaised()
    {
        TClientDataSet& body = *form->cdsBody1;
        body.Append();
        // The record is posted and not in edit state, so writing the chosen value fails.
        body.Post();  // browsing: the field cannot take the value
        host->f2Answer = VarArrayOf({VarArrayOf({Wide("ITEM-1")})});
        // The log is per day and may already hold lines from earlier runs, so the case counts
        // lines before and after.
        const int before = static_cast<int>(AlertLines("Class RadicalCF-461").size());
        // The database error reaches the caller, and exactly one line is added to the alert log.
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, form->OpenLookupForField(&body.FieldByName("TK004"), "INVMB",
                                                                          Variant(), "01"));
        QStringList lines = AlertLines("Class RadicalCF-461");
        QCOMPARE(lines.size(), before + 1);
        QVERIFY2(lines.last().contains("not in edit or insert mode"), qPrintable(lines.last()));
    }

    void lookupThroughTheShellsWindow()
    {
        // The shell's own lookup window, three items chosen in it.
        QTemporaryDir dir;
        // The shell's own work center, made in a temporary folder; F2Window is cleared so
        // ConnectServices has to obtain the lookup window from it.
        auto manager = test::NewWorkCenter(dir);
        TBrokers& b = *form->Broker;
        b.WorkCenter = Variant(DispatchPtr(manager));
        b.F2Window = Variant();
        b.UserID = "DS";
        b.CompanyID = "DEMO";
        QVERIFY(b.ConnectServices());
        QVERIFY(b.F2Window.IsObject());
        QStringList chosen;
        // Runs when the named dialog appears: selects the first three rows, records their first
        // two columns and confirms with Ok.
        test::WhenShown("F2LookupDialog", [&](QDialog* d) {
            auto* grid = d->findChild<QTableView*>("gdLookup");
            QAbstractItemModel* m = grid->model();
            grid->selectionModel()->select(QItemSelection(m->index(0, 0), m->index(2, m->columnCount() - 1)),
                                           QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            for (int r = 0; r < 3; ++r)
                chosen << m->index(r, 0).data().toString() + "|" + m->index(r, 1).data().toString();
            d->findChild<QDialogButtonBox*>("btnBox")->button(QDialogButtonBox::Ok)->click();
        });
        TClientDataSet& body = *form->cdsBody1;
        body.Append();
        form->OpenLookup(&body.FieldByName("TK004"), "TK004,TK004C", false, true, Variant(), "01", "INVMB");
        QCOMPARE(chosen.size(), 3);
        body.Post();
        QCOMPARE(body.RecordCount(), 3);
        // The records follow the chosen rows in order and content.
        QCOMPARE(Rows(body, "TK004", "TK004C"), chosen);
    }

    // ------------------------------------------------------------ date and phrase pickers

    void pickDate_data()
    {
        QTest::addColumn<QString>("kind");    // "text" or "date"
        QTest::addColumn<QString>("stored");  // text, or yyyymmdd for the date field; empty: null
        QTest::addColumn<int>("dateType");
        QTest::addColumn<QString>("start");   // "today" or yyyymmdd
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("after");
        // In this and the next rows a usable stored date is the start date, and anything else,
        // such as an impossible date, "0" or nothing, starts from today.
        QTest::newRow("empty text") << "text" << "" << 1 << "today" << "20240611" << "20240611";
        QTest::newRow("stored date, ROC years") << "text" << "20030401" << 4 << "20030401" << "20240611" << "20240611";
        QTest::newRow("impossible date") << "text" << "20030231" << 1 << "today" << "20240611" << "20240611";
        QTest::newRow("zero") << "text" << "0" << 3 << "today" << "20240611" << "20240611";
        QTest::newRow("cancelled") << "text" << "20030401" << 5 << "20030401" << "" << "20030401";
        QTest::newRow("date field") << "date" << "20030401" << 1 << "20030401" << "20240611" << "20240611";
        QTest::newRow("empty date field") << "date" << "" << 1 << "today" << "20240611" << "20240611";
    }
    void pickDate()
    {
        QFETCH(QString, kind);
        QFETCH(QString, stored);
        QFETCH(int, dateType);
        QFETCH(QString, start);
        QFETCH(QString, answer);
        QFETCH(QString, after);
        TClientDataSet ds;
        // The two branches are cast to a common TField reference so one variable serves both field
        // kinds.
        TField& f = kind == "text" ? static_cast<TField&>(ds.AddField<TStringField>("TJ002", 8))
                                   : ds.AddField<TDateTimeField>("TJ002");
        ds.CreateDataSet();
        ds.Append();
        // An empty stored value leaves the field null.
        if (!stored.isEmpty())
            f.SetAsString(stored.toStdString());
        form->DateType = dateType;
        host->dateAnswer = answer.toStdString();
        form->PickDateForField(&f);
        // The first argument is whether DateType exceeds 3: rows with 4 and 5 give true, rows with
        // 1 and 3 give false.
        QCOMPARE(host->dateArgs[0].AsBoolean(), dateType > 3);
        QCOMPARE(QString::fromStdString(host->dateArgs[1].AsUtf8()),
                 start == "today" ? QString::fromStdString(Today()) : start);
        // The third argument is the broker's DBName, set to "DEMO" by MakeForm.
        QCOMPARE(host->dateArgs[2].AsUtf8(), std::string("DEMO"));
        QString now = kind == "text" ? QString::fromStdString(f.AsString())
                                     : QString::fromStdString(FormatDateTime("yyyymmdd", f.AsDateTime()));
        QCOMPARE(now, after);
        form->PickDateForField(nullptr);  // no field: nothing
    }

    void pickPhrase()
    {
        TClientDataSet ds;
        auto& f = ds.AddField<TStringField>("TJ004", 20);
        ds.CreateDataSet();
        ds.Append();
        // Stored as ANSI in code page 936, the code page init sets.
        f.SetAsString(Utf8ToAnsi("限购"));
        f.SetReadOnly(true);  // written as the framework writes texts, read-only or not
        // With -1 the host leaves the text alone: the picker still receives the current text, and
        // the field keeps it.
        host->phraseAnswer = -1;
        form->PickPhraseForField(&f);
        QCOMPARE(host->phraseBefore.AsUtf8(), std::string("限购"));
        QCOMPARE(Utf8(f.AsString()), std::string("限购"));
        // A chosen phrase is written into the field even though the field is read-only, and the
        // field stays read-only afterwards.
        host->phraseAnswer = 2;
        host->phraseAfter = "节假日不得购买";
        form->PickPhraseForField(&f);
        QCOMPARE(Utf8(f.AsString()), std::string("节假日不得购买"));
        QVERIFY(f.ReadOnly());
    }

    // ------------------------------------------------------------ the host drives a lookup

    void hostDrivenLookupRoundTrip()
    {
        TClientDataSet& body = *form->cdsBody1;
        body.Append();
        body.FieldByName("TK004").SetAsString("IT");
        // The program form's F2 logic opens a lookup only for edTK003; in the host-driven mode
        // that lookup must not open the window.
        form->onF2 = [this, &body](QWidget* control) {
            if (control == form->edTK003)
                form->OpenLookupForField(&body.FieldByName("TK004"), "INVMB", Wide("cond"), "01");
        };
        // These settings are copied into the parameter block the host receives and checked below.
        form->DateType = 4;
        form->DateSeparator = "-";
        form->FastInput = true;
        form->DataRights.Clear();
        // Only the right numbered 34 is granted; the test expects FieldGroup1 set and FieldGroup2
        // clear.
        form->DataRights.Include(34);
        form->SetCaption("QTMI22[DEMO]");

        TInteraParam param;
        // Called by name through the meta-object, so GetBaseClassParam must be invokable, and
        // invokeMethod returns false otherwise.
        QVERIFY(QMetaObject::invokeMethod(form.get(), "GetBaseClassParam", Q_ARG(QObject*, form->edTK003),
                                          Q_ARG(zentar::TInteraParam*, &param)));
        // The operation ran under mode 1, the mode is back to 0 afterwards, and F2GetData was
        // never called.
        QCOMPARE(form->calls.at(0).mode, 1);
        QCOMPARE(form->LookupMode, 0);
        QVERIFY(host->f2Params.empty());  // the window was not opened
        // The open parameters are kept for the host instead: a 14-element array whose slot 4 holds
        // the field's current text "IT" and slot 5 the DBName.
        const Variant& kept = param.FF2OpenParam();
        QVERIFY(kept.IsArray());
        QCOMPARE(kept.Array().ElementCount(), size_t(14));
        QCOMPARE(kept[0].AsUtf8(), std::string("INVMB"));
        QCOMPARE(kept[1].AsUtf8(), std::string("01"));
        QCOMPARE(kept[2].AsUtf8(), std::string("cond"));
        QCOMPARE(kept[4].AsUtf8(), std::string("IT"));
        QCOMPARE(kept[5].AsUtf8(), std::string("DEMO"));
        QCOMPARE(kept[13].AsUtf8(), std::string("9"));
        QCOMPARE(param.DateType, 4);
        QCOMPARE(param.DateSeparator, std::string("-"));
        QVERIFY(param.FieldGroup1);
        QVERIFY(!param.FieldGroup2);
        QVERIFY(param.FastInput);
        QCOMPARE(param.Caption, std::string("QTMI22[DEMO]"));
        // The host gets the form's UI code page and the two conversion callbacks.
        QCOMPARE(param.UICodePage, form->UICodePage());
        QVERIFY(param.ToUIInPlace && param.DBToUIInPlace);

        // The host hands back its answer through SetReturn; the operation runs under mode 2 and
        // fills TK004 without opening the window.
        Variant answer = VarArrayOf({VarArrayOf({Wide("ITEM-9")})});
        QVERIFY(QMetaObject::invokeMethod(form.get(), "SetReturn", Q_ARG(QObject*, form->edTK003),
                                          Q_ARG(zentar::Variant, answer)));
        QCOMPARE(form->calls.at(1).mode, 2);
        QCOMPARE(form->LookupMode, 0);
        QVERIFY(host->f2Params.empty());
        QCOMPARE(body.FieldByName("TK004").AsString(), std::string("ITEM-9"));
    }

    void hostDrivenLookupModeEndsOnErrors()
    {
        // Both entry points pass the exception on, and both still set LookupMode back to 0, so a
        // failed round trip leaves no mode behind.
        form->onF2 = [](QWidget*) { throw Exception("lookup failed"); };
        TInteraParam param;
        QVERIFY_THROWS_EXCEPTION(Exception, form->GetBaseClassParam(form->edTK003, &param));
        QCOMPARE(form->LookupMode, 0);
        QVERIFY_THROWS_EXCEPTION(Exception, form->SetReturn(form->edTK003, Variant()));
        QCOMPARE(form->LookupMode, 0);
        QCOMPARE(form->calls.size(), size_t(2));
        QCOMPARE(form->calls[0].mode, 1);
        QCOMPARE(form->calls[1].mode, 2);
    }

    void hostCallbacksConvertForTheScreen()
    {
        // A Big5 screen on a GB system: what the host is handed converts as the form does.
        test::ClientFolder client;
        client.Use("950", LANGUAGE_TABLE);
        MakeForm();
        QCOMPARE(int(form->UIConvertMode()), 2);
        TInteraParam param;
        form->GetBaseClassParam(form->edTK003, &param);
        QCOMPARE(param.UICodePage, std::string("950"));
        // Simplified text encoded in 936; after conversion it must read as the traditional form in
        // 950.
        Variant v(Utf8ToAnsi("员工代号", 936));
        param.ToUIInPlace(v);
        QCOMPARE(AnsiToUtf8(v.AsText(), 950), std::string("員工代號"));
        Variant d(Utf8ToAnsi("员工代号", 936));
        param.DBToUIInPlace(d);
        QCOMPARE(AnsiToUtf8(d.AsText(), 950), std::string("員工代號"));
        // The form is their context: once it is gone they leave the value alone.
        form.reset();
        Variant after(Utf8ToAnsi("员工", 936));
        param.ToUIInPlace(after);
        QCOMPARE(AnsiToUtf8(after.AsText(), 936), std::string("员工"));
    }

    // ------------------------------------------------------------ programs

    void runProgramSimple()
    {
        host->execAnswer = 0;
        form->Broker->UserID = "DS";
        form->Broker->CompanyID = "DEMO";
        QCOMPARE(form->RunProgramSimple("QTMI05", "TJ001='A01'"), 0);
        // The header's slot 2 holds the program code, the second argument is passed as given, and
        // the options are expected as 0, 0 and empty.
        QCOMPARE(host->execHeader[2].AsUtf8(), std::string("QTMI05"));
        QCOMPARE(host->execParams.AsUtf8(), std::string("TJ001='A01'"));
        QCOMPARE(host->execOptions[0].AsInteger(), 0);
        QCOMPARE(host->execOptions[1].AsInteger(), 0);
        QVERIFY(host->execOptions[2].IsEmpty());
        QVERIFY(box->Shown().empty());
        // A nonzero answer is returned to the caller and also shown to the user as one message.
        host->execAnswer = -5;
        QCOMPARE(form->RunProgramSimple("QTMI05", ""), -5);
        QCOMPARE(box->Shown().size(), size_t(1));  // the host could not: the user is told
        // Without a counter the program's name is its code.
        QCOMPARE(form->GetProgramName("QTMI05"), std::string("QTMI05"));
    }

    // ------------------------------------------------------------ file information

    void fileInformation_data()
    {
        // Each row gives the UI code page and the title and size text expected for a 1,234-byte
        // file.
        QTest::addColumn<QString>("ui");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("bytes");
        QTest::newRow("936") << "936" << "文件信息" << "1,234 字节";
        QTest::newRow("950") << "950" << "檔案資訊" << "1,234 位元組";
        QTest::newRow("437") << "437" << "File information" << "1,234 bytes";
    }
    void fileInformation()
    {
        QFETCH(QString, ui);
        QFETCH(QString, title);
        QFETCH(QString, bytes);
        QTemporaryDir dir;
        QString file = dir.filePath("libQTMI22C.so");
        // 1,234 bytes with a fixed modification time, so the size and time texts are known in
        // advance.
        test::WriteFile(file, std::string(1234, 'x'));
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadWrite));
        const QDateTime stamp(QDate(2003, 3, 29), QTime(10, 20, 30));
        QVERIFY(f.setFileTime(stamp, QFileDevice::FileModificationTime));
        f.close();
        form->SetModuleFileName(file.toStdString());
        // Only the second argument varies with the row, and the title and size texts follow it.
        form->QvConverter->Configure("936", ui.toStdString(), "936");
        form->Version = "20030329-5.0.0.0";
        QVERIFY(Activate());
        form->edTJ001->setFocus();

        // Only exactly Ctrl and Alt.
        Press(Qt::Key_V, Qt::ControlModifier);
        Press(Qt::Key_V, Qt::AltModifier);
        Press(Qt::Key_V, Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
        // None of the three other key combinations opened the window.
        QVERIFY(!form->FileInfoWindow());
        Press(Qt::Key_V, Qt::ControlModifier | Qt::AltModifier);
        // QPointer becomes null once the dialog is deleted, which the second opening relies on.
        QPointer<TFileInfoDialog> d = form->FileInfoWindow();
        QVERIFY(d && d->isVisible());
        QCOMPARE(d->windowTitle(), title);
        QCOMPARE(d->FileNameText(), QString("libQTMI22C.so"));
        QCOMPARE(d->SizeText(), bytes);
        QCOMPARE(d->ModifiedText(), QString("2003/03/29 10:20:30"));
        QCOMPARE(d->VersionText(), QString("20030329-5.0.0.0"));
        QCOMPARE(d->findChild<QLabel*>("lblFolder")->text(), QFileInfo(file).absolutePath());

        // Again: one window, showing the file as it is now.
        test::WriteFile(file, std::string(10, 'x'));
        form->activateWindow();
        form->edTJ001->setFocus();
        Press(Qt::Key_V, Qt::ControlModifier | Qt::AltModifier);
        // A second Ctrl+Alt+V builds a new window showing the shortened file, 10 bytes now.
        QVERIFY(form->FileInfoWindow() && form->FileInfoWindow() != d);
        QCOMPARE(form->FileInfoWindow()->SizeText().left(3), QString("10 "));
        // The first window is deleted, possibly later through the event loop, hence the polling;
        // only one dialog remains a child of the form.
        QTRY_VERIFY(d.isNull());
        QCOMPARE(form->findChildren<TFileInfoDialog*>().size(), 1);
    }

    void fileInformationOfAMissingFile()
    {
        // The file name shown is the last path component, ".2.1" included; a missing file gives a
        // fixed size text and no time.
        TFileInfoDialog d("/nonexistent/libQTMI22C.so.2.1", "", "437");
        QCOMPARE(d.FileNameText(), QString("libQTMI22C.so.2.1"));
        QCOMPARE(d.SizeText(), QString("(the file does not exist)"));
        QCOMPARE(d.ModifiedText(), QString());
    }

    // ------------------------------------------------------------ stand-alone start

    void standAloneStartNeedsTheTestSwitch_data()
    {
        // Each row sets the switch variable, or leaves it unset, and gives a fragment the error
        // message must contain.
        QTest::addColumn<QByteArray>("testSwitch");
        QTest::addColumn<QString>("message");
        QTest::newRow("no switch") << QByteArray() << "runs inside the shell";
        QTest::newRow("switch off") << QByteArray("0") << "runs inside the shell";
        QTest::newRow("switch on, no login context") << QByteArray("1") << "needs ZENTAR_COMPANY";
    }
    void standAloneStartNeedsTheTestSwitch()
    {
        QFETCH(QByteArray, testSwitch);
        QFETCH(QString, message);
        // isNull tells an unset variable from an empty one, so the guard restores exactly what was
        // there before.
        const QByteArray oldSwitch = qgetenv("ZENTAR_STANDALONE_TEST"), oldCompany = qgetenv("ZENTAR_COMPANY");
        auto restore = qScopeGuard([&] {
            oldSwitch.isNull() ? qunsetenv("ZENTAR_STANDALONE_TEST") : qputenv("ZENTAR_STANDALONE_TEST", oldSwitch);
            oldCompany.isNull() ? qunsetenv("ZENTAR_COMPANY") : qputenv("ZENTAR_COMPANY", oldCompany);
        });
        testSwitch.isNull() ? qunsetenv("ZENTAR_STANDALONE_TEST") : qputenv("ZENTAR_STANDALONE_TEST", testSwitch);
        // With no company set, even a start with the switch on lacks its login context.
        qunsetenv("ZENTAR_COMPANY");
        box->Clear();
        // A module that is a program of its own is not hosted; AfterConstruction shows one error,
        // sets CloseOnPaint and leaves the broker unconnected.
        TfrmProbe alone("/opt/zentar/bin/QTMI22.EXE");  // started as a program of its own
        alone.AfterConstruction();
        QVERIFY(!alone.IsHosted());
        QCOMPARE(box->Shown().size(), size_t(1));
        QCOMPARE(box->Shown()[0].caption, std::string("Error!!"));
        QCOMPARE(int(box->Shown()[0].type), int(TMsgDlgType::mtError));
        QVERIFY2(QString::fromStdString(box->Shown()[0].text).contains(message), box->Shown()[0].text.c_str());
        QVERIFY(alone.CloseOnPaint);
        QVERIFY(!alone.Broker->WorkCenter.IsObject());
        QVERIFY(alone.Broker->UserID.empty());
    }

    // ------------------------------------------------------------ data sources and tool bars

    void relinkDataSource()
    {
        // The replacement carries the name "dsMain"; RelinkDataSource rebinds the controls whose
        // data source has that name and leaves the others alone.
        auto* replacement = new TDataSource(form.get());
        replacement->setObjectName("dsMain");
        form->RelinkDataSource(replacement);
        QCOMPARE(form->edTJ001->DataSource, replacement);
        QCOMPARE(form->edName->DataSource, replacement);
        QCOMPARE(form->edTK003->DataSource, form->dsBody1);  // another name: left alone
        // A null data source changes no binding.
        form->RelinkDataSource(nullptr);
        QCOMPARE(form->edTJ003->DataSource, replacement);
    }

    void arrangeToolBar()
    {
        QWidget bar;
        std::vector<QToolButton*> buttons;
        // Buttons start at x 5 with widths 20, 30 and 40 and 10-pixel gaps, so at 5, 35 and 75.
        int x = 5;
        for (int w : {20, 30, 40}) {
            auto* b = new QToolButton(&bar);
            b->setGeometry(x, 2, w, 22);
            x += w + 10;
            buttons.push_back(b);
        }
        buttons[1]->hide();
        // Visible buttons are packed from x 0 with no gaps and y kept: with the middle one hidden,
        // at 0 and 20; with all shown, at 0, 20 and 20+30=50.
        TfrmRadical::ArrangeToolBar(&bar);
        QCOMPARE(buttons[0]->pos(), QPoint(0, 2));
        QCOMPARE(buttons[2]->pos(), QPoint(20, 2));
        buttons[1]->show();
        TfrmRadical::ArrangeToolBar(&bar);
        QCOMPARE(buttons[1]->pos(), QPoint(20, 2));
        QCOMPARE(buttons[2]->pos(), QPoint(50, 2));
    }
};

ZENTAR_TEST_MAIN(TstRadicalForm)
#include "tst_radicalform.moc"
