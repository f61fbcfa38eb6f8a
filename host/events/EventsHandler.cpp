// The agents' event channel, beside the SOAP ports on the same host and port:
//
//   GET /events[?after=CURSOR][&wait=SECONDS]      (cookie qorx_session)
//
// Without "after": answered at once with {"cursor": "<now>", "events": []}, the
// probe a console makes at sign-in. With it: held until at least one event for
// the session's agent is after the cursor, at most "wait" seconds (default and
// most 25), then {"cursor": "<next>", "events": [{"id", "type", ...}, ...]}, the
// events in id order, at most 100; "cursor" goes into the next request. Events:
//   request  a chat request entered the company's queue         {"type", "chat",
//            "name", "referrer", "browser", "queued"}: the name the visitor gave,
//            the page he came from, his browser's User-Agent (plain text, at
//            most 32, 200 and 200 characters) and when the chat was queued (ms
//            since 1970, a decimal string)
//   taken    an agent took a queued chat of the company          {"type", "chat"}
//   text     the visitor of one of the agent's chats wrote       {"type", "chat"}
//   left     the visitor of one of the agent's chats left        {"type", "chat"}
//   notice   a notice for the agent                              {"type"}
//   message  a left message arrived for the company              {"type"}
//   typing   what the visitor of one of the agent's chats is     {"type", "chat", "text"}
//            typing (at most its last 200 characters; empty: he stopped). No
//            event of the store: its id is the answer's cursor, it is passed
//            to the channels held at the time only, never again
// They are hints: the client fetches with the SOAP operations. An answer
// without events carries the cursor of the last event the host read (none of
// those after the client's cursor was for it), so a quiet session's cursor does
// not fall behind what the host keeps.
//
// A cursor older than the events kept (about ten minutes): 200 {"expired": true,
// "cursor": "<now>", "events": []}; the client asks each operation once, as at
// sign-in. Errors, as {"error": "..."}: 401 without a live session, 400 for a
// cursor that is not one of the host's (not a number, or ahead of the newest
// event) or a bad wait, 429 when the session holds two channels already, 405
// for another method.

#include "host/events/EventsHandler.h"

#include "host/store/HostStore.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrlQuery>

#include <algorithm>
#include <optional>

namespace host {

namespace {

const QString kNotSignedIn = QStringLiteral("未登录或登录已超时，请重新登录。");
const QString kBadCursor = QStringLiteral("游标无效");
const QString kBadWait = QStringLiteral("等待时间无效");
const QString kTooManyChannels = QStringLiteral("同时打开的事件通道过多");

HttpReply json(int status, const QJsonObject &object) {
    return HttpReply::json(status, object);
}

HttpReply failure(int status, const QString &text) {
    return HttpReply::jsonError(status, text);
}

HttpReply eventsReply(const QList<StoredEvent> &events, qint64 cursor, bool expired = false) {
    QJsonArray list;
    for (const StoredEvent &e : events) {
        QJsonObject o{{QStringLiteral("id"), QString::number(e.id)}, {QStringLiteral("type"), e.type}};
        if (e.type == QLatin1String("taken") || e.type == QLatin1String("text") ||
            e.type == QLatin1String("left") || e.type == QLatin1String("request") ||
            e.type == QLatin1String("typing") || e.type == QLatin1String("gone"))
            o.insert(QStringLiteral("chat"), e.chat);
        if (e.type == QLatin1String("request")) {
            o.insert(QStringLiteral("name"), e.name);
            o.insert(QStringLiteral("referrer"), e.referrer);
            o.insert(QStringLiteral("browser"), e.browser);
            o.insert(QStringLiteral("queued"), QString::number(e.queued));
            o.insert(QStringLiteral("text"), e.text);
        }
        if (e.type == QLatin1String("typing"))
            o.insert(QStringLiteral("text"), e.text);
        list.append(o);
    }
    QJsonObject reply{{QStringLiteral("cursor"), QString::number(cursor)}, {QStringLiteral("events"), list}};
    if (expired)
        reply.insert(QStringLiteral("expired"), true);
    return json(200, reply);
}

// A decimal number of at most `digits` digits; nullopt otherwise.
std::optional<qint64> number(const QString &text, int digits) {
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("[0-9]+")));
    if (text.isEmpty() || text.size() > digits || !pattern.match(text).hasMatch())
        return std::nullopt;
    return text.toLongLong();
}

// What the store says of a channel request, on a store worker.
struct ChannelStart {
    std::optional<AgentSession> session;
    EventBounds bounds;
};

} // namespace

bool EventsHandler::isFor(const StoredEvent &event, const QString &company, const QString &account) {
    static const QStringList agentTypes = {QStringLiteral("request"), QStringLiteral("taken"),
                                           QStringLiteral("text"),    QStringLiteral("left"),
                                           QStringLiteral("notice"),  QStringLiteral("message"),
                                           QStringLiteral("typing"),  QStringLiteral("gone")};
    // What a visitor types is for the agent who has his chat, never the company.
    if (event.type == QLatin1String("typing") && event.agent.isEmpty())
        return false;
    return event.company == company && agentTypes.contains(event.type) &&
           (event.agent.isEmpty() || event.agent.compare(account, Qt::CaseInsensitive) == 0);
}

void EventsHandler::handle(const HttpRequest &request, const HttpResponder &responder) {
    if (request.method != "GET")
        return responder.send(failure(405, QStringLiteral("use GET")));
    const QUrlQuery query(request.query);
    const bool probe = !query.hasQueryItem(QStringLiteral("after"));
    const std::optional<qint64> after =
        probe ? std::optional<qint64>(0) : number(request.queryItem(QStringLiteral("after")), 18);
    if (!after)
        return responder.send(failure(400, kBadCursor));
    const std::optional<qint64> wait = !query.hasQueryItem(QStringLiteral("wait"))
                                           ? std::optional<qint64>(kMaxWaitSeconds)
                                           : number(request.queryItem(QStringLiteral("wait")), 6);
    if (!wait)
        return responder.send(failure(400, kBadWait));
    const int waitMs = int(std::min<qint64>(*wait, kMaxWaitSeconds) * 1000);

    m_stores.run(
        {}, &m_pending,
        [settings = AgentLogins(m_logins), cookie = request.header("Cookie")](HostStore &store) {
            ChannelStart start;
            start.session = AgentLogins(settings, store).session(cookie);
            if (start.session)
                start.bounds = store.eventBounds();
            return start;
        },
        [this, probe, after = *after, waitMs, responder](const ChannelStart &start) {
            if (!start.session)
                return responder.send(failure(401, kNotSignedIn));
            const EventBounds &bounds = start.bounds;
            if (probe)
                return responder.send(eventsReply({}, bounds.last));
            // Every cursor the host gave is at most its newest event.
            if (after > bounds.last)
                return responder.send(failure(400, kBadCursor));
            if ((bounds.first > 0 && after < bounds.first - 1) || !m_hub.covers(after))
                return responder.send(eventsReply({}, bounds.last, true));
            const AgentSession &session = *start.session;
            if (m_hub.heldIn(session.key) >= kMaxChannelsPerSession)
                return responder.send(failure(429, kTooManyChannels));
            const quint64 held = m_hub.hold(
                after, bounds.last, waitMs, session.key,
                [company = session.company, account = session.account](const StoredEvent &e) {
                    return isFor(e, company, account);
                },
                [responder](const QList<StoredEvent> &events, qint64 cursor) {
                    responder.send(eventsReply(events, cursor));
                });
            responder.onGone(&m_hub, [hub = &m_hub, held] { hub->cancel(held); });
        });
}

} // namespace host
