// The host against clients that send too much, too slowly, too deep or too many
// at once: each is refused with its HTTP error or a SOAP fault, and the host goes
// on serving everyone else.

#include "contract/Contract.h"
#include "core/HttpClient.h"
#include "host/program/HostProgram.h"
#include "tests/support/HostProcess.h"
#include "tests/support/Printers.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace {

// Generous, for sanitizer builds on a busy machine.
constexpr int kWaitMs = 20000;

// Each test starts its own host process (HostProcess), sometimes with limit flags on its command
// line, and talks to it over real loopback connections. HttpClient makes well-formed calls.
// RawClient sends exact bytes, partial heads or nothing at all, can pick its source address, and
// records every byte received and whether the host closed. The builders nested, envelope and
// checkUser make SOAP bodies of a chosen depth and size, and residentKiB reads the host's memory
// use. Most tests end with an ordinary request that must still succeed, and one test checks the
// parsing of the limit flags alone.
QByteArray nested(const QByteArray &name, int depth) {
    return QByteArray("<" + name + ">").repeated(depth) + QByteArray("</" + name + ">").repeated(depth);
}

// Wraps inside in a SOAP 1.1 envelope whose body holds one operation element in the default
// namespace ns; inside is inserted raw, so callers control its depth and size exactly.
QByteArray envelope(const QString &ns, const QString &operation, const QByteArray &inside) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
           "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body><" +
           operation.toUtf8() + " xmlns=\"" + ns.toUtf8() + "\">" + inside + "</" + operation.toUtf8() +
           "></soap:Body></soap:Envelope>";
}

// A CheckUser call for the demo admin; extra is appended after statu inside the operation element,
// which lets tests grow the body without changing the call.
QByteArray checkUser(const QByteArray &extra = {}) {
    return envelope(QStringLiteral("Check"), QStringLiteral("CheckUser"),
                    "<c_name>demo</c_name><u_name>admin</u_name><u_password>admin123</u_password>"
                    "<statu>1</statu>" +
                        extra);
}

// A client on a raw connection: everything the host sent, and whether it closed.
class RawClient {
public:
    // From another loopback address than 127.0.0.1 the client is another client
    // address to the host.
    explicit RawClient(quint16 port, const char *from = "127.0.0.1") {
        // Every read is appended, so m_received holds the whole byte stream of the connection,
        // across several replies if there are any.
        QObject::connect(&m_socket, &QTcpSocket::readyRead, &m_socket,
                         [this] { m_received += m_socket.readAll(); });
        // Bytes still buffered are drained before closed is set, so a reply sent just before the
        // host closes is not lost.
        QObject::connect(&m_socket, &QTcpSocket::disconnected, &m_socket, [this] {
            m_received += m_socket.readAll();
            m_closed = true;
        });
        m_socket.bind(QHostAddress(QString::fromLatin1(from)));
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
        // The wait ends at the first blank line or at the close, but a close with no status line
        // gives status 0, so the result is false.
        return QTest::qWaitFor([this] { return m_received.contains("\r\n\r\n") || m_closed; }, kWaitMs) &&
               status() != 0;
    }

