// The attachment window "AttachC.Class1": the files attached to one
// document, shown modally over the form that asks for it. The form calls
//   Init([company, user, program, key text, key field names joined by "||", "1"])
//   ParentHandle := the form's window handle
//   ShowModal
// and releases the object. The window lists each file's name, size, who
// attached it and when; Add stores a file chosen through the file-dialog
// service, Open extracts a file to a private temporary folder and hands it
// to the desktop service, Save as writes it where the clerk says, Delete
// removes it after a confirmation. Every failure is written to the error
// stream and shown to the clerk. The files themselves live in the store
// (AttachStore.h), reached through `store`.
//
// Besides the form's members: "FileNames" (the listed names, wide texts) for
// whoever drives the window, and "Changed" (whether files were added or
// removed since Init).
#pragma once

#include "platform/Dispatch.h"

#include <functional>
#include <string>

namespace zentar::attach {

class TAttachC : public AutoObject {
public:
    // Makes the store object the window works with.
    using StoreFactory = std::function<Variant()>;
    explicit TAttachC(StoreFactory store);
    ~TAttachC() override;

private:
    struct Window;
    StoreFactory storeFactory_;
    Variant owner_;           // [company, user, program, key, key fields]
    std::string keyText_;     // UTF-8, for the title
    intptr_t parent_ = 0;
    bool initialised_ = false;
    bool changed_ = false;
    std::vector<std::u16string> lastNames_;
};

}  // namespace zentar::attach
