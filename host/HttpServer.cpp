#include "host/HttpServer.h"

#include <QDateTime>
#include <QLocale>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include <exception>

namespace host {

namespace {

bool isTokenChar(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    return QByteArrayView("!#$%&'*+-.^_`|~").contains(c);
}

bool isToken(QByteArrayView s) {
    if (s.isEmpty())
        return false;
    for (char c : s)
        if (!isTokenChar(c))
            return false;
    return true;
}

// Printable ASCII and any byte from 0x80 up; no controls, no blanks.
bool isTargetChar(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u > 0x20 && u != 0x7f;
}

bool isFieldValue(QByteArrayView s) {
    for (char c : s) {
        const auto u = static_cast<unsigned char>(c);
        if ((u < 0x20 && c != '\t') || u == 0x7f)
            return false;
    }
    return true;
}

QByteArray reasonPhrase(int status) {
    switch (status) {
    case 100:
        return "Continue";
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 408:
        return "Request Timeout";
    case 413:
        return "Payload Too Large";
    case 415:
        return "Unsupported Media Type";
    case 417:
        return "Expectation Failed";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    case 504:
        return "Gateway Timeout";
    case 505:
        return "HTTP Version Not Supported";
    default:
        return "Status";
    }
}

bool hasToken(const QByteArray &list, QByteArrayView token) {
    for (const QByteArray &part : list.split(','))
        if (part.trimmed().compare(token, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

} // namespace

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

void HttpResponder::send(const HttpReply &reply) const {
    if (!m_state || m_state->answered)
        return;
    m_state->answered = true;
    if (HttpConnection *c = m_state->connection)
        c->write(reply, m_state->headOnly);
}

HttpServer::HttpServer(HttpHandler handler, HttpLimits limits, QObject *parent)
    : QObject(parent)
    , m_handler(std::move(handler))
    , m_limits(limits)
    , m_server(new QTcpServer(this)) {
    connect(m_server, &QTcpServer::pendingConnectionAvailable, this, &HttpServer::accept);
}

HttpServer::~HttpServer() = default;

bool HttpServer::listen(const QHostAddress &address, quint16 port) {
    return m_server->listen(address, port);
}

quint16 HttpServer::port() const {
    return m_server->serverPort();
}

QString HttpServer::errorString() const {
    return m_server->errorString();
}

void HttpServer::accept() {
    while (QTcpSocket *socket = m_server->nextPendingConnection())
        new HttpConnection(socket, this);
}

HttpConnection::HttpConnection(QTcpSocket *socket, HttpServer *server)
    : QObject(server)
    , m_socket(socket)
    , m_server(server)
    , m_idle(new QTimer(this)) {
    m_socket->setParent(this);
    m_idle->setSingleShot(true);
    m_idle->setInterval(server->limits().idleTimeoutMs);
    connect(m_idle, &QTimer::timeout, this, [this] {
        if (m_waiting)
            m_idle->start();
        else
            m_socket->abort();
    });
    connect(m_socket, &QTcpSocket::readyRead, this, &HttpConnection::readSome);
    connect(m_socket, &QTcpSocket::disconnected, this, &QObject::deleteLater);
    connect(m_socket, &QTcpSocket::errorOccurred, this, [this] {
        if (m_socket->state() == QAbstractSocket::UnconnectedState)
            deleteLater();
    });
    m_idle->start();
    if (m_socket->bytesAvailable() > 0)
        readSome();
}

void HttpConnection::readSome() {
    m_buffer.append(m_socket->readAll());
    if (m_closing) {
        m_buffer.clear();
        return;
    }
    m_idle->start();
    const HttpLimits &limits = m_server->limits();
    if (m_buffer.size() > limits.maxHeaderBytes + limits.maxBodyBytes) {
        // A client pipelining far more than one request may hold.
        m_socket->abort();
        return;
    }
    if (!m_waiting)
        processBuffer();
}

void HttpConnection::processBuffer() {
    if (m_waiting || m_closing)
        return;
    const HttpLimits &limits = m_server->limits();
    if (!m_haveHead) {
        // Blank lines before a request are allowed and ignored.
        qsizetype start = 0;
        while (start < m_buffer.size() && (m_buffer[start] == '\r' || m_buffer[start] == '\n'))
            ++start;
        m_buffer.remove(0, start);
        const qsizetype headEnd = m_buffer.indexOf("\r\n\r\n");
        if (headEnd < 0) {
            if (m_buffer.size() > limits.maxHeaderBytes)
                fail(431, "request head too large");
            return;
        }
        if (headEnd > limits.maxHeaderBytes) {
            fail(431, "request head too large");
            return;
        }
        if (!parseHead(headEnd))
            return;
        m_buffer.remove(0, headEnd + 4);
        m_haveHead = true;
    }
    if (m_buffer.size() < m_bodyLength) {
        const QByteArray expect = m_request.header("Expect");
        if (!m_continueSent && !expect.isNull() &&
            expect.trimmed().compare("100-continue", Qt::CaseInsensitive) == 0) {
            m_continueSent = true;
            m_socket->write("HTTP/1.1 100 Continue\r\n\r\n");
        }
        return;
    }
    m_request.body = m_buffer.left(m_bodyLength);
    m_buffer.remove(0, m_bodyLength);
    m_haveHead = false;
    m_continueSent = false;

    m_waiting = true;
    m_idle->stop();
    HttpResponder responder;
    responder.m_state = std::make_shared<HttpResponder::State>();
    responder.m_state->connection = this;
    responder.m_state->headOnly = m_request.method == "HEAD";
    HttpRequest request = std::move(m_request);
    m_request = HttpRequest();
    request.peer = m_socket->peerAddress();
    bool mapped = false;
    const quint32 v4 = request.peer.toIPv4Address(&mapped);
    if (mapped)
        request.peer = QHostAddress(v4);
    try {
        m_server->m_handler(request, responder);
    } catch (const std::exception &e) {
        responder.send(HttpReply::text(500, QByteArray("internal error: ") + e.what()));
    }
}

bool HttpConnection::parseHead(qsizetype headEnd) {
    const QList<QByteArray> lines = m_buffer.left(headEnd).split('\n');
    auto stripCr = [](QByteArray line) {
        if (line.endsWith('\r'))
            line.chop(1);
        return line;
    };

    const QByteArray requestLine = stripCr(lines.first());
    const QList<QByteArray> parts = requestLine.split(' ');
    if (parts.size() != 3 || !isToken(parts[0]) || parts[1].isEmpty()) {
        fail(400, "malformed request line");
        return false;
    }
    for (char c : parts[1]) {
        if (!isTargetChar(c)) {
            fail(400, "malformed request target");
            return false;
        }
    }
    const QByteArray &version = parts[2];
    if (version != "HTTP/1.1" && version != "HTTP/1.0") {
        if (version.startsWith("HTTP/") && version.size() == 8 && version[6] == '.')
            fail(505, "only HTTP/1.0 and HTTP/1.1 are spoken here");
        else
            fail(400, "malformed protocol version");
        return false;
    }

    HttpRequest r;
    r.method = parts[0];
    r.target = parts[1];
    r.version = version;
    QByteArray pathPart = r.target;
    if (pathPart.startsWith("http://") || pathPart.startsWith("https://")) {
        // Absolute form: keep what follows the authority.
        const qsizetype slash = pathPart.indexOf('/', pathPart.indexOf("//") + 2);
        pathPart = slash < 0 ? QByteArray("/") : pathPart.mid(slash);
    } else if (!pathPart.startsWith('/') && pathPart != "*") {
        fail(400, "malformed request target");
        return false;
    }
    const qsizetype q = pathPart.indexOf('?');
    if (q >= 0) {
        r.query = QString::fromUtf8(pathPart.mid(q + 1));
        pathPart.truncate(q);
    }
    r.path = QUrl::fromPercentEncoding(pathPart);

    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = stripCr(lines[i]);
        const qsizetype colon = line.indexOf(':');
        if (line.isEmpty() || line[0] == ' ' || line[0] == '\t' || colon <= 0 || !isToken(line.left(colon))) {
            fail(400, "malformed header field");
            return false;
        }
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (!isFieldValue(value)) {
            fail(400, "malformed header field");
            return false;
        }
        r.headers.append({line.left(colon), value});
    }

    if (r.version == "HTTP/1.1" && !r.hasHeader("Host")) {
        fail(400, "Host header missing");
        return false;
    }
    if (r.hasHeader("Transfer-Encoding")) {
        fail(501, "only Content-Length bodies are accepted");
        return false;
    }
    qint64 length = 0;
    bool haveLength = false;
    for (const auto &h : r.headers) {
        if (h.first.compare("Content-Length", Qt::CaseInsensitive) != 0)
            continue;
        bool ok = !h.second.isEmpty() && h.second.size() <= 18;
        for (char c : h.second)
            ok = ok && c >= '0' && c <= '9';
        const qint64 value = ok ? h.second.toLongLong(&ok) : -1;
        if (!ok || (haveLength && value != length)) {
            fail(400, "malformed Content-Length");
            return false;
        }
        length = value;
        haveLength = true;
    }
    if (length > m_server->limits().maxBodyBytes) {
        fail(413, "request body too large");
        return false;
    }
    const QByteArray expect = r.header("Expect");
    if (!expect.isNull() && expect.trimmed().compare("100-continue", Qt::CaseInsensitive) != 0) {
        fail(417, "unknown expectation");
        return false;
    }

    const QByteArray connection = r.header("Connection");
    m_keepAlive =
        r.version == "HTTP/1.1" ? !hasToken(connection, "close") : hasToken(connection, "keep-alive");
    m_bodyLength = length;
    m_request = std::move(r);
    return true;
}

void HttpConnection::write(const HttpReply &reply, bool headOnly) {
    if (m_socket->state() != QAbstractSocket::ConnectedState)
        return;
    QByteArray out;
    out += "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
    out += "Server: qorx-host\r\n";
    out += "Date: " +
           QLocale::c()
               .toString(QDateTime::currentDateTimeUtc(), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"))
               .toLatin1() +
           "\r\n";
    if (!reply.contentType.isEmpty())
        out += "Content-Type: " + reply.contentType + "\r\n";
    out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    for (const auto &h : reply.headers)
        out += h.first + ": " + h.second + "\r\n";
    out += m_keepAlive && !m_closing ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
    out += "\r\n";
    if (!headOnly)
        out += reply.body;
    m_socket->write(out);

    m_waiting = false;
    if (!m_keepAlive || m_closing) {
        m_closing = true;
        m_socket->disconnectFromHost();
        return;
    }
    m_idle->start();
    // The next pipelined request, if any, from the event loop rather than from
    // inside this reply.
    QMetaObject::invokeMethod(this, &HttpConnection::processBuffer, Qt::QueuedConnection);
}

void HttpConnection::fail(int status, const QByteArray &message) {
    m_closing = true;
    m_buffer.clear();
    write(HttpReply::text(status, message + '\n'), false);
}

} // namespace host
