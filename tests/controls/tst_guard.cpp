// The exception guard: what reaches it from a slot or an event handler is
// shown and logged, the silent abort stays silent, and nothing leaves it.
#include "TestMain.h"

#include "controls/ExceptionGuard.h"
#include "platform/CodePage.h"
#include "platform/Registry.h"
#include "runtime/ZTERPGeneratorU.h"

#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>

#include <fstream>
#include <optional>
#include <stdexcept>

using namespace zentar;

namespace {

// A sender with arguments, to see them arrive through a guarded slot.
class Sender : public QObject {
    Q_OBJECT
signals:
    void fired(int number, const QString& text);
};

// An edit whose key handler refuses, the way a field handler does.
class RefusingEdit : public TGuardedEvents<QLineEdit> {
public:
    using TGuardedEvents::TGuardedEvents;
    // Counts every press, refused ones included, so the test can tell the handler ran even when it
    // raised.
    int keys = 0;

protected:
    // The first press throws, the second aborts silently, and only later presses reach QLineEdit.
    // One widget thus shows all three outcomes.
    void keyPressEvent(QKeyEvent* e) override
    {
        ++keys;
        if (keys == 1)
            throw Exception("key refused");
        if (keys == 2)
            Abort();
        QLineEdit::keyPressEvent(e);
    }
};

// Makes showing the error box fail too, to check that the guard contains its own reporting
// failures.
class ThrowingService : public MessageService {
public:
    int Show(const MessageRequest&) override { throw std::runtime_error("no screen"); }
};

}  // namespace

class TstGuard : public QObject {
    Q_OBJECT

    std::shared_ptr<ScriptedMessageService> boxes_;
    // Optional so that init makes a fresh temporary folder for each test and cleanup removes it.
    std::optional<QTemporaryDir> dir_;

    // Writes a one-key registry file, points ZENTAR_REGISTRY at it and reloads the registry so
    // that the guard log goes under the given client path.
    void pointLogsAt(const std::string& clientPath)
    {
        std::string reg = dir_->path().toStdString() + "/registry.ini";
        std::ofstream(reg, std::ios::trunc) << "[HKEY_LOCAL_MACHINE\\Software\\QVR\\Marshal]\nClientPath="
                                            << clientPath << "\n";
        qputenv("ZENTAR_REGISTRY", QByteArray::fromStdString(reg));
        Registry::Reload();
    }

    QStringList logLines() const
    {
        // Reads today's guard log. A missing file means nothing was logged.
        QFile f(QString::fromStdString((AlertLogFolder() / AlertLogFileName(GuardLogTag, "D", Now())).string()));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        // Latin-1 maps each byte to one character, so toLatin1 later returns the exact bytes
        // written.
        QStringList lines = QString::fromLatin1(f.readAll()).split('\n', Qt::SkipEmptyParts);
        return lines;
    }

private slots:
    void init()
    {
        // Fixes the ANSI code page so that text conversions such as Utf8ToAnsi give the same bytes
        // on every run.
        SetACP(936);
        dir_.emplace();
        QVERIFY(dir_->isValid());
        pointLogsAt(dir_->path().toStdString() + "/client");
        boxes_ = std::make_shared<ScriptedMessageService>();
        // A scripted service records requested boxes instead of showing them, so tests can count
        // and inspect them.
        SetMessageService(boxes_);
    }

    void cleanup()
    {
        // A fresh service keeps one test's boxes, or a throwing service, from leaking into the
        // next test.
        SetMessageService(std::make_shared<ScriptedMessageService>());
        qunsetenv("ZENTAR_REGISTRY");
        Registry::Reload();
        dir_.reset();
    }