    const QByteArray &received() const { return m_received; }
    bool closed() const { return m_closed; }
    // Reads the three digits after "HTTP/1.1 ", e.g. "HTTP/1.1 413 Payload Too Large" gives 413;
    // anything else gives 0.
    int status() const { return m_received.startsWith("HTTP/1.1 ") ? m_received.mid(9, 3).toInt() : 0; }
    // Everything after the first blank line, which may include later replies on a kept connection.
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
        // Only the port's first operation is called, with every parameter set to x so the call is
        // otherwise complete.
        const contract::Operation &op = port.operations.first();
        QByteArray args;
        for (const QString &param : op.params)
            args += "<" + param.toUtf8() + ">x</" + param.toUtf8() + ">";
        // Deep enough to overflow the stack of a reader that recurses per level,
        // small enough for the port's body limit.
        const QByteArray deep = "<" + op.params.first().toUtf8() + ">" + nested("a", 35000) + "</" +
                                op.params.first().toUtf8() + ">";
        // The first body nests 35000 a elements inside the first argument; the second puts 35000 h
        // elements in soap:Header with an empty Body. Each is 35000 × (3 + 4) = 245000 bytes of
        // nesting, below the 262144-byte port limit, so the depth check rather than the size check
        // must answer.
        for (const QByteArray &body :
             {envelope(port.targetNamespace, op.name, deep + args),
              "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Header>" +
                  nested("h", 35000) + "</soap:Header><soap:Body/></soap:Envelope>"}) {
            const HttpResponse r =
                http.post(host.url(port.endpointPath), body, {{"Content-Type", "text/xml"}});
            // A depth refusal is a SOAP client fault with status 500, not an HTTP error, and its
            // text names the 32-level limit.
            EXPECT_EQ(r.status, 500);
            EXPECT_TRUE(r.body.contains("<faultcode>soap:Client</faultcode>"));
            EXPECT_TRUE(r.body.contains("deeper than 32 levels")) << r.body.left(400).toStdString();
        }
    }
    // The 700 KB form of the same is over the ports' body limit.
    const HttpResponse big =
        http.post(host.url(QStringLiteral("/Login.asmx")),
                  checkUser("<pad>" + nested("a", 100000) + "</pad>"), {{"Content-Type", "text/xml"}});
    // 100000 × 7 = 700000 bytes of nesting exceeds 256 KiB, so the size check answers with 413
    // before any XML is read.
    EXPECT_EQ(big.status, 413);
    const HttpResponse ok =
        http.post(host.url(QStringLiteral("/Login.asmx")), checkUser(), {{"Content-Type", "text/xml"}});
    // The host still answers a normal login after all the deep bodies.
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
    // Only the head is sent, with Content-Length one byte over the limit (e.g. 16385 for
    // /reg.asp), so the 413 must come from the declared length alone.
    for (const auto &r : routes) {
        SCOPED_TRACE(r.path);
        RawClient client(host.port());
        ASSERT_TRUE(client.waitConnected());
        client.send(QByteArray("POST ") + r.path +
                    " HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: " +
                    QByteArray::number(r.limit + 1) + "\r\n\r\n");
        ASSERT_TRUE(client.waitReply());
        EXPECT_EQ(client.status(), 413);
        // The refusal must announce Connection: close, and waitClosed below checks that the host
        // then really closes.
        EXPECT_TRUE(client.received().contains("Connection: close"));
        // Only the JSON route must put its error in a JSON object; the others are checked only for
        // status and close.
        if (r.json) {
            EXPECT_TRUE(client.body().startsWith("{\"error\":")) << client.body().toStdString();
        }
        EXPECT_TRUE(client.waitClosed());
    }

    // A call just under a port's limit is served.
    HttpClient http(HttpTimeouts{5000, 30000});
    const QByteArray small = checkUser("<pad></pad>");
    // The padding is 262144 minus the size of the call with an empty pad, so padded is exactly 256
    // KiB, as the assert confirms; a body equal to the limit must be served.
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
    // Both deadlines are 1000 ms, and every case must end in 408 within kWaitMs.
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
    // Each case gets a fresh connection; "silence" sends nothing, so only the header deadline can
    // end it.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        RawClient client(host.port());
        ASSERT_TRUE(client.waitConnected());
        client.send(c.start);
        // The timer runs on the test's event loop, which QTest::qWaitFor spins inside waitClosed,
        // so pieces keep going out while the test waits.
        QTimer trickle;
        QObject::connect(&trickle, &QTimer::timeout, &trickle, [&] {
            // Empty pieces are skipped so the silent case stays silent rather than writing zero
            // bytes.
            if (!c.piece.isEmpty())
                client.send(c.piece);
        });
        trickle.start(100);
        ASSERT_TRUE(client.waitClosed());
        trickle.stop();
        // For the body case ten 10-byte pieces reach the host within the second, about 100 of the
        // 100000 declared bytes, so the body deadline fires long before the body is complete.
        EXPECT_EQ(client.status(), 408) << client.received().left(200).toStdString();
    }
    HttpClient http;
    // After all four cut-offs a fresh client is still served.
    EXPECT_EQ(http.get(host.url(QStringLiteral("/bbh.html"))).status, 200);
}

