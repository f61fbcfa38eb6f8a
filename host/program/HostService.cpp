/*
 * Builds the host's one HTTP server and sends each request to a handler chosen by its path. The
 * server is given a callback into route, which may replace the client address with the one a local
 * proxy forwards, and then dispatch tries the handlers in a fixed order. The pages handler comes
 * last and answers whatever no other handler claims.
 */
#include "host/program/HostService.h"

#include "contract/Contract.h"

namespace host {

HostService::HostService(HostStore &store, const HttpLimits &limits, QObject *parent)
    : QObject(parent)
    , m_http(new HttpServer([this](const HttpRequest &rq, const HttpResponder &rs) { route(rq, rs); }, limits,
                            this))
    , m_stores(store)
    , m_logins(store)
    , m_control(m_stores, m_calls, m_scripts, m_versionPage)
    , m_visitor(m_stores, &m_events)
    , m_channel(m_stores, m_logins, m_events)
    , m_soap(m_stores, m_logins, m_passwords, m_calls, m_scripts, *m_http)
    , m_pages(m_versionPage, *m_http) {
    m_control.setEvents(&m_events);
}

HostService::~HostService() {
    m_stores.stop();
}

bool HostService::listen(const QHostAddress &address, quint16 port) {
    return m_http->listen(address, port);
}

void HostService::route(const HttpRequest &received, const HttpResponder &responder) {
    QHostAddress client;
    // The header is read only for a loopback peer when behind a proxy. If it is missing or cannot
    // be parsed, setAddress fails and the connection's own address is kept.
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
    // Order matters: the control interface is tried first, and only when it is enabled. A path
    // that no handler claims, such as "/x", falls through to the pages handler, which answers with
    // the 404 page.
    if (m_controlEnabled && ControlHandler::serves(path))
        m_control.handle(request, responder);
    else if (VisitorHandler::serves(path))
        m_visitor.handle(request, responder);
    else if (EventsHandler::serves(path))
        m_channel.handle(request, responder);
    else if (StaticFilesHandler::serves(path))
        responder.send(m_files.reply(request));
    else if (const contract::Port *port = contract::portByEndpoint(path))
        m_soap.handle(*port, request, responder);
    else
        responder.send(m_pages.reply(request));
}

} // namespace host
