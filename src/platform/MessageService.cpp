/*
 * Routes message requests to the installed service and defines what happens to a request nobody
 * answers: the default-button rule, the mapping of buttons to modal results, and a console service
 * that prints the text to standard error and answers with that default. Messages() hands the slot
 * the static console service as its fallback, so MessageDlg and ShowMessage work before any widget
 * application exists.
 */
#include "MessageService.h"

#include "CodePage.h"
#include "ServiceSlot.h"


#include <cstdio>

namespace zentar {
namespace {

ServiceSlot<MessageService> g_slot;

// Lowest-numbered button whose bit is set, e.g. {No, Cancel} gives No; an empty set gives OK.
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
        // The text is converted from the request's code page to UTF-8 for the terminal, and no one
        // is asked: the default button is the answer.
        std::fprintf(stderr, "[message] %s\n", AnsiToUtf8(r.text, r.codePage).c_str());
        return ModalResultOf(DefaultButtonOf(r));
    }
};

}  // namespace

MessageService::~MessageService() = default;

TMsgDlgBtn DefaultButtonOf(const MessageRequest& r)
{
    // A default outside the requested set is ignored: Yes and No with default Cancel fall through
    // to Yes.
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
    // Help has no modal result of its own and maps to mrNone, as does any value outside the enum.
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
    // The console answers until a widget application can show real dialogs.
    static ConsoleMessageService console;
    return g_slot.Get(console);
}

std::shared_ptr<MessageService> SetMessageService(std::shared_ptr<MessageService> service)
{
    return g_slot.Set(std::move(service));
}

void SetWidgetMessageServiceFactory(MessageServiceFactory factory)
{
    g_slot.SetFactory(factory);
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
