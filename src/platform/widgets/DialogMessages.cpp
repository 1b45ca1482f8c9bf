/*
 * Shows a MessageRequest as a modal QMessageBox and turns the clicked button back into a modal
 * result. Show sets the icon, title, text and font. It then adds one Qt button for each bit set in
 * the request's button mask, in enum order from mbYes to mbHelp, relabels the buttons from the
 * request's captions and marks the default one. After exec it looks up the clicked button in the
 * list it built. UseDialogMessages registers the factory that makes this service.
 */
#include "DialogMessages.h"

#include "platform/CodePage.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

namespace zentar {
namespace {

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
    // A value outside the listed cases falls back to an Ok button.
    return QMessageBox::Ok;
}

std::shared_ptr<MessageService> MakeDialogService() { return std::make_shared<QtMessageService>(); }

}  // namespace

void UseDialogMessages() { SetWidgetMessageServiceFactory(&MakeDialogService); }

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
    // An empty caption gives the application's display name; the caption is converted without the
    // request's code page, unlike the text.
    box.setWindowTitle(r.caption.empty() ? QApplication::applicationDisplayName() : ToQString(r.caption));
    box.setText(ToQString(r.text, r.codePage));
    if (!r.fontName.empty())
        box.setFont(QFont(ToQString(r.fontName)));
    std::vector<std::pair<QAbstractButton*, TMsgDlgBtn>> made;
    TMsgDlgBtn def = DefaultButtonOf(r);
    for (int b = mbYes; b <= mbHelp; ++b) {
        // Bit b of the mask stands for button b, so a mask of (1u << mbYes) | (1u << mbNo) adds
        // just Yes and No, in that order.
        if (!(r.buttons & (1u << b)))
            continue;
        auto btn = static_cast<TMsgDlgBtn>(b);
        QPushButton* pb = box.addButton(QtButton(btn));
        if (btn == mbAll)
            pb->setText(QStringLiteral("All"));
        // A caption from buttonCaptions replaces any label set before it, including "All"; when a
        // button is listed twice, the last caption wins.
        for (const auto& [which, caption] : r.buttonCaptions)
            if (which == btn)
                pb->setText(ToQString(caption, r.codePage));
        if (btn == def)
            box.setDefaultButton(pb);
        made.emplace_back(pb, btn);
    }
    box.exec();
    // Escape or the title bar leaves no button from the list as the clicked one, so the loop finds
    // no match and falls through.
    QAbstractButton* clicked = box.clickedButton();
    for (const auto& [pb, btn] : made)
        if (pb == clicked)
            return ModalResultOf(btn);
    // Closed with Escape or the title bar: Cancel when offered, else the default.
    return (r.buttons & (1u << mbCancel)) ? mrCancel : ModalResultOf(def);
}

}  // namespace zentar
