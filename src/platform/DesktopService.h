// Opening documents and web addresses with the desktop's own programs. The
// framework never starts a program itself: it asks the desktop service, which
// in a program with windows uses the desktop's file associations (the
// platform's widgets part, platform/widgets/DesktopServices.h), falls back to
// xdg-open, and is replaced by a recorder in tests (tests/support).
//
// A document is opened, never run: OpenDocument refuses a missing file,
// anything but a regular file, and a file that could be started as a
// program, whatever the service behind it, and tells the user why through
// the message service. Paths are ANSI texts in the process code page.
#pragma once

#include "SysUtils.h"

#include <filesystem>
#include <memory>
#include <string>

namespace zentar {

enum class TDocumentFileCheck { Ok, Missing, NotRegular, Executable };

// Whether a file may be handed to a viewer: it exists, is a regular file (a
// link to one counts), carries no execute permission, and has none of the
// endings a desktop starts as a program (.desktop, .sh, .exe, ...).
ZENTAR_API TDocumentFileCheck CheckDocumentFile(const std::filesystem::path& path);
// The user's text for a refusal (language of the process code page, ANSI).
ZENTAR_API std::string DocumentFileRefusal(TDocumentFileCheck check, const std::string& path);

class ZENTAR_API DesktopService {
public:
    virtual ~DesktopService();
    // Opens a document with the program the desktop associates with it.
    // False, after telling the user why, for a file CheckDocumentFile refuses
    // or when nothing could open it.
    bool OpenDocument(const std::string& path);
    // Opens a web or mail address (http, https, mailto); a file address is
    // opened as OpenDocument opens a path. Other schemes are refused.
    bool OpenUrl(const std::string& url);

protected:
    // The launches, after the checks; true when a program took the request.
    virtual bool LaunchDocument(const std::filesystem::path& path) = 0;
    virtual bool LaunchUrl(const std::string& url) = 0;
};

// Starts "xdg-open" with the argument, detached; the fallback of every service.
ZENTAR_API bool StartXdgOpen(const std::string& argument);

// The service in use: the installed one, else the one of the registered
// factory in a widget application, else xdg-open.
ZENTAR_API DesktopService& Desktop();
// Installs a service (nullptr restores the default); returns the previous one.
ZENTAR_API std::shared_ptr<DesktopService> SetDesktopService(std::shared_ptr<DesktopService> service);
using DesktopServiceFactory = std::shared_ptr<DesktopService> (*)();
ZENTAR_API void SetWidgetDesktopServiceFactory(DesktopServiceFactory factory);

}  // namespace zentar
