// The one place a replaceable service of the platform lives (messages, the
// desktop): the service a program or a test installed, else the one a widget
// application's factory makes on first use, else a fallback without windows
// (which is not stored, so a widget application created later still gets
// its real service).
#pragma once

#include <QCoreApplication>

#include <memory>
#include <mutex>

namespace zentar {

template <class Service>
class ServiceSlot {
public:
    using Factory = std::shared_ptr<Service> (*)();

    Service& Get(Service& fallback)
    {
        std::lock_guard lock(lock_);
        if (!service_) {
            QCoreApplication* app = QCoreApplication::instance();
            if (factory_ && app && app->inherits("QApplication"))
                service_ = factory_();
            if (!service_)
                return fallback;
        }
        return *service_;
    }
    // Installs a service (nullptr restores the default); returns the previous one.
    std::shared_ptr<Service> Set(std::shared_ptr<Service> service)
    {
        std::lock_guard lock(lock_);
        auto previous = std::move(service_);
        service_ = std::move(service);
        return previous;
    }
    void SetFactory(Factory factory)
    {
        std::lock_guard lock(lock_);
        factory_ = factory;
    }

private:
    std::mutex lock_;
    std::shared_ptr<Service> service_;
    Factory factory_ = nullptr;
};

}  // namespace zentar
