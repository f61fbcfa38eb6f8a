#pragma once

#include "contract/Contract.h"
#include "host/http/HttpServer.h"
#include "host/soap/AgentLogins.h"
#include "host/soap/CallLog.h"
#include "host/soap/PasswordWorkers.h"
#include "host/soap/ReplyScripts.h"
#include "host/soap/SignInPauses.h"
#include "host/store/AccountKey.h"
#include "host/store/StoreWorkers.h"

#include <QObject>
#include <QString>

namespace host {

// The four SOAP ports: an operation call POSTed to a port's endpoint is recorded,
// then answered by its scripted reply when one is set, else, when the session its
// cookie names allows it, by the operation over the store (a SOAP fault
// otherwise); GET gives the port's WSDL document with "?wsdl", else a short page
// naming its operations. Nothing slow runs on the event loop: the session check
// and the operation run on a store worker, after the earlier calls on the call's
// chat, and passwords are checked and hashed on the password workers;
// the reply is given when they are done. When the password workers' queue is
// full the call is refused at once with a fault.
class SoapHandler {
public:
    SoapHandler(StoreWorkers &stores, AgentLogins &logins, PasswordWorkers &passwords, CallLog &calls,
                ReplyScripts &scripts, const HttpServer &server)
        : m_stores(stores)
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
    // One sign-in on its way through the store and the password check.
    struct SignInAttempt {
        const contract::Port &port;
        QString site;
        QString account;
        QString password;
        int state = 0;
        QHostAddress peer;
        QByteArray deviceToken; // the account's device cookie the client sent; null for none
        AgentLogins settings;   // the sign-in settings, used over a worker's connection
        HttpResponder responder;
        // Sign-ins of one account are counted one at a time.
        QString key() const { return accountKey(site) + QLatin1Char('/') + accountKey(account); }
    };

    void handleCall(const contract::Port &port, const HttpRequest &request, const HttpResponder &responder);
    void signIn(const contract::Port &port, const SoapCall &call, const QHostAddress &peer,
                const QByteArray &cookie, const HttpResponder &responder);
    void checkPassword(const SignInAttempt &attempt, const AgentLogins::Counted &counted);
    void finishSignIn(const SignInAttempt &attempt, const AgentLogins::Counted &counted,
                      const PasswordHash &freshHash);
    // The operation within the session the cookie names; with a new password to
    // set, once it is hashed.
    void answerOperation(const contract::Port &port, const SoapCall &call, const QByteArray &cookie,
                         const HttpResponder &responder);
    void hashAndAnswer(const contract::Port &port, const SoapCall &call, const QByteArray &cookie,
                       const HttpResponder &responder);
    HttpReply describe(const contract::Port &port, const HttpRequest &request) const;

    StoreWorkers &m_stores;
    AgentLogins &m_logins;
    PasswordWorkers &m_passwords;
    CallLog &m_calls;
    ReplyScripts &m_scripts;
    const HttpServer &m_server;
    QString m_publicAddress;
    SignInPauses m_pauses;
    // The context of delayed replies: those still waiting go with the handler.
    QObject m_delayed;
};

} // namespace host
