// The desktop service of a program with windows: the desktop's file and
// address associations (QDesktopServices), xdg-open when they fail.
#pragma once

#include "platform/DesktopService.h"

namespace zentar {

class ZENTAR_API QtDesktopService : public DesktopService {
protected:
    bool LaunchDocument(const std::filesystem::path& path) override;
    bool LaunchUrl(const std::string& url) override;
};

// Makes QtDesktopService the service of this process's widget application
// whenever none is installed. The shell and the program library call it once.
ZENTAR_API void UseDesktopServices();

}  // namespace zentar
