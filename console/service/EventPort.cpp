/*
 * Implements the event channel as an HTTP long poll. next builds the URL from the cursor and wait,
 * stretches the total timeout by the wait, and maps transport errors and status codes to
 * ServiceError kinds. A 200 body goes to EventPort::parse, which turns the JSON object into an
 * EventBatch, maps type names with typeOf and cuts outside text to the ServiceEvent bounds.
 * Outside this file the HTTP port is built only through makeHttpEventPort.
 */
#include "console/service/EventPort.h"

#include "console/service/CallWatch.h"
#include "contract/ServiceError.h"
#include "core/DeploySettings.h"
#include "core/HttpClient.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <QUrlQuery>

namespace {

// Maps a wire type name to its enum value by exact, case-sensitive match; an unknown or missing
// name becomes Other.
ServiceEvent::Type typeOf(const QString &name) {
    static const QList<QPair<QString, ServiceEvent::Type>> types = {
        {QStringLiteral("request"), ServiceEvent::Type::Request},
        {QStringLiteral("taken"), ServiceEvent::Type::Taken},
        {QStringLiteral("text"), ServiceEvent::Type::Text},
        {QStringLiteral("left"), ServiceEvent::Type::Left},
        {QStringLiteral("notice"), ServiceEvent::Type::Notice},
        {QStringLiteral("message"), ServiceEvent::Type::Message},
        {QStringLiteral("typing"), ServiceEvent::Type::Typing},
        {QStringLiteral("gone"), ServiceEvent::Type::Gone},
    };
    for (const auto &t : types)
        if (t.first == name)
            return t.second;
    return ServiceEvent::Type::Other;
}

// Outside text, kept within its bound.
QString bounded(const QJsonObject &o, const char *key, int max, bool keepEnd = false) {
    const QString v = o.value(QLatin1String(key)).toString();
    // A missing or non-string value reads as empty. A longer value keeps its first max characters,
    // or its last ones with keepEnd: 250 typed characters with max 200 keep the last 200.
    return v.size() <= max ? v : keepEnd ? v.right(max) : v.left(max);
}

ServiceError badReply(const QString &why) {
    return ServiceError(ServiceError::Kind::BadReply, QStringLiteral("event channel: ") + why);
}

class HttpEventPort final : public EventPort {
public:
    HttpEventPort(const DeploySettings &settings, std::shared_ptr<CookieJar> cookies)
        : m_url(DeploySettings::join(settings.serviceBase, QStringLiteral("/events")))
        , m_timeouts(settings.timeouts)
        , m_http(settings.timeouts, std::move(cookies)) {}

    EventBatch next(const QString &cursor, int waitSeconds) override {
        QUrl url(m_url);
        QUrlQuery query;
        // With an empty cursor neither item is sent, so the ask carries no wait and only learns
        // the current cursor.
        if (!cursor.isEmpty()) {
            query.addQueryItem(QStringLiteral("after"), cursor);
            query.addQueryItem(QStringLiteral("wait"), QString::number(waitSeconds));
        }
        url.setQuery(query);
        // A held ask may take its whole wait before the answer starts.
        HttpTimeouts timeouts = m_timeouts;
        // The base total plus the time held. With waitSeconds 25 and a total of 30000 ms, the ask
        // may run 55000 ms before timing out.
        timeouts.totalMs = m_timeouts.totalMs + waitSeconds * 1000;
        m_http.setTimeouts(timeouts);
        HttpResponse response;
        try {
            response = m_http.get(url.toString(QUrl::FullyEncoded));
        } catch (const TransferError &e) {
            throw ServiceError(e.timedOut() ? ServiceError::Kind::TimedOut : ServiceError::Kind::Transport,
                               QString::fromStdString(e.what()));
        }
        // No /events endpoint: the batch reports the channel as not offered, with no cursor,
        // instead of throwing.
        if (response.status == 404) {
            EventBatch none;
            none.offered = false;
            return none;
        }
        // Raised with CallWatch's not-signed-in fault text, so notSignedIn recognises it as an
        // ended session.
        if (response.status == 401)
            throw ServiceError(ServiceError::Kind::Fault, CallWatch::NotSignedInText);
        if (response.status != 200)
            throw ServiceError(ServiceError::Kind::HttpStatus,
                               QStringLiteral("event channel: HTTP %1").arg(response.status));
        return parse(response.body);
    }

    void abortCall() override { m_http.abort(); }

private:
    QString m_url;
    HttpTimeouts m_timeouts;
    HttpClient m_http;
};

} // namespace

EventBatch EventPort::parse(const QByteArray &body) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        throw badReply(QStringLiteral("not a JSON object"));
    const QJsonObject o = doc.object();
    EventBatch batch;
    batch.expired = o.value(QStringLiteral("expired")).toBool(false);
    batch.cursor = o.value(QStringLiteral("cursor")).toString();
    // A reply without a cursor fails the whole batch, since the next ask would have nowhere to go
    // on from.
    if (batch.cursor.isEmpty())
        throw badReply(QStringLiteral("no cursor"));
    // A missing or non-array events field gives an empty list; a non-object element gives an event
    // of type Other with empty fields.
    for (const QJsonValue &v : o.value(QStringLiteral("events")).toArray()) {
        const QJsonObject e = v.toObject();
        ServiceEvent event;
        event.id = e.value(QStringLiteral("id")).toString();
        event.type = typeOf(e.value(QStringLiteral("type")).toString());
        event.chatCode = e.value(QStringLiteral("chat")).toString();
        // What is being typed is kept from its end, a first line from its start.
        event.text = bounded(e, "text", ServiceEvent::TypingMax, event.type == ServiceEvent::Type::Typing);
        event.name = bounded(e, "name", ServiceEvent::NameMax);
        event.referrer = bounded(e, "referrer", ServiceEvent::FieldMax);
        event.browser = bounded(e, "browser", ServiceEvent::FieldMax);
        const QJsonValue queued = e.value(QStringLiteral("queued"));
        // queued may come as a string or a number; a non-numeric string or a missing value gives
        // 0.
        event.queuedMs = queued.isString() ? queued.toString().toLongLong() : qint64(queued.toDouble());
        batch.events << event;
    }
    return batch;
}

std::unique_ptr<EventPort> makeHttpEventPort(const DeploySettings &settings,
                                             std::shared_ptr<CookieJar> cookies) {
    return std::make_unique<HttpEventPort>(settings, std::move(cookies));
}
