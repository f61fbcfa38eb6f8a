// The visitor's side of the host: the chat page a visitor opens in a browser and
// the small JSON interface behind it. What the page does ends up where the agent's
// console reads it: a started chat is queued for GetChatId, the visitor's texts go
// to GetChatLog, leaving makes GetChatLog answer "leave", and whatever the agent
// writes with WriteLog comes back to the page through the poll.
//
//   GET  /visitor?company=C1001   the chat page (UTF-8), with the invitation an agent
//        of the company set; an unknown company gets 404
//   GET  /visitor/visitor.js, /visitor/visitor.css   its script and style sheet
//   GET  /visitor/purify.min.js   DOMPurify, with which the page cleans the agent's
//        markup (the host reads it at start-up from Debian's node-dompurify)
//
// The API: POST bodies are JSON objects sent as application/json, at most 64 KiB;
// text fields are strings with a length limit each. Replies are JSON objects, and
// {"error": "..."} with 400 (bad input), 403 (turned off), 404 (unknown company or
// chat), 405 (wrong method), 409 (the chat is over), 413 (body too large), 415 (not
// JSON) or 429 (too many).
//
//   POST /visitor/api/start   {"company", "name" (<= 32), "text" (<= 500),
//        "resolution" ("1920*1080" or empty), "referrer" (<= 2048)}
//        -> {"chat": TOKEN, "visitorId", "state": "queued", "typingPreview": bool}
//        Queues the chat request. Its details: the IP of the connection, the
//        browser named from the User-Agent, search engine and keyword from the
//        referrer when it is a search page, the resolution the page measured, and
//        the region "本地" for loopback and private addresses ("未知" otherwise).
//        The opening text is "name：text"; texts are sent on as HTML, escaped.
//        Kept with the chat for the agents' channels, as plain text: the name,
//        the first 200 characters of the referrer and of the User-Agent.
//        TOKEN stands for the chat in every further call. "typingPreview": the
//        company's agents see what the visitor is typing (the page reports it).
//   POST /visitor/api/send    {"chat", "text" (1 to 2000)} -> {"ok": true}
//        The text, escaped, line breaks as <br>, goes to GetChatLog once.
//   GET  /visitor/api/poll?chat=TOKEN&after=CURSOR[&wait=SECONDS]
//        -> {"state": "queued" | "taken" | "closed", "agent": display name,
//            "greeting": the greeting the agent set (plain text, "taken" only),
//            "busy": bool, "left": bool, "messages": [{"html", "time"}], "cursor": N}
//        The agent's messages written after CURSOR (0 or absent: from the start),
//        oldest first, at most 50 a call; the reply's cursor goes into the next poll.
//        "busy": an agent who took the chat had no free slot (his console wrote
//        its busy reply), and the chat waits in the queue again.
//        With "wait" (at most 25): a long poll. When there is nothing new for the
//        page (no message after CURSOR, the chat not over) the reply waits until
//        the agent writes, the chat is taken, given back to the queue or closed,
//        or the visitor leaves, at most that long. At most two polls of one chat
//        wait at once; a third is answered at once.
//   POST /visitor/api/typing  {"chat", "text"} -> {"ok": true}
//        What the visitor is typing (empty: he stopped, cleared or sent it),
//        passed on the event channel to the agent who has the chat, when one has
//        it; never stored. The host keeps the last 200 characters of the text.
//        At most 2 reports a second per chat (429 beyond, before anything else
//        is looked at); 403 when the company turned the preview off.
//   POST /visitor/api/leave   {"chat"} -> {"ok": true}
//   POST /visitor/api/message {"company", "name" (<= 32), "phone" (<= 32),
//        "email" (<= 64), "subject" (<= 64), "content" (1 to 2000), "resolution",
//        "referrer"} -> {"id"}: a left message, listed by GetLeaveMsg
//
// Values that travel inside the console's comma, bar and hash separated replies
// (opening text, details, left messages) carry full-width forms of those
// separators and of the double quote, and an ideographic space for white space,
// which the console would otherwise drop.

#include "host/visitor/VisitorHandler.h"

#include "host/store/HostStore.h"
#include "host/visitor/VisitorText.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>
#include <initializer_list>

