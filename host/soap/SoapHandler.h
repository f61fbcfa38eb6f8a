#pragma once

#include "contract/Contract.h"
#include "host/http/HttpServer.h"
#include "host/soap/AgentLogins.h"
#include "host/soap/CallLog.h"
#include "host/soap/ReplyScripts.h"

#include <QObject>

namespace host {

class HostStore;

// The four SOAP ports: an operation call POSTed to a port's endpoint is recorded,
// then answered by its scripted reply when one is set, else, when the logins of
// the calling address allow it, by the operation over the store (a SOAP fault
// otherwise); GET gives the port's WSDL document with "?wsdl", else a short page
// naming its operations.
class SoapHandler {
public:
    SoapHandler(HostStore &store, AgentLogins &logins, CallLog &calls, ReplyScripts &scripts,
                const HttpServer &server)
        : m_store(store)
        , m_logins(logins)
        , m_calls(calls)
        , m_scripts(scripts)
        , m_server(server) {}

    void handle(const contract::Port &port, const HttpRequest &request, const HttpResponder &responder);

private:
    void handleCall(const contract::Port &port, const HttpRequest &request, const HttpResponder &responder);
    HttpReply describe(const contract::Port &port, const HttpRequest &request) const;

    HostStore &m_store;
    AgentLogins &m_logins;
    CallLog &m_calls;
    ReplyScripts &m_scripts;
    const HttpServer &m_server;
    // The context of delayed replies: those still waiting go with the handler.
    QObject m_delayed;
};

} // namespace host
