// The control interface of the host, for tests and the demo: JSON over HTTP under
// "/control/", served only when the host is started with --control, and then only
// to clients on a loopback address (403 for others). Requests with a body send a
// JSON object; every reply is a JSON object, {"ok": true, ...} on success,
// {"error": "..."} with status 400 (bad request) or 404 (unknown path, chat or
// company) otherwise. Texts a visitor would type (visitor-text, the opening of a
// chat, the fields of a left message and the details) are shaped as the visitor
// page shapes them: escaped as HTML, with the list separators replaced.
//
//   POST /control/script          script the next replies of one operation:
//        {"operation": "GetChatId",
//         "kind": "result" | "fault" | "http" | "delay",
//         "result": "text" or true/false,              (kind "result")
//         "faultcode": "soap:Server", "faultstring": "...", (kind "fault")
//         "status": 503, "body": "...",                (kind "http")
//         "delayMs": 0,       wait before answering; kind "delay" then gives
//                             the normal reply, any other kind its own
//         "count": 1}         how many calls it applies to; -1: all until cleared
//        Scripts of one operation are used in the order they were given.
//   POST /control/clear-scripts   {"operation": "..."} or {} for all operations
//   POST /control/chat            queue a visitor's chat request:
//        {"company": "C1001", "opening": "...", "chatcode": "", "visitorId": "",
//         "ip", "keyword", "browser", "engine", "resolution", "region"}
//        -> {"chatcode": "...", "visitorId": "..."}  (both made up when not given)
//   GET  /control/chat?chatcode=X -> {"chatcode", "company", "visitorId", "state"
//        ("queued", "taken" or "closed"), "agent", "visitorLeft", "agentMessages": [...]}
//   GET  /control/visitor-chat?token=T -> {"chatcode": "..."}: the chat a visitor
//        page holds by the token the visitor interface gave it
//   POST /control/visitor-text    {"chatcode": "...", "text": "..."}
//   POST /control/visitor-left    {"chatcode": "..."}
//   POST /control/notice          {"company": "C1001", "agent": "admin", "text": "..."}
//   POST /control/company-settings {"company": "C1001", "typingPreview": true | false}
//        whether the company's agents see what visitors are typing (on unless
//        turned off) -> {"typingPreview"}
//   POST /control/leave-message   {"company", "visitorId", "time" ("yyyy-MM-dd hh:mm:ss",
//        default now), "name", "phone", "email", "subject", "content", "ip", "keyword",
//        "browser", "engine", "resolution", "unused", "region"} -> {"id": "..."}
//   POST /control/prune-events    {"keptMs": 0}: removes the events raised more than
//        keptMs ago (all but the newest), as the host does every minute with ten
//        minutes -> {"removed": N}
//   GET  /control/held -> {"held": N}: the requests held by the event hub now
//        (agents' channels and visitors' long polls)
//   POST /control/end-sessions    {}: every agent's sign-in session ends, as after
//        the idle time (the consoles' next calls are refused as not signed in)
//   GET  /control/agent?company=C1001&account=admin
//        -> {"state": 0|1|2, "greeting": "...", "invitation": "..."}
//   POST /control/version         {"version": "7", "notice": "..."} sets the tagged
//        page; {"raw": "any text"} serves that text as it is instead, until the
//        next request without "raw"
//   GET  /control/calls[?operation=CheckUser] -> {"calls": [{"port", "operation",
//        "args": [["name", "value"], ...] (as received), "soapAction", "contentType",
//        "time"}]}, oldest first; password arguments read "********"
//   POST /control/clear-calls

#include "host/control/ControlHandler.h"

#include "host/store/HostStore.h"
#include "host/visitor/VisitorText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <limits>

