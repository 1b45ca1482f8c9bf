// zentar-shell: the suite's client shell. It loads a program library, hands
// the controller its work center and the login context, and shows the
// program form modeless (or modal with --modal).
#include "platform/CodePage.h"
#include "platform/DLLBaseCtrller.h"
#include "platform/Dispatch.h"
#include "platform/MessageService.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <dlfcn.h>

#include <cstdio>
#include <filesystem>
#include <memory>

using namespace zentar;

namespace {

std::string DefaultLibrary()
{
    // The build and install layouts both keep the library in ../lib next to bin/.
    std::filesystem::path exe = ExecutableFileName();
    return (exe.parent_path().parent_path() / "lib" / "libQTMI22C.so").string();
}

Variant WideArg(const QString& s) { return Variant(std::u16string(reinterpret_cast<const char16_t*>(s.utf16()), static_cast<size_t>(s.size()))); }

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName("zentar-shell");
    QApplication::setApplicationDisplayName("Zentar");

    QCommandLineParser cli;
    cli.setApplicationDescription("Zentar client shell: opens a program library.");
    cli.addHelpOption();
    QCommandLineOption userOpt("user", "Login user.", "user", QString::fromStdString(GetLoginName()));
    QCommandLineOption companyOpt("company", "Company.", "company", "DEMO");
    QCommandLineOption databaseOpt("database", "Company database.", "database", "DEMO");
    QCommandLineOption extraOpt("extra", "Extra host value.", "value", "");
    QCommandLineOption libraryOpt("library", "Program library.", "file", QString::fromStdString(DefaultLibrary()));
    QCommandLineOption modeOpt("open-mode", "Open mode (0-13).", "mode", "0");
    QCommandLineOption rightsOpt("rights", "Program rights bits.", "rights", "255");
    QCommandLineOption conditionOpt("condition", "Query condition.", "text");
    QCommandLineOption modalOpt("modal", "Show the form modally.");
    QCommandLineOption verboseOpt("verbose", "Print every notification code.");
    QCommandLineOption screenshotOpt("screenshot", "Save a screenshot of the form to a file and exit.", "file");
    cli.addOptions({userOpt, companyOpt, databaseOpt, extraOpt, libraryOpt, modeOpt, rightsOpt, conditionOpt, modalOpt,
                    verboseOpt, screenshotOpt});
    cli.process(app);
    const bool verbose = cli.isSet(verboseOpt);

    std::string library = cli.value(libraryOpt).toStdString();
    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        std::fprintf(stderr, "zentar-shell: cannot load %s: %s\n", library.c_str(), dlerror());
        return 2;
    }
    auto getController = reinterpret_cast<GetControllerFn>(dlsym(handle, "GetController"));
    if (!getController) {
        std::fprintf(stderr, "zentar-shell: %s does not export GetController\n", library.c_str());
        return 2;
    }

    std::unique_ptr<TDLLBaseController> controller;
    try {
        controller.reset(getController());
        controller->WorkCenter = CreateOleObject("CorvinWorkCenter.Manager");
        OleCall(controller->WorkCenter, "Connect");
        controller->OnNotify = [&](int32_t code, TDLLBaseController*) {
            if (verbose)
                std::printf("notification %d\n", code), std::fflush(stdout);
            if (code == ncFormDestroy)
                QTimer::singleShot(0, &app, &QApplication::quit);
        };
        Variant params = VarArrayOf({WideArg(cli.value(userOpt)), WideArg(cli.value(companyOpt)),
                                     WideArg(cli.value(databaseOpt)), Variant(0), WideArg(cli.value(extraOpt))});
        if (controller->CreateForm(params) != 0) {
            std::fprintf(stderr, "zentar-shell: the program did not start\n");
            return 3;
        }
        if (cli.isSet(conditionOpt))
            controller->SetParams(VarArrayOf({Variant(), WideArg(cli.value(conditionOpt))}));
        controller->SetOpenMode(cli.value(modeOpt).toInt(), cli.value(rightsOpt).toUInt(), Variant());

        if (cli.isSet(screenshotOpt)) {
            controller->SetVisible(true);
            QString file = cli.value(screenshotOpt);
            QTimer::singleShot(800, [&] {
                QWidget* form = QWidget::find(static_cast<WId>(controller->GetHandle()));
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
            int rc = app.exec();
            controller.reset();
            return rc;
        }
        if (cli.isSet(modalOpt)) {
            Variant result;
            controller->ShowFormModal(result);
            if (verbose)
                std::printf("return code %d, value %s\n", controller->ReturnCode, result.DebugString().c_str());
            controller.reset();
            return 0;
        }
        controller->SetVisible(true);
        int rc = app.exec();
        controller.reset();
        return rc;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zentar-shell: %s\n", AnsiToUtf8(e.what()).c_str());
        MessageRequest r;
        r.type = TMsgDlgType::mtError;
        r.text = e.what();
        Messages().Show(r);
        return 1;
    }
}
