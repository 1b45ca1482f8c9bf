// Asking the clerk for a file: one to open, or a name to save under. The
// framework never shows a file dialog itself: it asks the file-dialog
// service, which in a program with windows is the Qt file dialog (the
// platform's widgets part, platform/widgets/FileDialogs.h) and in a test
// a script that answers as the clerk would (tests/support). Without
// windows there is nobody to ask, and every question is answered as
// cancelled.
//
// Paths are ANSI texts in the process code page, as everywhere in the
// framework; an empty answer means the clerk cancelled.
#pragma once

#include "SysUtils.h"

#include <QStringList>

#include <memory>
#include <string>

namespace zentar {

enum class TFileDialogKind { Open, Save };

struct FileDialogRequest {
    TFileDialogKind kind = TFileDialogKind::Open;
    std::string caption;   // the dialog's title (ANSI)
    // The choices of file kinds, description and pattern in turn, separated
    // by "|": "Text files (*.txt)|*.txt|All files|*.*". Several patterns of
    // one kind are separated by ";".
    std::string filter;
    std::string folder;    // where the dialog starts (ANSI); empty: the current folder
    std::string fileName;  // the name offered (saving)
    // The ending a typed name without one gets (saving), without the dot.
    std::string defaultExtension;
};

class ZENTAR_API FileDialogService {
public:
    virtual ~FileDialogService();
    // The path the clerk chose (ANSI), empty when cancelled. A file to open
    // must exist; a name to save under need not.
    virtual std::string Ask(const FileDialogRequest& request) = 0;
};

// The filter text as the Qt dialog takes it: "Description (patterns)" per
// kind; a description that names its patterns already is kept as it is.
ZENTAR_API QStringList QtNameFilters(const std::string& filter);

// The service in use: the installed one, else the one of the registered
// factory in a widget application, else one that answers "cancelled".
ZENTAR_API FileDialogService& FileDialogs();
// Installs a service (nullptr restores the default); returns the previous one.
ZENTAR_API std::shared_ptr<FileDialogService> SetFileDialogService(std::shared_ptr<FileDialogService> service);
using FileDialogServiceFactory = std::shared_ptr<FileDialogService> (*)();
ZENTAR_API void SetWidgetFileDialogServiceFactory(FileDialogServiceFactory factory);

// The two questions, through the service in use.
ZENTAR_API std::string AskFileToOpen(const std::string& caption, const std::string& filter,
                                     const std::string& folder = {});
ZENTAR_API std::string AskFileToSave(const std::string& caption, const std::string& filter, const std::string& folder,
                                     const std::string& suggestedName, const std::string& defaultExtension = {});

}  // namespace zentar
