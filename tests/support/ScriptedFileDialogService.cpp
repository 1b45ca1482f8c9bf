/*
 * Answers dialog requests in order from a queue the test fills through Answer, and logs every
 * request.
 */
#include "ScriptedFileDialogService.h"

namespace zentar {

std::string ScriptedFileDialogService::Ask(const FileDialogRequest& request)
{
    std::lock_guard lock(lock_);
    // Logged before the queue is checked, so a cancelled ask still shows in Asked.
    asked_.push_back(request);
    if (answers_.empty())
        return {};
    std::string answer = std::move(answers_.front());
    answers_.pop_front();
    return answer;
}

void ScriptedFileDialogService::Answer(const std::string& path)
{
    std::lock_guard lock(lock_);
    answers_.push_back(path);
}

std::vector<FileDialogRequest> ScriptedFileDialogService::Asked() const
{
    std::lock_guard lock(lock_);
    return asked_;
}

void ScriptedFileDialogService::Clear()
{
    std::lock_guard lock(lock_);
    answers_.clear();
    asked_.clear();
}

}  // namespace zentar