    // Kind 4 throws an int, which is no exception class, so the guard can only report "Unknown
    // exception".
    void caughtByKind_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QByteArray>("text");  // what the box and the log show (ANSI)
        QTest::newRow("silent abort") << 0 << QByteArray();
        QTest::newRow("framework error, GB text") << 1 << QByteArray("\xB1\xA3\xB4\xE6\xCA\xA7\xB0\xDC");
        QTest::newRow("framework subclass") << 2 << QByteArray("'x' is not a valid integer value");
        QTest::newRow("standard exception") << 3 << QByteArray("vector::at");
        QTest::newRow("anything else") << 4 << QByteArray("Unknown exception");
    }
    void caughtByKind()
    {
        QFETCH(int, kind);
        QFETCH(QByteArray, text);
        std::string t = text.toStdString();
        bool ran = GuardedCall(nullptr, [&] {
            switch (kind) {
            case 0: Abort();
            case 1: throw Exception(t);
            case 2: throw EConvertError(t);
            case 3: throw std::out_of_range(t);
            default: throw 42;
            }
        });
        // The call returns false whenever the body raised, including the silent abort, which shows
        // and logs nothing.
        QVERIFY(!ran);
        if (kind == 0) {
            QCOMPARE(boxes_->Count(), size_t(0));
            QVERIFY(logLines().isEmpty());
            return;
        }
        QCOMPARE(boxes_->Count(), size_t(1));
        MessageRequest box = boxes_->Shown()[0];
        QCOMPARE(box.type, TMsgDlgType::mtError);
        QCOMPARE(QByteArray::fromStdString(box.text), text);
        QCOMPARE(box.buttons, Buttons({mbOK}));
        QStringList lines = logLines();
        QCOMPARE(lines.size(), 1);
        // The message's bytes reach the log unchanged.
        QVERIFY2(lines[0].toLatin1().endsWith(": " + text), qPrintable(lines[0]));
    }

    void normalBodyRunsAndReportsNothing()
    {
        int runs = 0;
        QVERIFY(GuardedCall(nullptr, [&] { ++runs; }));
        // An empty function counts as a normal run and returns true.
        QVERIFY(GuardedCall(nullptr, {}));  // an empty body is no fault
        QCOMPARE(runs, 1);
        QCOMPARE(boxes_->Count(), size_t(0));
        QVERIFY(logLines().isEmpty());
    }

    // The box caption is the context's window title in ANSI, and the log names the object as
    // form.child with its class.
    void contextGivesCaptionAndPlace()
    {
        QWidget form;
        form.setObjectName("frmStock");
        form.setWindowTitle(QString::fromUtf8("库存"));
        auto* edit = new QLineEdit(&form);
        edit->setObjectName("edTJ001");
        QVERIFY(!GuardedCall(edit, [] { throw Exception("bad"); }));
        QCOMPARE(boxes_->Count(), size_t(1));
        QCOMPARE(boxes_->Shown()[0].caption, Utf8ToAnsi("库存"));
        QStringList lines = logLines();
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines[0].contains("frmStock.edTJ001 (QLineEdit)"), qPrintable(lines[0]));
    }

    void guardedSlotTakesArgumentsAndKeepsSignalGoing()
    {
        Sender s;
        QObject receiver;
        std::vector<std::pair<int, QString>> seen;
        int later = 0;
        // Guarded wraps the lambda so that an exception is reported there and never unwinds
        // through the signal's emission.
        QObject::connect(&s, &Sender::fired, &receiver, Guarded(&receiver, [&](int n, const QString& t) {
                             seen.emplace_back(n, t);
                             if (n < 0)
                                 throw Exception("negative");
                         }));
        // A slot connected after the failing one still runs: nothing unwound through Qt.
        QObject::connect(&s, &Sender::fired, &receiver, [&] { ++later; });
        emit s.fired(1, "one");
        emit s.fired(-1, "minus");
        QCOMPARE(seen.size(), size_t(2));
        QCOMPARE(seen[1].second, QString("minus"));
        QCOMPARE(later, 2);
        QCOMPARE(boxes_->Count(), size_t(1));
        QCOMPARE(boxes_->Shown()[0].text, std::string("negative"));

        // A slot with fewer parameters than the signal, and a context gone.
        auto* gone = new QObject;
        // The context is deleted before emission, so the box gets an empty caption. The slot also
        // takes none of the signal's arguments.
        QObject::connect(&s, &Sender::fired, &receiver, Guarded(gone, [] { throw std::runtime_error("late"); }));
        delete gone;
        emit s.fired(2, "two");
        QCOMPARE(boxes_->Count(), size_t(2));
        QCOMPARE(boxes_->Shown()[1].caption, std::string());
    }

    void guardedEventHandlers()
    {
        RefusingEdit edit;
        edit.setObjectName("edQty");
        edit.show();
        QVERIFY(QTest::qWaitForWindowExposed(&edit));
        // Each click goes through the guarded handler. Only the third press reaches QLineEdit, so
        // the text ends as "c".
        QTest::keyClick(&edit, Qt::Key_A);  // raises: shown
        QTest::keyClick(&edit, Qt::Key_B);  // silent abort
        QTest::keyClick(&edit, Qt::Key_C);  // accepted
        QCOMPARE(edit.keys, 3);
        QCOMPARE(edit.text(), QString("c"));
        QCOMPARE(boxes_->Count(), size_t(1));
        QCOMPARE(boxes_->Shown()[0].text, std::string("key refused"));
        // One log line, because the silent abort on the second key is not logged.
        QCOMPARE(logLines().size(), 1);
    }

    void brokenBoxAndLogStillContained()
    {
        // The install folder is a file: no log folder can be made. The box
        // itself fails too. The caller only hears "false".
        std::string file = dir_->path().toStdString() + "/not-a-folder";
        // A plain file where the client folder should be, so no log folder can be created beneath
        // it.
        std::ofstream(file) << "x";
        pointLogsAt(file);
        SetMessageService(std::make_shared<ThrowingService>());
        QVERIFY(!GuardedCall(nullptr, [] { throw Exception("nowhere to go"); }));
        // Reporting a bad_alloc or a null exception pointer while box and log both fail must
        // return without throwing.
        ReportGuardedException(nullptr, std::make_exception_ptr(std::bad_alloc()));
        ReportGuardedException(nullptr, nullptr);
    }
};

// Creates the application and runs every private slot of TstGuard as a test.
ZENTAR_TEST_MAIN(TstGuard)
#include "tst_guard.moc"