TEST(HostLimits, ClientsOverTheCapWaitUntilAConnectionCloses) {
    HostProcess host({QStringLiteral("--max-connections"), QStringLiteral("3")});
    const QByteArray get = "GET /bbh.html HTTP/1.1\r\nHost: x\r\n\r\n";
    // Each connection busy with a request whose head is still coming: none of them
    // is an idle one that gives its slot up.
    std::vector<std::unique_ptr<RawClient>> held;
    // Three unfinished heads fill the cap of 3, and none is idle, so the host has no connection it
    // can drop.
    for (int i = 0; i < 3; ++i) {
        held.push_back(std::make_unique<RawClient>(host.port()));
        ASSERT_TRUE(held.back()->waitConnected());
        held.back()->send("GET /bbh.html HTTP/1.1\r\nHost: x\r\n");
    }
    RawClient over(host.port());
    ASSERT_TRUE(over.waitConnected()); // in the listen queue
    over.send(get);
    // For one second the fourth client must get no byte and no close: the host neither serves nor
    // rejects it, it just does not accept it yet.
    EXPECT_FALSE(QTest::qWaitFor([&] { return !over.received().isEmpty() || over.closed(); }, 1000))
        << over.received().left(100).toStdString();

    // Closing one held connection frees a slot, so the waiting client must then be served with
    // 200.
    held.front()->close();
    ASSERT_TRUE(over.waitReply());
    EXPECT_EQ(over.status(), 200);

    // Destroying the RawClients closes their sockets, freeing all three slots before the last
    // check.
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
    // A lower-case spelling of the chat port's path must get the 256 KiB port limit.
    EXPECT_EQ(o->limits.bodyLimitFor(QStringLiteral("/chatservice.asmx")), 256 * 1024);

    // Each limit flag must reject zero, a non-number and a value too large for the setting; any
    // one of these makes parseHostArguments return no options.
    for (const char *flag : {"--max-connections", "--header-timeout", "--body-timeout", "--idle-timeout"}) {
        for (const char *value : {"0", "ten", "99999999999"}) {
            EXPECT_FALSE(host::parseHostArguments(
                base + QStringList{QLatin1String(flag), QLatin1String(value)}, &error))
                << flag << " " << value;
        }
    }
}

// The bytes of a literal, NULs included.
template <size_t N> QByteArray raw(const char (&text)[N]) {
    // N counts the terminating NUL, so N - 1 keeps every byte including embedded NULs; raw("b\0c")
    // gives 3 bytes, where the const char * constructor would stop at b.
    return QByteArray(text, N - 1);
}

// Kept connections that have had their answer, from one client address.
std::vector<std::unique_ptr<RawClient>> idleConnections(quint16 port, const char *from, int count) {
    // Each connection sends a complete request and reads its 200 reply, then stays open with
    // nothing in progress, which makes it idle.
    std::vector<std::unique_ptr<RawClient>> idle;
    for (int i = 0; i < count; ++i) {
        idle.push_back(std::make_unique<RawClient>(port, from));
        // EXPECT rather than ASSERT, since gtest's ASSERT macros can only be used in functions
        // returning void.
        EXPECT_TRUE(idle.back()->waitConnected());
        idle.back()->send("GET /bbh.html HTTP/1.1\r\nHost: x\r\n\r\n");
        EXPECT_TRUE(idle.back()->waitReply());
        EXPECT_EQ(idle.back()->status(), 200);
    }
    return idle;
}

