// The file-dialog service of a program with windows: the Qt file dialog,
// over the window the clerk works in.
#pragma once

#include "platform/FileDialogService.h"

class QFileDialog;

namespace zentar {

class ZENTAR_API QtFileDialogService : public FileDialogService {
public:
    std::string Ask(const FileDialogRequest& request) override;

    // The dialog as it is about to be shown (tests drive it from here).
    static void (*OnShowing)(QFileDialog& dialog);
};

// Makes QtFileDialogService the service of this process's widget application
// whenever none is installed. The shell and the program library call it once.
ZENTAR_API void UseFileDialogs();

}  // namespace zentar
