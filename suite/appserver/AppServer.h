// The application server object "COPIS01S.Class1": one object is one
// session (signed-on user, last query, row limit, document numbering, open
// cursors) over a database connection of its own. Created in-process by
// CreateOleObject, or by zentar-appserver for each TCP connection.
#pragma once

#include "ServerConfig.h"
#include "SqlDb.h"
#include "platform/Dispatch.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace zentar::appserver {

using ServerLog = std::function<void(const std::string& line)>;

// A log line as the log file gets it. Parts of a line come from clients (user
// names, member names, refusal texts): a CR or LF there would start a forged
// line of its own. Control characters become visible escapes (\r, \n, \t,
// \xNN), so every written line is exactly one line. Other bytes pass as they
// are: texts in a double-byte code page keep their characters (a trail byte
// is never a control character, but it may be a backslash, which is
// therefore not escaped).
std::string EscapeLogLine(std::string_view line);

class AppServerObject : public AutoObject {
public:
    explicit AppServerObject(DbConfig config, ServerLog log = {});
    ~AppServerObject() override;

    // Invoke with the error wrapping of the server: database and refusal
    // errors reach the caller as EOleError with a readable message.
    Variant Invoke(std::string_view member, InvokeKind kind, VariantArgs& args) override;

    // The state of the session (AppServerSession.h, private to the server).
    struct Session;

private:
    // The members, one function each, registered by name in the constructor
    // (the scheme members in SchemeMembers.cpp).
    Variant Connect(VariantArgs& args);
    Variant SvrData(VariantArgs& args);
    Variant WhatIs(VariantArgs& args);
    Variant GetRecCount(VariantArgs& args);
    Variant GetBaseLimitedRecs(VariantArgs& args);
    Variant SetTopRow(VariantArgs& args);
    Variant SetIsSeq(VariantArgs& args);
    Variant LoadTable(VariantArgs& args);
    Variant InsertConTable(VariantArgs& args);
    Variant DeleteConTable(VariantArgs& args);
    Variant ChangeConName(VariantArgs& args);
    Variant GetFormat(VariantArgs& args);
    Variant DataRequest(VariantArgs& args);
    Variant GetRecords(VariantArgs& args);
    Variant ApplyUpdates(VariantArgs& args);
    // StatusTransaction(P, [component, transaction]) -> [done, ReturnSeq,
    // ErrorCode, ResultDesc, ErrorDescript]: a confirm, unconfirm,
    // invalidation or its cancellation of one document in one database
    // transaction (StatusTransaction.cpp; the packet as TransManagerC.Class1's DoIt2 takes it).
    Variant StatusTransaction(VariantArgs& args);
    // StatusCheck(P, [component, transaction]) -> the same answer: whether the
    // change could be made now and the document is not queued for approval;
    // nothing is written (the check before a send for approval).
    Variant StatusCheck(VariantArgs& args);
    Variant RunStatus(VariantArgs& args, bool checkOnly);
    // The provider an AS_ call names, as its canonical name.
    static std::string Provider(const VariantArgs& args, std::string_view member);

    std::unique_ptr<Session> s_;
};

}  // namespace zentar::appserver
