#pragma once

#include "console/service/SoapPorts.h"
#include "contract/Contract.h"
#include "core/DeploySettings.h"

#include <QList>
#include <QString>

#include <memory>

// The console's SOAP clients, one per window client, each with its own port, WSDL
// path and Content-Type charset flag. Every client made here has a connection of
// its own.
enum class ServiceClient {
    SignIn,           // the login window's sign-in (LoginSoap, no charset)
    VisitorWatch,     // the console's visitor notices (NewViewerSoap)
    AgentState,       // the console's state changes (LoginSoap)
    ChatRequests,     // the console's request poll and busy reply (ChatServiceSoap)
    DirectoryChanges, // the console's changes to agents and departments (AppFunSoap)
    CompanyData,      // the console's company reads and changes (AppFunSoap)
    LeftMessages,     // the console's left messages (ChatServiceSoap at "/chatservice.asmx?wsdl", no charset)
    ChatSlot,         // one per chat slot (ChatServiceSoap)
    PersonalOptions,  // the personal options window (AppFunSoap)
    FileWindow,       // the file windows' notice to the visitor (ChatServiceSoap)
};

struct ServiceClientRow {
    ServiceClient client;
    QString window;
    QString name;
    contract::PortId port;
    QString wsdlPath;
    bool charsetInHeader;
};

const QList<ServiceClientRow> &serviceClientRows();
const ServiceClientRow &serviceClientRow(ServiceClient client);

// A bare client of the row, for the service base and time limits of the settings.
// Clients given one cookie jar share the session of a sign-in made by any of them;
// without one, a client keeps its cookies to itself.
std::unique_ptr<SoapClient> makeSoapClient(ServiceClient client, const DeploySettings &settings,
                                           std::shared_ptr<CookieJar> cookies = {});

namespace ServiceClients {

using Jar = std::shared_ptr<CookieJar>;
std::unique_ptr<SoapLoginPort> signIn(const DeploySettings &settings, Jar cookies = {});
std::unique_ptr<SoapNewViewerPort> visitorWatch(const DeploySettings &settings, Jar cookies = {});
std::unique_ptr<SoapLoginPort> agentState(const DeploySettings &settings, Jar cookies = {});
std::unique_ptr<SoapChatServicePort> chatRequests(const DeploySettings &settings, Jar cookies = {});
std::unique_ptr<SoapAppFunPort> directoryChanges(const DeploySettings &settings, Jar cookies = {});
std::unique_ptr<SoapAppFunPort> companyData(const DeploySettings &settings, Jar cookies = {});
std::unique_ptr<SoapChatServicePort> leftMessages(const DeploySettings &settings, Jar cookies = {});
std::unique_ptr<SoapChatServicePort> chatSlot(const DeploySettings &settings, Jar cookies = {});
std::unique_ptr<SoapAppFunPort> personalOptions(const DeploySettings &settings, Jar cookies = {});
std::unique_ptr<SoapChatServicePort> fileWindow(const DeploySettings &settings, Jar cookies = {});

} // namespace ServiceClients
