// The file-dialog service of the tests: the test says what the clerk answers
// (a queue; cancelled when it is empty) and reads back what was asked.
#pragma once

#include "platform/FileDialogService.h"

#include <deque>
#include <mutex>
#include <vector>

namespace zentar {

class ScriptedFileDialogService : public FileDialogService {
public:
    std::string Ask(const FileDialogRequest& request) override;
    // The next answer (ANSI path; empty: the clerk cancels).
    void Answer(const std::string& path);
    std::vector<FileDialogRequest> Asked() const;
    void Clear();

private:
    mutable std::mutex lock_;
    std::deque<std::string> answers_;
    std::vector<FileDialogRequest> asked_;
};

}  // namespace zentar
