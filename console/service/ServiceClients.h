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
    LoginHttprio1, // LoginWindow HTTPRIO1: LoginSoap, no charset
    MainHttprio1,  // ConsoleWindow HTTPRIO1: NewViewerSoap
    MainHttprio2,  // ConsoleWindow HTTPRIO2: LoginSoap
    MainHttprio3,  // ConsoleWindow HTTPRIO3: ChatServiceSoap
    MainHttprio4,  // ConsoleWindow HTTPRIO4: AppFunSoap
    MainHttprio5,  // ConsoleWindow HTTPRIO5: AppFunSoap
    MainHttprio6,  // ConsoleWindow HTTPRIO6: ChatServiceSoap at "/chatservice.asmx?wsdl", no charset
    ChatSlot,      // ChatWindow HTTPRIO1 … HTTPRIO5, one per chat slot: ChatServiceSoap
    SzHttprio1,    // PersonalOptionsWindow HTTPRIO1: AppFunSoap
    FtpHttprio1,   // Tftp_1 … Tftp_6 HTTPRIO1: ChatServiceSoap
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
std::unique_ptr<SoapLoginPort> loginHttprio1(const DeploySettings &settings, Jar cookies = {});
std::unique_ptr<SoapNewViewerPort> mainHttprio1(const DeploySettings &settings, Jar cookies = {});
std::unique_ptr<SoapLoginPort> mainHttprio2(const DeploySettings &settings, Jar cookies = {});
std::unique_ptr<SoapChatServicePort> mainHttprio3(const DeploySettings &settings, Jar cookies = {});
std::unique_ptr<SoapAppFunPort> mainHttprio4(const DeploySettings &settings, Jar cookies = {});
std::unique_ptr<SoapAppFunPort> mainHttprio5(const DeploySettings &settings, Jar cookies = {});
std::unique_ptr<SoapChatServicePort> mainHttprio6(const DeploySettings &settings, Jar cookies = {});
std::unique_ptr<SoapChatServicePort> chatSlot(const DeploySettings &settings, Jar cookies = {});
std::unique_ptr<SoapAppFunPort> szHttprio1(const DeploySettings &settings, Jar cookies = {});
std::unique_ptr<SoapChatServicePort> ftpHttprio1(const DeploySettings &settings, Jar cookies = {});

} // namespace ServiceClients
