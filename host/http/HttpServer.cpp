#include "host/http/HttpServer.h"

#include <QJsonDocument>

#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include <microhttpd.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <utility>
#include <vector>

namespace host {

namespace {

// One clock for every deadline of the process.
qint64 now() {
    static const QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.elapsed();
}

QByteArray reasonPhrase(int status) {
    const char *phrase = MHD_get_reason_phrase_for(static_cast<unsigned>(status));
    return phrase && *phrase ? QByteArray(phrase) : QByteArray("Status");
}

// How long a refused client's further bytes are read and dropped before the
// connection is closed from this side.
constexpr qint64 kLingerMs = 2000;

// Refusals noted in the log before the list of those noted starts afresh.
constexpr qsizetype kMaxLoggedRefusals = 10000;

// IPv4-mapped addresses as plain IPv4, so that one client is one address.
QHostAddress plainAddress(const sockaddr *address) {
    QHostAddress a(address);
    bool mapped = false;
    const quint32 v4 = a.toIPv4Address(&mapped);
    return mapped ? QHostAddress(v4) : a;
}

bool isTokenChar(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           (c != 0 && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr);
}

bool isToken(const char *text, size_t size) {
    if (size == 0)
        return false;
    for (size_t i = 0; i < size; ++i)
        if (!isTokenChar(static_cast<unsigned char>(text[i])))
            return false;
    return true;
}

// A control character no request head may hold (HT is allowed in values).
bool isForbiddenControl(unsigned char c) {
    return (c < 0x20 && c != '\t') || c == 0x7f;
}

// A character the request target may not hold as sent: any control, HT included.
bool isForbiddenInTarget(unsigned char c) {
    return c < 0x20 || c == 0x7f || c == ' ';
}

} // namespace

FileBody::~FileBody() {
    if (fd >= 0)
        ::close(fd);
}

struct HttpServer::Connection {
    enum class Phase { Head, Body, Handling };
    MHD_Connection *mhd = nullptr;
    QHostAddress peer;
    bool counted = false; // in the per-address count
    Phase phase = Phase::Head;
    qint64 deadline = 0;
    int served = 0;       // exchanges completed: more than none makes it a kept connection
    qint64 idleSince = 0; // the end of the last exchange
    // Refused before its request was read whole: the reply is out and the sending
    // side shut; what still comes in is dropped until the client closes or the
    // lingering time is over.
    bool cut = false;
    qint64 lingerUntil = 0;
    bool shut = false;
    Exchange *exchange = nullptr; // the request being read or answered
};

struct HttpServer::Exchange {
    quint64 id = 0;
    HttpServer *server = nullptr;
    MHD_Connection *mhd = nullptr;
    Connection *connection = nullptr;
    HttpRequest request;
    // The target as the request line has it, before the daemon decodes it in place.
    const char *rawTarget = nullptr;
    size_t rawTargetSize = 0;
    bool targetHasControl = false;
    qint64 bodyLimit = 0;
    bool jsonErrors = false;
    bool headRead = false;
    bool dispatched = false;
    bool suspended = false;
    std::optional<HttpReply> reply;
    bool closeAfter = false;
    // The responder given to the handler: told when the client goes before the answer.
    std::weak_ptr<HttpResponder::State> responder;
};

qint64 HttpLimits::bodyLimitFor(const QString &path) const {
    for (const HttpRouteLimit &r : routes)
        if (path.startsWith(r.pathPrefix, Qt::CaseInsensitive))
            return r.maxBodyBytes;
    return maxBodyBytes;
}

bool HttpLimits::jsonErrorsFor(const QString &path) const {
    for (const HttpRouteLimit &r : routes)
        if (path.startsWith(r.pathPrefix, Qt::CaseInsensitive))
            return r.jsonErrors;
    return false;
}

QByteArray HttpRequest::header(const QByteArray &name) const {
    for (const auto &h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second.isNull() ? QByteArray("") : h.second;
    return {};
}

QString HttpRequest::queryItem(const QString &name) const {
    return QUrlQuery(query).queryItemValue(name, QUrl::FullyDecoded);
}

HttpReply HttpReply::text(int status, const QByteArray &body) {
    HttpReply r;
    r.status = status;
    r.body = body;
    return r;
}

HttpReply HttpReply::html(const QString &page) {
    HttpReply r;
    r.contentType = "text/html; charset=utf-8";
    r.body = page.toUtf8();
    return r;
}

HttpReply HttpReply::json(int status, const QJsonObject &object) {
    HttpReply r;
    r.status = status;
    r.contentType = "application/json; charset=utf-8";
    r.body = QJsonDocument(object).toJson(QJsonDocument::Compact);
    r.headers = {{"Cache-Control", "no-store"}, {"X-Content-Type-Options", "nosniff"}};
    return r;
}

HttpReply HttpReply::jsonError(int status, const QString &text) {
    return json(status, QJsonObject{{QStringLiteral("error"), text}});
}

HttpResponder HttpResponder::handingTo(std::function<void(const HttpReply &)> take) {
    HttpResponder responder;
    responder.m_state = std::make_shared<State>();
    responder.m_state->take = std::move(take);
    return responder;
}

void HttpResponder::onGone(QObject *context, std::function<void()> gone) const {
    if (!m_state || m_state->answered)
        return;
    m_state->goneContext = context;
    m_state->gone = std::move(gone);
}

void HttpResponder::reportGone(const std::shared_ptr<State> &state) {
    if (!state || state->answered)
        return;
    state->answered = true;
    if (state->gone && state->goneContext)
        QMetaObject::invokeMethod(state->goneContext.data(), std::exchange(state->gone, {}),
                                  Qt::QueuedConnection);
}

void HttpResponder::send(const HttpReply &reply) const {
    if (!m_state || m_state->answered)
        return;
    m_state->answered = true;
    if (m_state->take)
        m_state->take(reply);
    else if (HttpServer *server = m_state->server)
        server->deliver(m_state->exchange, reply);
}

// libmicrohttpd's callbacks, each handing over to the server named by its closure.
struct Callbacks {
    static HttpServer *server(void *cls) { return static_cast<HttpServer *>(cls); }

    static HttpServer::Connection *connectionOf(MHD_Connection *c) {
        const MHD_ConnectionInfo *info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
        return info ? static_cast<HttpServer::Connection *>(info->socket_context) : nullptr;
    }

    static void forget(HttpServer *s, HttpServer::Exchange *e) {
        // A request not answered by now never will be.
        HttpResponder::reportGone(e->responder.lock());
        s->m_exchanges.remove(e->id);
        if (e->connection && e->connection->exchange == e)
            e->connection->exchange = nullptr;
        delete e;
    }

    static void log(void *cls, const char *format, va_list ap) {
        char text[512];
        std::vsnprintf(text, sizeof text, format, ap);
        server(cls)->m_error = QString::fromLocal8Bit(text).trimmed();
    }

    static void connection(void *cls, MHD_Connection *c, void **socketContext,
                           MHD_ConnectionNotificationCode code) {
        HttpServer *s = server(cls);
        if (code == MHD_CONNECTION_NOTIFY_STARTED) {
            auto *conn = new HttpServer::Connection;
            conn->mhd = c;
            conn->deadline = now() + s->m_limits.headerTimeoutMs;
            conn->idleSince = now();
            *socketContext = conn;
            s->m_connections.insert(conn);
            if (!s->m_sweeper->isActive())
                s->m_sweeper->start();
            s->admit(conn);
            return;
        }
        auto *conn = static_cast<HttpServer::Connection *>(*socketContext);
        if (!conn)
            return;
        if (conn->counted) {
            auto count = s->m_perAddress.find(conn->peer);
            if (count != s->m_perAddress.end() && --*count <= 0)
                s->m_perAddress.erase(count);
        }
        if (conn->exchange)
            forget(s, conn->exchange);
        s->m_connections.remove(conn);
        s->m_closedWhileRunning = true;
        delete conn;
        *socketContext = nullptr;
        if (s->m_connections.isEmpty())
            s->m_sweeper->stop();
    }

    // The request line is in: the exchange starts with the target as sent.
    static void *uriLog(void *cls, const char *uri, MHD_Connection *c) {
        HttpServer *s = server(cls);
        auto *e = new HttpServer::Exchange;
        e->id = s->m_nextExchange++;
        e->server = s;
        e->mhd = c;
        e->connection = connectionOf(c);
        if (e->connection) {
            if (e->connection->exchange)
                forget(s, e->connection->exchange);
            e->connection->exchange = e;
        }
        HttpRequest &r = e->request;
        e->rawTarget = uri;
        e->rawTargetSize = std::strlen(uri);
        for (size_t i = 0; i < e->rawTargetSize; ++i)
            e->targetHasControl =
                e->targetHasControl || isForbiddenInTarget(static_cast<unsigned char>(uri[i]));
        r.target = QByteArray(uri);
        QByteArray pathPart = r.target;
        if (pathPart.startsWith("http://") || pathPart.startsWith("https://")) {
            // Absolute form: keep what follows the authority.
            const qsizetype slash = pathPart.indexOf('/', pathPart.indexOf("//") + 2);
            pathPart = slash < 0 ? QByteArray("/") : pathPart.mid(slash);
        }
        const qsizetype q = pathPart.indexOf('?');
        if (q >= 0) {
            r.query = QString::fromUtf8(pathPart.mid(q + 1));
            pathPart.truncate(q);
        }
        r.path = QUrl::fromPercentEncoding(pathPart);
        e->bodyLimit = s->m_limits.bodyLimitFor(r.path);
        e->jsonErrors = s->m_limits.jsonErrorsFor(r.path);
        s->m_exchanges.insert(e->id, e);
        return e;
    }

    static void completed(void *cls, MHD_Connection *, void **requestContext, MHD_RequestTerminationCode) {
        HttpServer *s = server(cls);
        auto *e = static_cast<HttpServer::Exchange *>(*requestContext);
        *requestContext = nullptr;
        if (!e)
            return;
        if (HttpServer::Connection *conn = e->connection) {
            // The next request on a kept connection: its head is due within the
            // idle time and the head's own time.
            conn->phase = HttpServer::Connection::Phase::Head;
            conn->deadline = now() + s->m_limits.idleTimeoutMs + s->m_limits.headerTimeoutMs;
            conn->served++;
            conn->idleSince = now();
        }
        forget(s, e);
    }

    static MHD_Response *fileResponse(const FileBody &file) {
        // The daemon closes its own copy of the descriptor with the response.
        const int fd = ::dup(file.fd);
        if (fd < 0)
            return nullptr;
        MHD_Response *r = MHD_create_response_from_fd_at_offset64(static_cast<uint64_t>(file.length), fd,
                                                                  static_cast<uint64_t>(file.offset));
        if (!r)
            ::close(fd);
        return r;
    }

    static MHD_Result queue(MHD_Connection *c, const HttpReply &reply, bool close) {
        MHD_Response *r = reply.file
                              ? fileResponse(*reply.file)
                              : MHD_create_response_from_buffer(static_cast<size_t>(reply.body.size()),
                                                                const_cast<char *>(reply.body.constData()),
                                                                MHD_RESPMEM_MUST_COPY);
        if (!r)
            return MHD_NO;
        MHD_add_response_header(r, "Server", "qorx-host");
        if (!reply.contentType.isEmpty())
            MHD_add_response_header(r, "Content-Type", reply.contentType.constData());
        for (const auto &h : reply.headers)
            MHD_add_response_header(r, h.first.constData(), h.second.constData());
        if (close)
            MHD_add_response_header(r, "Connection", "close");
        const MHD_Result result = MHD_queue_response(c, static_cast<unsigned>(reply.status), r);
        MHD_destroy_response(r);
        return result;
    }

    static HttpReply refusal(const HttpServer::Exchange *e, int status, const char *text) {
        if (!e->jsonErrors)
            return HttpReply::text(status, QByteArray(text) + '\n');
        HttpReply r;
        r.status = status;
        r.contentType = "application/json; charset=utf-8";
        r.body = QByteArray("{\"error\":\"") + text + "\"}";
        return r;
    }

    // Answers before the request was read whole; the connection closes after it.
    static MHD_Result refuse(HttpServer::Exchange *e, int status, const char *text,
                             const char *why = nullptr) {
        if (e->connection)
            e->server->noteRefusal(e->connection->peer, status, why ? why : text);
        e->reply = refusal(e, status, text);
        e->closeAfter = true;
        e->dispatched = true;
        const QByteArray expect = e->request.header("Expect");
        if (!e->connection || (!e->headRead && !expect.isNull())) {
            // A client waiting for "100 Continue" has sent no body: the daemon may
            // answer and close at once.
            if (e->connection)
                e->connection->phase = HttpServer::Connection::Phase::Handling;
            return queue(e->mhd, *e->reply, true);
        }
        e->server->refuseEarly(e->connection, *e->reply);
        return MHD_YES;
    }

    // What is wrong with the way the request head was written, or nullptr. The
    // daemon (0.9.75) keeps the head it read in one buffer, each line end and the
    // spaces of the request line and the colons turned into NULs, and hands out
    // pointers into it: what it let through is read there. A head not laid out so
    // (another version of the daemon) is judged by its parsed parts only.
    static const char *malformation(HttpServer::Exchange *e, const char *method, const char *version,
                                    size_t headSize) {
        const HttpRequest &r = e->request;
        for (const QChar ch : r.path)
            if (ch.unicode() < 0x20 || ch.unicode() == 0x7f)
                return "control character in the path";
        if (!isToken(method, std::strlen(method)))
            return "malformed method";
        if (e->targetHasControl)
            return "control character in the request target";
        int hosts = 0;
        for (const auto &h : r.headers) {
            if (!isToken(h.first.constData(), static_cast<size_t>(h.first.size())))
                return "malformed header name";
            hosts += h.first.compare("Host", Qt::CaseInsensitive) == 0 ? 1 : 0;
        }
        if (hosts > 1)
            return "more than one Host header";

        const char *begin = method;
        const char *end = method + headSize;
        auto inside = [&](const char *p) { return p >= begin && p < end; };
        const size_t versionSize = std::strlen(version);
        if (!e->rawTarget || !inside(e->rawTarget) || !inside(version) || !inside(version + versionSize + 1))
            return nullptr;
        // "METHOD SP TARGET SP VERSION CRLF": one space each, nothing hidden by a NUL.
        if (e->rawTarget != method + std::strlen(method) + 1 ||
            version != e->rawTarget + e->rawTargetSize + 1 || version[versionSize + 1] != '\0')
            return "malformed request line";
        // The target is decoded in place; everything else still holds what was sent.
        for (const char *p = begin; p < end; ++p) {
            if (p == e->rawTarget)
                p = version;
            if (isForbiddenControl(static_cast<unsigned char>(*p)) && *p != '\0')
                return "control character or bare CR in the head";
        }
        // The rest must be exactly the field lines the daemon parsed, one after
        // the other, and the blank line: "NAME" NUL (the colon), blanks, the
        // value, blanks, NUL NUL (CRLF); then NUL NUL closing the head. Anything
        // else is a line the handlers would not see whole: a NUL inside or after
        // a value, a bare LF (one NUL), a line the daemon dropped (an empty name),
        // a line starting with a NUL taken for the blank line.
        struct Walk {
            const char *pos;
            const char *end;
            bool bad = false;
        } walk{version + versionSize + 2, end};
        MHD_get_connection_values_n(
            e->mhd, MHD_HEADER_KIND,
            [](void *cls, MHD_ValueKind, const char *key, size_t keySize, const char *value,
               size_t valueSize) -> MHD_Result {
                auto *w = static_cast<Walk *>(cls);
                auto blanks = [w](const char *p) {
                    while (p < w->end && (*p == ' ' || *p == '\t'))
                        ++p;
                    return p;
                };
                const char *p = w->pos;
                if (key != p || keySize == 0 || p + keySize >= w->end || p[keySize] != '\0') {
                    w->bad = true;
                    return MHD_NO;
                }
                p = blanks(p + keySize + 1);
                if (value && valueSize > 0) {
                    if (value != p || p + valueSize > w->end) {
                        w->bad = true;
                        return MHD_NO;
                    }
                    p = blanks(p + valueSize);
                }
                if (p + 2 > w->end || p[0] != '\0' || p[1] != '\0') {
                    w->bad = true;
                    return MHD_NO;
                }
                w->pos = p + 2;
                return MHD_YES;
            },
            &walk);
        if (walk.bad || walk.pos + 2 != end || walk.pos[0] != '\0' || walk.pos[1] != '\0')
            return "NUL, bare line end, empty name or folded line in the header lines";
        return nullptr;
    }

    static MHD_Result readHead(HttpServer *s, HttpServer::Exchange *e, const char *method,
                               const char *version) {
        HttpRequest &r = e->request;
        r.method = QByteArray(method);
        r.version = QByteArray(version);
        MHD_get_connection_values_n(
            e->mhd, MHD_HEADER_KIND,
            [](void *cls, MHD_ValueKind, const char *key, size_t keySize, const char *value,
               size_t valueSize) -> MHD_Result {
                static_cast<HeaderList *>(cls)->append(
                    {QByteArray(key, static_cast<qsizetype>(keySize)),
                     value ? QByteArray(value, static_cast<qsizetype>(valueSize)) : QByteArray("")});
                return MHD_YES;
            },
            &r.headers);
        if (const MHD_ConnectionInfo *info =
                MHD_get_connection_info(e->mhd, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
            info && info->client_addr)
            r.peer = plainAddress(info->client_addr);

        const HttpLimits &limits = s->m_limits;
        const MHD_ConnectionInfo *headInfo =
            MHD_get_connection_info(e->mhd, MHD_CONNECTION_INFO_REQUEST_HEADER_SIZE);
        const size_t headSize = headInfo ? headInfo->header_size : 0;
        if (headSize > static_cast<size_t>(limits.maxHeaderBytes))
            return refuse(e, 431, "request head too large");
        if (const char *why = malformation(e, method, version, headSize))
            return refuse(e, 400, "malformed request", why);
        if (!r.path.startsWith(QLatin1Char('/')) && r.path != QLatin1String("*"))
            return refuse(e, 400, "malformed request target");
        if (r.hasHeader("Transfer-Encoding"))
            return refuse(e, 501, "only Content-Length bodies are accepted");
        const QByteArray expect = r.header("Expect");
        if (!expect.isNull() && expect.trimmed().compare("100-continue", Qt::CaseInsensitive) != 0)
            return refuse(e, 417, "unknown expectation");
        qint64 length = 0;
        bool haveLength = false;
        for (const auto &h : r.headers) {
            if (h.first.compare("Content-Length", Qt::CaseInsensitive) != 0)
                continue;
            bool ok = !h.second.isEmpty() && h.second.size() <= 18;
            for (char c : h.second)
                ok = ok && c >= '0' && c <= '9';
            const qint64 value = ok ? h.second.toLongLong(&ok) : -1;
            if (!ok || (haveLength && value != length))
                return refuse(e, 400, "malformed Content-Length");
            length = value;
            haveLength = true;
        }
        if (length > e->bodyLimit)
            return refuse(e, 413, "request body too large");
        if (e->connection) {
            e->connection->phase = HttpServer::Connection::Phase::Body;
            e->connection->deadline = now() + limits.bodyTimeoutMs;
        }
        return MHD_YES;
    }

    static MHD_Result access(void *cls, MHD_Connection *c, const char *url, const char *method,
                             const char *version, const char *uploadData, size_t *uploadSize,
                             void **requestContext) {
        HttpServer *s = server(cls);
        auto *e = static_cast<HttpServer::Exchange *>(*requestContext);
        if (!e) {
            e = static_cast<HttpServer::Exchange *>(uriLog(cls, url, c));
            *requestContext = e;
        }
        if (e->connection && e->connection->cut) {
            if (*uploadSize == 0)
                return MHD_NO; // all of it read: closing resets nothing
            *uploadSize = 0;
            return MHD_YES;
        }
        if (!e->headRead) {
            const MHD_Result result = readHead(s, e, method, version);
            e->headRead = true;
            return result;
        }
        if (*uploadSize > 0) {
            const qint64 size = static_cast<qint64>(*uploadSize);
            *uploadSize = 0;
            if (e->dispatched)
                return MHD_YES; // refused already; the rest is dropped
            if (e->connection && now() > e->connection->deadline)
                return refuse(e, 408, "request body took too long");
            if (e->request.body.size() + size > e->bodyLimit)
                return refuse(e, 413, "request body too large");
            e->request.body.append(uploadData, size);
            return MHD_YES;
        }
        if (!e->dispatched) {
            e->dispatched = true;
            if (e->connection)
                e->connection->phase = HttpServer::Connection::Phase::Handling;
            if (!s->dispatch(e)) {
                e->suspended = true;
                MHD_suspend_connection(c);
                return MHD_YES;
            }
        } else if (!e->reply) {
            e->suspended = true;
            MHD_suspend_connection(c);
            return MHD_YES;
        }
        return queue(c, *e->reply, e->closeAfter);
    }
};

HttpServer::HttpServer(HttpHandler handler, HttpLimits limits, QObject *parent)
    : QObject(parent)
    , m_handler(std::move(handler))
    , m_limits(std::move(limits))
    , m_wakeup(new QTimer(this))
    , m_sweeper(new QTimer(this)) {
    m_wakeup->setSingleShot(true);
    connect(m_wakeup, &QTimer::timeout, this, &HttpServer::run);
    m_sweeper->setInterval(
        std::clamp(std::min(m_limits.headerTimeoutMs, m_limits.bodyTimeoutMs) / 10, 10, 500));
    connect(m_sweeper, &QTimer::timeout, this, &HttpServer::sweep);
}

HttpServer::~HttpServer() {
    if (!m_daemon)
        return;
    delete m_notifier;
    // The daemon cannot stop with suspended connections: they are given an answer.
    for (Exchange *e : std::as_const(m_exchanges)) {
        if (e->suspended) {
            e->suspended = false;
            e->reply = HttpReply::text(503, "shutting down\n");
            e->closeAfter = true;
            MHD_resume_connection(e->mhd);
        }
    }
    MHD_stop_daemon(m_daemon);
    for (Exchange *e : std::as_const(m_exchanges))
        delete e;
    for (Connection *c : std::as_const(m_connections))
        delete c;
}

bool HttpServer::listen(const QHostAddress &address, quint16 port) {
    if (m_daemon) {
        m_error = QStringLiteral("already listening");
        return false;
    }
    sockaddr_storage storage{};
    const bool v6 = address.protocol() == QAbstractSocket::IPv6Protocol;
    if (v6) {
        auto *a = reinterpret_cast<sockaddr_in6 *>(&storage);
        a->sin6_family = AF_INET6;
        a->sin6_port = htons(port);
        const Q_IPV6ADDR bytes = address.toIPv6Address();
        std::memcpy(&a->sin6_addr, bytes.c, sizeof bytes.c);
    } else {
        auto *a = reinterpret_cast<sockaddr_in *>(&storage);
        a->sin_family = AF_INET;
        a->sin_port = htons(port);
        a->sin_addr.s_addr = htonl(address.toIPv4Address());
    }
    m_error.clear();
    m_address = address;
    const unsigned flags =
        MHD_USE_EPOLL | MHD_ALLOW_SUSPEND_RESUME | MHD_USE_ERROR_LOG | (v6 ? MHD_USE_IPv6 : 0);
    const auto idleSeconds = static_cast<unsigned>((std::max(m_limits.idleTimeoutMs, 1) + 999) / 1000);
    // The pool holds the head as read and the reply's head being written.
    const auto memory = static_cast<size_t>(m_limits.maxHeaderBytes) + 16384;
    m_daemon = MHD_start_daemon(
        flags, port, nullptr, nullptr, &Callbacks::access, this, MHD_OPTION_SOCK_ADDR,
        reinterpret_cast<sockaddr *>(&storage), MHD_OPTION_CONNECTION_LIMIT,
        static_cast<unsigned>(m_limits.maxConnections), MHD_OPTION_CONNECTION_TIMEOUT, idleSeconds,
        MHD_OPTION_CONNECTION_MEMORY_LIMIT, memory, MHD_OPTION_URI_LOG_CALLBACK, &Callbacks::uriLog, this,
        MHD_OPTION_NOTIFY_COMPLETED, &Callbacks::completed, this, MHD_OPTION_NOTIFY_CONNECTION,
        &Callbacks::connection, this, MHD_OPTION_EXTERNAL_LOGGER, &Callbacks::log, this,
        MHD_OPTION_STRICT_FOR_CLIENT, 1, MHD_OPTION_LISTEN_BACKLOG_SIZE, 511u, MHD_OPTION_END);
    if (!m_daemon) {
        if (m_error.isEmpty())
            m_error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    const MHD_DaemonInfo *portInfo = MHD_get_daemon_info(m_daemon, MHD_DAEMON_INFO_BIND_PORT);
    m_port = portInfo ? portInfo->port : port;
    const MHD_DaemonInfo *epoll = MHD_get_daemon_info(m_daemon, MHD_DAEMON_INFO_EPOLL_FD);
    m_notifier = new QSocketNotifier(epoll->epoll_fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &HttpServer::run);
    schedule();
    return true;
}

void HttpServer::run() {
    if (!m_daemon || m_running)
        return;
    m_running = true;
    m_closedWhileRunning = false;
    MHD_run(m_daemon);
    m_running = false;
    // At the connection cap the daemon stops watching the listening socket, and
    // watches it again only from its next run: that run should not wait for a
    // timeout when a connection has just closed.
    if (m_closedWhileRunning)
        m_wakeup->start(0);
    else
        schedule();
}

void HttpServer::schedule() {
    MHD_UNSIGNED_LONG_LONG timeout = 0;
    if (MHD_get_timeout(m_daemon, &timeout) == MHD_YES)
        m_wakeup->start(static_cast<int>(std::min<MHD_UNSIGNED_LONG_LONG>(timeout, 60000)));
    else
        m_wakeup->stop();
}

bool HttpServer::dispatch(Exchange *e) {
    HttpResponder responder;
    responder.m_state = std::make_shared<HttpResponder::State>();
    responder.m_state->server = this;
    responder.m_state->exchange = e->id;
    e->responder = responder.m_state;
    const quint64 id = e->id;
    try {
        m_handler(e->request, responder);
    } catch (const std::exception &ex) {
        responder.send(HttpReply::text(500, QByteArray("internal error: ") + ex.what()));
    }
    // The exchange lives on: nothing but the daemon's own callbacks end it.
    return m_exchanges.value(id) == e && e->reply.has_value();
}

void HttpServer::deliver(quint64 id, const HttpReply &reply) {
    Exchange *e = m_exchanges.value(id);
    if (!e || e->reply)
        return;
    e->reply = reply;
    if (e->suspended) {
        e->suspended = false;
        MHD_resume_connection(e->mhd);
        if (!m_running)
            m_wakeup->start(0);
    }
}

void HttpServer::sweep() {
    const qint64 t = now();
    QList<Connection *> late;
    bool shut = false;
    auto close = [&](Connection *c) {
        if (const MHD_ConnectionInfo *info =
                MHD_get_connection_info(c->mhd, MHD_CONNECTION_INFO_CONNECTION_FD))
            ::shutdown(info->connect_fd, SHUT_RDWR);
        c->shut = true;
        shut = true;
    };
    const bool nearCap = m_connections.size() >= m_limits.maxConnections - m_limits.maxConnections / 10;
    for (Connection *c : std::as_const(m_connections)) {
        if (c->cut && !c->shut && t >= c->lingerUntil) {
            close(c);
        } else if (nearCap && !c->cut && !c->shut && c->served > 0 && !c->exchange &&
                   c->phase == Connection::Phase::Head && t - c->idleSince >= m_limits.nearCapIdleMs) {
            // A kept connection waiting for its next request gives its slot up.
            c->cut = true;
            close(c);
        } else if (!c->cut && c->phase != Connection::Phase::Handling && t >= c->deadline) {
            late.append(c);
        }
    }
    for (Connection *c : late) {
        noteRefusal(c->peer, 408, "request took too long");
        HttpReply reply = HttpReply::text(408, "request took too long\n");
        if (c->exchange)
            reply = Callbacks::refusal(c->exchange, 408, "request took too long");
        refuseEarly(c, reply);
    }
    dropAbandoned();
    if (shut)
        run();
}

void HttpServer::dropAbandoned() {
    // Only the held requests are looked at: one poll() over their sockets.
    QList<Exchange *> held;
    std::vector<pollfd> fds;
    for (Exchange *e : std::as_const(m_exchanges)) {
        const std::shared_ptr<HttpResponder::State> state = e->responder.lock();
        if (!e->suspended || e->reply || !state || !state->gone)
            continue;
        const MHD_ConnectionInfo *info = MHD_get_connection_info(e->mhd, MHD_CONNECTION_INFO_CONNECTION_FD);
        if (!info)
            continue;
        held.append(e);
        fds.push_back({info->connect_fd, POLLRDHUP, 0});
    }
    if (fds.empty() || ::poll(fds.data(), fds.size(), 0) <= 0)
        return;
    QList<quint64> gone;
    for (size_t i = 0; i < fds.size(); ++i)
        if (fds[i].revents & (POLLRDHUP | POLLHUP | POLLERR))
            gone.append(held[qsizetype(i)]->id);
    for (quint64 id : gone) {
        Exchange *e = m_exchanges.value(id);
        if (!e || e->reply)
            continue;
        HttpResponder::reportGone(e->responder.lock());
        // The daemon closes the connection when it finds it cannot send this.
        e->closeAfter = true;
        deliver(id, HttpReply::text(503, "client gone\n"));
    }
}

void HttpServer::admit(Connection *c) {
    if (const MHD_ConnectionInfo *info = MHD_get_connection_info(c->mhd, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
        info && info->client_addr)
        c->peer = plainAddress(info->client_addr);
    if (m_loopbackUncapped && c->peer.isLoopback())
        return;
    int &count = m_perAddress[c->peer];
    if (count >= m_limits.maxConnectionsPerAddress) {
        if (count == 0)
            m_perAddress.remove(c->peer);
        noteRefusal(c->peer, 503, "too many connections from one address");
        // Closed at once: a client over its share holds no slot of the server,
        // however fast it opens connections.
        refuseEarly(c, HttpReply::text(503, "too many connections from your address\n"));
        closeNow(c);
        return;
    }
    ++count;
    c->counted = true;
}

void HttpServer::noteRefusal(const QHostAddress &peer, int status, const QByteArray &what) {
    const QByteArray key = peer.toString().toLatin1() + ' ' + QByteArray::number(status) + ' ' + what;
    if (m_refusalsLogged.contains(key))
        return;
    if (m_refusalsLogged.size() >= kMaxLoggedRefusals)
        m_refusalsLogged.clear();
    m_refusalsLogged.insert(key);
    qWarning("qorx-host: refused %d to %s: %s (noted once per address)", status, qPrintable(peer.toString()),
             what.constData());
}

void HttpServer::closeNow(Connection *c) {
    if (const MHD_ConnectionInfo *info = MHD_get_connection_info(c->mhd, MHD_CONNECTION_INFO_CONNECTION_FD)) {
        // What the client sent already is dropped, so that closing does not reset
        // the connection before the reply is read (what comes later may).
        char drop[4096];
        while (::recv(info->connect_fd, drop, sizeof drop, MSG_DONTWAIT) > 0) {
        }
        ::shutdown(info->connect_fd, SHUT_RDWR);
    }
    c->shut = true;
    // The daemon sees the socket end on its next run and frees the slot.
    if (!m_running)
        m_wakeup->start(0);
    else
        m_closedWhileRunning = true;
}

void HttpServer::refuseEarly(Connection *c, const HttpReply &reply) {
    c->cut = true;
    c->lingerUntil = now() + kLingerMs;
    c->phase = Connection::Phase::Head;
    const MHD_ConnectionInfo *info = MHD_get_connection_info(c->mhd, MHD_CONNECTION_INFO_CONNECTION_FD);
    if (!info)
        return;
    const int fd = info->connect_fd;
    // Before the request is whole the daemon has nothing of its own to send, so
    // the reply goes out in one piece ahead of the end of the connection.
    QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) +
                     "\r\nServer: qorx-host\r\nContent-Type: " + reply.contentType +
                     "\r\nContent-Length: " + QByteArray::number(reply.body.size()) +
                     "\r\nConnection: close\r\n\r\n" + reply.body;
    (void)::send(fd, out.constData(), static_cast<size_t>(out.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
    ::shutdown(fd, SHUT_WR);
}

} // namespace host
