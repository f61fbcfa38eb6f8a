#pragma once

#include "console/service/EventPort.h"
#include "console/service/ServiceChannel.h"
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

    // The service's event channel, or none when the console is to poll only.
    virtual std::unique_ptr<EventPort> events() { return nullptr; }

    // Where the clients' calls run: scripted ports answer at once.
    virtual CallMode callMode() const { return CallMode::Inline; }

    // The same clients as channels whose calls keep off the caller's thread;
    // each tells the factory's watch how its calls end.
    ServiceChannel<LoginPort> loginChannel(ServiceClient client) {
        return {login(client), callMode(), &m_watch};
    }
    ServiceChannel<ChatServicePort> chatChannel(ServiceClient client) {
        return {chat(client), callMode(), &m_watch};
    }
    ServiceChannel<NewViewerPort> newViewerChannel(ServiceClient client) {
        return {newViewer(client), callMode(), &m_watch};
    }
    ServiceChannel<AppFunPort> appFunChannel(ServiceClient client) {
        return {appFun(client), callMode(), &m_watch};
    }

    // The event channel's asks are held by the service, so they always run off
    // the caller's thread; without a channel the result holds no port.
    ServiceChannel<EventPort> eventChannel() { return {events(), CallMode::Worker, &m_watch}; }

    // Sees every call of the channels made here (on the GUI thread).
    CallWatch &watch() { return m_watch; }

private:
    CallWatch m_watch;
};

// The real clients, over SOAP to the deployment's service host. They share one
// cookie jar, which holds the console's session once it has signed in: the
// session is the console's, whichever client made the sign-in and whatever thread
// a client's calls run on. A sign-in (CheckUser) empties the jar of the session
// first. The device cookies the service gives at sign-in last: given a file,
// the jar keeps them there across runs.
class SoapServiceFactory final : public ServiceFactory {
public:
    static constexpr const char *DeviceCookiesFileName = "devices.txt";

    explicit SoapServiceFactory(DeploySettings settings, const QString &deviceCookiesFile = {})
        : m_settings(std::move(settings))
        , m_cookies(std::make_shared<CookieJar>()) {
        m_cookies->setLastingFile(deviceCookiesFile);
    }
    std::unique_ptr<LoginPort> login(ServiceClient client) override {
        return std::make_unique<SoapLoginPort>(makeSoapClient(client, m_settings, m_cookies));
    }
    std::unique_ptr<ChatServicePort> chat(ServiceClient client) override {
        return std::make_unique<SoapChatServicePort>(makeSoapClient(client, m_settings, m_cookies));
    }
    std::unique_ptr<NewViewerPort> newViewer(ServiceClient client) override {
        return std::make_unique<SoapNewViewerPort>(makeSoapClient(client, m_settings, m_cookies));
    }
    std::unique_ptr<AppFunPort> appFun(ServiceClient client) override {
        return std::make_unique<SoapAppFunPort>(makeSoapClient(client, m_settings, m_cookies));
    }
    std::unique_ptr<EventPort> events() override {
        return m_settings.events ? makeHttpEventPort(m_settings, m_cookies) : nullptr;
    }
    CallMode callMode() const override { return CallMode::Worker; }
    const std::shared_ptr<CookieJar> &cookies() const { return m_cookies; }

private:
    DeploySettings m_settings;
    std::shared_ptr<CookieJar> m_cookies;
};
