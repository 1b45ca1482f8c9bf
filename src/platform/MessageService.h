// Message boxes. The framework never builds a dialog box itself: it hands a
// request to the message service, which shows a Qt message dialog in the
// program (the platform's widgets part, platform/widgets/DialogMessages.h)
// and is replaced by a scripted answerer in tests (tests/support). The core
// here needs no widgets, so a headless server links it without them.
#pragma once

#include "SysUtils.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zentar {

enum class TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

// Buttons, numbered as the framework's callers number the default button.
enum TMsgDlgBtn : uint8_t { mbYes, mbNo, mbOK, mbCancel, mbAbort, mbRetry, mbIgnore, mbAll, mbNoToAll, mbYesToAll,
                            mbHelp };
using TMsgDlgButtons = uint16_t;  // bit (1 << button)
constexpr TMsgDlgButtons Buttons(std::initializer_list<TMsgDlgBtn> list)
{
    TMsgDlgButtons b = 0;
    for (auto x : list)
        b = static_cast<TMsgDlgButtons>(b | (1u << x));
    return b;
}

// Modal results.
enum TModalResult : int { mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5, mrYes = 6,
                          mrNo = 7, mrAll = 8, mrNoToAll = 9, mrYesToAll = 10 };

int ModalResultOf(TMsgDlgBtn button);
const char* ButtonName(TMsgDlgBtn button);  // "Yes", "No", "OK", "Cancel", ..., "NoToAll", "YesToAll", "Help"

struct MessageRequest {
    TMsgDlgType type = TMsgDlgType::mtInformation;
    std::string text;     // ANSI text in `codePage`
    std::string caption;  // ANSI in the process code page; empty = the application's name
    TMsgDlgButtons buttons = Buttons({mbOK});
    TMsgDlgBtn defaultButton = mbOK;
    bool hasDefault = false;
    std::vector<std::pair<TMsgDlgBtn, std::string>> buttonCaptions;  // ANSI in `codePage`, replacing the standard ones
    std::string fontName;                                            // empty = the dialog's own
    // The code page of the text and the button captions: the screen's, which
    // need not be the process's (a Big5 screen in a GB process); 0 = the
    // process code page.
    unsigned codePage = 0;
};

class ZENTAR_API MessageService {
public:
    virtual ~MessageService();
    // Shows the message modally and returns the modal result.
    virtual int Show(const MessageRequest& request) = 0;
};

// The button that answers a request nobody answers: the requested default
// when it is one of the buttons, else OK, else Yes, else the first button.
TMsgDlgBtn DefaultButtonOf(const MessageRequest& request);

// The service in use. Without one installed, a widget application gets the
// service of the registered factory (the Qt dialog, once the widgets part has
// been asked to provide it); otherwise the text goes to the standard error
// stream and the default button answers.
MessageService& Messages();
// Installs a service (nullptr restores the default); returns the previous one.
std::shared_ptr<MessageService> SetMessageService(std::shared_ptr<MessageService> service);
// The service a widget application falls back to (nullptr: none).
using MessageServiceFactory = std::shared_ptr<MessageService> (*)();
void SetWidgetMessageServiceFactory(MessageServiceFactory factory);

// Shortcuts used throughout the framework.
int MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons, const std::string& caption = {});
void ShowMessage(const std::string& text);  // a plain box with OK

}  // namespace zentar
