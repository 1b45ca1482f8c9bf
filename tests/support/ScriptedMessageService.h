// The scripted answerer of the tests: records every request and answers from
// a queue; with the queue empty it answers with the default button (or the
// first button of the set), so that no test ever waits on a box.
#pragma once

#include "platform/MessageService.h"

#include <deque>
#include <mutex>
#include <vector>

namespace zentar {

class ScriptedMessageService : public MessageService {
public:
    int Show(const MessageRequest& request) override;
    void Answer(int modalResult);
    std::vector<MessageRequest> Shown() const;
    size_t Count() const;
    void Clear();

private:
    mutable std::mutex lock_;
    std::deque<int> answers_;
    std::vector<MessageRequest> shown_;
};

}  // namespace zentar
