#pragma once

#include "host/events/EventHub.h"
#include "host/http/HttpServer.h"
#include "host/program/Pages.h"
#include "host/soap/CallLog.h"
#include "host/soap/ReplyScripts.h"
#include "host/store/StoreWorkers.h"

#include <QJsonObject>
#include <QObject>

#include <optional>

namespace host {

// The control interface for tests and the demo, under "/control/": sets up chats,
// texts, notices and left messages in the store, scripts the SOAP ports' replies,
// lists the calls they received and sets the version page. The requests are
// listed at the top of ControlHandler.cpp. Those that read or write the store run
// on a store worker, after the earlier requests on the chat they name, as the
// visitors' and agents' requests do.
class ControlHandler {
public:
    ControlHandler(StoreWorkers &stores, CallLog &calls, ReplyScripts &scripts, VersionPage &versionPage)
        : m_stores(stores)
        , m_calls(calls)
        , m_scripts(scripts)
        , m_versionPage(versionPage) {}

    // The hub whose held requests /control/held counts.
    void setEvents(const EventHub *events) { m_events = events; }

    static bool serves(const QString &path) { return path.startsWith(QLatin1String("/control/")); }
    void handle(const HttpRequest &request, const HttpResponder &responder);

private:
    // The requests on the scripts, the calls and the version page; nullopt for
    // any other.
    std::optional<HttpReply> loopReply(const HttpRequest &request, const QString &what, bool get,
                                       const QJsonObject &body);

    StoreWorkers &m_stores;
    CallLog &m_calls;
    ReplyScripts &m_scripts;
    VersionPage &m_versionPage;
    const EventHub *m_events = nullptr;
    // The context of replies still waiting for the store: they go with the handler.
    QObject m_pending;
};

} // namespace host
