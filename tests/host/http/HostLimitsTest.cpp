// The host against clients that send too much, too slowly, too deep or too many
// at once: each is refused with its HTTP error or a SOAP fault, and the host goes
// on serving everyone else.

#include "contract/Contract.h"
#include "core/HttpClient.h"
#include "host/program/HostProgram.h"
#include "tests/support/HostProcess.h"
#include "tests/support/Printers.h"

#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace {

// Generous, for sanitizer builds on a busy machine.
constexpr int kWaitMs = 20000;

QByteArray nested(const QByteArray &name, int depth) {
    return QByteArray("<" + name + ">").repeated(depth) + QByteArray("</" + name + ">").repeated(depth);
}

QByteArray envelope(const QString &ns, const QString &operation, const QByteArray &inside) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
           "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body><" +
           operation.toUtf8() + " xmlns=\"" + ns.toUtf8() + "\">" + inside + "</" + operation.toUtf8() +
           "></soap:Body></soap:Envelope>";
}

QByteArray checkUser(const QByteArray &extra = {}) {
    return envelope(QStringLiteral("Check"), QStringLiteral("CheckUser"),
                    "<c_name>demo</c_name><u_name>admin</u_name><u_password>admin123</u_password>"
                    "<statu>1</statu>" +
                        extra);
}

// A client on a raw connection: everything the host sent, and whether it closed.
class RawClient {
public:
    explicit RawClient(quint16 port) {
        QObject::connect(&m_socket, &QTcpSocket::readyRead, &m_socket,
                         [this] { m_received += m_socket.readAll(); });
        QObject::connect(&m_socket, &QTcpSocket::disconnected, &m_socket, [this] {
            m_received += m_socket.readAll();
            m_closed = true;
        });
        m_socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    }

    bool waitConnected() { return m_socket.waitForConnected(kWaitMs); }
    void send(const QByteArray &data) { m_socket.write(data); }
    void close() { m_socket.disconnectFromHost(); }
    bool waitClosed() {
        return QTest::qWaitFor([this] { return m_closed; }, kWaitMs);
    }
    // Waits for one whole reply (its head, at least).
    bool waitReply() {
        return QTest::qWaitFor([this] { return m_received.contains("\r\n\r\n") || m_closed; }, kWaitMs) &&
               status() != 0;
    }

    const QByteArray &received() const { return m_received; }
    bool closed() const { return m_closed; }
    int status() const { return m_received.startsWith("HTTP/1.1 ") ? m_received.mid(9, 3).toInt() : 0; }
    QByteArray body() const { return m_received.mid(m_received.indexOf("\r\n\r\n") + 4); }

private:
    QTcpSocket m_socket;
    QByteArray m_received;
    bool m_closed = false;
};

TEST(HostLimits, DeepXmlOnEverySoapPortGetsAFaultAndTheHostGoesOn) {
    HostProcess host;
    HttpClient http(HttpTimeouts{5000, 30000});
    for (const contract::Port &port : contract::ports()) {
        SCOPED_TRACE(port.portName.toStdString());
        const contract::Operation &op = port.operations.first();
        QByteArray args;
        for (const QString &param : op.params)
            args += "<" + param.toUtf8() + ">x</" + param.toUtf8() + ">";
        // Deep enough to overflow the stack of a reader that recurses per level,
        // small enough for the port's body limit.
        const QByteArray deep = "<" + op.params.first().toUtf8() + ">" + nested("a", 35000) + "</" +
                                op.params.first().toUtf8() + ">";
        for (const QByteArray &body :
             {envelope(port.targetNamespace, op.name, deep + args),
              "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Header>" +
                  nested("h", 35000) + "</soap:Header><soap:Body/></soap:Envelope>"}) {
            const HttpResponse r =
                http.post(host.url(port.endpointPath), body, {{"Content-Type", "text/xml"}});
            EXPECT_EQ(r.status, 500);
            EXPECT_TRUE(r.body.contains("<faultcode>soap:Client</faultcode>"));
            EXPECT_TRUE(r.body.contains("deeper than 32 levels")) << r.body.left(400).toStdString();
        }
    }
    // The 700 KB form of the same is over the ports' body limit.
    const HttpResponse big =
        http.post(host.url(QStringLiteral("/Login.asmx")),
                  checkUser("<pad>" + nested("a", 100000) + "</pad>"), {{"Content-Type", "text/xml"}});
    EXPECT_EQ(big.status, 413);
    const HttpResponse ok =
        http.post(host.url(QStringLiteral("/Login.asmx")), checkUser(), {{"Content-Type", "text/xml"}});
    EXPECT_EQ(ok.status, 200);
    EXPECT_TRUE(ok.body.contains("<CheckUserResult>C1001</CheckUserResult>"));
}

