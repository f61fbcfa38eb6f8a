#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>

class QSocketNotifier;
class QTimer;
struct MHD_Connection;
struct MHD_Daemon;

namespace host {

using HeaderList = QList<QPair<QByteArray, QByteArray>>;

struct HttpRequest {
    QByteArray method;
    QByteArray target;  // as sent: path and query
    QString path;       // percent-decoded path
    QString query;      // raw query without "?"
    QByteArray version; // "HTTP/1.1"
    HeaderList headers; // names as sent
    QByteArray body;
    QHostAddress peer; // the client's address, IPv4-mapped addresses as plain IPv4

    // The value of the first header of that name (ASCII case ignored), or a null array.
    QByteArray header(const QByteArray &name) const;
    bool hasHeader(const QByteArray &name) const { return !header(name).isNull(); }
    // The decoded value of one query parameter (the first of that name).
    QString queryItem(const QString &name) const;
};

// A reply's body sent from an open file as the client reads it, never read into
// memory: `length` bytes from `offset`. The descriptor is closed when the last
// reply holding it goes.
struct FileBody {
    int fd = -1;
    qint64 offset = 0;
    qint64 length = 0;

    FileBody() = default;
    FileBody(const FileBody &) = delete;
    FileBody &operator=(const FileBody &) = delete;
    ~FileBody();
};

struct HttpReply {
    int status = 200;
    QByteArray contentType = "text/plain; charset=utf-8";
    QByteArray body;
    HeaderList headers;
    std::shared_ptr<const FileBody> file; // set: the body comes from it instead of `body`

    static HttpReply text(int status, const QByteArray &body);
    static HttpReply html(const QString &page);
    // A JSON object, never cached nor sniffed; an error reply is {"error": text}.
    static HttpReply json(int status, const QJsonObject &object);
    static HttpReply jsonError(int status, const QString &text);
};

class HttpServer;

// The one way to answer a request: now, or later from a timer. Copies share the
// answer, which is sent once; answering after the client went away, or after the
// server is gone, does nothing.
class HttpResponder {
public:
    HttpResponder() = default;
    // A responder that hands the reply to `take` instead of a client: for a
    // handler driven without a server in between.
    static HttpResponder handingTo(std::function<void(const HttpReply &)> take);
    void send(const HttpReply &reply) const;
    bool answered() const { return !m_state || m_state->answered; }
    // For an answer held back while something is awaited (a long poll): `gone`
    // runs on `context`'s thread, in a later turn of its event loop, when the
    // client goes away before the answer. The server looks for that while the
    // answer waits, so a held request whose client left is let go within a
    // sweep of the server's timers. Later answers are dropped.
    void onGone(QObject *context, std::function<void()> gone) const;

private:
    friend class HttpServer;
    friend struct Callbacks;
    struct State {
        QPointer<HttpServer> server;
        quint64 exchange = 0;
        bool answered = false;
        std::function<void(const HttpReply &)> take;
        QPointer<QObject> goneContext;
        std::function<void()> gone;
    };
    // Tells the one waiting for the answer that the client is gone.
    static void reportGone(const std::shared_ptr<State> &state);
    std::shared_ptr<State> m_state;
};

using HttpHandler = std::function<void(const HttpRequest &, const HttpResponder &)>;

// The body a route may receive: requests whose path starts with the prefix
// (ASCII case ignored). The first matching route counts.
struct HttpRouteLimit {
    QString pathPrefix;
    qint64 maxBodyBytes = 0;
    // The route's own error replies are JSON objects {"error": "..."}; the server's
    // refusals (413, 408) on it take the same form.
    bool jsonErrors = false;
};

// What one client may take of the server. The deadlines run from fixed points, so
// a client that trickles its bytes does not extend them.
struct HttpLimits {
    int maxConnections = 1000; // open at once; more wait in the listen queue
    // Open at once from one client address; more are answered 503 and closed at
    // once, holding no slot.
    int maxConnectionsPerAddress = 64;
    // Near the connection cap (90 % of it), a kept connection silent this long
    // is closed, so that idle connections give their slots to new clients first.
    int nearCapIdleMs = 1000;
    int maxHeaderBytes = 16384;  // request line and header fields
    qint64 maxBodyBytes = 16384; // for a path no route names
    QList<HttpRouteLimit> routes;
    // The whole head of a request, from the connection's start or, on a kept
    // connection, from the end of the previous exchange plus the idle time.
    int headerTimeoutMs = 15000;
    int bodyTimeoutMs = 30000; // the whole body, from the end of the head
    int idleTimeoutMs = 60000; // without any traffic (rounded up to whole seconds)

