// The document store "DmsC.DMSClass1": the file of an item's document, read
// from the server's table DMSDOC (document and revision → file). Created by
// name for the form's "view item document"; for a client whose server is not
// on this machine the object is the daemon's of the same name (Factory.cpp).
//
// Members:
//   CheckOut([user, "R", document, revision, ""], out result) -> integer.
//       0 and result = [file path] when the document is in the store and its
//       file exists, is a regular file and is no program (CheckDocumentFile);
//       otherwise a negative number and result = ["", message]:
//       -1 the request is not of that shape (or asks for more than reading),
//       -2 the user is unknown or not active, -3 no document was named,
//       -4 the document is not in the store, -5 its file is missing,
//       -6 it is not a regular file, -7 it is a program.
//       The message is E "200913" of the message table with the reason.
#pragma once

#include "ServerConfig.h"
#include "SqlDb.h"
#include "platform/Dispatch.h"

#include <functional>
#include <memory>
#include <string>

namespace zentar::dms {

using appserver::DbConfig;

class TDmsServer : public AutoObject {
public:
    using Log = std::function<void(const std::string& line)>;

    explicit TDmsServer(DbConfig config, Log log = {});
    ~TDmsServer() override;

    Variant Invoke(std::string_view member, InvokeKind kind, VariantArgs& args) override;

private:
    Variant CheckOut(VariantArgs& args);
    appserver::SqlConnection& Db();

    DbConfig config_;
    Log log_;
    std::unique_ptr<appserver::SqlConnection> db_;
};

}  // namespace zentar::dms
