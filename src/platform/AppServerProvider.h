// Providers of an application server object for client data sets: each call
// of TProvider goes to the server's AS_* members (AppServerProtocol.h), so a
// client data set reads and saves the same way in-process and over TCP.
//
//   TAppServerProviders source(connection.AppServer());
//   cdsMain.RemoteServer = &source;
//   cdsMain.ProviderName = "pvdMain";
#pragma once

#include "platform/AppServerProtocol.h"
#include "platform/Dispatch.h"
#include "platform/data/DBClient.h"

#include <memory>
#include <string>

namespace zentar {

class TAppServerProvider : public TProvider {
public:
    TAppServerProvider(Variant server, std::string name) : server_(std::move(server)), name_(std::move(name)) {}

    Variant DataRequest(const Variant& request) override
    {
        return OleCall(server_, appserver_protocol::kDataRequest, {Variant(name_), request});
    }

    Variant GetRecords(const TFetchRequest& request, int& recsOut) override
    {
        Variant answer = OleCall(server_, appserver_protocol::kGetRecords,
                                 {Variant(name_), Variant(int32_t{request.count}), Variant(int64_t{request.position}),
                                  request.request});
        if (!answer.IsArray() || VarArrayHighBound(answer, 1) < 1)
            throw EOleError("the application server answered AS_GetRecords with no packet");
        recsOut = answer[1].AsInteger();
        return answer[0];
    }

    Variant ApplyUpdates(const Variant& delta, int maxErrors, int& errorCount) override
    {
        Variant answer = OleCall(server_, appserver_protocol::kApplyUpdates,
                                 {Variant(name_), delta, Variant(int32_t{maxErrors})});
        if (!answer.IsArray() || VarArrayHighBound(answer, 1) < 1)
            throw EOleError("the application server answered AS_ApplyUpdates with no result");
        errorCount = answer[1].AsInteger();
        return answer[0];
    }

private:
    Variant server_;
    std::string name_;
};

// Finds the providers of one server object by name.
class TAppServerProviders : public TProviderSource {
public:
    explicit TAppServerProviders(Variant server) : server_(std::move(server)) {}
    std::shared_ptr<TProvider> FindProvider(const std::string& name) override
    {
        return std::make_shared<TAppServerProvider>(server_, name);
    }

private:
    Variant server_;
};

}  // namespace zentar
