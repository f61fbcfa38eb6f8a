#pragma once

#include "host/events/EventHub.h"
#include "host/http/HttpServer.h"
#include "host/store/StoreWorkers.h"

#include <QElapsedTimer>
#include <QHash>
#include <QJsonObject>
#include <QString>

#include <limits>

namespace host {

// The visitor's side of a chat: the chat page at "/visitor?company=CODE" with its
// script and style sheet, and the JSON interface behind it under "/visitor/api/"
// (start, send, poll, leave, message), documented at the top of VisitorHandler.cpp.
// Requests are read and checked on the event loop; what they read or write in the
// store runs on a store worker, after the earlier requests of the visitor's chat
// (by its token) when they name one, and the reply is given when it is done.
class VisitorHandler {
public:
    // With `events`, a poll that gives "wait" is held until there is something
    // for the page (without, it is answered at once).
    explicit VisitorHandler(StoreWorkers &stores, EventHub *events = nullptr)
        : m_stores(stores)
        , m_events(events) {
        m_clock.start();
    }

    // The sanitiser the page loads before its own script, at /visitor/purify.min.js
    // (DOMPurify); without it the page shows agents' messages as plain text.
    void setSanitiserScript(const QByteArray &script) { m_sanitiser = script; }

    static bool serves(const QString &path);
    void handle(const HttpRequest &request, const HttpResponder &responder);

private:
    void page(const HttpRequest &request, const HttpResponder &responder);
    void api(const HttpRequest &request, const HttpResponder &responder);
    void poll(const HttpRequest &request, const HttpResponder &responder);
    void start(const HttpRequest &request, const QJsonObject &body, const HttpResponder &responder);
    void leaveMessage(const HttpRequest &request, const QJsonObject &body, const HttpResponder &responder);
    void sendOrLeave(bool leave, const QJsonObject &body, const HttpResponder &responder);
    void typing(const QJsonObject &body, const HttpResponder &responder);
    // Whether one more typing report of the chat may pass now (at most two a
    // second); counts it when it may.
    bool typingAllowed(const QString &token);
    // Answers with what `work` makes of the store, after the earlier jobs of `key`
    // (none: as soon as a worker is free).
    template <typename Work> void answer(const QString &key, const HttpResponder &responder, Work work);

    StoreWorkers &m_stores;
    EventHub *m_events;
    QByteArray m_sanitiser;
    // The times of the last two typing reports let through, per chat token, in ms
    // of m_clock; chats quiet for a second are forgotten now and then.
    struct TypingTimes {
        qint64 earlier = std::numeric_limits<qint64>::min() / 2;
        qint64 later = std::numeric_limits<qint64>::min() / 2;
    };
    QHash<QString, TypingTimes> m_typing;
    QElapsedTimer m_clock;
    qint64 m_typingSwept = 0;
    // The context of replies still waiting for the store: they go with the handler.
    QObject m_pending;
};

} // namespace host