TEST(HostLimits, ASecondClientIsServedWhileOneAddressHoldsItsFullShare) {
    HostProcess host({QStringLiteral("--max-connections"), QStringLiteral("20"),
                      QStringLiteral("--max-connections-per-address"), QStringLiteral("4")});
    const auto hog = idleConnections(host.port(), "127.0.0.2", 4);

    RawClient more(host.port(), "127.0.0.2");
    ASSERT_TRUE(more.waitConnected());
    more.send("GET /bbh.html HTTP/1.1\r\nHost: x\r\n\r\n");
    ASSERT_TRUE(more.waitReply());
    // A fifth connection from the same address is accepted but answered 503 and closed.
    EXPECT_EQ(more.status(), 503);
    EXPECT_TRUE(more.waitClosed());

    RawClient other(host.port(), "127.0.0.3");
    ASSERT_TRUE(other.waitConnected());
    other.send("GET /bbh.html HTTP/1.1\r\nHost: x\r\n\r\n");
    ASSERT_TRUE(other.waitReply());
    EXPECT_EQ(other.status(), 200);
    for (const auto &c : hog)
        EXPECT_FALSE(c->closed()) << "far from the cap, idle connections stay";

    // A closed connection frees its place in the address's share.
    hog.front()->close();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            RawClient again(host.port(), "127.0.0.2");
            again.waitConnected();
            again.send("GET /bbh.html HTTP/1.1\r\nHost: x\r\n\r\n");
            return again.waitReply() && again.status() == 200;
        },
        kWaitMs));
}

TEST(HostLimits, IdleKeptConnectionsGiveTheirSlotsToNewClientsNearTheCap) {
    HostProcess host({QStringLiteral("--max-connections"), QStringLiteral("6")});
    // Six idle connections fill the total cap of 6 from one address.
    const auto hog = idleConnections(host.port(), "127.0.0.2", 6);

    RawClient other(host.port(), "127.0.0.3");
    ASSERT_TRUE(other.waitConnected()); // in the listen queue until a slot is free
    other.send("GET /bbh.html HTTP/1.1\r\nHost: x\r\n\r\n");
    // The new client can only be served if the host closes some idle kept connection to make room.
    ASSERT_TRUE(other.waitReply());
    EXPECT_EQ(other.status(), 200);
    // Counts the kept connections the host has closed; at least one must have given up its slot.
    int closed = 0;
    for (const auto &c : hog)
        closed += c->waitClosed() ? 1 : 0;
    EXPECT_GT(closed, 0);
}

