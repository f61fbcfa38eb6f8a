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
        row(ServiceClient::SignIn, "LoginWindow", "HTTPRIO1", PortId::Login, nullptr, false),
        row(ServiceClient::VisitorWatch, "ConsoleWindow", "HTTPRIO1", PortId::NewViewer),
        row(ServiceClient::AgentState, "ConsoleWindow", "HTTPRIO2", PortId::Login),
        row(ServiceClient::ChatRequests, "ConsoleWindow", "HTTPRIO3", PortId::ChatService),
        row(ServiceClient::DirectoryChanges, "ConsoleWindow", "HTTPRIO4", PortId::AppFun),
        row(ServiceClient::CompanyData, "ConsoleWindow", "HTTPRIO5", PortId::AppFun),
        row(ServiceClient::LeftMessages, "ConsoleWindow", "HTTPRIO6", PortId::ChatService,
            "/chatservice.asmx?wsdl", false),
        row(ServiceClient::ChatSlot, "ChatWindow", "HTTPRIO1", PortId::ChatService),
        row(ServiceClient::PersonalOptions, "PersonalOptionsWindow", "HTTPRIO1", PortId::AppFun),
        row(ServiceClient::FileWindow, "Tftp_1", "HTTPRIO1", PortId::ChatService),
    };
    return rows;
}

const ServiceClientRow &serviceClientRow(ServiceClient client) {
    for (const ServiceClientRow &r : serviceClientRows())
        if (r.client == client)
            return r;
    Q_UNREACHABLE();
}

std::unique_ptr<SoapClient> makeSoapClient(ServiceClient client, const DeploySettings &settings) {
    const ServiceClientRow &r = serviceClientRow(client);
    return std::make_unique<SoapClient>(r.port, r.wsdlPath, settings.serviceBase, r.charsetInHeader,
                                        settings.timeouts);
}

namespace ServiceClients {

namespace {
template <typename PortT> std::unique_ptr<PortT> make(ServiceClient client, const DeploySettings &settings) {
    return std::make_unique<PortT>(makeSoapClient(client, settings));
}
} // namespace

std::unique_ptr<SoapLoginPort> signIn(const DeploySettings &s) {
    return make<SoapLoginPort>(ServiceClient::SignIn, s);
}
std::unique_ptr<SoapNewViewerPort> visitorWatch(const DeploySettings &s) {
    return make<SoapNewViewerPort>(ServiceClient::VisitorWatch, s);
}
std::unique_ptr<SoapLoginPort> agentState(const DeploySettings &s) {
    return make<SoapLoginPort>(ServiceClient::AgentState, s);
}
std::unique_ptr<SoapChatServicePort> chatRequests(const DeploySettings &s) {
    return make<SoapChatServicePort>(ServiceClient::ChatRequests, s);
}
std::unique_ptr<SoapAppFunPort> directoryChanges(const DeploySettings &s) {
    return make<SoapAppFunPort>(ServiceClient::DirectoryChanges, s);
}
std::unique_ptr<SoapAppFunPort> companyData(const DeploySettings &s) {
    return make<SoapAppFunPort>(ServiceClient::CompanyData, s);
}
std::unique_ptr<SoapChatServicePort> leftMessages(const DeploySettings &s) {
    return make<SoapChatServicePort>(ServiceClient::LeftMessages, s);
}
std::unique_ptr<SoapChatServicePort> chatSlot(const DeploySettings &s) {
    return make<SoapChatServicePort>(ServiceClient::ChatSlot, s);
}
std::unique_ptr<SoapAppFunPort> personalOptions(const DeploySettings &s) {
    return make<SoapAppFunPort>(ServiceClient::PersonalOptions, s);
}
std::unique_ptr<SoapChatServicePort> fileWindow(const DeploySettings &s) {
    return make<SoapChatServicePort>(ServiceClient::FileWindow, s);
}

} // namespace ServiceClients
