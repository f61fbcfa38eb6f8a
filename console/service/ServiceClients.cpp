#include "console/service/ServiceClients.h"

namespace {

using contract::PortId;

ServiceClientRow row(ServiceClient client, const char *window, const char *name, PortId port,
                     const char *wsdlPath = nullptr, bool charset = true) {
    return {client,
            QString::fromLatin1(window),
            QString::fromLatin1(name),
            port,
            wsdlPath ? QString::fromLatin1(wsdlPath) : contract::port(port).wsdlPath,
            charset};
}

} // namespace

const QList<ServiceClientRow> &serviceClientRows() {
    static const QList<ServiceClientRow> rows = {
        row(ServiceClient::LoginHttprio1, "LoginWindow", "HTTPRIO1", PortId::Login, nullptr, false),
        row(ServiceClient::MainHttprio1, "ConsoleWindow", "HTTPRIO1", PortId::NewViewer),
        row(ServiceClient::MainHttprio2, "ConsoleWindow", "HTTPRIO2", PortId::Login),
        row(ServiceClient::MainHttprio3, "ConsoleWindow", "HTTPRIO3", PortId::ChatService),
        row(ServiceClient::MainHttprio4, "ConsoleWindow", "HTTPRIO4", PortId::AppFun),
        row(ServiceClient::MainHttprio5, "ConsoleWindow", "HTTPRIO5", PortId::AppFun),
        row(ServiceClient::MainHttprio6, "ConsoleWindow", "HTTPRIO6", PortId::ChatService,
            "/chatservice.asmx?wsdl", false),
        row(ServiceClient::ChatSlot, "ChatWindow", "HTTPRIO1", PortId::ChatService),
        row(ServiceClient::SzHttprio1, "PersonalOptionsWindow", "HTTPRIO1", PortId::AppFun),
        row(ServiceClient::FtpHttprio1, "Tftp_1", "HTTPRIO1", PortId::ChatService),
    };
    return rows;
}

const ServiceClientRow &serviceClientRow(ServiceClient client) {
    for (const ServiceClientRow &r : serviceClientRows())
        if (r.client == client)
            return r;
    Q_UNREACHABLE();
}

std::unique_ptr<SoapClient> makeSoapClient(ServiceClient client, const DeploySettings &settings,
                                           std::shared_ptr<CookieJar> cookies) {
    const ServiceClientRow &r = serviceClientRow(client);
    return std::make_unique<SoapClient>(r.port, r.wsdlPath, settings.serviceBase, r.charsetInHeader,
                                        settings.timeouts, std::move(cookies));
}

namespace ServiceClients {

namespace {
template <typename PortT>
std::unique_ptr<PortT> make(ServiceClient client, const DeploySettings &settings, Jar cookies) {
    return std::make_unique<PortT>(makeSoapClient(client, settings, std::move(cookies)));
}
} // namespace

std::unique_ptr<SoapLoginPort> loginHttprio1(const DeploySettings &s, Jar cookies) {
    return make<SoapLoginPort>(ServiceClient::LoginHttprio1, s, std::move(cookies));
}
std::unique_ptr<SoapNewViewerPort> mainHttprio1(const DeploySettings &s, Jar cookies) {
    return make<SoapNewViewerPort>(ServiceClient::MainHttprio1, s, std::move(cookies));
}
std::unique_ptr<SoapLoginPort> mainHttprio2(const DeploySettings &s, Jar cookies) {
    return make<SoapLoginPort>(ServiceClient::MainHttprio2, s, std::move(cookies));
}
std::unique_ptr<SoapChatServicePort> mainHttprio3(const DeploySettings &s, Jar cookies) {
    return make<SoapChatServicePort>(ServiceClient::MainHttprio3, s, std::move(cookies));
}
std::unique_ptr<SoapAppFunPort> mainHttprio4(const DeploySettings &s, Jar cookies) {
    return make<SoapAppFunPort>(ServiceClient::MainHttprio4, s, std::move(cookies));
}
std::unique_ptr<SoapAppFunPort> mainHttprio5(const DeploySettings &s, Jar cookies) {
    return make<SoapAppFunPort>(ServiceClient::MainHttprio5, s, std::move(cookies));
}
std::unique_ptr<SoapChatServicePort> mainHttprio6(const DeploySettings &s, Jar cookies) {
    return make<SoapChatServicePort>(ServiceClient::MainHttprio6, s, std::move(cookies));
}
std::unique_ptr<SoapChatServicePort> chatSlot(const DeploySettings &s, Jar cookies) {
    return make<SoapChatServicePort>(ServiceClient::ChatSlot, s, std::move(cookies));
}
std::unique_ptr<SoapAppFunPort> szHttprio1(const DeploySettings &s, Jar cookies) {
    return make<SoapAppFunPort>(ServiceClient::SzHttprio1, s, std::move(cookies));
}
std::unique_ptr<SoapChatServicePort> ftpHttprio1(const DeploySettings &s, Jar cookies) {
    return make<SoapChatServicePort>(ServiceClient::FtpHttprio1, s, std::move(cookies));
}

} // namespace ServiceClients