TEST(HostLimits, BodiesOverTheirRoutesLimitAreRefusedBeforeTheyAreSent) {
    HostProcess host;
    const struct {
        const char *path;
        qint64 limit;
        bool json;
    } routes[] = {
        {"/Login.asmx", 256 * 1024, false},     {"/ChatService.asmx", 256 * 1024, false},
        {"/NewViewer.asmx", 256 * 1024, false}, {"/appfun.asmx", 256 * 1024, false},
        {"/visitor/api/send", 64 * 1024, true}, {"/control/chat", 1024 * 1024, false},
        {"/reg.asp", 16 * 1024, false},         {"/bbh.html", 4 * 1024, false},
        {"/user/files/x", 4 * 1024, false},
    };
    for (const auto &r : routes) {
        SCOPED_TRACE(r.path);
        RawClient client(host.port());
        ASSERT_TRUE(client.waitConnected());
        client.send(QByteArray("POST ") + r.path +
                    " HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: " +
                    QByteArray::number(r.limit + 1) + "\r\n\r\n");
        ASSERT_TRUE(client.waitReply());
        EXPECT_EQ(client.status(), 413);
        EXPECT_TRUE(client.received().contains("Connection: close"));
        if (r.json) {
            EXPECT_TRUE(client.body().startsWith("{\"error\":")) << client.body().toStdString();
        }
        EXPECT_TRUE(client.waitClosed());
    }

    // A call just under a port's limit is served.
    HttpClient http(HttpTimeouts{5000, 30000});
    const QByteArray small = checkUser("<pad></pad>");
    const QByteArray padded = checkUser("<pad>" + QByteArray(256 * 1024 - small.size(), 'x') + "</pad>");
    ASSERT_EQ(padded.size(), 256 * 1024);
    const HttpResponse ok =
        http.post(host.url(QStringLiteral("/Login.asmx")), padded, {{"Content-Type", "text/xml"}});
    EXPECT_EQ(ok.status, 200);
    EXPECT_TRUE(ok.body.contains("<CheckUserResult>C1001</CheckUserResult>"));
}

TEST(HostLimits, ATricklingClientIsCutOffAtTheDeadline) {
    // The idle time-out stays at its minute: each trickled piece would renew it,
    // so only the deadlines can end these connections.
    HostProcess host({QStringLiteral("--header-timeout"), QStringLiteral("1000"),
                      QStringLiteral("--body-timeout"), QStringLiteral("1000")});
    const struct {
        const char *name;
        QByteArray start;
        QByteArray piece; // sent every 100 ms until the host closes
    } cases[] = {
        {"head", "GET /bbh.html HTTP/1.1\r\nHost: x\r\n", "X-Trickle: a\r\n"},
        {"request line", "GET /bbh", "h"},
        {"body",
         "POST /Login.asmx HTTP/1.1\r\nHost: x\r\nContent-Type: text/xml\r\nContent-Length: 100000\r\n\r\n",
         "<aaaaaaaa>"},
        {"silence", "", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        RawClient client(host.port());
        ASSERT_TRUE(client.waitConnected());
        client.send(c.start);
        QTimer trickle;
        QObject::connect(&trickle, &QTimer::timeout, &trickle, [&] {
            if (!c.piece.isEmpty())
                client.send(c.piece);
        });
        trickle.start(100);
        ASSERT_TRUE(client.waitClosed());
        trickle.stop();
        EXPECT_EQ(client.status(), 408) << client.received().left(200).toStdString();
    }
    HttpClient http;
    EXPECT_EQ(http.get(host.url(QStringLiteral("/bbh.html"))).status, 200);
}

TEST(HostLimits, ClientsOverTheCapWaitUntilAConnectionCloses) {
    HostProcess host({QStringLiteral("--max-connections"), QStringLiteral("3")});
    const QByteArray get = "GET /bbh.html HTTP/1.1\r\nHost: x\r\n\r\n";
    std::vector<std::unique_ptr<RawClient>> held;
    for (int i = 0; i < 3; ++i) {
        held.push_back(std::make_unique<RawClient>(host.port()));
        ASSERT_TRUE(held.back()->waitConnected());
        held.back()->send(get);
        ASSERT_TRUE(held.back()->waitReply());
        EXPECT_EQ(held.back()->status(), 200);
    }
    RawClient over(host.port());
    ASSERT_TRUE(over.waitConnected()); // in the listen queue
    over.send(get);
    EXPECT_FALSE(QTest::qWaitFor([&] { return !over.received().isEmpty() || over.closed(); }, 1000))
        << over.received().left(100).toStdString();

    held.front()->close();
    ASSERT_TRUE(over.waitReply());
    EXPECT_EQ(over.status(), 200);

    held.clear();
    HttpClient http;
    EXPECT_EQ(http.get(host.url(QStringLiteral("/bbh.html"))).status, 200);
}

TEST(HostCommandLine, LimitFlags) {
    const QStringList base = {QStringLiteral("qorx-host"), QStringLiteral("--port"), QStringLiteral("0"),
                              QStringLiteral("--db"), QStringLiteral("x.db")};
    QString error;
    std::optional<host::HostOptions> o =
        host::parseHostArguments(base + QStringList{QStringLiteral("--max-connections"), QStringLiteral("7"),
                                                    QStringLiteral("--header-timeout"), QStringLiteral("100"),
                                                    QStringLiteral("--body-timeout"), QStringLiteral("200"),
                                                    QStringLiteral("--idle-timeout"), QStringLiteral("3000")},
                                 &error);
    ASSERT_TRUE(o) << error.toStdString();
    EXPECT_EQ(o->limits.maxConnections, 7);
    EXPECT_EQ(o->limits.headerTimeoutMs, 100);
    EXPECT_EQ(o->limits.bodyTimeoutMs, 200);
    EXPECT_EQ(o->limits.idleTimeoutMs, 3000);
    EXPECT_EQ(o->limits.bodyLimitFor(QStringLiteral("/chatservice.asmx")), 256 * 1024);

    for (const char *flag : {"--max-connections", "--header-timeout", "--body-timeout", "--idle-timeout"}) {
        for (const char *value : {"0", "ten", "99999999999"}) {
            EXPECT_FALSE(host::parseHostArguments(
                base + QStringList{QLatin1String(flag), QLatin1String(value)}, &error))
                << flag << " " << value;
        }
    }
}

} // namespace
