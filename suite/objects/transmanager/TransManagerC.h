// The status transaction component "TransManagerC.Class1": created by a
// document form for one confirm, unconfirm, invalidation or cancellation of
// an invalidation. It reaches the application server the client uses (the
// client configuration's first server: in this process for 127.0.0.1, else
// zentar-appserver over TCP with the installation's shared secret), signs on
// as the packet's user, company and program, and has the server carry out
// the change in one database transaction (the server's StatusTransaction).
//
// Members:
//   DoIt2(P, [component, transaction]) -> Boolean: true when the change was made.
//       P (10 elements): [0] "TXN" + transaction, [1] company, [2] "S",
//       [3] user, [4] "", [5] I, [6] target code page, [7] source code page,
//       [8] ProgramFlag (Boolean), [9] Empty.
//       I (n + 6 elements, n main key fields): [0] "", [1] "N",
//       [2] op ("DO" confirm, "UNDO" unconfirm, "VOID" invalidate, "UNVOID"
//       cancel the invalidation), [3 .. n+2] the key values as texts,
//       [n+3] FLAG as an integer (the value read), [n+4] the confirm date
//       "YYYYMMDD" (required for "DO"), [n+5] the program code.
//   DoCheck(P, [component, transaction]) -> Boolean: the check before the
//       document is sent for approval, with the packet of DoIt2: true when
//       the change could be made now and the document is not queued for
//       approval yet; nothing is changed. A refusal is read as after DoIt2
//       (E 200130 already queued, E 200133 in approval, the codes of DoIt2).
//   ReturnSeq -> text after success (empty).
//   ErrorCode -> integer after failure: the message code (200901 ...), or -1
//       when the server could not be reached or refused the sign-on.
//   ResultDesc -> after a refusal ["E", code, [arguments]]; Empty when the
//       server was not reached (then ErrorDescript says why).
//   ErrorDescript -> the failure as text.
//   CloseCOM: ends the connection (also when the object goes).
#pragma once

#include "platform/Dispatch.h"
#include "platform/TSocketConnection.h"

#include <memory>

namespace zentar::transmanager {

class TTransManager : public AutoObject {
public:
    TTransManager();
    ~TTransManager() override;

private:
    // DoIt2 and DoCheck: the packet to the server's member of that name.
    Variant Call(VariantArgs& args, const char* serverMember);
    void Fail(int32_t code, Variant desc, const std::string& text);

    std::unique_ptr<TSocketConnection> connection_;
    std::u16string returnSeq_, errorDescript_;
    int32_t errorCode_ = 0;
    Variant resultDesc_;
};

}  // namespace zentar::transmanager
