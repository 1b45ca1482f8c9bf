#include "MessageService.h"

#include "CodePage.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include <cstdio>

namespace zentar {
namespace {

std::mutex g_lock;
std::shared_ptr<MessageService> g_service;

TMsgDlgBtn FirstButton(TMsgDlgButtons set)
{
    for (int b = mbYes; b <= mbHelp; ++b)
        if (set & (1u << b))
            return static_cast<TMsgDlgBtn>(b);
    return mbOK;
}

TMsgDlgBtn DefaultOf(const MessageRequest& r)
{
    if (r.hasDefault && (r.buttons & (1u << r.defaultButton)))
        return r.defaultButton;
    // The standard dialog's own choice: OK, else Yes, else the first.
    for (TMsgDlgBtn b : {mbOK, mbYes})
        if (r.buttons & (1u << b))
            return b;
    return FirstButton(r.buttons);
}

class ConsoleMessageService : public MessageService {
public:
    int Show(const MessageRequest& r) override
    {
        std::fprintf(stderr, "[message] %s\n", AnsiToUtf8(r.text, r.codePage).c_str());
        return ModalResultOf(DefaultOf(r));
    }
};

QString ToQ(const std::string& ansi, unsigned codePage = CP_ACP)
{
    std::u16string w = AnsiToWide(ansi, codePage);
    return QString::fromUtf16(w.data(), static_cast<qsizetype>(w.size()));
}

QMessageBox::StandardButton QtButton(TMsgDlgBtn b)
{
    switch (b) {
    case mbYes: return QMessageBox::Yes;
    case mbNo: return QMessageBox::No;
    case mbOK: return QMessageBox::Ok;
    case mbCancel: return QMessageBox::Cancel;
    case mbAbort: return QMessageBox::Abort;
    case mbRetry: return QMessageBox::Retry;
    case mbIgnore: return QMessageBox::Ignore;
    case mbAll: return QMessageBox::YesAll;  // no "All" in Qt; renamed below
    case mbNoToAll: return QMessageBox::NoToAll;
    case mbYesToAll: return QMessageBox::YesToAll;
    case mbHelp: return QMessageBox::Help;
    }
    return QMessageBox::Ok;
}

}  // namespace

MessageService::~MessageService() = default;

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
        if (qobject_cast<QApplication*>(QCoreApplication::instance()))
            g_service = std::make_shared<QtMessageService>();
        else {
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

// ---------------------------------------------------------------- scripted

int ScriptedMessageService::Show(const MessageRequest& request)
{
    std::lock_guard lock(lock_);
    shown_.push_back(request);
    if (!answers_.empty()) {
        int a = answers_.front();
        answers_.pop_front();
        return a;
    }
    return ModalResultOf(DefaultOf(request));
}

void ScriptedMessageService::Answer(int modalResult)
{
    std::lock_guard lock(lock_);
    answers_.push_back(modalResult);
}

std::vector<MessageRequest> ScriptedMessageService::Shown() const
{
    std::lock_guard lock(lock_);
    return shown_;
}

size_t ScriptedMessageService::Count() const
{
    std::lock_guard lock(lock_);
    return shown_.size();
}

void ScriptedMessageService::Clear()
{
    std::lock_guard lock(lock_);
    shown_.clear();
    answers_.clear();
}

// ---------------------------------------------------------------- Qt

int QtMessageService::Show(const MessageRequest& r)
{
    QMessageBox box;
    switch (r.type) {
    case TMsgDlgType::mtWarning: box.setIcon(QMessageBox::Warning); break;
    case TMsgDlgType::mtError: box.setIcon(QMessageBox::Critical); break;
    case TMsgDlgType::mtInformation: box.setIcon(QMessageBox::Information); break;
    case TMsgDlgType::mtConfirmation: box.setIcon(QMessageBox::Question); break;
    case TMsgDlgType::mtCustom: box.setIcon(QMessageBox::NoIcon); break;
    }
    box.setWindowTitle(r.caption.empty() ? QApplication::applicationDisplayName() : ToQ(r.caption));
    box.setText(ToQ(r.text, r.codePage));
    if (!r.fontName.empty())
        box.setFont(QFont(ToQ(r.fontName)));
    std::vector<std::pair<QAbstractButton*, TMsgDlgBtn>> made;
    TMsgDlgBtn def = DefaultOf(r);
    for (int b = mbYes; b <= mbHelp; ++b) {
        if (!(r.buttons & (1u << b)))
            continue;
        auto btn = static_cast<TMsgDlgBtn>(b);
        QPushButton* pb = box.addButton(QtButton(btn));
        if (btn == mbAll)
            pb->setText(QStringLiteral("All"));
        for (const auto& [which, caption] : r.buttonCaptions)
            if (which == btn)
                pb->setText(ToQ(caption, r.codePage));
        if (btn == def)
            box.setDefaultButton(pb);
        made.emplace_back(pb, btn);
    }
    box.exec();
    QAbstractButton* clicked = box.clickedButton();
    for (const auto& [pb, btn] : made)
        if (pb == clicked)
            return ModalResultOf(btn);
    // Closed with Escape or the title bar: Cancel when offered, else the default.
    return (r.buttons & (1u << mbCancel)) ? mrCancel : ModalResultOf(def);
}

}  // namespace zentar