TEST(HostLimits, RequestsNotWrittenStrictlyGet400AndTheirConnectionClosed) {
    QTemporaryDir files;
    ASSERT_TRUE(files.isValid());
    {
        // The file is served under /user/files/, so a request that slips through would show
        // "hello" in its reply.
        QFile f(files.filePath(QStringLiteral("hello.txt")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("hello\n");
    }
    // All the cases below are sent to this one host.
    HostProcess host({QStringLiteral("--files"), files.path()});
    const struct {
        const char *name;
        QByteArray request;
    } cases[] = {
        {"NUL in a header value", raw("GET /bbh.html HTTP/1.1\r\nHost: x\r\nX-A: b\0c\r\n\r\n")},
        {"bare CR ending a header line", "GET /bbh.html HTTP/1.1\r\nHost: x\rX-B: c\r\n\r\n"},
        {"bare LF line ends", "GET /bbh.html HTTP/1.1\nHost: x\n\n"},
        {"folded header line (space)", "GET /bbh.html HTTP/1.1\r\nHost: x\r\nX-F: one\r\n two\r\n\r\n"},
        {"folded header line (tab)", "GET /bbh.html HTTP/1.1\r\nHost: x\r\nX-F: one\r\n\ttwo\r\n\r\n"},
        {"two spaces after the method", "GET  /bbh.html HTTP/1.1\r\nHost: x\r\n\r\n"},
        {"NUL ending the target", raw("GET /user/files/hello.txt\0 HTTP/1.1\r\nHost: x\r\n\r\n")},
        {"control character in the target", "GET /user/files/hel\x01lo.txt HTTP/1.1\r\nHost: x\r\n\r\n"},
        {"encoded NUL in the path", "GET /user/files/hello.txt%00 HTTP/1.1\r\nHost: x\r\n\r\n"},
        {"encoded control character in the path", "GET /user/files/hel%01lo.txt HTTP/1.1\r\nHost: x\r\n\r\n"},
        {"control character in a value", "GET /bbh.html HTTP/1.1\r\nHost: x\r\nX-C: a\x01"
                                         "b\r\n\r\n"},
        {"space before the colon", "GET /bbh.html HTTP/1.1\r\nHost: x\r\nX-S : b\r\n\r\n"},
        {"two Host headers", "GET /bbh.html HTTP/1.1\r\nHost: x\r\nHost: y\r\n\r\n"},
        {"header line without a colon", "GET /bbh.html HTTP/1.1\r\nHost: x\r\nno colon\r\n\r\n"},
        {"space after the version", "GET /bbh.html HTTP/1.1 \r\nHost: x\r\n\r\n"},
        {"NUL ending a value", raw("GET /bbh.html HTTP/1.1\r\nHost: x\r\nX-A: bc\0\r\n\r\n")},
        {"two NULs inside a value",
         raw("GET /bbh.html HTTP/1.1\r\nHost: x\r\nX-A: b\0\0c\r\nX-B: d\r\n\r\n")},
        {"NUL right after the colon", raw("GET /bbh.html HTTP/1.1\r\nHost: x\r\nX-A:\0b\r\n\r\n")},
        {"NUL starting a line", raw("GET /bbh.html HTTP/1.1\r\nHost: x\r\n\0X-A: b\r\n\r\n")},
        {"NUL as the blank line", raw("GET /bbh.html HTTP/1.1\r\nHost: x\r\n\0\r\n\r\n")},
        {"NUL in the method", raw("G\0ET /bbh.html HTTP/1.1\r\nHost: x\r\n\r\n")},
        {"NUL in the version", raw("GET /bbh.html HTTP/1.1\0\r\nHost: x\r\n\r\n")},
        {"bare LF ending the last field line", "GET /bbh.html HTTP/1.1\r\nHost: x\r\nX-A: b\n\r\n"},
        {"bare LF as the blank line", "GET /bbh.html HTTP/1.1\r\nHost: x\r\n\n"},
        {"bare LF ending the request line", "GET /bbh.html HTTP/1.1\nHost: x\r\n\r\n"},
        {"empty header name", "GET /bbh.html HTTP/1.1\r\nHost: x\r\n: v\r\n\r\n"},
        {"empty header name and value", "GET /bbh.html HTTP/1.1\r\nHost: x\r\n:\r\n\r\n"},
        {"header name not a token", "GET /bbh.html HTTP/1.1\r\nHost: x\r\nX(A): b\r\n\r\n"},
        {"tab in the query", "GET /bbh.html?a=\tb HTTP/1.1\r\nHost: x\r\n\r\n"},
        {"tab in the path", "GET /user/files/hello\t.txt HTTP/1.1\r\nHost: x\r\n\r\n"},
        {"control character in the query", "GET /bbh.html?a=\x7f HTTP/1.1\r\nHost: x\r\n\r\n"},
        {"encoded tab in the path", "GET /user/files/hello%09.txt HTTP/1.1\r\nHost: x\r\n\r\n"},
    };
    // Each malformed request gets its own connection and must get 400, no file content and a
    // close.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        RawClient client(host.port());
        ASSERT_TRUE(client.waitConnected());
        client.send(c.request);
        // On failure the first 80 bytes received are printed to show what the host sent instead.
        ASSERT_TRUE(client.waitReply()) << client.received().left(80).toStdString();
        EXPECT_EQ(client.status(), 400);
        EXPECT_FALSE(client.received().contains("hello")) << "the file is not served";
        EXPECT_TRUE(client.waitClosed());
    }
    // The same requests written strictly are served, and so is everyone else:
    // blanks around values, empty values, a query, several lines, HTTP/1.0.
    const QByteArray strict[] = {
        "GET /user/files/hello.txt HTTP/1.1\r\nHost: x\r\n\r\n",
        "GET /user/files/hello.txt?a=b%09c HTTP/1.1\r\nHost: x\r\nX-A:\t b c \t\r\nX-E:\r\nX-F: \r\n"
        "Cookie: a=b; c=d\r\n\r\n",
        "GET /user/files/hello.txt HTTP/1.0\r\n\r\n",
    };
    // These strict requests include a tab percent-encoded in the query, blanks around values,
    // empty values and HTTP/1.0 with no Host, and each must be served.
    for (const QByteArray &request : strict) {
        SCOPED_TRACE(request.toStdString());
        RawClient good(host.port());
        ASSERT_TRUE(good.waitConnected());
        good.send(request);
        ASSERT_TRUE(good.waitReply());
        EXPECT_EQ(good.status(), 200);
        // The body may arrive after the head that waitReply waited for, so the test waits again
        // for the file's text.
        EXPECT_TRUE(QTest::qWaitFor([&] { return good.body().contains("hello"); }, kWaitMs));
    }
}

// The host's resident memory in KiB, from /proc.
qint64 residentKiB(qint64 pid) {
    // The test reads the host's status file under /proc, which exists only on Linux; -1 means it
    // could not be opened.
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // A line such as "VmRSS:   51234 kB" gives 51234 after the label is cut, the rest is trimmed
    // and the first field is taken; without such a line the result is -1.
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    return -1;
}

TEST(HostLimits, UnreadLargeFileRepliesLeaveTheHostsMemoryFlat) {
    QTemporaryDir files;
    ASSERT_TRUE(files.isValid());
    // 32 MiB, written below as 32 blocks of 1 MiB.
    constexpr qint64 kFileBytes = 32 * 1024 * 1024;
    {
        QFile f(files.filePath(QStringLiteral("big.bin")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        const QByteArray block(1024 * 1024, 'q');
        for (qint64 written = 0; written < kFileBytes; written += block.size())
            ASSERT_EQ(f.write(block), block.size());
    }
    HostProcess host({QStringLiteral("--files"), files.path()});
    HttpClient http;
    // A first request lets the host reach its working size before the baseline is taken.
    EXPECT_EQ(http.get(host.url(QStringLiteral("/bbh.html"))).status, 200);
    // A failed read gives -1, which the assert below rejects.
    const qint64 before = residentKiB(host.processId());
    ASSERT_GT(before, 0);

    // Twenty clients ask for the file and read nothing past the reply's head.
    std::vector<std::unique_ptr<QTcpSocket>> clients;
    for (int i = 0; i < 20; ++i) {
        auto socket = std::make_unique<QTcpSocket>();
        // A 4096-byte read buffer stops Qt from pulling the rest of the reply off the socket, so
        // each client soon stops taking data and the host must hold or pause the rest.
        socket->setReadBufferSize(4096);
        socket->connectToHost(QStringLiteral("127.0.0.1"), host.port());
        ASSERT_TRUE(socket->waitForConnected(kWaitMs));
        socket->write("GET /user/files/big.bin HTTP/1.1\r\nHost: x\r\n\r\n");
        ASSERT_TRUE(socket->waitForBytesWritten(kWaitMs));
        clients.push_back(std::move(socket));
    }
    // Each client must have received the start of its reply before memory is measured.
    for (const auto &socket : clients)
        ASSERT_TRUE(socket->bytesAvailable() > 0 || socket->waitForReadyRead(kWaitMs));
    // The host has begun every reply and waits for the clients to read on.
    QTest::qWait(500);
    // Holding every reply in memory would take 20 × 32 MiB = 640 MiB; growth must stay under 16 ×
    // 1024 KiB = 16 MiB.
    const qint64 after = residentKiB(host.processId());
    EXPECT_LT(after - before, 16 * 1024) << "KiB before " << before << ", after " << after;

    // A client that reads gets the whole file, with its length.
    const HttpResponse whole = http.get(host.url(QStringLiteral("/user/files/big.bin")));
    EXPECT_EQ(whole.status, 200);
    // A client that reads on gets all 33554432 bytes, even with the twenty stalled replies still
    // open.
    EXPECT_EQ(whole.body.size(), kFileBytes);
}

} // namespace