namespace host {

namespace {

constexpr qsizetype kMaxApiBody = 64 * 1024;
constexpr int kMessagesPerPoll = 50;
constexpr int kMaxPollWaitSeconds = 25;
// Long polls of one chat held at once.
constexpr int kMaxHeldPolls = 2;
constexpr qsizetype kMaxDetail = 64;
// The referrer and the User-Agent kept with a chat, and the typing preview; two
// typing reports of a chat pass in this window (VisitorHandler::TypingTimes).
constexpr qsizetype kMaxIdentity = 200;
constexpr qsizetype kMaxTyping = 200;
constexpr qint64 kTypingWindowMs = 1000;

const QByteArray kPageSecurityPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
    "connect-src 'self'; form-action 'none'; base-uri 'none'";

HttpReply json(int status, const QJsonObject &object) {
    return HttpReply::json(status, object);
}

HttpReply failure(int status, const QString &text) {
    return HttpReply::jsonError(status, text);
}

QByteArray resource(const QString &name) {
    QFile file(QStringLiteral(":/visitor/") + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

HttpReply asset(const QByteArray &body, const QByteArray &contentType) {
    HttpReply r;
    r.contentType = contentType;
    r.body = body;
    r.headers = {{"X-Content-Type-Options", "nosniff"}, {"Cache-Control", "no-cache"}};
    return r;
}

// "Chrome/120", "Firefox/121", "IE/8" ...; "其他" for an agent not recognised.
QString browserName(const QByteArray &userAgent) {
    if (userAgent.trimmed().isEmpty())
        return {};
    auto version = [&](const QByteArray &token) -> QByteArray {
        const qsizetype at = userAgent.indexOf(token);
        if (at < 0)
            return {};
        QByteArray digits;
        for (qsizetype i = at + token.size(); i < userAgent.size() && digits.size() < 6; ++i) {
            const char c = userAgent[i];
            if (c < '0' || c > '9')
                break;
            digits += c;
        }
        return digits.isEmpty() ? QByteArray("0") : digits;
    };
    static const struct {
        const char *token;
        const char *name;
    } kinds[] = {
        {"Edg/", "Edge"},      {"OPR/", "Opera"},         {"Firefox/", "Firefox"},
        {"Chrome/", "Chrome"}, {"Chromium/", "Chromium"}, {"MSIE ", "IE"},
    };
    for (const auto &k : kinds) {
        const QByteArray v = version(k.token);
        if (!v.isEmpty())
            return QString::fromLatin1(k.name) + QLatin1Char('/') + QString::fromLatin1(v);
    }
    if (userAgent.contains("Trident/"))
        return QStringLiteral("IE/") + QString::fromLatin1(version("rv:"));
    if (userAgent.contains("Safari/") && userAgent.contains("Version/"))
        return QStringLiteral("Safari/") + QString::fromLatin1(version("Version/"));
    return QStringLiteral("其他");
}

struct SearchSource {
    QString engine;
    QString keyword;
};

// The search engine and keyword of a referring search page; empty for any other page.
SearchSource searchSource(const QString &referrer) {
    const QUrl url(referrer, QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")))
        return {};
    static const struct {
        const char *label; // the engine's label in the host name
        const char *next;  // the label after it, or nullptr for any
        const char *name;
        const char *params;
    } engines[] = {
        {"baidu", "com", "百度", "wd,word"}, {"google", nullptr, "谷歌", "q"}, {"bing", "com", "必应", "q"},
        {"sogou", "com", "搜狗", "query"},   {"so", "com", "360搜索", "q"},    {"sm", "cn", "神马", "q"},
        {"yahoo", nullptr, "雅虎", "p"},     {"youdao", "com", "有道", "q"},
    };
    const QStringList labels = url.host().toLower().split(QLatin1Char('.'));
    // Search forms encode a blank as "+".
    const QUrlQuery query(url.query(QUrl::FullyEncoded).replace(QLatin1Char('+'), QLatin1String("%20")));
    for (const auto &e : engines) {
        for (qsizetype i = 0; i + 1 < labels.size(); ++i) {
            if (labels[i] != QLatin1String(e.label) || (e.next && labels[i + 1] != QLatin1String(e.next)))
                continue;
            SearchSource s{QString::fromUtf8(e.name), {}};
            for (const QString &param : QString::fromLatin1(e.params).split(QLatin1Char(','))) {
                s.keyword = query.queryItemValue(param, QUrl::FullyDecoded).trimmed();
                if (!s.keyword.isEmpty())
                    break;
            }
            s.keyword = listSafe(s.keyword, kMaxDetail);
            return s;
        }
    }
    return {};
}

QString region(const QHostAddress &address) {
    static const QList<QPair<QHostAddress, int>> privateNets = {
        QHostAddress::parseSubnet(QStringLiteral("10.0.0.0/8")),
        QHostAddress::parseSubnet(QStringLiteral("172.16.0.0/12")),
        QHostAddress::parseSubnet(QStringLiteral("192.168.0.0/16")),
        QHostAddress::parseSubnet(QStringLiteral("fc00::/7")),
    };
    bool local = address.isLoopback() || address.isLinkLocal();
    for (const auto &net : privateNets)
        local = local || address.isInSubnet(net);
    return local ? QStringLiteral("本地") : QStringLiteral("未知");
}

// Reads string fields of a request; a field may be missing (empty), but not of
// another type or longer than its limit.
struct Field {
    const char *key;
    qsizetype max;
    QString *out;
};

bool readFields(const QJsonObject &o, std::initializer_list<Field> fields, QString *why) {
    for (const Field &f : fields) {
        const QJsonValue v = o.value(QLatin1String(f.key));
        if (v.isUndefined() || v.isNull()) {
            f.out->clear();
            continue;
        }
        if (!v.isString()) {
            *why = QStringLiteral("\"%1\" must be a string").arg(QLatin1String(f.key));
            return false;
        }
        if (v.toString().size() > f.max) {
            *why = QStringLiteral("\"%1\" is longer than %2 characters").arg(QLatin1String(f.key)).arg(f.max);
            return false;
        }
        *f.out = v.toString();
    }
    return true;
}

// Whether the whole of `text` matches `pattern`: never a prefix, never up to a
// final line feed.
bool matchesWhole(const QRegularExpression &pattern, const QString &text) {
    return pattern.match(text).hasMatch();
}

bool validResolution(const QString &resolution) {
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("[0-9]{1,5}\\*[0-9]{1,5}")));
    return resolution.isEmpty() || matchesWhole(pattern, resolution);
}

// Every detail is written in the form that stays one field of the console's
// lists, whatever it was made from.
VisitorDetails detailsOf(const HttpRequest &request, const QString &resolution, const QString &referrer) {
    const SearchSource source = searchSource(referrer);
    return {listSafe(request.peer.toString(), kMaxDetail),
            listSafe(source.keyword, kMaxDetail),
            listSafe(browserName(request.header("User-Agent")), kMaxDetail),
            listSafe(source.engine, kMaxDetail),
            listSafe(resolution, kMaxDetail),
            listSafe(region(request.peer), kMaxDetail)};
}

// At most `max` characters of `text` from its start or (`fromEnd`) its end,
// never half of a surrogate pair.
QString bounded(const QString &text, qsizetype max, bool fromEnd = false) {
    if (text.size() <= max)
        return text;
    QString part = fromEnd ? text.right(max) : text.left(max);
    if (fromEnd && part.front().isLowSurrogate())
        part.remove(0, 1);
    if (!fromEnd && part.back().isHighSurrogate())
        part.chop(1);
    return part;
}

// Control characters other than line feed and tab dropped; nothing trimmed.
QString withoutControls(const QString &text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text)
        if ((c.unicode() >= 0x20 && c.unicode() != 0x7f) || c == QLatin1Char('\n') || c == QLatin1Char('\t'))
            out += c;
    return out;
}

} // namespace

// What the page and the interface read and write in the store, on a store worker.
namespace {

HttpReply noSuchCompanyPage() {
    HttpReply r =
        HttpReply::html(QStringLiteral("<!DOCTYPE html>\n<html lang=\"zh-CN\"><head><meta charset=\"utf-8\">"
                                       "<title>404</title></head>\n<body>\n<h1>404</h1>\n"
                                       "<p>没有找到这家公司的在线客服。</p>\n</body></html>\n"));
    r.status = 404;
    return r;
}

HttpReply companyPage(HostStore &store, const QString &company) {
    const std::optional<QString> name = store.companyName(company);
    if (!name)
        return noSuchCompanyPage();
    QString page = QString::fromUtf8(resource(QStringLiteral("visitor.html")));
    page.replace(QLatin1String("{{company_name}}"), name->toHtmlEscaped());
    page.replace(QLatin1String("{{company_code}}"), company.toHtmlEscaped());
    page.replace(QLatin1String("{{invitation}}"), store.companyInvitation(company).toHtmlEscaped());
    HttpReply r = HttpReply::html(page);
    r.headers = {{"Content-Security-Policy", kPageSecurityPolicy},
                 {"X-Content-Type-Options", "nosniff"},
                 {"Cache-Control", "no-cache"}};
    return r;
}

// What a long poll waits for when the reply has nothing new.
struct PollWait {
    bool quiet = false; // no message, and the chat goes on
    QString chat;
};

HttpReply pollReply(HostStore &store, const QString &token, qint64 cursor, PollWait *wait = nullptr) {
    const std::optional<VisitorSession> session = store.visitorSession(token);
    if (!session)
        return failure(404, QStringLiteral("unknown chat"));
    QJsonArray messages;
    for (const AgentMessage &m : store.agentMessagesAfter(session->chatCode, cursor, kMessagesPerPoll)) {
        messages.append(QJsonObject{{QStringLiteral("html"), m.html}, {QStringLiteral("time"), m.time}});
        cursor = m.id;
    }
    const bool taken = session->state == QLatin1String("taken");
    const bool queued = session->state == QLatin1String("queued");
    if (wait) {
        wait->quiet = messages.isEmpty() && (taken || queued) && !session->visitorLeft;
        wait->chat = session->chatCode;
    }
    return json(200, {{QStringLiteral("state"), session->state},
                      {QStringLiteral("agent"), queued ? QString() : session->agentName},
                      {QStringLiteral("greeting"), taken ? session->greeting : QString()},
                      {QStringLiteral("busy"), queued && session->refused},
                      {QStringLiteral("left"), session->visitorLeft},
                      {QStringLiteral("messages"), messages},
                      {QStringLiteral("cursor"), cursor}});
}

HttpReply startReply(HostStore &store, const ChatRequest &chat, const VisitorIdentity &identity) {
    const std::optional<VisitorSession> session =
        store.companyName(chat.companyCode) ? store.startVisitorChat(chat, identity) : std::nullopt;
    if (!session)
        return failure(404, QStringLiteral("unknown company"));
    return json(200, {{QStringLiteral("chat"), session->token},
                      {QStringLiteral("visitorId"), session->visitorId},
                      {QStringLiteral("state"), session->state},
                      {QStringLiteral("typingPreview"), session->typingPreview}});
}

// A typing report, and the event it makes when the chat's agent is to get it.
struct TypingReport {
    HttpReply reply;
    StoredEvent event;
    bool passHere = false; // on an SQLite file: passed by this host's hub
};

TypingReport typingReply(HostStore &store, const QString &token, const QString &text) {
    TypingReport t;
    const std::optional<VisitorSession> session = store.visitorSession(token);
    if (!session) {
        t.reply = failure(404, QStringLiteral("unknown chat"));
        return t;
    }
    if (!session->typingPreview) {
        t.reply = failure(403, QStringLiteral("the typing preview is turned off"));
        return t;
    }
    t.reply = json(200, {{QStringLiteral("ok"), true}});
    if (session->state != QLatin1String("taken") || session->visitorLeft || session->agent.isEmpty())
        return t;
    t.event.type = QStringLiteral("typing");
    t.event.company = session->companyCode;
    t.event.agent = session->agent;
    t.event.chat = session->chatCode;
    t.event.text = text;
    if (store.engine() == HostStore::Engine::PostgreSQL) {
        // Every host hears it, this one too, and passes it to the channels it holds.
        const QJsonObject payload{{QStringLiteral("company"), t.event.company},
                                  {QStringLiteral("agent"), t.event.agent},
                                  {QStringLiteral("chat"), t.event.chat},
                                  {QStringLiteral("text"), text}};
        store.notifyTyping(QJsonDocument(payload).toJson(QJsonDocument::Compact));
    } else {
        t.passHere = true;
    }
    return t;
}

HttpReply leftMessageReply(HostStore &store, const LeftMessage &m) {
    const std::optional<qint64> id =
        store.companyName(m.companyCode) ? store.addLeftMessage(m) : std::nullopt;
    if (!id)
        return failure(404, QStringLiteral("unknown company"));
    return json(200, {{QStringLiteral("id"), QString::number(*id)}});
}

// `text` empty: the visitor leaves.
HttpReply sendOrLeaveReply(HostStore &store, const QString &token, const QString &text) {
    const std::optional<VisitorSession> session = store.visitorSession(token);
    if (!session)
        return failure(404, QStringLiteral("unknown chat"));
    if (text.isEmpty()) {
        if (!session->visitorLeft)
            store.markVisitorLeft(session->chatCode);
        return json(200, {{QStringLiteral("ok"), true}});
    }
    if (session->visitorLeft || session->state == QLatin1String("closed"))
        return failure(409, QStringLiteral("the chat is over"));
    if (!store.addVisitorText(session->chatCode, textAsHtml(text)))
        return failure(404, QStringLiteral("unknown chat"));
    return json(200, {{QStringLiteral("ok"), true}});
}

} // namespace

bool VisitorHandler::serves(const QString &path) {
    return path.compare(QLatin1String("/visitor"), Qt::CaseInsensitive) == 0 ||
           path.startsWith(QLatin1String("/visitor/"), Qt::CaseInsensitive);
}

void VisitorHandler::handle(const HttpRequest &request, const HttpResponder &responder) {
    if (!request.path.startsWith(QLatin1String("/visitor/api/")))
        page(request, responder);
    else
        api(request, responder);
}

template <typename Work>
void VisitorHandler::answer(const QString &key, const HttpResponder &responder, Work work) {
    m_stores.run(key, &m_pending, std::move(work), [responder](const HttpReply &r) { responder.send(r); });
}

void VisitorHandler::page(const HttpRequest &request, const HttpResponder &responder) {
    const QString &path = request.path;
    if (request.method != "GET" && request.method != "HEAD")
        return responder.send(HttpReply::text(405, "method not allowed\n"));
    if (path == QLatin1String("/visitor/visitor.js"))
        return responder.send(
            asset(resource(QStringLiteral("visitor.js")), "text/javascript; charset=utf-8"));
    if (path == QLatin1String("/visitor/visitor.css"))
        return responder.send(asset(resource(QStringLiteral("visitor.css")), "text/css; charset=utf-8"));
    if (path == QLatin1String("/visitor/purify.min.js")) {
        HttpReply r = asset(m_sanitiser, "text/javascript; charset=utf-8");
        r.status = m_sanitiser.isEmpty() ? 404 : 200;
        return responder.send(r);
    }
    const QString company = request.queryItem(QStringLiteral("company"));
    if (path.compare(QLatin1String("/visitor"), Qt::CaseInsensitive) != 0 || company.isEmpty())
        return responder.send(noSuchCompanyPage());
    answer({}, responder, [company](HostStore &store) { return companyPage(store, company); });
}

void VisitorHandler::api(const HttpRequest &request, const HttpResponder &responder) {
    const QString &path = request.path;
    const QString what = path.mid(QStringLiteral("/visitor/api/").size());
    static const QStringList postOnly = {QStringLiteral("start"), QStringLiteral("send"),
                                         QStringLiteral("leave"), QStringLiteral("message"),
                                         QStringLiteral("typing")};
    const bool isPoll = what == QLatin1String("poll");
    if (!isPoll && !postOnly.contains(what))
        return responder.send(failure(404, QStringLiteral("unknown request %1").arg(path)));
    if (isPoll ? request.method != "GET" : request.method != "POST")
        return responder.send(failure(405, isPoll ? QStringLiteral("use GET") : QStringLiteral("use POST")));

    if (isPoll)
        return poll(request, responder);

    if (request.body.size() > kMaxApiBody)
        return responder.send(failure(413, QStringLiteral("the request is too large")));
    if (!request.header("Content-Type").trimmed().toLower().startsWith("application/json"))
        return responder.send(failure(415, QStringLiteral("send the request as application/json")));
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(request.body, &parseError);
    if (!doc.isObject())
        return responder.send(failure(400, QStringLiteral("the body is not a JSON object")));
    const QJsonObject body = doc.object();
    if (what == QLatin1String("start"))
        return start(request, body, responder);
    if (what == QLatin1String("message"))
        return leaveMessage(request, body, responder);
    if (what == QLatin1String("typing"))
        return typing(body, responder);
    // send and leave: both name the chat by its token.
    sendOrLeave(what == QLatin1String("leave"), body, responder);
}

void VisitorHandler::poll(const HttpRequest &request, const HttpResponder &responder) {
    const QString token = request.queryItem(QStringLiteral("chat"));
    const QString afterText = request.queryItem(QStringLiteral("after"));
    static const QRegularExpression digits(
        QRegularExpression::anchoredPattern(QStringLiteral("[0-9]{1,15}")));
    if (token.isEmpty() || (!afterText.isEmpty() && !matchesWhole(digits, afterText)))
        return responder.send(
            failure(400, QStringLiteral("\"chat\" is needed and \"after\" must be a cursor")));
    const QString waitText = request.queryItem(QStringLiteral("wait"));
    static const QRegularExpression seconds(
        QRegularExpression::anchoredPattern(QStringLiteral("[0-9]{1,4}")));
    if (!waitText.isEmpty() && !matchesWhole(seconds, waitText))
        return responder.send(failure(400, QStringLiteral("\"wait\" must be seconds")));
    const int waitMs = std::min(waitText.toInt(), kMaxPollWaitSeconds) * 1000;
    const QString group = QStringLiteral("visitor:") + token;
    const qint64 after = afterText.toLongLong();
    if (!m_events || waitMs <= 0 || m_events->heldIn(group) >= kMaxHeldPolls)
        return answer(token, responder,
                      [token, after](HostStore &store) { return pollReply(store, token, after); });

    struct Held {
        HttpReply reply;
        PollWait wait;
        qint64 events = 0; // the newest event before the reply was made
    };
    m_stores.run(
        token, &m_pending,
        [token, after](HostStore &store) {
            Held held;
            // First: an event raised after it may be in the reply too, but none
            // in neither.
            held.events = store.eventBounds().last;
            held.reply = pollReply(store, token, after, &held.wait);
            return held;
        },
        [this, token, after, waitMs, group, responder](const Held &held) {
            if (!held.wait.quiet || m_events->heldIn(group) >= kMaxHeldPolls)
                return responder.send(held.reply);
            const quint64 id = m_events->hold(
                held.events, held.events, waitMs, group,
                [chat = held.wait.chat](const StoredEvent &e) {
                    static const QStringList forPage = {QStringLiteral("said"), QStringLiteral("closed"),
                                                        QStringLiteral("taken"), QStringLiteral("request"),
                                                        QStringLiteral("left")};
                    return e.chat == chat && forPage.contains(e.type);
                },
                [this, token, after, responder](const QList<StoredEvent> &, qint64) {
                    if (responder.answered())
                        return;
                    answer(token, responder,
                           [token, after](HostStore &store) { return pollReply(store, token, after); });
                });
            responder.onGone(m_events, [events = m_events, id] { events->cancel(id); });
        });
}

void VisitorHandler::start(const HttpRequest &request, const QJsonObject &body,
                           const HttpResponder &responder) {
    QString why;
    QString company, name, text, resolution, referrer;
    if (!readFields(body,
                    {{"company", 64, &company},
                     {"name", 32, &name},
                     {"text", 500, &text},
                     {"resolution", 11, &resolution},
                     {"referrer", 2048, &referrer}},
                    &why))
        return responder.send(failure(400, why));
    if (company.isEmpty() || !validResolution(resolution))
        return responder.send(
            failure(400, QStringLiteral("\"company\" is needed and \"resolution\" is like 1920*1080")));
    name = cleanText(name);
    text = cleanText(text);
    if (text.isEmpty())
        text = QStringLiteral("您好");
    const QString opening = name.isEmpty() ? text : name + QStringLiteral("：") + text;
    ChatRequest chat;
    chat.companyCode = company;
    chat.opening = listSafe(textAsHtml(opening));
    chat.details = detailsOf(request, resolution, referrer);
    VisitorIdentity identity;
    identity.name = name;
    identity.referrer = bounded(cleanText(referrer), kMaxIdentity);
    identity.userAgent = bounded(cleanText(QString::fromUtf8(request.header("User-Agent"))), kMaxIdentity);
    answer({}, responder, [chat, identity](HostStore &store) { return startReply(store, chat, identity); });
}

void VisitorHandler::leaveMessage(const HttpRequest &request, const QJsonObject &body,
                                  const HttpResponder &responder) {
    QString why;
    QString company, name, phone, email, subject, content, resolution, referrer;
    if (!readFields(body,
                    {{"company", 64, &company},
                     {"name", 32, &name},
                     {"phone", 32, &phone},
                     {"email", 64, &email},
                     {"subject", 64, &subject},
                     {"content", 2000, &content},
                     {"resolution", 11, &resolution},
                     {"referrer", 2048, &referrer}},
                    &why))
        return responder.send(failure(400, why));
    content = listSafe(cleanText(content));
    if (company.isEmpty() || content.isEmpty() || !validResolution(resolution))
        return responder.send(failure(400, QStringLiteral("\"company\" and \"content\" are needed")));
    LeftMessage m;
    m.companyCode = company;
    m.visitorId = QStringLiteral("V%1").arg(QRandomGenerator::global()->bounded(100000, 1000000));
    m.name = listSafe(cleanText(name));
    m.phone = listSafe(cleanText(phone));
    m.email = listSafe(cleanText(email));
    m.subject = listSafe(cleanText(subject));
    m.content = content;
    m.details = detailsOf(request, resolution, referrer);
    answer({}, responder, [m](HostStore &store) { return leftMessageReply(store, m); });
}

void VisitorHandler::sendOrLeave(bool leave, const QJsonObject &body, const HttpResponder &responder) {
    QString why;
    QString token, text;
    if (!readFields(body, {{"chat", 64, &token}, {"text", 2000, &text}}, &why) || token.isEmpty())
        return responder.send(failure(400, why.isEmpty() ? QStringLiteral("\"chat\" is needed") : why));
    if (!leave) {
        text = cleanText(text);
        if (text.isEmpty())
            return responder.send(failure(400, QStringLiteral("\"text\" is empty")));
    }
    answer(token, responder, [token, text = leave ? QString() : text](HostStore &store) {
        return sendOrLeaveReply(store, token, text);
    });
}

bool VisitorHandler::typingAllowed(const QString &token) {
    const qint64 now = m_clock.elapsed();
    if (now - m_typingSwept >= kTypingWindowMs) {
        m_typingSwept = now;
        m_typing.removeIf([now](const auto &entry) { return now - entry.value().later >= kTypingWindowMs; });
    }
    TypingTimes &times = m_typing[token];
    if (now - times.earlier < kTypingWindowMs)
        return false;
    times.earlier = times.later;
    times.later = now;
    return true;
}

void VisitorHandler::typing(const QJsonObject &body, const HttpResponder &responder) {
    QString why;
    QString token, text;
    if (!readFields(body, {{"chat", 64, &token}, {"text", kMaxApiBody, &text}}, &why) || token.isEmpty())
        return responder.send(failure(400, why.isEmpty() ? QStringLiteral("\"chat\" is needed") : why));
    // A flood is turned away here, before it costs the store anything.
    if (!typingAllowed(token))
        return responder.send(failure(429, QStringLiteral("too many typing reports")));
    text = bounded(withoutControls(text), kMaxTyping, true);
    m_stores.run(
        token, &m_pending, [token, text](HostStore &store) { return typingReply(store, token, text); },
        [this, responder](const TypingReport &t) {
            if (t.passHere && m_events)
                m_events->passTyping(t.event);
            responder.send(t.reply);
        });
}

} // namespace host
