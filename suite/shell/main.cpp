// zentar-shell: the suite's client shell. It creates the work center, signs
// the user on (user, company and database checked against the users table,
// with the password where one is set), lists the programs the user may open
// and opens them through their libraries (the work center's ExecWork).
//
// --screenshot FILE opens the program (--program, QTMI22 by default), saves a
// picture of its form once its first rows are on screen and exits;
// --quit-when-shown prints "shown" at that moment and exits (the start-up
// benchmark times it); --library FILE or --modal open a library directly
// with the controller, as a host does.
//
// --decide DECISION --keys KEYS stands in for the approval workflow: the job
// of the document (main keys joined by "||") of --program in the signed-on
// company is approved ("approve"), returned ("reject") or given any approval
// status ("N", "S", "0" to "6"), with --opinion as the approver's words.
#include "platform/CodePage.h"
#include "platform/DLLBaseCtrller.h"
#include "platform/Dispatch.h"
#include "platform/MessageService.h"
#include "platform/widgets/DialogMessages.h"
#include "platform/widgets/DesktopServices.h"
#include "platform/widgets/FileDialogs.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCommandLineParser>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFormLayout>
#include <QLabel>
#include <QLibrary>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>


#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>

using namespace zentar;

namespace {

// The executable's folder's parent is taken twice, so /opt/z/bin/zentar-shell gives
// /opt/z/lib/libQTMI22C.so. This is the library that --modal opens when no --library is given.
std::string DefaultLibrary()
{
    // The build and install layouts both keep the library in ../lib next to bin/.
    std::filesystem::path exe = ExecutableFileName();
    return (exe.parent_path().parent_path() / "lib" / "libQTMI22C.so").string();
}

// Copies the string's UTF-16 code units into a u16string of exactly s.size() units, with no
// terminator, and wraps it in a Variant for work-center calls.
Variant WideArg(const QString& s)
{
    return Variant(std::u16string(reinterpret_cast<const char16_t*>(s.utf16()), static_cast<size_t>(s.size())));
}
// Empty or null Variants become a null QString, so list items and printed statuses show nothing
// rather than failing on AsWide.
QString QText(const Variant& v) { return v.IsEmptyOrNull() ? QString() : QString::fromStdU16String(v.AsWide()); }

// Picks one of three texts by the process's ANSI code page: the first for 936, the second for 950
// and the third for any other code page.
QString Tr(const char* chs, const char* cht, const char* eng)
{
    return QString::fromUtf8(GetACP() == 936 ? chs : GetACP() == 950 ? cht : eng);
}

// what() is taken as ANSI text in the current code page and converted to UTF-8 before it becomes a
// QString.
QString ErrorText(const std::exception& e) { return QString::fromStdString(AnsiToUtf8(e.what())); }

// The texts of ExecWork's failures −1 … −7.
QString RunError(int code, const QString& program)
{
    // The three tables run in parallel, with index i holding the text for code -(i+1), so all
    // three must keep the same order and length.
    static const char* const chs[] = {"作业程序文档不存在", "作业程序文档装入失败", "作业程序启动时无法录入公用元件",
                                      "作业程序启动时取作业权限错误", "作业程序无运行作业权限", "作业程序起始化错误",
                                      "作业程序发生不可预知的错误"};
    static const char* const cht[] = {"作業程式檔案不存在", "作業程式檔案載入失敗", "作業程式啟動時無法載入公用元件",
                                      "作業程式啟動時取作業權限錯誤", "作業程式無執行作業權限", "作業程式初始化錯誤",
                                      "作業程式發生不可預知的錯誤"};
    static const char* const eng[] = {"the program file does not exist", "the program file could not be loaded",
                                      "the program could not take the common components",
                                      "the program's rights could not be read", "you may not run this program",
                                      "the program failed to start", "the program failed unexpectedly"};
    // Any code outside −7 … −1 gets a generic text that carries the number itself. For example, −9
    // gives "[QTMI22] program error -9".
    if (code < -7 || code > -1)
        return Tr("[%1] 作业程序错误 %2", "[%1] 作業程式錯誤 %2", "[%1] program error %2").arg(program).arg(code);
    // For example, code −5 gives i = 4, "you may not run this program".
    int i = -code - 1;
    return "[" + program + "] " + Tr(chs[i], cht[i], eng[i]) + "!";
}

// True once the form is on screen with a list that holds rows.
bool ShowsRows(QWidget* form)
{
    // isExposed means the window is actually mapped and can be painted, not just marked visible,
    // so a grab or the "shown" timing does not fire on an unpainted window.
    if (!form || !form->isVisible() || !form->windowHandle() || !form->windowHandle()->isExposed())
        return false;
    // Any visible item view in the form counts, whatever its nesting, once its model holds at
    // least one row.
    for (QAbstractItemView* view : form->findChildren<QAbstractItemView*>())
        if (view->isVisible() && view->model() && view->model()->rowCount() > 0)
            return true;
    return false;
}

// Calls `done` with the program's form once it shows its first rows, painted;
// after `timeoutMs` with whatever window there is (possibly none).
void WhenShown(QObject* context, std::function<QWidget*()> findForm, std::function<void(QWidget*)> done,
               int timeoutMs = 15000)
{
    // The timer is parented to context, so it dies with it. Ticks every millisecond and calls
    // findForm anew each time, because the program's window may only exist after a few event-loop
    // turns.
    auto* poll = new QTimer(context);
    // Shared so that the copies of the lambda and its captures all measure from the same start.
    auto started = std::make_shared<QElapsedTimer>();
    started->start();
    QObject::connect(poll, &QTimer::timeout, context, [=] {
        QWidget* form = findForm();
        const bool ready = ShowsRows(form);
        // Keeps polling until rows show or timeoutMs passes. On timeout `done` still runs, with a
        // form that may be null or empty.
        if (!ready && !started->hasExpired(timeoutMs))
            return;
        // Stopping before `done` means `done` runs once, even if it spins the event loop.
        poll->stop();
        poll->deleteLater();
        // Forces a synchronous paint so that a grab, or the moment "shown" is printed, reflects
        // the rows rather than a stale frame.
        if (form && form->isVisible())
            form->repaint();
        done(form);
    });
    poll->start(1);
}

// The values sent to the work center's SignOn. SignOn replaces them with whatever the user typed
// in its dialog.
struct Login {
    QString user, company, database, password;
};

// Signs on through the work center; asks with a dialog when that fails and
// asking is allowed. Returns false when the user gives up.
bool SignOn(const Variant& workCenter, Login& login, bool ask)
{
    QString error;
    // Each failed attempt either ends the loop (when asking is not allowed) or shows a dialog. The
    // dialog is prefilled with the last values and the work center's error text, and the edited
    // values are retried until SignOn succeeds or the user cancels.
    for (;;) {
        try {
            OleCall(workCenter, "SignOn", {WideArg(login.user), WideArg(login.company), WideArg(login.database),
                                           WideArg(login.password)});
            return true;
        } catch (const std::exception& e) {
            error = ErrorText(e);
        }
        if (!ask) {
            std::fprintf(stderr, "zentar-shell: %s\n", qPrintable(error));
            return false;
        }
        QDialog d;
        d.setObjectName("SignOnDialog");
        d.setWindowTitle(Tr("登录", "登入", "Sign on"));
        auto* form = new QFormLayout(&d);
        auto* user = new QLineEdit(login.user, &d);
        auto* company = new QLineEdit(login.company, &d);
        auto* database = new QLineEdit(login.database, &d);
        auto* password = new QLineEdit(login.password, &d);
        password->setEchoMode(QLineEdit::Password);
        auto* message = new QLabel(error, &d);
        message->setStyleSheet("color: #b00020");
        message->setWordWrap(true);
        form->addRow(Tr("用户", "使用者", "User"), user);
        form->addRow(Tr("公司", "公司", "Company"), company);
        form->addRow(Tr("数据库", "資料庫", "Database"), database);
        form->addRow(Tr("密码", "密碼", "Password"), password);
        form->addRow(message);
        auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &d);
        QObject::connect(box, &QDialogButtonBox::accepted, &d, &QDialog::accept);
        QObject::connect(box, &QDialogButtonBox::rejected, &d, &QDialog::reject);
        form->addRow(box);
        if (d.exec() != QDialog::Accepted)
            return false;
        // User, company and database are trimmed. The password is taken exactly as typed, spaces
        // included.
        login = {user->text().trimmed(), company->text().trimmed(), database->text().trimmed(), password->text()};
    }
}

