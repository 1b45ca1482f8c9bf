#include "MessageService.h"

#include "CodePage.h"

#include <QCoreApplication>

#include <cstdio>
#include <mutex>

namespace zentar {
namespace {

std::mutex g_lock;
std::shared_ptr<MessageService> g_service;
MessageServiceFactory g_widgetFactory = nullptr;

TMsgDlgBtn FirstButton(TMsgDlgButtons set)
{
    for (int b = mbYes; b <= mbHelp; ++b)
        if (set & (1u << b))
            return static_cast<TMsgDlgBtn>(b);
    return mbOK;
}

class ConsoleMessageService : public MessageService {
public:
    int Show(const MessageRequest& r) override
    {
        std::fprintf(stderr, "[message] %s\n", AnsiToUtf8(r.text, r.codePage).c_str());
        return ModalResultOf(DefaultButtonOf(r));
    }
};

}  // namespace

MessageService::~MessageService() = default;

TMsgDlgBtn DefaultButtonOf(const MessageRequest& r)
{
    if (r.hasDefault && (r.buttons & (1u << r.defaultButton)))
        return r.defaultButton;
    // The standard dialog's own choice: OK, else Yes, else the first.
    for (TMsgDlgBtn b : {mbOK, mbYes})
        if (r.buttons & (1u << b))
            return b;
    return FirstButton(r.buttons);
}

int ModalResultOf(TMsgDlgBtn button)
{
    switch (button) {
    case mbYes: return mrYes;
    case mbNo: return mrNo;
    case mbOK: return mrOk;
    case mbCancel: return mrCancel;
    case mbAbort: return mrAbort;
    case mbRetry: return mrRetry;
    case mbIgnore: return mrIgnore;
    case mbAll: return mrAll;
    case mbNoToAll: return mrNoToAll;
    case mbYesToAll: return mrYesToAll;
    case mbHelp: return mrNone;
    }
    return mrNone;
}

const char* ButtonName(TMsgDlgBtn button)
{
    static const char* names[] = {"Yes", "No", "OK", "Cancel", "Abort", "Retry", "Ignore", "All", "NoToAll",
                                  "YesToAll", "Help"};
    return button <= mbHelp ? names[button] : "";
}

MessageService& Messages()
{
    std::lock_guard lock(g_lock);
    if (!g_service) {
        QCoreApplication* app = QCoreApplication::instance();
        if (g_widgetFactory && app && app->inherits("QApplication"))
            g_service = g_widgetFactory();
        if (!g_service) {
            // Not stored: a widget application created later gets real dialogs.
            static ConsoleMessageService console;
            return console;
        }
    }
    return *g_service;
}

std::shared_ptr<MessageService> SetMessageService(std::shared_ptr<MessageService> service)
{
    std::lock_guard lock(g_lock);
    auto previous = std::move(g_service);
    g_service = std::move(service);
    return previous;
}

void SetWidgetMessageServiceFactory(MessageServiceFactory factory)
{
    std::lock_guard lock(g_lock);
    g_widgetFactory = factory;
}

int MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons, const std::string& caption)
{
    MessageRequest r;
    r.text = text;
    r.type = type;
    r.buttons = buttons;
    r.caption = caption;
    return Messages().Show(r);
}

void ShowMessage(const std::string& text)
{
    MessageRequest r;
    r.type = TMsgDlgType::mtCustom;
    r.text = text;
    Messages().Show(r);
}

}  // namespace zentar
