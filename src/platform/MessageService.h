// Message boxes. The framework never builds a dialog box itself: it hands a
// request to the message service, which shows a Qt message dialog in the
// program and is replaced by a scripted answerer in tests.
#pragma once

#include "SysUtils.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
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

// The service in use. Without one installed, a Qt dialog is shown when a
// widget application exists, else the text goes to the standard error stream
// and the default button answers.
MessageService& Messages();
// Installs a service (nullptr restores the default); returns the previous one.
std::shared_ptr<MessageService> SetMessageService(std::shared_ptr<MessageService> service);

// Shortcuts used throughout the framework.
int MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons, const std::string& caption = {});
void ShowMessage(const std::string& text);  // a plain box with OK

// The scripted answerer of the tests: records every request and answers from
// a queue; with the queue empty it answers with the default button (or the
// first button of the set).
class ZENTAR_API ScriptedMessageService : public MessageService {
public:
    int Show(const MessageRequest& request) override;
    void Answer(int modalResult);
    std::vector<MessageRequest> Shown() const;
    size_t Count() const;
    void Clear();

private:
    mutable std::mutex lock_;
    std::deque<int> answers_;
    std::vector<MessageRequest> shown_;
};

// The Qt message dialog used by the program.
class ZENTAR_API QtMessageService : public MessageService {
public:
    int Show(const MessageRequest& request) override;
};

}  // namespace zentar
