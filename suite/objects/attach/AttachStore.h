// The attachment store "AttachC.Store": the files attached to documents,
// kept in the server's database (Attachments.h). The attachment window talks
// to it in process when the client's server is this machine, otherwise to
// the daemon's object of the same name over the client's connection.
//
// Every member takes the owner as its first argument, an array
// [company, user, program, document key text, key field names]:
//   List(owner) -> array of [seqNo, file name, size, user, date, time], Empty when none
//   Add(owner, file name, bytes (a byte array)) -> seqNo
//   Read(owner, seqNo) -> byte array
//   Remove(owner, seqNo) -> true when it was there
// Texts are wide. The user must be an active user and the company a known
// one. Refusals raise EOleError with a coded text ("ATT01: ...", see
// Attachments.h); nothing a client sends reaches SQL unchecked.
#pragma once

#include "ServerConfig.h"
#include "SqlDb.h"
#include "platform/Dispatch.h"

#include <functional>
#include <memory>
#include <string>

namespace zentar::attach {

using appserver::DbConfig;

class TAttachStore : public AutoObject {
public:
    using Log = std::function<void(const std::string& line)>;

    explicit TAttachStore(DbConfig config, Log log = {});
    ~TAttachStore() override;

    Variant Invoke(std::string_view member, InvokeKind kind, VariantArgs& args) override;

private:
    struct Owner;
    Owner CheckedOwner(const Variant& v);
    appserver::SqlConnection& Db();

    DbConfig config_;
    Log log_;
    std::unique_ptr<appserver::SqlConnection> db_;
};

}  // namespace zentar::attach
