#include "host/program/HostService.h"

#include "contract/Contract.h"

namespace host {

HostService::HostService(HostStore &store, const HttpLimits &limits, QObject *parent)
    : QObject(parent)
    , m_http(new HttpServer([this](const HttpRequest &rq, const HttpResponder &rs) { route(rq, rs); }, limits,
                            this))
    , m_logins(store)
    , m_control(store, m_calls, m_scripts, m_versionPage)
    , m_visitor(store)
    , m_soap(store, m_logins, m_passwords, m_calls, m_scripts, *m_http)
    , m_pages(m_versionPage, *m_http) {}

bool HostService::listen(const QHostAddress &address, quint16 port) {
    return m_http->listen(address, port);
}

void HostService::route(const HttpRequest &received, const HttpResponder &responder) {
    QHostAddress client;
    if (m_behindProxy && received.peer.isLoopback() &&
        client.setAddress(QString::fromLatin1(received.header("X-Real-IP").trimmed()))) {
        HttpRequest forwarded = received;
        forwarded.peer = client;
        dispatch(forwarded, responder);
        return;
    }
    dispatch(received, responder);
}

void HostService::dispatch(const HttpRequest &request, const HttpResponder &responder) {
    const QString &path = request.path;
    if (m_controlEnabled && ControlHandler::serves(path))
        responder.send(m_control.reply(request));
    else if (VisitorHandler::serves(path))
        responder.send(m_visitor.reply(request));
    else if (StaticFilesHandler::serves(path))
        responder.send(m_files.reply(request));
    else if (const contract::Port *port = contract::portByEndpoint(path))
        m_soap.handle(*port, request, responder);
    else
        responder.send(m_pages.reply(request));
}

} // namespace host