    qint64 bodyLimitFor(const QString &path) const;
    bool jsonErrorsFor(const QString &path) const;
};

// The HTTP/1.1 server of the host, on libmicrohttpd driven from this thread's Qt
// event loop (its epoll descriptor watched by a socket notifier), so handlers run
// on this thread like any other Qt code. Persistent connections, pipelined
// requests answered in order, Content-Length bodies only. A handler that does not
// answer at once has its connection suspended until the reply is given, so a slow
// answer to one client holds up no other.
//
// Requests are read strictly: a request line other than METHOD SP TARGET SP
// VERSION CRLF, a line ending other than CRLF (the blank line's included), a
// folded header line, a header name that is empty or not a token, a NUL
// anywhere in the head, a control character in a field line, any control
// character (HT included) in the target as sent or in the decoded path, or two
// Host headers are refused with 400. Every refusal is a
// plain status with the connection closed, and the log names what was refused
// once per client address.
class HttpServer : public QObject {
    Q_OBJECT
public:
    explicit HttpServer(HttpHandler handler, HttpLimits limits = {}, QObject *parent = nullptr);
    ~HttpServer() override;

    bool listen(const QHostAddress &address, quint16 port);
    quint16 port() const { return m_port; }
    // The address listened on (null before listen()).
    QHostAddress address() const { return m_address; }
    // Connections from loopback addresses are not held to the per-address cap:
    // they come from a reverse proxy on this machine, which caps per client itself.
    void setLoopbackUncapped(bool uncapped) { m_loopbackUncapped = uncapped; }
    QString errorString() const { return m_error; }
    const HttpLimits &limits() const { return m_limits; }

    struct Exchange;
    struct Connection;

private:
    friend class HttpResponder;
    friend struct Callbacks;

    void run();
    void schedule();
    void sweep();
    // Lets go of the held requests whose clients closed their connections.
    void dropAbandoned();
    void deliver(quint64 exchange, const HttpReply &reply);
    // Hands a complete request to the handler; true when a reply is ready.
    bool dispatch(Exchange *exchange);
    // Refuses a request not read whole (too large, too slow): the reply written
    // straight to the socket and the sending side shut, the rest of what the
    // client sends read and dropped for a while, so that closing does not reset
    // the connection before the client read the reply.
    void refuseEarly(Connection *connection, const HttpReply &reply);
    // Shuts the connection's socket so that the daemon closes it on its next run.
    void closeNow(Connection *connection);
    // Says in the log what was refused, once per client address and kind.
    void noteRefusal(const QHostAddress &peer, int status, const QByteArray &what);
    // A new connection: counted for its address, or refused over the address's cap.
    void admit(Connection *connection);

    HttpHandler m_handler;
    HttpLimits m_limits;
    MHD_Daemon *m_daemon = nullptr;
    QSocketNotifier *m_notifier = nullptr;
    QTimer *m_wakeup;
    QTimer *m_sweeper;
    quint16 m_port = 0;
    QHostAddress m_address;
    QString m_error;
    bool m_loopbackUncapped = false;
    QHash<QHostAddress, int> m_perAddress; // open connections counted per client address
    QSet<QByteArray> m_refusalsLogged;     // "address status what" already in the log
    bool m_running = false;
    bool m_closedWhileRunning = false;
    quint64 m_nextExchange = 1;
    QHash<quint64, Exchange *> m_exchanges;
    QSet<Connection *> m_connections;
};

} // namespace host
