/*
 * Records each launch instead of starting a program: documents as path strings, URLs as given,
 * each appended under one mutex and answered with the set result, true until changed; readers get
 * copies.
 */
#include "RecordingDesktopService.h"

namespace zentar {

std::vector<std::string> RecordingDesktopService::Documents() const
{
    std::lock_guard lock(lock_);
    return documents_;
}

std::vector<std::string> RecordingDesktopService::Urls() const
{
    std::lock_guard lock(lock_);
    return urls_;
}

void RecordingDesktopService::SetLaunchResult(bool result)
{
    std::lock_guard lock(lock_);
    result_ = result;
}

// Empties both records but keeps the launch result.
void RecordingDesktopService::Clear()
{
    std::lock_guard lock(lock_);
    documents_.clear();
    urls_.clear();
}

bool RecordingDesktopService::LaunchDocument(const std::filesystem::path& path)
{
    std::lock_guard lock(lock_);
    documents_.push_back(path.string());
    return result_;
}

bool RecordingDesktopService::LaunchUrl(const std::string& url)
{
    std::lock_guard lock(lock_);
    urls_.push_back(url);
    return result_;
}

}  // namespace zentar
