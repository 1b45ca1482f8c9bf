/*
 * Logs each message request and answers from a queue of modal results filled by Answer, first in,
 * first out.
 */
#include "ScriptedMessageService.h"

namespace zentar {

int ScriptedMessageService::Show(const MessageRequest& request)
{
    std::lock_guard lock(lock_);
    shown_.push_back(request);
    if (!answers_.empty()) {
        int a = answers_.front();
        answers_.pop_front();
        return a;
    }
    // No scripted answer left: the modal result of the request's default button, so the call never
    // waits.
    return ModalResultOf(DefaultButtonOf(request));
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

// Drops both the log and any answers not yet used.
void ScriptedMessageService::Clear()
{
    std::lock_guard lock(lock_);
    shown_.clear();
    answers_.clear();
}

}  // namespace zentar
