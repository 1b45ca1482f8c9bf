// The lookup server "F2WindowS.Class1": the rows of the lookups (employees,
// departments, categories, items, bar codes, customers, suppliers, cost
// accounts, users) read from the application server's database for a
// signed-on session. The data module opens it as its second connection,
// next to the application server; a lookup window that runs elsewhere asks
// it for rows instead of reading a database of its own.
//
// Members:
//   Connect([program, user, company, database, client flag, program flag])
//       -> integer: 0 signed on; 1 the user is unknown or not active; 2 the
//       company is unknown; 3 the program is unknown.
//   F2GetData(lookup array) -> the rows of the lookup that match, each an
//       array of the answered columns, at most one page (500 rows); Empty
//       when none. The array is the lookup window's F2GetData array of 19
//       elements: [0] table, [1] kind, [2] conditions, [4] the typed text,
//       [11] RefFieldID (the columns the conditions restrict), [13] F2Field
//       (the columns answered, all when empty).
//   F2GetPage(lookup array, offset, count) -> [rows or Empty, next offset,
//       more rows may follow]. The offset is the database's: pass the next
//       offset of the previous page (rows a double-byte search matched only
//       across two characters are dropped, so it can exceed the rows seen).
//   F2GetColumns(table, kind) -> [[name, caption in Simplified Chinese,
//       Traditional Chinese, English], ...] in answer order.
// Texts are wide; every member but Connect needs a signed-on session.
#pragma once

#include "ServerConfig.h"
#include "SqlDb.h"
#include "platform/Dispatch.h"

#include <functional>
#include <memory>
#include <string>

namespace zentar::lookupserver {

using appserver::DbConfig;

class TF2WindowServer : public AutoObject {
public:
    using Log = std::function<void(const std::string& line)>;

    explicit TF2WindowServer(DbConfig config, Log log = {});
    ~TF2WindowServer() override;

    // Database failures and refusals reach the caller as EOleError naming
    // the member; the database's own text goes to the log only.
    Variant Invoke(std::string_view member, InvokeKind kind, VariantArgs& args) override;

private:
    Variant Connect(VariantArgs& args);
    Variant F2GetData(VariantArgs& args);
    Variant F2GetPage(VariantArgs& args);
    Variant F2GetColumns(VariantArgs& args);

    appserver::SqlConnection& Db();
    void RequireSignOn(const char* member) const;
    // One page of the request's rows: [rows or Empty, next offset, more].
    Variant Page(const Variant& request, int64_t offset, int count, const char* member);

    DbConfig config_;
    Log log_;
    std::unique_ptr<appserver::SqlConnection> db_;
    bool signedOn_ = false;
    std::string user_, company_, program_;
};

}  // namespace zentar::lookupserver
