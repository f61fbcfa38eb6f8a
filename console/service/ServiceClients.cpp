/*
 * Keeps one table naming each ServiceClient's window, component name, contract port, WSDL path and
 * whether the charset goes in the header. serviceClientRow finds a row by linear search, and
 * makeSoapClient builds a SoapClient from it against the deployment's service base, timeouts and
 * the given cookie jar. Each ServiceClients function wraps that client in the port class of its
 * contract port.
 */
#include "console/service/ServiceClients.h"

namespace {

using contract::PortId;

ServiceClientRow row(ServiceClient client, const char *window, const char *name, PortId port,
                     const char *wsdlPath = nullptr, bool charset = true) {
    // A null wsdlPath takes the contract's path for the port; the names are read as Latin-1 bytes.
    return {client,
            QString::fromLatin1(window),
            QString::fromLatin1(name),
            port,
            wsdlPath ? QString::fromLatin1(wsdlPath) : contract::port(port).wsdlPath,
            charset};
}

} // namespace

const QList<ServiceClientRow> &serviceClientRows() {
    // Built once on first use. Only SignIn and LeftMessages send no charset in the header, and
    // LeftMessages also uses its own WSDL path.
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
    // Precondition: the client has a row. Q_UNREACHABLE marks this point as impossible, so a
    // client without a row gives undefined behaviour.
    Q_UNREACHABLE();
}

// Each call builds a new SoapClient; clients given the same jar share its cookies.
std::unique_ptr<SoapClient> makeSoapClient(ServiceClient client, const DeploySettings &settings,
                                           std::shared_ptr<CookieJar> cookies) {
    const ServiceClientRow &r = serviceClientRow(client);
    return std::make_unique<SoapClient>(r.port, r.wsdlPath, settings.serviceBase, r.charsetInHeader,
                                        settings.timeouts, std::move(cookies));
}

namespace ServiceClients {

namespace {
// The caller's PortT must match the contract port in the row for `client`.
template <typename PortT>
std::unique_ptr<PortT> make(ServiceClient client, const DeploySettings &settings, Jar cookies) {
    return std::make_unique<PortT>(makeSoapClient(client, settings, std::move(cookies)));
}
} // namespace

// SignIn and AgentState both use the Login port but differ in their rows: window, name and
// charset.
std::unique_ptr<SoapLoginPort> signIn(const DeploySettings &s, Jar cookies) {
    return make<SoapLoginPort>(ServiceClient::SignIn, s, std::move(cookies));
}
std::unique_ptr<SoapNewViewerPort> visitorWatch(const DeploySettings &s, Jar cookies) {
    return make<SoapNewViewerPort>(ServiceClient::VisitorWatch, s, std::move(cookies));
}
std::unique_ptr<SoapLoginPort> agentState(const DeploySettings &s, Jar cookies) {
    return make<SoapLoginPort>(ServiceClient::AgentState, s, std::move(cookies));
}
std::unique_ptr<SoapChatServicePort> chatRequests(const DeploySettings &s, Jar cookies) {
    return make<SoapChatServicePort>(ServiceClient::ChatRequests, s, std::move(cookies));
}
std::unique_ptr<SoapAppFunPort> directoryChanges(const DeploySettings &s, Jar cookies) {
    return make<SoapAppFunPort>(ServiceClient::DirectoryChanges, s, std::move(cookies));
}
std::unique_ptr<SoapAppFunPort> companyData(const DeploySettings &s, Jar cookies) {
    return make<SoapAppFunPort>(ServiceClient::CompanyData, s, std::move(cookies));
}
std::unique_ptr<SoapChatServicePort> leftMessages(const DeploySettings &s, Jar cookies) {
    return make<SoapChatServicePort>(ServiceClient::LeftMessages, s, std::move(cookies));
}
std::unique_ptr<SoapChatServicePort> chatSlot(const DeploySettings &s, Jar cookies) {
    return make<SoapChatServicePort>(ServiceClient::ChatSlot, s, std::move(cookies));
}
std::unique_ptr<SoapAppFunPort> personalOptions(const DeploySettings &s, Jar cookies) {
    return make<SoapAppFunPort>(ServiceClient::PersonalOptions, s, std::move(cookies));
}
std::unique_ptr<SoapChatServicePort> fileWindow(const DeploySettings &s, Jar cookies) {
    return make<SoapChatServicePort>(ServiceClient::FileWindow, s, std::move(cookies));
}

} // namespace ServiceClients
