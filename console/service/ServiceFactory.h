#pragma once

#include "console/service/ServiceClients.h"
#include "contract/Ports.h"
#include "core/DeploySettings.h"

#include <memory>

// Makes the service clients of the console's windows, one per client of a window
// (see ServiceClient), each with a connection of its own. Windows take a factory,
// so tests can hand them scripted ports.
class ServiceFactory {
public:
    virtual ~ServiceFactory() = default;
    virtual std::unique_ptr<LoginPort> login(ServiceClient client) = 0;
    virtual std::unique_ptr<ChatServicePort> chat(ServiceClient client) = 0;
    virtual std::unique_ptr<NewViewerPort> newViewer(ServiceClient client) = 0;
    virtual std::unique_ptr<AppFunPort> appFun(ServiceClient client) = 0;
};

// The real clients, over SOAP to the deployment's service host.
class SoapServiceFactory final : public ServiceFactory {
public:
    explicit SoapServiceFactory(DeploySettings settings)
        : m_settings(std::move(settings)) {}
    std::unique_ptr<LoginPort> login(ServiceClient client) override {
        return std::make_unique<SoapLoginPort>(makeSoapClient(client, m_settings));
    }
    std::unique_ptr<ChatServicePort> chat(ServiceClient client) override {
        return std::make_unique<SoapChatServicePort>(makeSoapClient(client, m_settings));
    }
    std::unique_ptr<NewViewerPort> newViewer(ServiceClient client) override {
        return std::make_unique<SoapNewViewerPort>(makeSoapClient(client, m_settings));
    }
    std::unique_ptr<AppFunPort> appFun(ServiceClient client) override {
        return std::make_unique<SoapAppFunPort>(makeSoapClient(client, m_settings));
    }

private:
    DeploySettings m_settings;
};
