#include "ExceptionGuard.h"

#include "platform/CodePage.h"
#include "platform/MessageService.h"
#include "platform/SysUtils.h"
#include "runtime/ZTERPGeneratorU.h"

#include <QWidget>

#include <cstdio>

namespace zentar {
namespace {

// "TfrmQTMi22.btnSave (QPushButton)": enough to find the entry in the code.
std::string Describe(QObject* context)
{
    if (!context)
        return "(no context)";
    std::string path = context->objectName().toStdString();
    if (auto* w = qobject_cast<QWidget*>(context); w && w->window() != w) {
        std::string owner = w->window()->objectName().toStdString();
        if (owner.empty())
            owner = w->window()->metaObject()->className();
        path = owner + "." + path;
    }
    return path + " (" + context->metaObject()->className() + ")";
}

std::string CaptionOf(QObject* context)
{
    auto* w = qobject_cast<QWidget*>(context);
    return w ? FromQString(w->window()->windowTitle()) : std::string();
}

struct Caught {
    bool silent = false;
    std::string text;
    std::string kind;
};

Caught Classify(std::exception_ptr error)
{
    Caught c;
    try {
        std::rethrow_exception(error);
    } catch (const EAbort&) {
        c.silent = true;
    } catch (const Exception& e) {
        c.text = e.Message();
        c.kind = "Exception";
    } catch (const std::exception& e) {
        c.text = e.what();
        c.kind = "std::exception";
    } catch (...) {
        c.text = "Unknown exception";
        c.kind = "unknown";
    }
    return c;
}

}  // namespace

void ReportGuardedException(QObject* context, std::exception_ptr error) noexcept
{
    if (!error)
        return;
    Caught c;
    try {
        c = Classify(error);
    } catch (...) {
        c.text = "Unknown exception";  // the copy of the text itself failed
    }
    if (c.silent)
        return;
    // The log first: the box may be answered much later, or never.
    try {
        WriteAlertLog(GuardLogTag, Describe(context) + " " + c.kind + ": " + c.text, "D");
    } catch (...) {
        std::fprintf(stderr, "ExceptionGuard: alert log not written: %s\n", c.text.c_str());
    }
    try {
        MessageRequest box;
        box.type = TMsgDlgType::mtError;
        box.text = c.text;
        box.caption = CaptionOf(context);
        box.buttons = Buttons({mbOK});
        Messages().Show(box);
    } catch (...) {
        std::fprintf(stderr, "ExceptionGuard: error box not shown: %s\n", c.text.c_str());
    }
}

bool GuardedCall(QObject* context, const std::function<void()>& body) noexcept
{
    std::exception_ptr error;
    try {
        if (body)
            body();
        return true;
    } catch (...) {
        error = std::current_exception();
    }
    // Reported outside the handler: showing the box runs an event loop, and
    // what happens there must not run inside a catch block.
    ReportGuardedException(context, error);
    return false;
}

}  // namespace zentar
