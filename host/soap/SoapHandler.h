#pragma once

#include "contract/Contract.h"
#include "host/http/HttpServer.h"
#include "host/soap/AgentLogins.h"
#include "host/soap/CallLog.h"
#include "host/soap/PasswordWorkers.h"
#include "host/soap/ReplyScripts.h"

#include <QObject>
#include <QString>

namespace host {

class HostStore;

// The four SOAP ports: an operation call POSTed to a port's endpoint is recorded,
// then answered by its scripted reply when one is set, else, when the session its
// cookie names allows it, by the operation over the store (a SOAP fault
// otherwise); GET gives the port's WSDL document with "?wsdl", else a short page
// naming its operations. Passwords are checked and hashed on the password
// workers, the reply given when they are done; when their queue is full the call
// is refused at once with a fault.
class SoapHandler {
public:
    SoapHandler(HostStore &store, AgentLogins &logins, PasswordWorkers &passwords, CallLog &calls,
                ReplyScripts &scripts, const HttpServer &server)
        : m_store(store)
        , m_logins(logins)
        , m_passwords(passwords)
        , m_calls(calls)
        , m_scripts(scripts)
        , m_server(server) {}

    void handle(const contract::Port &port, const HttpRequest &request, const HttpResponder &responder);
    // The address the WSDL documents give for the ports ("https://chat.example.com");
    // empty: the address the client used.
    void setPublicAddress(const QString &base) { m_publicAddress = base; }

    // The hash an unknown site or account is checked against.
    static const PasswordHash &unknownAgentHash();

private:
    void handleCall(const contract::Port &port, const HttpRequest &request, const HttpResponder &responder);
    void signIn(const contract::Port &port, const SoapCall &call, const QHostAddress &peer,
                const HttpResponder &responder);
    void answerOperation(const contract::Port &port, const SoapCall &call,
                         const std::optional<AgentSession> &session, const PasswordHash &newPassword,
                         const HttpResponder &responder);
    HttpReply describe(const contract::Port &port, const HttpRequest &request) const;

    HostStore &m_store;
    AgentLogins &m_logins;
    PasswordWorkers &m_passwords;
    CallLog &m_calls;
    ReplyScripts &m_scripts;
    const HttpServer &m_server;
    QString m_publicAddress;
    // The context of delayed replies: those still waiting go with the handler.
    QObject m_delayed;
};

} // namespace host
