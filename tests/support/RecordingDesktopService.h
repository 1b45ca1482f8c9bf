// The desktop service of the tests: records what would have been opened
// (only what passed the service's checks reaches it) and starts nothing.
#pragma once

#include "platform/DesktopService.h"

#include <mutex>
#include <string>
#include <vector>

namespace zentar {

class RecordingDesktopService : public DesktopService {
public:
    std::vector<std::string> Documents() const;
    std::vector<std::string> Urls() const;
    // What the launches answer (true: a program took the request).
    void SetLaunchResult(bool result);
    void Clear();

protected:
    bool LaunchDocument(const std::filesystem::path& path) override;
    bool LaunchUrl(const std::string& url) override;

private:
    mutable std::mutex lock_;
    std::vector<std::string> documents_, urls_;
    bool result_ = true;
};

}  // namespace zentar
