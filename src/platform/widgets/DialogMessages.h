// The message service of a program with windows: a Qt message dialog. It
// lives apart from the platform core (library zentarplatform_widgets) so that
// only programs with windows link the widgets.
#pragma once

#include "platform/MessageService.h"

namespace zentar {

class ZENTAR_API QtMessageService : public MessageService {
public:
    int Show(const MessageRequest& request) override;
};

// Makes the Qt dialog the service of this process's widget application
// whenever none is installed (a host or a test may still install its own).
// The shell and the program library call it once at start.
void UseDialogMessages();

}  // namespace zentar