// Calls ExecWork and returns its integer. Negative values are the failures RunError names. The
// result argument is passed by reference but its value is not read here.
int32_t Open(const Variant& workCenter, const Login& login, const QString& program, const QString& condition,
             int openMode)
{
    Variant result;
    // The header holds user, company, program code and 0. The database is not sent here: the
    // signed-on work center already has it.
    Variant header = VarArrayOf({WideArg(login.user), WideArg(login.company), WideArg(program), Variant(0)});
    // An empty condition is sent as an empty Variant rather than an empty string.
    Variant parameters = condition.isEmpty() ? Variant() : WideArg(condition);
    return OleCall(workCenter, "ExecWork",
                   {header, parameters, VarArrayOf({Variant(openMode), Variant(4), Variant()}), Variant(2), ByRef(result)})
        .AsInteger();
}

// The legacy host path: a library opened directly with its controller.
int RunLibrary(QApplication& app, const Variant& workCenter, const Login& login, const std::string& library,
               const QCommandLineParser& cli, bool modal, bool verbose, const QString& condition, int openMode,
               uint32_t rights)
{
    // Symbols stay local to the library; it stays loaded after `lib` goes.
    QLibrary lib(QString::fromStdString(library));
    // Resolves every symbol at load time, so an unresolved dependency fails here with errorString
    // instead of later inside the form.
    lib.setLoadHints(QLibrary::ResolveAllSymbolsHint);
    if (!lib.load()) {
        std::fprintf(stderr, "zentar-shell: cannot load %s: %s\n", library.c_str(), qPrintable(lib.errorString()));
        return 2;
    }
    // The library must export a C entry point named GetController. Its result is owned by
    // `controller` and deleted before RunLibrary returns.
    auto getController = reinterpret_cast<GetControllerFn>(lib.resolve("GetController"));
    if (!getController) {
        std::fprintf(stderr, "zentar-shell: %s does not export GetController\n", library.c_str());
        return 2;
    }
    std::unique_ptr<TDLLBaseController> controller(getController());
    if (!controller) {
        std::fprintf(stderr, "zentar-shell: %s made no controller (see its alert log)\n", library.c_str());
        return 2;
    }
    // The controller gets the already signed-on work center, so the form runs under the same
    // session.
    controller->WorkCenter = workCenter;
    // The lambda captures `verbose` and `app` by reference; both outlive the event loop that
    // delivers notifications.
    controller->OnNotify = [&](int32_t code, TDLLBaseController*) {
        if (verbose)
            std::printf("notification %d\n", code), std::fflush(stdout);
        // The quit is queued rather than immediate, so the controller finishes its notification
        // before the loop ends.
        if (code == ncFormDestroy)
            QTimer::singleShot(0, &app, &QApplication::quit);
    };
    // Start parameters: user, company, database, 0 and an empty wide string. Any nonzero result
    // from CreateForm ends with exit code 3.
    Variant params = VarArrayOf(
        {WideArg(login.user), WideArg(login.company), WideArg(login.database), Variant(0), Variant(std::u16string())});
    if (controller->CreateForm(params) != 0) {
        std::fprintf(stderr, "zentar-shell: the program did not start\n");
        return 3;
    }
    // SetParams is called only when a condition is given, with an empty first element and the
    // condition second.
    if (!condition.isEmpty())
        controller->SetParams(VarArrayOf({Variant(), WideArg(condition)}));
    controller->SetOpenMode(openMode, rights, Variant());
    // The modal path runs its own loop inside ShowFormModal and exits 0 whatever ReturnCode holds.
    // ReturnCode is only printed with --verbose.
    if (modal) {
        Variant result;
        controller->ShowFormModal(result);
        if (verbose)
            std::printf("return code %d, value %s\n", controller->ReturnCode, result.DebugString().c_str());
        return 0;
    }
    controller->SetVisible(true);
    if (cli.isSet("screenshot")) {
        QString file = cli.value("screenshot");
        // The form is found from the controller's native handle. On success this prints the file's
        // absolute path, closes the form and quits with 0; a failed grab or save exits with 4.
        WhenShown(&app, [&] { return QWidget::find(static_cast<WId>(controller->GetHandle())); }, [&](QWidget* form) {
            QPixmap shot = form ? form->grab() : QPixmap();
            if (shot.isNull() || !shot.save(file)) {
                std::fprintf(stderr, "zentar-shell: cannot save the screenshot to %s\n", qPrintable(file));
                app.exit(4);
                return;
            }
            std::printf("%s\n", qPrintable(QDir(file).absolutePath()));
            controller->CloseForm(false);
            app.quit();
        });
    }
    // Returns 0 when the form's destruction or the screenshot quits the loop, and 4 after a failed
    // screenshot. The controller is deleted before returning.
    int rc = app.exec();
    controller.reset();
    return rc;
}

}  // namespace

