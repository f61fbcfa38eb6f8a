#pragma once

#include "host/events/EventHub.h"
#include "host/http/HttpServer.h"
#include "host/soap/AgentLogins.h"
#include "host/store/StoreWorkers.h"

#include <QObject>
#include <QString>

namespace host {

// The agents' event channel, GET /events: a long poll within the session the
// cookie qorx_session names, documented at the top of EventsHandler.cpp. The
// session is looked up on a store worker; the request is then held by the hub,
// holding no worker, until an event for the session's agent is after its
// cursor or its wait is over.
class EventsHandler {
public:
    static constexpr int kMaxWaitSeconds = 25;
    // Channels one session may hold at once (a reconnect may overlap the old one).
    static constexpr int kMaxChannelsPerSession = 2;

    EventsHandler(StoreWorkers &stores, AgentLogins &logins, EventHub &hub)
        : m_stores(stores)
        , m_logins(logins)
        , m_hub(hub) {}

    static bool serves(const QString &path) { return path == QLatin1String("/events"); }
    void handle(const HttpRequest &request, const HttpResponder &responder);

    // Whether the agent `account` of `company` is told of the event.
    static bool isFor(const StoredEvent &event, const QString &company, const QString &account);

private:
    StoreWorkers &m_stores;
    AgentLogins &m_logins;
    EventHub &m_hub;
    // The context of replies still waiting for the store: they go with the handler.
    QObject m_pending;
};

} // namespace host