namespace host {

namespace {

HttpReply json(int status, const QJsonObject &object) {
    return HttpReply::json(status, object);
}

HttpReply ok(QJsonObject object = {}) {
    object.insert(QStringLiteral("ok"), true);
    return json(200, object);
}

HttpReply error(int status, const QString &text) {
    return json(status, QJsonObject{{QStringLiteral("error"), text}});
}

QString str(const QJsonObject &o, const char *key) {
    return o.value(QLatin1String(key)).toString();
}

// A value a visitor gave, as one field of the console's separated replies.
QString field(const QJsonObject &o, const char *key) {
    return listSafe(cleanText(str(o, key)));
}

VisitorDetails details(const QJsonObject &o) {
    return {field(o, "ip"),     field(o, "keyword"),    field(o, "browser"),
            field(o, "engine"), field(o, "resolution"), field(o, "region")};
}

std::optional<ScriptedReply> scriptFrom(const QJsonObject &o, QString *why) {
    ScriptedReply s;
    const QString kind = str(o, "kind");
    if (kind == QLatin1String("result")) {
        s.kind = ScriptedReply::Kind::Result;
        const QJsonValue result = o.value(QLatin1String("result"));
        if (result.isBool())
            s.result = result.toBool() ? QStringLiteral("true") : QStringLiteral("false");
        else if (result.isString())
            s.result = result.toString();
        else {
            *why = QStringLiteral("\"result\" must be a string or a Boolean");
            return std::nullopt;
        }
    } else if (kind == QLatin1String("fault")) {
        s.kind = ScriptedReply::Kind::Fault;
        if (o.contains(QLatin1String("faultcode")))
            s.faultCode = str(o, "faultcode");
        s.faultString = str(o, "faultstring");
    } else if (kind == QLatin1String("http")) {
        s.kind = ScriptedReply::Kind::HttpError;
        s.httpStatus = o.value(QLatin1String("status")).toInt(500);
        if (s.httpStatus < 200 || s.httpStatus > 599) {
            *why = QStringLiteral("\"status\" must be an HTTP status from 200 to 599");
            return std::nullopt;
        }
        s.httpBody = str(o, "body").toUtf8();
    } else if (kind == QLatin1String("delay")) {
        s.kind = ScriptedReply::Kind::Normal;
    } else {
        *why = QStringLiteral("\"kind\" must be result, fault, http or delay");
        return std::nullopt;
    }
    s.delayMs = o.value(QLatin1String("delayMs")).toInt(0);
    s.remaining = o.value(QLatin1String("count")).toInt(1);
    if (s.delayMs < 0 || s.remaining == 0) {
        *why = QStringLiteral("\"delayMs\" must not be negative and \"count\" not zero");
        return std::nullopt;
    }
    return s;
}

QJsonObject callToJson(const RecordedCall &c) {
    QJsonArray args;
    for (const auto &a : c.args)
        args.append(QJsonArray{a.first, a.second});
    return {{QStringLiteral("port"), c.port},
            {QStringLiteral("operation"), c.operation},
            {QStringLiteral("args"), args},
            {QStringLiteral("soapAction"), c.soapAction},
            {QStringLiteral("contentType"), c.contentType},
            {QStringLiteral("time"), c.time.toString(Qt::ISODateWithMs)}};
}

} // namespace

namespace {

// The requests that read or write the store, on a store worker; nullopt for a
// request of no such kind.
std::optional<HttpReply> storeReply(HostStore &store, const HttpRequest &request, const QString &what,
                                    bool get, const QJsonObject &body) {
    if (!get && what == QLatin1String("chat")) {
        const ChatRequest r{str(body, "company"), str(body, "chatcode"), str(body, "visitorId"),
                            listSafe(textAsHtml(cleanText(str(body, "opening")))), details(body)};
        const QString code = store.queueChat(r);
        const std::optional<ChatInfo> info = code.isEmpty() ? std::nullopt : store.chat(code);
        if (!info)
            return error(404, QStringLiteral("unknown company or chat code already taken"));
        return ok({{QStringLiteral("chatcode"), code}, {QStringLiteral("visitorId"), info->visitorId}});
    }
    if (get && what == QLatin1String("chat")) {
        const std::optional<ChatInfo> info = store.chat(request.queryItem(QStringLiteral("chatcode")));
        if (!info)
            return error(404, QStringLiteral("unknown chat"));
        return ok({{QStringLiteral("chatcode"), info->chatCode},
                   {QStringLiteral("company"), info->companyCode},
                   {QStringLiteral("visitorId"), info->visitorId},
                   {QStringLiteral("state"), info->state},
                   {QStringLiteral("agent"), info->agent},
                   {QStringLiteral("visitorLeft"), info->visitorLeft},
                   {QStringLiteral("agentMessages"), QJsonArray::fromStringList(info->agentMessages)}});
    }
    if (get && what == QLatin1String("visitor-chat")) {
        const std::optional<VisitorSession> session =
            store.visitorSession(request.queryItem(QStringLiteral("token")));
        if (!session)
            return error(404, QStringLiteral("unknown visitor token"));
        return ok({{QStringLiteral("chatcode"), session->chatCode}});
    }
    if (!get && what == QLatin1String("visitor-text")) {
        const QString text = cleanText(str(body, "text"));
        if (text.isEmpty())
            return error(400, QStringLiteral("\"text\" is empty"));
        if (!store.addVisitorText(str(body, "chatcode"), textAsHtml(text)))
            return error(404, QStringLiteral("unknown chat"));
        return ok();
    }
    if (!get && what == QLatin1String("visitor-left")) {
        if (!store.markVisitorLeft(str(body, "chatcode")))
            return error(404, QStringLiteral("unknown chat"));
        return ok();
    }
    if (!get && what == QLatin1String("prune-events"))
        return ok({{QStringLiteral("removed"),
                    store.pruneEvents(qint64(body.value(QLatin1String("keptMs")).toDouble(0)))}});
    if (!get && what == QLatin1String("company-settings")) {
        const QJsonValue typing = body.value(QLatin1String("typingPreview"));
        if (!typing.isBool())
            return error(400, QStringLiteral("\"typingPreview\" must be true or false"));
        if (!store.setTypingPreview(str(body, "company"), typing.toBool()))
            return error(404, QStringLiteral("unknown company"));
        return ok({{QStringLiteral("typingPreview"), typing.toBool()}});
    }
    if (!get && what == QLatin1String("notice")) {
        if (!store.addNotice(str(body, "company"), str(body, "agent"), str(body, "text")))
            return error(404, QStringLiteral("unknown company"));
        return ok();
    }
    if (!get && what == QLatin1String("leave-message")) {
        LeftMessage m;
        m.companyCode = str(body, "company");
        m.visitorId = str(body, "visitorId");
        m.time = str(body, "time");
        m.name = field(body, "name");
        m.phone = field(body, "phone");
        m.email = field(body, "email");
        m.subject = field(body, "subject");
        m.content = field(body, "content");
        m.details = details(body);
        m.unused = field(body, "unused");
        const std::optional<qint64> id = store.addLeftMessage(m);
        if (!id)
            return error(404, QStringLiteral("unknown company"));
        return ok({{QStringLiteral("id"), QString::number(*id)}});
    }
    if (!get && what == QLatin1String("end-sessions")) {
        // Every agent's session ends, as one unused for the idle time does.
        store.removeSessionsBefore(std::numeric_limits<qint64>::max());
        return ok();
    }
    if (get && what == QLatin1String("agent")) {
        const QString company = request.queryItem(QStringLiteral("company"));
        const QString account = request.queryItem(QStringLiteral("account"));
        const int state = store.agentState(company, account);
        if (state < 0)
            return error(404, QStringLiteral("unknown agent"));
        return ok({{QStringLiteral("state"), state},
                   {QStringLiteral("greeting"), store.greeting(company, account)},
                   {QStringLiteral("invitation"), store.invitation(company, account)}});
    }
    return std::nullopt;
}

// The key a store request runs under: its chat, by code or by the visitor's token.
QString keyOf(const HttpRequest &request, const QJsonObject &body) {
    for (const char *name : {"chatcode", "token"}) {
        QString value = str(body, name);
        if (value.isEmpty())
            value = request.queryItem(QLatin1String(name));
        if (!value.isEmpty())
            return value;
    }
    return {};
}

} // namespace

void ControlHandler::handle(const HttpRequest &request, const HttpResponder &responder) {
    if (!request.peer.isLoopback())
        return responder.send(
            error(403, QStringLiteral("the control interface answers loopback clients only")));
    const QString what = request.path.mid(QStringLiteral("/control/").size());
    const bool get = request.method == "GET";
    if (!get && request.method != "POST")
        return responder.send(error(405, QStringLiteral("use GET or POST")));

    QJsonObject body;
    if (!get && !request.body.trimmed().isEmpty()) {
        QJsonParseError parseError;
        const QJsonDocument doc = QJsonDocument::fromJson(request.body, &parseError);
        if (!doc.isObject())
            return responder.send(error(
                400, QStringLiteral("the body is not a JSON object: %1").arg(parseError.errorString())));
        body = doc.object();
    }
    if (const std::optional<HttpReply> reply = loopReply(request, what, get, body))
        return responder.send(*reply);
    m_stores.run(
        keyOf(request, body), &m_pending,
        [request, what, get, body](HostStore &store) {
            return storeReply(store, request, what, get, body)
                .value_or(error(404, QStringLiteral("unknown control request %1 %2")
                                         .arg(QString::fromLatin1(request.method), request.path)));
        },
        [responder](const HttpReply &reply) { responder.send(reply); });
}

std::optional<HttpReply> ControlHandler::loopReply(const HttpRequest &request, const QString &what, bool get,
                                                   const QJsonObject &body) {
    if (get && what == QLatin1String("held"))
        return ok({{QStringLiteral("held"), m_events ? m_events->held() : 0}});
    if (!get && what == QLatin1String("script")) {
        const QString operation = str(body, "operation");
        if (operation.isEmpty())
            return error(400, QStringLiteral("\"operation\" is missing"));
        QString why;
        const std::optional<ScriptedReply> script = scriptFrom(body, &why);
        if (!script)
            return error(400, why);
        m_scripts.add(operation, *script);
        return ok();
    }
    if (!get && what == QLatin1String("clear-scripts")) {
        m_scripts.clear(str(body, "operation"));
        return ok();
    }
    if (!get && what == QLatin1String("version")) {
        if (body.contains(QLatin1String("raw"))) {
            m_versionPage.raw = str(body, "raw");
        } else {
            m_versionPage.raw.reset();
            if (body.contains(QLatin1String("version")))
                m_versionPage.version = body.value(QLatin1String("version")).toVariant().toString();
            if (body.contains(QLatin1String("notice")))
                m_versionPage.notice = str(body, "notice");
        }
        return ok();
    }
    if (get && what == QLatin1String("calls")) {
        const QString operation = request.queryItem(QStringLiteral("operation"));
        QJsonArray list;
        for (const RecordedCall &c : m_calls.calls())
            if (operation.isEmpty() || c.operation == operation)
                list.append(callToJson(c));
        return ok({{QStringLiteral("calls"), list}});
    }
    if (!get && what == QLatin1String("clear-calls")) {
        m_calls.clear();
        return ok();
    }
    return std::nullopt;
}

} // namespace host
