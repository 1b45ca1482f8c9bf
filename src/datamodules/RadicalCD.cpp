#include "RadicalCD.h"

#include "broker/Brokers.h"
#include "platform/AppServerProvider.h"

namespace zentar {

namespace {

// The providers of the server MIDAS is connected to, looked up when a data
// set opens (so that the data sets can be set up before the connection).
class ConnectionProviders : public TProviderSource {
public:
    explicit ConnectionProviders(const TSocketConnection& c) : connection_(c) {}
    std::shared_ptr<TProvider> FindProvider(const std::string& name) override
    {
        return TAppServerProviders(connection_.AppServer()).FindProvider(name);
    }

private:
    const TSocketConnection& connection_;
};

}  // namespace

TdmRadical::TdmRadical(QObject* owner) : QObject(owner), providers_(std::make_unique<ConnectionProviders>(MIDAS))
{
    setObjectName("dmRadical");
}

TdmRadical::~TdmRadical() = default;

}  // namespace zentar