// True when the command line asks for the help text.
bool AsksForHelp(int argc, char** argv)
{
    // Scans the raw arguments before any application object exists. Arguments after "--" are
    // positional, so a "-h" there is not a help request.
    for (int i = 1; i < argc; ++i) {
        std::string_view a = argv[i];
        if (a == "--")
            break;
        if (a == "-h" || a == "--help" || a == "-?" || a == "--help-all")
            return true;
    }
    return false;
}

// Exit codes: 0 success; 1 sign-on refused, a failed decision or an uncaught error; 2 a bad
// library or --decide without --keys; 3 a program that would not start; 4 no rows shown or no
// screenshot saved.
int main(int argc, char** argv)
{
    // The help text needs no display: it is answered by a core application
    // (a widget application would abort first where no display is open).
    std::unique_ptr<QCoreApplication> core;
    // A help flag found here makes a core application, so the option parsing below can print help
    // without opening a display.
    if (AsksForHelp(argc, argv))
        core = std::make_unique<QCoreApplication>(argc, argv);
    else
        core = std::make_unique<QApplication>(argc, argv);
    QCoreApplication::setApplicationName("zentar-shell");

    QCommandLineParser cli;
    cli.setApplicationDescription("Zentar client shell: signs on and opens the programs of the suite.");
    cli.addHelpOption();
    QCommandLineOption userOpt("user", "Login user (default DS, or ZENTAR_USER).", "user",
                               qEnvironmentVariable("ZENTAR_USER", "DS"));
    QCommandLineOption companyOpt("company", "Company.", "company", "DEMO");
    QCommandLineOption databaseOpt("database", "Company database.", "database", "DEMO");
    QCommandLineOption passwordOpt("password", "Password (or ZENTAR_PASSWORD), where the user has one.", "password",
                                   qEnvironmentVariable("ZENTAR_PASSWORD"));
    QCommandLineOption programOpt("program", "Open this program at once.", "code");
    QCommandLineOption libraryOpt("library", "Open this program library directly.", "file");
    QCommandLineOption modeOpt("open-mode", "Open mode (0-13).", "mode", "0");
    QCommandLineOption rightsOpt("rights", "Program rights bits.", "rights", "511");
    QCommandLineOption conditionOpt("condition", "Query condition.", "text");
    QCommandLineOption modalOpt("modal", "Open the library's form modally.");
    QCommandLineOption verboseOpt("verbose", "Print every notification code.");
    QCommandLineOption screenshotOpt("screenshot", "Save a screenshot of the program's form to a file and exit.", "file");
    QCommandLineOption shownOpt("quit-when-shown", "Print \"shown\" once the program shows its first rows, and exit.");
    QCommandLineOption extraOpt("extra", "Extra host value (ignored; kept for old scripts).", "value", "");
    QCommandLineOption decideOpt("decide",
                                 "Decide the approval job of a document (--keys) as the workflow: approve, reject, "
                                 "or an approval status N, S, 0-6; then exit.",
                                 "decision");
    QCommandLineOption keysOpt("keys", "The document's main key values joined by \"||\" (with --decide).", "keys");
    QCommandLineOption opinionOpt("opinion", "The approver's opinion (with --decide).", "text");
    cli.addOptions({userOpt, companyOpt, databaseOpt, passwordOpt, programOpt, libraryOpt, modeOpt, rightsOpt,
                    conditionOpt, modalOpt, verboseOpt, screenshotOpt, shownOpt, extraOpt, decideOpt, keysOpt,
                    opinionOpt});
    cli.process(*core);  // prints the help text to standard output and exits 0 when asked
    auto* gui = qobject_cast<QApplication*>(core.get());
    // Reached when AsksForHelp saw a help flag but the parser consumed it as another option's
    // value, for example --condition -h. The core application cannot host widgets, so the help is
    // shown anyway.
    if (!gui)
        cli.showHelp(0);  // "-h" was only the value of another option: the help all the same
    QApplication& app = *gui;
    QGuiApplication::setApplicationDisplayName("Zentar");
    UseDialogMessages();
    UseDesktopServices();
    UseFileDialogs();
    const bool verbose = cli.isSet(verboseOpt);
    const bool screenshot = cli.isSet(screenshotOpt);
    const bool quitWhenShown = cli.isSet(shownOpt);
    const QString condition = cli.value(conditionOpt);
    // A non-numeric --open-mode or --rights becomes 0 through toInt/toUInt. The default rights are
    // 511.
    const int openMode = cli.value(modeOpt).toInt();
    const uint32_t rights = cli.value(rightsOpt).toUInt();

    try {
        // The work center is created and connected before sign-on. Every later call goes through
        // this one object.
        Variant workCenter = CreateOleObject("CorvinWorkCenter.Manager");
        OleCall(workCenter, "Connect");
        Login login{cli.value(userOpt), cli.value(companyOpt), cli.value(databaseOpt), cli.value(passwordOpt)};
        // The dialog is offered only to an interactive run. --screenshot, --quit-when-shown and
        // --decide fail at once with the reason on standard error.
        if (!SignOn(workCenter, login, !screenshot && !quitWhenShown && !cli.isSet(decideOpt)))
            return 1;
        // The decision path runs right after sign-on and exits before any rights are set or any
        // form is opened.
        if (cli.isSet(decideOpt)) {
            if (!cli.isSet(keysOpt)) {
                std::fprintf(stderr, "zentar-shell: --decide needs --keys\n");
                return 2;
            }
            QString program = cli.isSet(programOpt) ? cli.value(programOpt) : QString("QTMI22");
            try {
                Variant status =
                    OleCall(workCenter, "DecideApproval",
                            {WideArg(login.company), WideArg(program), WideArg(cli.value(keysOpt)),
                             WideArg(cli.value(decideOpt)), WideArg(login.user), WideArg(cli.value(opinionOpt))});
                // Prints program, keys and the status the work center returns, separated by
                // spaces, for example "QTMI22 A001||2 S".
                std::printf("%s %s %s\n", qPrintable(program), qPrintable(cli.value(keysOpt)), qPrintable(QText(status)));
                return 0;
            } catch (const std::exception& e) {
                // A command for scripts: the reason on standard error, no box.
                std::fprintf(stderr, "zentar-shell: %s\n", qPrintable(ErrorText(e)));
                return 1;
            }
        }
        // Rights and verbosity go to the work center before any program opens, so ExecWork's forms
        // see them.
        OlePut(workCenter, "FormRights", Variant(static_cast<int32_t>(rights)));
        OlePut(workCenter, "Verbose", Variant(verbose));

        // --modal alone opens the default library. The work center's programs are closed after the
        // library's run in every case.
        if (cli.isSet(libraryOpt) || cli.isSet(modalOpt)) {
            std::string library = cli.isSet(libraryOpt) ? cli.value(libraryOpt).toStdString() : DefaultLibrary();
            int rc = RunLibrary(app, workCenter, login, library, cli, cli.isSet(modalOpt), verbose, condition, openMode,
                                rights);
            OleCall(workCenter, "CloseAll");
            return rc;
        }

        // --screenshot and --quit-when-shown imply opening a program, QTMI22 when --program is not
        // given.
        if (screenshot || quitWhenShown || cli.isSet(programOpt)) {
            QString program = cli.isSet(programOpt) ? cli.value(programOpt) : QString("QTMI22");
            int32_t rc = Open(workCenter, login, program, condition, openMode);
            if (rc < 0) {
                std::fprintf(stderr, "zentar-shell: %s\n", qPrintable(RunError(rc, program)));
                return 3;
            }
            // Asks the work center for the program's native window handle on every call; a handle
            // of 0 gives a null form.
            auto programForm = [&]() -> QWidget* {
                int64_t h = OleCall(workCenter, "ProgramWindow", {WideArg(program)}).AsInt64();
                return h ? QWidget::find(static_cast<WId>(h)) : nullptr;
            };
            // `done` checks ShowsRows again, because WhenShown also calls it on timeout. A timeout
            // therefore exits with 4 and prints no "shown".
            if (quitWhenShown) {
                int exitCode = 0;
                // exitCode is captured by reference and stays valid because app.exec() below runs
                // in the same scope.
                WhenShown(&app, programForm, [&](QWidget* form) {
                    if (ShowsRows(form)) {
                        std::printf("shown %s\n", qPrintable(program));
                        std::fflush(stdout);
                    } else {
                        std::fprintf(stderr, "zentar-shell: %s showed no rows\n", qPrintable(program));
                        exitCode = 4;
                    }
                    OleCall(workCenter, "CloseAll");
                    app.exit(exitCode);
                });
                return app.exec();
            }
            if (screenshot) {
                QString file = cli.value(screenshotOpt);
                int exitCode = 0;
                WhenShown(&app, programForm, [&](QWidget* form) {
                    QPixmap shot = form ? form->grab() : QPixmap();
                    if (shot.isNull() || !shot.save(file)) {
                        std::fprintf(stderr, "zentar-shell: cannot save the screenshot to %s\n", qPrintable(file));
                        exitCode = 4;
                    } else {
                        std::printf("%s\n", qPrintable(QDir(file).absolutePath()));
                    }
                    OleCall(workCenter, "CloseAll");
                    app.exit(exitCode);
                });
                return app.exec();
            }
            // The loop ends when the program's last window closes, then the work center's programs
            // are closed.
            QApplication::setQuitOnLastWindowClosed(true);
            int ec = app.exec();
            OleCall(workCenter, "CloseAll");
            return ec;
        }

        // The program menu.
        QMainWindow menu;
        // Object names let the menu and its list be found by name.
        menu.setObjectName("QVR_Marshal_MainMenu");
        menu.setWindowTitle(Tr("Zentar - %1 @ %2", "Zentar - %1 @ %2", "Zentar - %1 @ %2").arg(login.user, login.company));
        auto* central = new QWidget(&menu);
        auto* layout = new QVBoxLayout(central);
        layout->addWidget(new QLabel(Tr("可运行的作业 (双击打开):", "可執行的作業 (雙擊開啟):", "Programs (double-click to open):"),
                                     central));
        auto* list = new QListWidget(central);
        list->setObjectName("lstPrograms");
        layout->addWidget(list, 1);
        auto* openButton = new QPushButton(Tr("打开", "開啟", "Open"), central);
        layout->addWidget(openButton);
        menu.setCentralWidget(central);
        menu.resize(420, 360);
        // Each element of the returned array is read as a program code at index 0 and its name at
        // index 1. Only the code is kept in UserRole for opening.
        Variant programs = OleCall(workCenter, "Programs", {WideArg(login.user)});
        if (programs.IsArray())
            for (const Variant& p : programs.Array().Items()) {
                auto* item = new QListWidgetItem(QText(p[0]) + "  " + QText(p[1]), list);
                item->setData(Qt::UserRole, QText(p[0]));
            }
        // An empty list, including a non-array result, is reported in the status bar rather than
        // in a box.
        if (list->count() == 0)
            menu.statusBar()->showMessage(Tr("您没有可运行的作业", "您沒有可執行的作業", "You may not open any program"));
        // Does nothing without a current item. Failures of one program are shown in a box and the
        // menu stays open.
        auto open = [&] {
            QListWidgetItem* item = list->currentItem();
            if (!item)
                return;
            QString program = item->data(Qt::UserRole).toString();
            try {
                int32_t rc = Open(workCenter, login, program, condition, openMode);
                if (rc < 0)
                    QMessageBox::warning(&menu, menu.windowTitle(), RunError(rc, program));
            } catch (const std::exception& e) {
                QMessageBox::warning(&menu, menu.windowTitle(), ErrorText(e));
            }
        };
        // itemActivated covers a double-click and the keyboard's activation key, depending on the
        // platform.
        QObject::connect(list, &QListWidget::itemActivated, &menu, [&](QListWidgetItem*) { open(); });
        QObject::connect(openButton, &QPushButton::clicked, &menu, open);
        menu.show();
        int ec = app.exec();
        OleCall(workCenter, "CloseAll");
        return ec;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zentar-shell: %s\n", AnsiToUtf8(e.what()).c_str());
        MessageRequest r;
        r.type = TMsgDlgType::mtError;
        r.text = e.what();
        Messages().Show(r);
        return 1;
    }
}
