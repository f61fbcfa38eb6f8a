#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class QTcpServer;
class QTcpSocket;
class QTimer;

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

struct HttpReply {
    int status = 200;
    QByteArray contentType = "text/plain; charset=utf-8";
    QByteArray body;
    HeaderList headers;

    static HttpReply text(int status, const QByteArray &body);
    static HttpReply html(const QString &page);
};

class HttpConnection;

// The one way to answer a request: now, or later from a timer. Copies share the
// answer, which is sent once; answering after the client went away does nothing.
class HttpResponder {
public:
    HttpResponder() = default;
    void send(const HttpReply &reply) const;
    bool answered() const { return !m_state || m_state->answered; }

private:
    friend class HttpConnection;
    struct State {
        QPointer<HttpConnection> connection;
        bool headOnly = false;
        bool answered = false;
    };
    std::shared_ptr<State> m_state;
};

using HttpHandler = std::function<void(const HttpRequest &, const HttpResponder &)>;

struct HttpLimits {
    int maxHeaderBytes = 32 * 1024;
    qint64 maxBodyBytes = 4 * 1024 * 1024;
    int idleTimeoutMs = 60000;
};

// A small HTTP/1.1 server: persistent connections, Content-Length bodies, one
// request at a time per connection (pipelined requests wait their turn), any
// number of connections served from the event loop. Replies may be given later,
// so a slow answer to one client holds up no other.
class HttpServer : public QObject {
    Q_OBJECT
public:
    explicit HttpServer(HttpHandler handler, HttpLimits limits = {}, QObject *parent = nullptr);
    ~HttpServer() override;

    bool listen(const QHostAddress &address, quint16 port);
    quint16 port() const;
    QString errorString() const;
    const HttpLimits &limits() const { return m_limits; }

private:
    friend class HttpConnection;
    void accept();

    HttpHandler m_handler;
    HttpLimits m_limits;
    QTcpServer *m_server;
};

class HttpConnection : public QObject {
    Q_OBJECT
public:
    HttpConnection(QTcpSocket *socket, HttpServer *server);

private:
    friend class HttpResponder;
    void readSome();
    void processBuffer();
    // Parses the head of the request at the start of the buffer; returns false and
    // answers with an error status when it is malformed.
    bool parseHead(qsizetype headEnd);
    void write(const HttpReply &reply, bool headOnly);
    void fail(int status, const QByteArray &message);

    QTcpSocket *m_socket;
    HttpServer *m_server;
    QTimer *m_idle;
    QByteArray m_buffer;
    HttpRequest m_request;
    bool m_haveHead = false;
    qint64 m_bodyLength = 0;
    bool m_continueSent = false;
    bool m_keepAlive = true;
    bool m_waiting = false; // a request is with the handler
    bool m_closing = false;
};

} // namespace host
