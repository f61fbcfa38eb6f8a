#pragma once

#include "host/control/ControlHandler.h"
#include "host/events/EventHub.h"
#include "host/events/EventsHandler.h"
#include "host/http/HostLimits.h"
#include "host/http/HttpServer.h"
#include "host/program/Pages.h"
#include "host/program/PagesHandler.h"
#include "host/program/StaticFilesHandler.h"
#include "host/soap/AgentLogins.h"
#include "host/soap/CallLog.h"
#include "host/soap/PasswordWorkers.h"
#include "host/soap/ReplyScripts.h"
#include "host/soap/SoapHandler.h"
#include "host/store/StoreWorkers.h"
#include "host/visitor/VisitorHandler.h"

#include <QHostAddress>
#include <QObject>
#include <QString>

namespace host {

class HostStore;

// The local service host: one HTTP server whose requests go by path to the
// control interface ("/control/", only when enabled, and only for loopback
// clients), the visitor's chat page ("/visitor"), the agents' event channel
// ("/events"), the static files (face
// pictures, "/user/files/"), the four SOAP ports, and otherwise the version page
// and the maker's pages (404 for anything else). The store's statements run on
// the store workers: on the store given, on this thread, until they are started.
class HostService : public QObject {
    Q_OBJECT
public:
    explicit HostService(HostStore &store, const HttpLimits &limits = hostHttpLimits(),
                         QObject *parent = nullptr);
    // Stops the store workers first: no statement runs on once the handlers go.
    ~HostService() override;

    bool listen(const QHostAddress &address, quint16 port);
    quint16 port() const { return m_http->port(); }
    QString errorString() const { return m_http->errorString(); }

    VersionPage &versionPage() { return m_versionPage; }
    void setFilesDir(const QString &dir) { m_files.setFilesDir(dir); }
    // The control interface is off unless enabled: it scripts replies and reads
    // every call, which only a test or the demo may do.
    void setControlEnabled(bool enabled) { m_controlEnabled = enabled; }
    // The sanitiser the visitor page loads (DOMPurify's purify.min.js).
    void setSanitiserScript(const QByteArray &script) { m_visitor.setSanitiserScript(script); }
    AgentLogins &logins() { return m_logins; }
    PasswordWorkers &passwordWorkers() { return m_passwords; }
    StoreWorkers &storeWorkers() { return m_stores; }
    // The events the channels wait for; started once the store workers are.
    EventHub &events() { return m_events; }
    // Behind a reverse proxy on this machine: a request from a loopback address
    // names its client in the header X-Real-IP, which the proxy sets.
    // Its connections are not held to the per-address cap (the proxy caps each client).
    void setBehindProxy(bool behind) {
        m_behindProxy = behind;
        m_http->setLoopbackUncapped(behind);
    }
    // The address the WSDL documents give (see SoapHandler::setPublicAddress).
    void setPublicAddress(const QString &base) { m_soap.setPublicAddress(base); }

private:
    void route(const HttpRequest &received, const HttpResponder &responder);
    void dispatch(const HttpRequest &request, const HttpResponder &responder);

    HttpServer *m_http;
    StoreWorkers m_stores;
    // State the handlers share: the control interface sets what the others serve.
    VersionPage m_versionPage;
    CallLog m_calls;
    ReplyScripts m_scripts;
    AgentLogins m_logins;
    PasswordWorkers m_passwords;
    EventHub m_events{m_stores};
    bool m_controlEnabled = false;
    bool m_behindProxy = false;

    ControlHandler m_control;
    VisitorHandler m_visitor;
    EventsHandler m_channel;
    StaticFilesHandler m_files;
    SoapHandler m_soap;
    PagesHandler m_pages;
};

} // namespace host
