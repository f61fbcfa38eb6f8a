// The local service host driven from outside, through HTTP as a client sees it.

#include "contract/Contract.h"
#include "core/HttpClient.h"
#include "tests/support/HostProcess.h"
#include "tests/support/Printers.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

namespace {

using Args = QList<QPair<QString, QString>>;

// Holds what one SOAP call came back with: the HTTP status and content type as received, plus
// whatever parseReply found in the body. The defaults (not a fault, empty texts) stay when the
// body lacks those elements, so an empty result can mean an empty answer or no result element at
// all.
struct SoapReply {
    long status = 0;
    QByteArray contentType;
    QString result;
    bool fault = false;
    QString faultCode;
    QString faultString;
};

// A service port as the tests address it. The path is where requests are posted, and the namespace
// goes both into the envelope and into the quoted SOAPAction header. Plain pointers are enough for
// the literals below, but a caller that builds one from temporary byte arrays must keep them alive
// for the call.
struct Endpoint {
    const char *path;
    const char *ns;
};
// The four ports the host serves. Each namespace is also the prefix of the SOAPAction value, so
// "CheckUser" on this port goes out as "Check/CheckUser".
const Endpoint kLogin{"/Login.asmx", "Check"};
const Endpoint kChat{"/ChatService.asmx", "Chat"};
const Endpoint kViewer{"/NewViewer.asmx", "New"};
const Endpoint kApp{"/appfun.asmx", "App_Fun"};

// Builds the request body through the same helper HostProcess uses, so the tests' own requests and
// the helper's sign-ins carry identical envelopes.
QByteArray envelope(const QString &ns, const QString &operation, const Args &args) {
    return HostProcess::soapRequest(ns, operation, args);
}

// Walks the body with a streaming reader and matches start elements by local name only, so a
// "soap:" or any other prefix does not matter. An element named operation plus "Result" (for
// "CheckUser", CheckUserResult) gives the result, Fault sets the flag, and faultcode and
// faultstring give their texts. Malformed XML ends the loop at the reader's error, keeping what
// was found before it. With an empty operation only the fault elements can match in practice.
SoapReply parseReply(const HttpResponse &r, const QString &operation) {
    SoapReply out;
    out.status = r.status;
    out.contentType = r.contentType;
    QXmlStreamReader xml(r.body);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        // name() is a view into the reader's buffer, so it is compared in place here rather than
        // kept.
        const auto name = xml.name();
        if (name == QString(operation + QStringLiteral("Result")))
            out.result = xml.readElementText();
        else if (name == QLatin1String("Fault"))
            out.fault = true;
        else if (name == QLatin1String("faultcode"))
            out.faultCode = xml.readElementText();
        else if (name == QLatin1String("faultstring"))
            out.faultString = xml.readElementText();
    }
    // The status and content type are copied even when the body could not be parsed, so callers
    // can still check for 500 or 503 on a non-XML body.
    return out;
}

// One response read from a raw connection: status, head and a Content-Length body.
struct RawResponse {
    // Stays 0 when no complete head arrived before the connection closed or the time ran out. The
    // malformed-HTTP test reads this as the host answering nothing.
    int status = 0;
    QByteArray head;
    QByteArray body;
};

// Each test gets a host process of its own and a client bound to that host's session cookies, so
// no state carries over between tests. host is declared before http on purpose: members are built
// in declaration order, and http's initialiser calls host.sessionCookies().
class HostTest : public ::testing::Test {
protected:
    // Sends through the fixture's client, so the call carries whatever session the host's signIn()
    // left in the shared cookies.
    SoapReply soap(const Endpoint &e, const QString &operation, const Args &args) {
        return soapOn(http, e, operation, args);
    }
    // Posts the envelope with a UTF-8 text/xml content type and a SOAPAction of the form
    // "ns/operation" in double quotes, then parses the reply for that operation. Taking the client
    // as a parameter lets a test call from a separate cookie jar, that is, as another console with
    // a session of its own.
    SoapReply soapOn(HttpClient &client, const Endpoint &e, const QString &operation, const Args &args) {
        const HttpResponse r =
            client.post(host.url(QLatin1String(e.path)), envelope(QLatin1String(e.ns), operation, args),
                        {{"Content-Type", "text/xml; charset=\"utf-8\""},
                         {"SOAPAction", QByteArray("\"") + e.ns + '/' + operation.toLatin1() + '"'}});
        return parseReply(r, operation);
    }
    // A call on a connection of its own with the header lines given, as it comes back.
    RawResponse postRaw(const Endpoint &e, const QString &operation, const Args &args,
                        const QByteArray &headerLines = {});
    // The result text of a call that must succeed.
    QString call(const Endpoint &e, const QString &operation, const Args &args) {
        // Uses EXPECT rather than ASSERT, so a failed call is reported with its fault text while
        // the test goes on with whatever result came back.
        const SoapReply r = soap(e, operation, args);
        EXPECT_EQ(r.status, 200) << operation.toStdString() << ": " << r.faultString.toStdString();
        // A refused sign-in is not a fault here: CheckUser answers wrong credentials with an empty
        // result, and tests use call() for those cases.
        EXPECT_FALSE(r.fault);
        return r.result;
    }

    // Started per test and ended with the fixture. Its control interface backs signIn(),
    // queueChat(), calls(), agent() and the script helpers used below.
    HostProcess host;
    // Within the session of the host's signIn().
    HttpClient http{HttpTimeouts{5000, 20000}, host.sessionCookies()};
};

// Reads exactly one HTTP response from a raw socket: the head up to the blank line, then a body of
// the Content-Length the head gives. A single 10-second timer covers head and body together.
// Without a Content-Length the body is empty, which is what the interim "100 Continue" response
// needs. Without a complete head it returns a default response with status 0.
RawResponse readResponse(QTcpSocket &socket) {
    RawResponse r;
    QByteArray data;
    QElapsedTimer timer;
    timer.start();
    qsizetype headEnd = -1;
    // indexOf is run on the whole buffer after each byte. Heads here are small, and the cost keeps
    // the read from ever running past the blank line.
    while ((headEnd = data.indexOf("\r\n\r\n")) < 0 && timer.elapsed() < 10000) {
        // Gives up only when nothing is buffered, nothing comes within 500 ms and the socket is no
        // longer connected. A connection that stays open keeps being polled until the 10 seconds
        // run out, while one the host closed ends the read within half a second.
        if (!socket.bytesAvailable() && !socket.waitForReadyRead(500) &&
            socket.state() != QAbstractSocket::ConnectedState)
            break;
        data += socket.read(1); // byte by byte, so nothing of a next response is taken
    }
    if (headEnd < 0)
        return r;
    // The head excludes the blank line. For "HTTP/1.1 200 OK" the status is the three characters
    // after the 9-character "HTTP/1.1 " prefix, giving 200.
    r.head = data.left(headEnd);
    r.status = r.head.mid(9, 3).toInt();
    // The header name is matched case-insensitively. mid(15) skips the 15 characters of
    // "content-length:", and trimmed() drops the space and the trailing CR left by splitting on LF
    // alone. If the head has several such lines, the last one wins.
    qsizetype length = 0;
    for (const QByteArray &line : r.head.split('\n'))
        if (line.toLower().startsWith("content-length:"))
            length = line.mid(15).trimmed().toLongLong();
    // Asks only for the bytes still missing, so a pipelined next response stays in the socket for
    // the following readResponse call.
    while (r.body.size() < length && timer.elapsed() < 10000) {
        if (!socket.bytesAvailable() && !socket.waitForReadyRead(500) &&
            socket.state() != QAbstractSocket::ConnectedState)
            break;
        r.body += socket.read(length - r.body.size());
    }
    return r;
}

// Always connects over IPv4 loopback and waits up to 5 seconds. False means the connection was
// refused or timed out.
bool connectTo(QTcpSocket &socket, quint16 port) {
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    return socket.waitForConnected(5000);
}

// Uses a fresh connection with no cookie jar, so the only headers sent are the fixed ones plus
// headerLines. That is how tests send a hand-made Cookie, or none at all. Each extra line must end
// in CRLF because it is placed before Content-Length. If the host cannot be reached, the response
// comes back empty with status 0.
RawResponse HostTest::postRaw(const Endpoint &e, const QString &operation, const Args &args,
                              const QByteArray &headerLines) {
    QTcpSocket socket;
    if (!connectTo(socket, host.port()))
        return {};
    const QByteArray body = envelope(QLatin1String(e.ns), operation, args);
    socket.write("POST " + QByteArray(e.path) + " HTTP/1.1\r\nHost: x\r\nContent-Type: text/xml\r\n" +
                 headerLines + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
    return readResponse(socket);
}

// Checks that each WSDL is found whatever the case of the path or of "wsdl", and that its location
// attribute is built from the address the client used plus the endpoint's canonical spelling. For
// example, "/chatservice.asmx?wsdl" must still point at "/ChatService.asmx". A fixed localhost
// placeholder must never appear.
TEST_F(HostTest, ServesEachWsdlWithTheAddressTheClientUsed) {
    const struct {
        const char *path;
        const char *endpoint;
    } cases[] = {
        {"/Login.asmx?wsdl", "/Login.asmx"},
        {"/ChatService.asmx?wsdl", "/ChatService.asmx"},
        {"/chatservice.asmx?wsdl", "/ChatService.asmx"},
        {"/NewViewer.asmx?WSDL", "/NewViewer.asmx"},
        {"/appfun.asmx?wsdl", "/appfun.asmx"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        const HttpResponse r = http.get(host.url(QLatin1String(c.path)));
        EXPECT_EQ(r.status, 200);
        EXPECT_TRUE(r.contentType.startsWith("text/xml"));
        // The expected text is location="<base URL><endpoint>", quoted exactly, so a stray port or
        // a different case fails the check.
        EXPECT_TRUE(r.body.contains("location=\"" + host.baseUrl().toUtf8() + c.endpoint + "\""))
            << r.body.left(300).constData();
        EXPECT_FALSE(r.body.contains("http://localhost/"));
    }
    EXPECT_EQ(http.get(host.url(QStringLiteral("/Nowhere.asmx?wsdl"))).status, 404);
}

// Sends raw Host headers that are not a plain host[:port]: one with quotes and markup, one with
// angle brackets, a port above 65535, one with a path, and an unclosed IPv6 bracket. Each of these
// must make the WSDL fall back to the address the host listens on. A well-formed name with a port,
// and a bracketed IPv6 address with a port, are taken as they stand.
TEST_F(HostTest, AHostHeaderThatIsNoPlainHostNeverReachesTheWsdl) {
    const struct {
        const char *host;
        const char *location; // the address the document gives
    } cases[] = {
        {"evil.example\"/><x y=\"", nullptr},
        {"a<b>", nullptr},
        {"a.example:99999", nullptr},
        {"a.example:80/x", nullptr},
        {"[::1", nullptr},
        {"chat.example.com:8080", "http://chat.example.com:8080/Login.asmx"},
        {"[::1]:81", "http://[::1]:81/Login.asmx"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.host);
        QTcpSocket socket;
        ASSERT_TRUE(connectTo(socket, host.port()));
        socket.write(QByteArray("GET /Login.asmx?wsdl HTTP/1.1\r\nHost: ") + c.host + "\r\n\r\n");
        const RawResponse r = readResponse(socket);
        ASSERT_EQ(r.status, 200);
        // A null location in the table means the fallback case, which expects the host's own URL
        // for the Login endpoint.
        const QByteArray expected = c.location ? QByteArray(c.location) : host.url("/Login.asmx").toUtf8();
        EXPECT_TRUE(r.body.contains("location=\"" + expected + "\"")) << r.body.right(300).constData();
        // The first case tries to close the attribute and open an element named x, so finding "<x
        // " would mean the header's text reached the document as markup.
        EXPECT_FALSE(r.body.contains("<x ")) << "no markup from the header";
    }

    // A configured public address is given whatever the client sent.
    HostProcess fixed({QStringLiteral("--public-address"), QStringLiteral("https://chat.example.com")});
    // A second host, started with a configured public address, must use that address in the WSDL
    // and ignore the client's Host header entirely.
    QTcpSocket socket;
    ASSERT_TRUE(connectTo(socket, fixed.port()));
    socket.write("GET /ChatService.asmx?wsdl HTTP/1.1\r\nHost: other.example\r\n\r\n");
    const RawResponse r = readResponse(socket);
    ASSERT_EQ(r.status, 200);
    EXPECT_TRUE(r.body.contains("location=\"https://chat.example.com/ChatService.asmx\""));
    EXPECT_FALSE(r.body.contains("other.example"));
}

// Posts five spellings of the sign-in operation, each with the password under two argument names,
// while the SOAPAction always names CheckUser. The log must hold one entry per request and never
// the password value. Only the exact declared name keeps its other arguments. The lower-case
// "checkUser" counts as undeclared and is logged with no arguments at all.
TEST_F(HostTest, NoPasswordReachesTheCallLogWhateverTheOperationIsCalled) {
    host.clearCalls();
    for (const char *operation : {"CheckUser", "checkUser", "CHECKUSER", "Checkuser", "NoSuchOperation"}) {
        http.post(host.url(QStringLiteral("/Login.asmx")),
                  envelope(QStringLiteral("Check"), QLatin1String(operation),
                           {{"c_name", "demo"},
                            {"u_name", "admin"},
                            {"u_password", "admin123"},
                            {"U_PASSWORD", "admin123"},
                            {"statu", "1"}}),
                  {{"Content-Type", "text/xml"}, {"SOAPAction", "\"Check/CheckUser\""}});
    }
    const QList<HostCall> calls = host.calls();
    // Five requests give five entries, so even a body naming an unknown operation, or a name that
    // differs only in case, is still recorded.
    ASSERT_EQ(calls.size(), 5);
    for (const HostCall &c : calls)
        for (const auto &arg : c.args)
            EXPECT_NE(arg.second, QLatin1String("admin123")) << c.operation.toStdString();
    EXPECT_EQ(calls[0].arg(QStringLiteral("u_name")), QLatin1String("admin"))
        << "a declared operation keeps the rest";
    EXPECT_TRUE(calls[1].args.isEmpty()) << "an undeclared one keeps no argument";
}

// A run of failures in this table never reaches five, because the successful sign-ins in between
// reset it. The longest run is three: wrong password, empty password, wrong site. This keeps the
// sign-in pause from turning later rows into faults.
TEST_F(HostTest, CheckUserAnswersTheCompanyCodeOnlyForTheRightCredentials) {
    const struct {
        const char *site, *agent, *password;
        const char *expected;
    } cases[] = {
        // Fewer than five failures in a row: no pause comes between.
        {"demo", "admin", "admin123", "C1001"},
        {"demo", "admin", "wrong", ""},
        {"demo", "admin", "", ""},
        {"other", "admin", "admin123", ""},
        {"demo", "kefu1", "kefu123", "C1001"},
        {"demo", "nobody", "admin123", ""},
        {"demo", "kefu1", "admin123", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.site) + "/" + c.agent + "/" + c.password);
        // Only the matching site, account and password give the company code. A known password
        // used with another account gets the same empty answer as any other refusal.
        EXPECT_EQ(call(kLogin, QStringLiteral("CheckUser"),
                       {{"c_name", c.site}, {"u_name", c.agent}, {"u_password", c.password}, {"statu", "1"}}),
                  QLatin1String(c.expected));
    }

    // The status given at login is kept, SetState changes it, a refused login does not.
    call(kLogin, QStringLiteral("CheckUser"),
         {{"c_name", "demo"}, {"u_name", "kefu1"}, {"u_password", "kefu123"}, {"statu", "2"}});
    // The status sent as "statu" at sign-in is stored on the agent's record and read back through
    // the control interface.
    EXPECT_EQ(host.agent(QStringLiteral("C1001"), QStringLiteral("kefu1")).value("state").toInt(), 2);
    // A refused sign-in must leave the stored state untouched, so the 2 set just above stays even
    // though this call sends 1.
    call(kLogin, QStringLiteral("CheckUser"),
         {{"c_name", "demo"}, {"u_name", "kefu1"}, {"u_password", "bad"}, {"statu", "1"}});
    EXPECT_EQ(host.agent(QStringLiteral("C1001"), QStringLiteral("kefu1")).value("state").toInt(), 2);
    // SetState answers with the literal text "true", not a boolean element, and changes the stored
    // state to the value given.
    EXPECT_EQ(
        call(kLogin, QStringLiteral("SetState"), {{"u_name", "kefu1"}, {"state", "0"}, {"c_code", "C1001"}}),
        QLatin1String("true"));
    EXPECT_EQ(host.agent(QStringLiteral("C1001"), QStringLiteral("kefu1")).value("state").toInt(), 0);
}

// Follows a chat from start to end. Two chats are queued, and GetChatId hands each out once,
// oldest first, then answers empty. A taken chat is marked as taken by the polling agent.
// GetChatLog drains pending visitor texts once and is refused for another company. WriteLog stores
// the agent's text. After the visitor leaves, the pending text comes first, then "leave", and
// RemoveChatId closes the chat.
TEST_F(HostTest, ChatRoadFromQueueToLeave) {
    host.signIn();
    VisitorChat visitor;
    visitor.opening = QStringLiteral("您好，我想咨询");
    visitor.visitorId = QStringLiteral("V7");
    visitor.ip = QStringLiteral("10.0.0.7");
    visitor.keyword = QStringLiteral("客服");
    visitor.browser = QStringLiteral("Firefox");
    visitor.engine = QStringLiteral("百度");
    visitor.resolution = QStringLiteral("1920*1080");
    visitor.region = QStringLiteral("杭州");
    // queueChat answers the new chat's code. The second chat uses a default VisitorChat, so its
    // details are empty, and only its code prefix is checked below.
    const QString first = host.queueChat(QStringLiteral("C1001"), visitor);
    const QString second = host.queueChat(QStringLiteral("C1001"), {});
    ASSERT_FALSE(first.isEmpty());
    ASSERT_NE(first, second);

    const Args poll{{"u_id", "admin"}, {"c_id", "C1001"}};
    // The first reply lists the chat code, the visitor id and the opening text, separated by
    // commas, then the visitor's details separated by bars in this order: address, keyword,
    // browser, engine, resolution, region.
    EXPECT_EQ(call(kChat, QStringLiteral("GetChatId"), poll),
              first + QStringLiteral(",V7,您好，我想咨询,10.0.0.7|客服|Firefox|百度|1920*1080|杭州"));
    EXPECT_TRUE(call(kChat, QStringLiteral("GetChatId"), poll).startsWith(second + QLatin1Char(',')));
    // Both queued chats have been handed out, so a third poll finds nothing.
    EXPECT_EQ(call(kChat, QStringLiteral("GetChatId"), poll), QString());
    EXPECT_EQ(host.chat(first).value("state").toString(), QLatin1String("taken"));
    EXPECT_EQ(host.chat(first).value("agent").toString(), QLatin1String("admin"));

    const Args log{{"c_id", "C1001"}, {"chatcode", first}};
    // Nothing has been written yet, so the log answers empty rather than with a fault.
    EXPECT_EQ(call(kChat, QStringLiteral("GetChatLog"), log), QString());
    // Texts put in through the control interface are shaped as the visitor page's.
    host.addVisitorText(first, QStringLiteral("<b>在吗？</b>"));
    host.addVisitorText(first, QStringLiteral("价格多少\r\n"));
    EXPECT_EQ(call(kChat, QStringLiteral("GetChatLog"), log),
              QStringLiteral("&lt;b&gt;在吗？&lt;/b&gt;<br>价格多少"));
    // Reading drains the log, so an immediate second read is empty.
    EXPECT_EQ(call(kChat, QStringLiteral("GetChatLog"), log), QString());
    // Another company cannot read this chat.
    EXPECT_TRUE(soap(kChat, QStringLiteral("GetChatLog"), {{"c_id", "C9999"}, {"chatcode", first}}).fault);

    // The agent's text is stored exactly as sent, including the markup and the bare ampersand,
    // unlike the visitor texts, which are escaped.
    EXPECT_EQ(call(kChat, QStringLiteral("WriteLog"),
                   {{"c_id", "C1001"}, {"chatcode", first}, {"msg", "<p>您好 & 欢迎</p>"}}),
              QLatin1String("true"));
    EXPECT_EQ(host.chat(first).value("agentMessages").toArray(),
              QJsonArray{QStringLiteral("<p>您好 & 欢迎</p>")});

    // Text written before leaving is delivered first, then "leave".
    host.addVisitorText(first, QStringLiteral("再见"));
    // Marks the visitor gone after one more text is queued, so the test can check that the text is
    // delivered before the leave signal.
    host.visitorLeft(first);
    EXPECT_EQ(call(kChat, QStringLiteral("GetChatLog"), log), QStringLiteral("再见"));
    EXPECT_EQ(call(kChat, QStringLiteral("GetChatLog"), log), QLatin1String("leave"));

    // Here u_id carries a display name rather than an account, and the chat is still closed. The
    // call is matched by chat code and company.
    EXPECT_EQ(call(kChat, QStringLiteral("RemoveChatId"),
                   {{"u_id", "访客一"}, {"chatcode", first}, {"c_id", "C1001"}}),
              QLatin1String("true"));
    EXPECT_EQ(host.chat(first).value("state").toString(), QLatin1String("closed"));
}

// Each record of GetLeaveMsg has 15 bar-separated fields, and records are joined by "#". The
// seeded company has messages 1 and 2, so the first answer holds two records. A message goes to
// the company once, not once per agent. In values added later, separator and delimiter characters
// are replaced by their full-width forms: the space in the name, and the comma, bar and hash in
// the content.
TEST_F(HostTest, GetLeaveMsgHandsOutEachMessageOnceFifteenFieldsByBarAndRecordsByHash) {
    host.signIn();
    const QString reply = call(kChat, QStringLiteral("GetLeaveMsg"), {{"sid", "admin"}, {"c_code", "C1001"}});
    const QStringList records = reply.split(QLatin1Char('#'));
    ASSERT_EQ(records.size(), 2) << reply.toStdString();
    EXPECT_EQ(records[0],
              QStringLiteral("1|V100001|2024-01-15 09:30:00|张三|13900000001|zhangsan@example.com|咨询价格|"
                             "请问产品价格是多少？|192.168.1.10|在线客服|IE|百度|1024*768||北京"));
    // The second seeded record is checked only for shape: 15 fields means 14 bars, even where
    // fields are empty.
    EXPECT_EQ(records[1].split(QLatin1Char('|')).size(), 15);

    // Each message goes out once, to whichever agent of the company asks first.
    EXPECT_EQ(call(kChat, QStringLiteral("GetLeaveMsg"), {{"sid", "kefu1"}, {"c_code", "C1001"}}), QString());

    // Values put in through the control interface keep to their fields.
    host.addLeaveMessage({{"company", "C1001"},
                          {"visitorId", "V3"},
                          {"time", "2024-02-01 08:00:00"},
                          {"name", "王 五"},
                          {"content", "请回电,谢谢|#1"},
                          {"region", "广州"}});
    const QString after = call(kChat, QStringLiteral("GetLeaveMsg"), {{"sid", "admin"}, {"c_code", "C1001"}});
    // The added message is numbered 3, after the seeded two. Fields not given stay empty, so
    // region lands in the last field after eight empty ones.
    EXPECT_EQ(after, QStringLiteral("3|V3|2024-02-01 08:00:00|王　五||||请回电，谢谢｜＃1|||||||广州"));
    EXPECT_EQ(call(kChat, QStringLiteral("GetLeaveMsg"), {{"sid", "admin"}, {"c_code", "C1001"}}), QString());
}

// The console asks again only once it has stored what it got: until then the
// messages stay held by its session, and come back when it ends unconfirmed.
TEST_F(HostTest, LeftMessagesOfASessionEndedUnconfirmedAreHandedOutAgain) {
    // The console always asks as the administrator of C1001. What changes between the steps below
    // is the session the request comes in.
    const Args ask{{"sid", "admin"}, {"c_code", "C1001"}};
    // Takes the first field, the message number, of each record. Skipping empty parts makes an
    // empty reply an empty list, so "1|...#2|..." gives {"1", "2"} and "" gives {}.
    auto numbers = [](const QString &reply) {
        QStringList out;
        for (const QString &record : reply.split(QLatin1Char('#'), Qt::SkipEmptyParts))
            out << record.section(QLatin1Char('|'), 0, 0);
        return out;
    };
    host.signIn();
    // The first ask hands out 1 and 2 and holds them for this session until it asks again.
    ASSERT_EQ(numbers(call(kChat, QStringLiteral("GetLeaveMsg"), ask)), (QStringList{"1", "2"}));
    // The console quits before storing them: its session ends with SetState "0".
    EXPECT_EQ(
        call(kLogin, QStringLiteral("SetState"), {{"u_name", "admin"}, {"state", "0"}, {"c_code", "C1001"}}),
        QLatin1String("true"));

    // A new session, here signed in as kefu1 while the request still names admin in sid, gets 1
    // and 2 again. That shows they were released when the earlier session ended with SetState "0".
    host.signIn(QStringLiteral("kefu1"));
    EXPECT_EQ(numbers(call(kChat, QStringLiteral("GetLeaveMsg"), ask)), (QStringList{"1", "2"}));
    // The new message is numbered 3, after the seeded two.
    host.addLeaveMessage({{"company", "C1001"}, {"content", "新的"}});
    // Asking again confirms the two: only the new one comes.
    EXPECT_EQ(numbers(call(kChat, QStringLiteral("GetLeaveMsg"), ask)), QStringList{"3"});

    // That session ends as the idle limit ends it, "3" not yet confirmed: it comes
    // back, the first two do not.
    host.endSessions();
    host.signIn();
    // Only 3 returns, and the second ask confirms it, so the queue is empty after that.
    EXPECT_EQ(numbers(call(kChat, QStringLiteral("GetLeaveMsg"), ask)), QStringList{"3"});
    EXPECT_EQ(call(kChat, QStringLiteral("GetLeaveMsg"), ask), QString());
}

// CheckViewer pops one notice per agent and per call. The administrator gets the seeded notice
// once and then nothing. A notice added for kefu1 is neither seen by the administrator nor removed
// by the administrator's calls.
TEST_F(HostTest, NoticesArePoppedOncePerAgent) {
    host.signIn();
    host.addNotice(QStringLiteral("C1001"), QStringLiteral("kefu1"), QStringLiteral("第二条"));
    const Args admin{{"sid", "admin"}, {"c_code", "C1001"}};
    // The seeded notice is the same text the later tests use to tell an ordinary CheckViewer
    // answer from a scripted one.
    EXPECT_EQ(call(kViewer, QStringLiteral("CheckViewer"), admin), QStringLiteral("有新访客进入网站"));
    EXPECT_EQ(call(kViewer, QStringLiteral("CheckViewer"), admin), QString());
    EXPECT_EQ(call(kViewer, QStringLiteral("CheckViewer"), {{"sid", "kefu1"}, {"c_code", "C1001"}}),
              QStringLiteral("第二条"));
}

// Each administration call answers "true" or "false" as text, and the query that follows must
// reflect it. Adding a department twice answers "false" rather than a fault. A renamed department
// keeps its place in the list, so after renaming the added one and deleting the seeded second one,
// the list reads the seeded first and the renamed one.
TEST_F(HostTest, AdministrationOperationsChangeWhatTheQueriesAnswer) {
    host.signIn();
    const auto t = QStringLiteral("true");
    EXPECT_EQ(call(kApp, QStringLiteral("GetDepart"), {{"cid", "C1001"}}), QStringLiteral("客服部,销售部"));
    EXPECT_EQ(call(kApp, QStringLiteral("AddDepart"), {{"d_name", "技术部"}, {"cid", "C1001"}}), t);
    EXPECT_EQ(call(kApp, QStringLiteral("AddDepart"), {{"d_name", "技术部"}, {"cid", "C1001"}}),
              QLatin1String("false"));
    EXPECT_EQ(call(kApp, QStringLiteral("EditDepart"),
                   {{"d_name", "研发部"}, {"d_name_old", "技术部"}, {"cid", "C1001"}}),
              t);
    EXPECT_EQ(call(kApp, QStringLiteral("DelDepart"), {{"d_name", "销售部"}, {"cid", "C1001"}}), t);
    EXPECT_EQ(call(kApp, QStringLiteral("GetDepart"), {{"cid", "C1001"}}), QStringLiteral("客服部,研发部"));

    // GetServerInfo answers with display name, email, mobile, the sys flag and department,
    // separated by commas.
    EXPECT_EQ(call(kApp, QStringLiteral("GetServerInfo"), {{"cid", "C1001"}, {"sid", "admin"}}),
              QStringLiteral("管理员,admin@example.com,13800000001,true,客服部"));
    const Args newAgent{
        {"s_name", "kefu2"},        {"s_showname", "小王"}, {"s_pwd", "pw2"}, {"d_name", "研发部"},
        {"email", "w@example.com"}, {"mobile", "139"},      {"sys", "false"}, {"cid", "C1001"}};
    EXPECT_EQ(call(kApp, QStringLiteral("AddService"), newAgent), t);
    // The new agent signs in on a console of his own.
    HttpClient newConsole;
    EXPECT_EQ(soapOn(newConsole, kLogin, QStringLiteral("CheckUser"),
                     {{"c_name", "demo"}, {"u_name", "kefu2"}, {"u_password", "pw2"}, {"statu", "1"}})
                  .result,
              QLatin1String("C1001"));
    // The indices follow the order of newAgent: 1 is the display name, 2 the password and 6 the
    // sys flag. Reordering newAgent would make these edits change other fields.
    Args edited = newAgent;
    edited[1].second = QStringLiteral("王经理");
    edited[2].second = QStringLiteral("pw3");
    edited[6].second = QStringLiteral("true");
    EXPECT_EQ(call(kApp, QStringLiteral("EditService"), edited), t);
    EXPECT_EQ(call(kApp, QStringLiteral("GetServerInfo"), {{"cid", "C1001"}, {"sid", "kefu2"}}),
              QStringLiteral("王经理,w@example.com,139,true,研发部"));
    // The edited password is in force at once: the new agent signs in with it.
    EXPECT_EQ(soapOn(newConsole, kLogin, QStringLiteral("CheckUser"),
                     {{"c_name", "demo"}, {"u_name", "kefu2"}, {"u_password", "pw3"}, {"statu", "1"}})
                  .result,
              QLatin1String("C1001"));
    EXPECT_EQ(call(kApp, QStringLiteral("DelService"), {{"s_name", "kefu2"}, {"cid", "C1001"}}), t);
    // A deleted agent gives an empty answer, not a fault.
    EXPECT_EQ(call(kApp, QStringLiteral("GetServerInfo"), {{"cid", "C1001"}, {"sid", "kefu2"}}), QString());

    EXPECT_EQ(call(kApp, QStringLiteral("UpdateHelloTitle"),
                   {{"title", "欢迎光临"}, {"sid", "admin"}, {"cid", "C1001"}}),
              t);
    EXPECT_EQ(call(kApp, QStringLiteral("UpdateInviteTitle"),
                   {{"title", "需要帮助吗"}, {"sid", "admin"}, {"cid", "C1001"}}),
              t);
    // Both titles are stored on the administrator's own record, the agent named by sid, and read
    // back through the control interface.
    const QJsonObject admin = host.agent(QStringLiteral("C1001"), QStringLiteral("admin"));
    EXPECT_EQ(admin.value("greeting").toString(), QStringLiteral("欢迎光临"));
    EXPECT_EQ(admin.value("invitation").toString(), QStringLiteral("需要帮助吗"));

    Args company{{"linker", "赵六"},     {"email", "z@example.com"},
                 {"phone", "021-1"},     {"mobile", "137"},
                 {"address", "上海"},    {"fax", "021-2"},
                 {"mailcode", "200000"}, {"qq", "888"},
                 {"domain", "www.z.cn"}, {"cid", "C1001"}};
    EXPECT_EQ(call(kApp, QStringLiteral("UpdateCompany"), company), t);
    // GetCompany answers in its own order, which is not the order of UpdateCompany's arguments:
    // site, company name, domain, linker, email, mobile, phone, fax, address, postal code, qq. The
    // name is not one of the updated fields.
    EXPECT_EQ(
        call(kApp, QStringLiteral("GetCompany"), {{"cid", "C1001"}}),
        QStringLiteral("demo,岚舟示例公司,www.z.cn,赵六,z@example.com,137,021-1,021-2,上海,200000,888"));
    // The last argument is cid. Pointing it at another company makes the same update a fault,
    // because the session belongs to C1001.
    company.last().second = QStringLiteral("C9999");
    EXPECT_TRUE(soap(kApp, QStringLiteral("UpdateCompany"), company).fault) << "not the company signed in";
}

// Signed in as the administrator of C1001, every operation but CheckUser naming
// another company is refused with a client fault, and CheckUser of an unknown
// company answers empty.
TEST_F(HostTest, EveryOperationForACompanyNotSignedInIsRefused) {
    // Signs in as the administrator of C1001, then calls every operation of every port the
    // contract declares, with each argument set to "X", except "sys", which gets "true". Any
    // argument that names a company therefore names one other than C1001.
    host.signIn();
    for (const contract::Port &port : contract::ports()) {
        const QByteArray path = port.endpointPath.toLatin1();
        const QByteArray ns = port.targetNamespace.toLatin1();
        for (const contract::Operation &op : port.operations) {
            SCOPED_TRACE(op.name.toStdString());
            Args args;
            for (const QString &p : op.params)
                args.append({p, p == QLatin1String("sys") ? QStringLiteral("true") : QStringLiteral("X")});
            // The Endpoint points into path and ns, which live until the end of the port's loop
            // body and so cover the whole call.
            const SoapReply r = soap({path.constData(), ns.constData()}, op.name, args);
            // CheckUser is the one call that may name any company. Here it is an unknown site,
            // answered with 200 and an empty result.
            if (op.name == QLatin1String("CheckUser")) {
                EXPECT_EQ(r.status, 200);
                EXPECT_TRUE(r.result.isEmpty());
                continue;
            }
            // Every other operation must fail as a client fault with a message: status 500 and the
            // soap:Client code.
            EXPECT_EQ(r.status, 500);
            EXPECT_TRUE(r.fault);
            EXPECT_EQ(r.faultCode, QLatin1String("soap:Client"));
            EXPECT_FALSE(r.faultString.isEmpty());
        }
    }
}

// The value of the cookie a reply head sets, with its attributes; empty when none.
QByteArray setCookie(const QByteArray &head) {
    // Only the first Set-Cookie line is returned. mid(11) skips the 11 characters of
    // "set-cookie:", and trimmed() removes the CR left by splitting on LF.
    for (const QByteArray &line : head.split('\n'))
        if (line.toLower().startsWith("set-cookie:"))
            return line.mid(11).trimmed();
    return {};
}

// A sign-in is a session named by a cookie, never the calling address: every
// console of an office comes from its router's one address. From one address the
// agent's console cannot do what only the administrator may, a client that never
// signed in can do nothing that needs a sign-in, and the administrator's console
// goes on working.
TEST_F(HostTest, SessionsNotTheAddressDecideWhatACallMayDo) {
    // Three clients with jars of their own: two consoles that sign in and one that never does. All
    // three connect from the same loopback address, so any difference in what they may do can only
    // come from their cookies.
    const HttpTimeouts timeouts{5000, 20000};
    HttpClient adminConsole(timeouts, std::make_shared<CookieJar>());
    HttpClient agentConsole(timeouts, std::make_shared<CookieJar>());
    HttpClient stranger(timeouts, std::make_shared<CookieJar>());
    // Returns only the result text, so a refused sign-in shows up as an empty string.
    auto signIn = [&](HttpClient &client, const char *account, const char *password) {
        return soapOn(client, kLogin, QStringLiteral("CheckUser"),
                      {{"c_name", "demo"}, {"u_name", account}, {"u_password", password}, {"statu", "1"}})
            .result;
    };
    ASSERT_EQ(signIn(adminConsole, "admin", "admin123"), QLatin1String("C1001"));
    ASSERT_EQ(signIn(agentConsole, "kefu1", "kefu123"), QLatin1String("C1001"));
    // Answers the fault text, or empty when the call succeeded, so each check below names the
    // exact refusal it expects.
    auto fault = [&](HttpClient &client, const Endpoint &e, const char *operation, const Args &args) {
        const SoapReply r = soapOn(client, e, QLatin1String(operation), args);
        return r.fault ? r.faultString : QString();
    };
    // The fault text for a call without a valid session. Every check that a client is not signed
    // in compares against this text.
    const QString notSignedIn = QStringLiteral("未登录或登录已超时，请重新登录。");

    // The agent makes himself the administrator with a new password: refused.
    const Args takeOver{{"s_name", "admin"}, {"s_showname", "x"}, {"s_pwd", "taken"}, {"d_name", ""},
                        {"email", ""},       {"mobile", ""},      {"sys", "true"},    {"cid", "C1001"}};
    // An agent may edit only his own record. Naming the administrator's account is refused with
    // its own message, not with the sign-in one.
    EXPECT_EQ(fault(agentConsole, kApp, "EditService", takeOver),
              QStringLiteral("只能修改自己的信息；修改其他客服的信息需要管理员登录。"));
    const Args newAdmin{{"s_name", "boss2"}, {"s_showname", "x"}, {"s_pwd", "pw"}, {"d_name", ""},
                        {"email", ""},       {"mobile", ""},      {"sys", "true"}, {"cid", "C1001"}};
    // Adding an account, here one with the sys flag set, needs the company's administrator.
    EXPECT_EQ(fault(agentConsole, kApp, "AddService", newAdmin),
              QStringLiteral("此操作需要本公司的管理员登录。"));
    EXPECT_EQ(fault(agentConsole, kChat, "GetChatId", {{"u_id", "kefu1"}, {"c_id", "C1001"}}), QString())
        << "the agent may chat";

    // A client that never signed in gets nothing, whatever it asks for.
    EXPECT_EQ(fault(stranger, kApp, "AddService", newAdmin), notSignedIn);
    EXPECT_EQ(fault(stranger, kApp, "EditService", takeOver), notSignedIn);
    EXPECT_EQ(fault(stranger, kApp, "GetDepart", {{"cid", "C1001"}}), notSignedIn);
    EXPECT_EQ(fault(stranger, kChat, "GetChatId", {{"u_id", "admin"}, {"c_id", "C1001"}}), notSignedIn);
    EXPECT_EQ(fault(stranger, kLogin, "SetState", {{"u_name", "admin"}, {"state", "0"}, {"c_code", "C1001"}}),
              notSignedIn);
    // Nor with a cookie of its own making.
    const QByteArray forged = "qorx_session=" + QByteArray(43, 'A');
    // A cookie with the real name and length (43 characters, as ASignInSetsASessionCookie checks)
    // is sent over a raw connection, so no jar is involved. It must be refused with the same
    // not-signed-in text.
    const RawResponse forgedReply =
        postRaw(kApp, QStringLiteral("GetDepart"), {{"cid", "C1001"}}, "Cookie: " + forged + "\r\n");
    EXPECT_EQ(forgedReply.status, 500);
    EXPECT_TRUE(QString::fromUtf8(forgedReply.body).contains(notSignedIn));

    // The administrator's console goes on working, his password unchanged.
    EXPECT_EQ(fault(adminConsole, kApp, "AddDepart", {{"d_name", "技术部"}, {"cid", "C1001"}}), QString());
    // The department added just before by the administrator's console is listed, so his session
    // survived everything the other clients tried.
    EXPECT_EQ(soapOn(adminConsole, kApp, QStringLiteral("GetDepart"), {{"cid", "C1001"}}).result,
              QStringLiteral("客服部,销售部,技术部"));
    // Signing in with the account the agent tried to add, and with the password he tried to set,
    // both fail. This shows the refused calls above changed nothing.
    EXPECT_EQ(signIn(stranger, "boss2", "pw"), QString()) << "no account was added";
    EXPECT_EQ(signIn(stranger, "admin", "taken"), QString()) << "the password was not changed";

    // SetState "0" ends the agent's session only.
    EXPECT_EQ(
        fault(agentConsole, kLogin, "SetState", {{"u_name", "kefu1"}, {"state", "0"}, {"c_code", "C1001"}}),
        QString());
    // SetState "0" ended the agent's own session. His next call is refused, while the
    // administrator's session keeps working.
    EXPECT_EQ(fault(agentConsole, kChat, "GetChatId", {{"u_id", "kefu1"}, {"c_id", "C1001"}}), notSignedIn);
    EXPECT_EQ(fault(adminConsole, kApp, "GetDepart", {{"cid", "C1001"}}), QString());

    // The call list keeps no password.
    for (const HostCall &c : host.calls(QStringLiteral("CheckUser")))
        EXPECT_EQ(c.arg(QStringLiteral("u_password")), QLatin1String("********"));
}

// The session cookie: random, kept from scripts, sent back to this site only, and
// over TLS only when the host is told its clients reach it so.
TEST_F(HostTest, ASignInSetsASessionCookie) {
    // The fourth argument, "statu", is the status to sign in with, and index 2 is the password,
    // which the refused case below replaces.
    const Args login{{"c_name", "demo"}, {"u_name", "admin"}, {"u_password", "admin123"}, {"statu", "1"}};
    // Two sign-ins on raw connections that send no cookie, so each must get a new session cookie
    // in its reply head.
    const QByteArray first = setCookie(postRaw(kLogin, QStringLiteral("CheckUser"), login).head);
    const QByteArray second = setCookie(postRaw(kLogin, QStringLiteral("CheckUser"), login).head);
    // The whole header is pinned down: the cookie name, 43 characters of the URL-safe base64
    // alphabet, path "/", HttpOnly and SameSite=Strict, and nothing else. In particular it has no
    // Secure flag on a host that was not started with --behind-tls.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^qorx_session=[A-Za-z0-9_-]{43}; Path=/; HttpOnly; "
                                                  "SameSite=Strict$"))
                    .match(QString::fromLatin1(first))
                    .hasMatch())
        << first.toStdString();
    EXPECT_NE(first, second) << "each sign-in is a session of its own";
    Args wrong = login;
    wrong[2].second = QStringLiteral("wrong");
    // A refused sign-in sets no cookie.
    EXPECT_TRUE(setCookie(postRaw(kLogin, QStringLiteral("CheckUser"), wrong).head).isEmpty());

    // The host speaks plain HTTP even here. The flag only tells it that clients reach it over TLS,
    // and then the cookie must end with "; Secure".
    HostProcess tls({QStringLiteral("--behind-tls")});
    QTcpSocket socket;
    ASSERT_TRUE(connectTo(socket, tls.port()));
    const QByteArray body = envelope(QStringLiteral("Check"), QStringLiteral("CheckUser"), login);
    socket.write("POST /Login.asmx HTTP/1.1\r\nHost: x\r\nContent-Type: text/xml\r\nContent-Length: " +
                 QByteArray::number(body.size()) + "\r\n\r\n" + body);
    EXPECT_TRUE(setCookie(readResponse(socket).head).endsWith("; Secure"));
}

// Guessing is slowed: after five failed sign-ins in a row, each further attempt
// within a growing pause is refused at once, the right password too, until the
// pause is over; a success then starts afresh.
TEST_F(HostTest, SignInsPauseAfterFiveFailuresInARow) {
    // Every attempt comes from the fixture's client, so all of them share one address and the
    // counts per account and per address rise together.
    auto checkUser = [&](const char *account, const char *password) {
        return soap(kLogin, QStringLiteral("CheckUser"),
                    {{"c_name", "demo"}, {"u_name", account}, {"u_password", password}, {"statu", "1"}});
    };
    // The first five failures are answered as ordinary refusals: an empty result and no fault.
    for (int i = 0; i < 5; ++i) {
        const SoapReply r = checkUser("admin", "guess");
        EXPECT_FALSE(r.fault) << "attempt " << i + 1 << ": " << r.faultString.toStdString();
        EXPECT_TRUE(r.result.isEmpty());
    }
    const QString tooMany = QStringLiteral("登录尝试过多，请稍后再试。");
    // Within the pause, even the right password is refused with the "too many attempts" fault, for
    // admin and also for kefu1. kefu1 has no failures of his own, so his refusal comes from the
    // shared address.
    for (const char *account : {"admin", "kefu1"}) {
        const SoapReply r = checkUser(account, account == QLatin1String("admin") ? "admin123" : "kefu123");
        EXPECT_TRUE(r.fault) << account << ": paused for the account and for the address";
        EXPECT_EQ(r.faultCode, QLatin1String("soap:Client"));
        EXPECT_EQ(r.faultString, tooMany);
    }
    // The pause (a second) ends; the attempts made during it did not lengthen it.
    QElapsedTimer waited;
    // Polls every 200 ms with the right password, for up to 10 seconds. The attempts inside the
    // pause are refused, and a success within the bound shows those refused attempts did not
    // lengthen the pause.
    waited.start();
    SoapReply r;
    do {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        r = checkUser("admin", "admin123");
    } while (r.fault && waited.elapsed() < 10000);
    EXPECT_EQ(r.result, QLatin1String("C1001")) << r.faultString.toStdString();
    // A single wrong guess after the success is an ordinary refusal again, so the success reset
    // the run of failures.
    EXPECT_FALSE(checkUser("admin", "guess").fault) << "the success ended the run of failures";
}

// Starts a host with the control interface off. Its control paths must answer 404 just like
// unknown pages, and an attempt to script a reply must also get 404.
TEST(HostControl, IsOffUnlessAskedFor) {
    HostProcess host({}, HostProcess::Control::Off);
    HttpClient http;
    for (const char *path : {"/control/calls", "/control/agent?company=C1001&account=admin"})
        EXPECT_EQ(http.get(host.url(QLatin1String(path))).status, 404) << path;
    const HttpResponse script =
        http.post(host.url(QStringLiteral("/control/script")),
                  R"({"operation": "CheckUser", "kind": "result", "result": "C1001"})",
                  {{"Content-Type", "application/json"}});
    EXPECT_EQ(script.status, 404);
    // With control off, signIn with a wrong password must throw. A scripted "C1001" would have
    // answered the sign-in, so the throw shows the script was not installed.
    EXPECT_THROW(host.signIn(QStringLiteral("admin"), QStringLiteral("wrong")), std::runtime_error)
        << "and no reply was scripted";
}

// The host records every call in arrival order: the port name, the operation, the argument names
// in the order sent, the values, and the SOAPAction and Content-Type headers exactly as received,
// quotes included. calls() with a name filters the list by operation, and clearCalls() empties it.
TEST_F(HostTest, RecordsEachCallWithArgumentsAndHeadersAsSent) {
    host.signIn();
    host.clearCalls();
    // Sent on purpose with a lower-case path and a plain content type, to show both are recorded
    // as sent and the call is still matched to ChatServiceSoap.
    http.post(host.url(QStringLiteral("/chatservice.asmx")),
              envelope(QStringLiteral("Chat"), QStringLiteral("WriteLog"),
                       {{"msg", "m"}, {"c_id", "C1001"}, {"chatcode", "1"}}),
              {{"Content-Type", "text/xml"}, {"SOAPAction", "\"Chat/WriteLog\""}});
    call(kChat, QStringLiteral("GetChatId"), {{"u_id", "admin"}, {"c_id", "C1001"}});

    const QList<HostCall> all = host.calls();
    // The WriteLog reply is not checked here. It only has to be recorded, ahead of the poll that
    // follows.
    ASSERT_EQ(all.size(), 2);
    EXPECT_EQ(all[0].port, QLatin1String("ChatServiceSoap"));
    EXPECT_EQ(all[0].operation, QLatin1String("WriteLog"));
    EXPECT_EQ(all[0].argNames(), (QStringList{"msg", "c_id", "chatcode"}));
    EXPECT_EQ(all[0].arg(QStringLiteral("msg")), QLatin1String("m"));
    EXPECT_EQ(all[0].soapAction, QLatin1String("\"Chat/WriteLog\""));
    EXPECT_EQ(all[0].contentType, QLatin1String("text/xml"));
    // The second entry comes through soapOn, whose content type carries the quoted charset
    // parameter.
    EXPECT_EQ(all[1].contentType, QLatin1String("text/xml; charset=\"utf-8\""));

    const QList<HostCall> polls = host.calls(QStringLiteral("GetChatId"));
    ASSERT_EQ(polls.size(), 1);
    EXPECT_EQ(polls[0].arg(QStringLiteral("u_id")), QLatin1String("admin"));
    host.clearCalls();
    EXPECT_TRUE(host.calls().isEmpty());
}

// A scripted reply replaces the given number of next calls to its operation, then the real
// behaviour returns. For example, a count of 2 gives "logined" twice and then the real company
// code.
TEST_F(HostTest, ScriptedRepliesReplaceTheNextCalls) {
    const Args login{{"c_name", "demo"}, {"u_name", "admin"}, {"u_password", "admin123"}, {"statu", "1"}};
    host.scriptReply(QStringLiteral("CheckUser"), QStringLiteral("logined"), 2);
    EXPECT_EQ(call(kLogin, QStringLiteral("CheckUser"), login), QLatin1String("logined"));
    EXPECT_EQ(call(kLogin, QStringLiteral("CheckUser"), login), QLatin1String("logined"));
    EXPECT_EQ(call(kLogin, QStringLiteral("CheckUser"), login), QLatin1String("C1001"));

    // Scripts of one operation apply in order; other operations are untouched.
    host.scriptFault(QStringLiteral("GetChatLog"), QStringLiteral("数据库错误"));
    host.scriptHttpError(QStringLiteral("GetChatLog"), 503, QStringLiteral("busy"));
    host.scriptReply(QStringLiteral("UpdateCompany"), QStringLiteral("false"));
    const Args log{{"c_id", "C1001"}, {"chatcode", "1"}};
    // A scripted fault is sent as a server fault with status 500 and the given text.
    const SoapReply fault = soap(kChat, QStringLiteral("GetChatLog"), log);
    EXPECT_EQ(fault.status, 500);
    EXPECT_TRUE(fault.fault);
    EXPECT_EQ(fault.faultCode, QLatin1String("soap:Server"));
    EXPECT_EQ(fault.faultString, QStringLiteral("数据库错误"));
    // Posted directly rather than through soap(), because the scripted error body is plain text
    // that parseReply would not keep.
    const HttpResponse error = http.post(host.url(QStringLiteral("/ChatService.asmx")),
                                         envelope(QStringLiteral("Chat"), QStringLiteral("GetChatLog"), log),
                                         {{"Content-Type", "text/xml"}});
    EXPECT_EQ(error.status, 503);
    EXPECT_EQ(error.body, "busy");
    // Both GetChatLog scripts are used up, so this is the real answer: empty, since chat "1" has
    // no pending text.
    EXPECT_EQ(call(kChat, QStringLiteral("GetChatLog"), log), QString());
    // The scripted "false" comes back whatever the arguments, so these empty fields never reach
    // the real update.
    EXPECT_EQ(call(kApp, QStringLiteral("UpdateCompany"),
                   {{"linker", ""},
                    {"email", ""},
                    {"phone", ""},
                    {"mobile", ""},
                    {"address", ""},
                    {"fax", ""},
                    {"mailcode", ""},
                    {"qq", ""},
                    {"domain", ""},
                    {"cid", "C1001"}}),
              QLatin1String("false"));

    // A script for every call until cleared.
    host.scriptReply(QStringLiteral("CheckViewer"), QStringLiteral("x"), -1);
    // A count of -1 answers every call until clearScripts(). Three calls are enough to go past the
    // count of one used when none is given.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(call(kViewer, QStringLiteral("CheckViewer"), {{"sid", "admin"}, {"c_code", "C1001"}}),
                  QLatin1String("x"));
    host.clearScripts();
    // After clearScripts() the real answer returns: the seeded notice, which no earlier
    // CheckViewer call in this test has taken.
    EXPECT_EQ(call(kViewer, QStringLiteral("CheckViewer"), {{"sid", "admin"}, {"c_code", "C1001"}}),
              QStringLiteral("有新访客进入网站"));

    // A script of an unknown kind is refused by the control interface, and the helper turns that
    // into an exception.
    EXPECT_THROW(host.control(QStringLiteral("script"), {{"operation", "CheckUser"}, {"kind", "bogus"}}),
                 std::runtime_error);
}

// GetChatId is delayed by 1.5 seconds and called from a second thread, with a client that shares
// the session's cookies. While that call is held up, a quick call on the fixture's client must
// finish first. The flag is atomic because the main thread reads it while the other thread may be
// writing it. slowResult is read only after join(), which orders the accesses.
TEST_F(HostTest, ADelayedReplyHoldsUpNoOtherClient) {
    host.signIn();
    host.scriptDelay(QStringLiteral("GetChatId"), 1500);
    std::atomic<bool> slowDone{false};
    // Starting from "unset" lets the final check tell a call that returned an empty answer from
    // one that never assigned a result.
    QString slowResult = QStringLiteral("unset");
    std::thread slow([&] {
        HttpClient other(HttpTimeouts{5000, 20000}, host.sessionCookies());
        slowResult =
            soapOn(other, kChat, QStringLiteral("GetChatId"), {{"u_id", "admin"}, {"c_id", "C1001"}}).result;
        slowDone = true;
    });
    // Let the slow call reach the host first.
    for (int i = 0; i < 100 && host.calls(QStringLiteral("GetChatId")).isEmpty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));

    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(call(kViewer, QStringLiteral("CheckViewer"), {{"sid", "admin"}, {"c_code", "C1001"}}),
              QStringLiteral("有新访客进入网站"));
    // The flag is read right after the quick call returns. If it is already set, the quick call
    // did not overtake the delayed one.
    EXPECT_FALSE(slowDone) << "the quick call waited for the delayed one (" << timer.elapsed() << " ms)";
    slow.join();
    // No chat is queued in this test, so the real GetChatId reply is empty. That reply came back
    // only after the delay.
    EXPECT_TRUE(slowResult.isEmpty()) << slowResult.toStdString(); // the normal reply, after the delay
}

// Every bad request must get status 500 with a UTF-8 text/xml content type and a soap:Client
// fault. The fault text must contain the named part: the unknown operation, the foreign namespace,
// the operation of another port, or the missing argument. An empty part matches any text. The
// document-type case declares an entity and must be refused like broken XML.
TEST_F(HostTest, BadSoapRequestsGetClientFaults) {
    const struct {
        const char *name;
        const char *path;
        QByteArray body;
        const char *faultPart;
    } cases[] = {
        {"not XML", "/Login.asmx", "hello", ""},
        {"broken XML", "/Login.asmx", envelope("Check", "CheckUser", {}).left(120), ""},
        {"unknown operation", "/Login.asmx", envelope("Check", "Shutdown", {}), "Shutdown"},
        {"wrong namespace", "/Login.asmx",
         envelope("Chat", "CheckUser", {{"c_name", ""}, {"u_name", ""}, {"u_password", ""}, {"statu", ""}}),
         "Chat"},
        {"operation of another port", "/Login.asmx",
         envelope("Check", "GetChatId", {{"u_id", ""}, {"c_id", ""}}), "GetChatId"},
        {"missing argument", "/ChatService.asmx", envelope("Chat", "GetChatId", {{"u_id", "admin"}}), "c_id"},
        {"document type", "/Login.asmx",
         "<?xml version=\"1.0\"?><!DOCTYPE x [<!ENTITY a \"aaaa\">]><x>&a;</x>", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const HttpResponse r =
            http.post(host.url(QLatin1String(c.path)), c.body, {{"Content-Type", "text/xml"}});
        // The operation is empty, so only the fault elements can match. These cases are judged by
        // the fault alone.
        const SoapReply s = parseReply(r, QString());
        EXPECT_EQ(r.status, 500);
        EXPECT_EQ(r.contentType, "text/xml; charset=utf-8");
        EXPECT_TRUE(s.fault);
        EXPECT_EQ(s.faultCode, QLatin1String("soap:Client"));
        EXPECT_TRUE(s.faultString.contains(QLatin1String(c.faultPart))) << s.faultString.toStdString();
    }
    // After all the refused requests the host still signs in normally.
    EXPECT_EQ(call(kLogin, QStringLiteral("CheckUser"),
                   {{"c_name", "demo"}, {"u_name", "admin"}, {"u_password", "admin123"}, {"statu", "1"}}),
              QLatin1String("C1001"));
}

// Each malformed request goes over a connection of its own and must get the listed status. A
// status of 0 means no reply at all, and then the host must also close the connection. Afterwards
// an ordinary page must still be served, showing the host went on running.
TEST_F(HostTest, MalformedHttpIsRefusedAndTheHostGoesOn) {
    const struct {
        const char *name;
        QByteArray request;
        int status;
    } cases[] = {
        // Not HTTP at all: the connection is closed without a reply.
        {"garbage", "GARBAGE\r\n\r\n", 0},
        {"no Host in HTTP/1.1", "GET / HTTP/1.1\r\n\r\n", 400},
        {"unknown version", "GET / HTTP/2.0\r\nHost: x\r\n\r\n", 505},
        {"bad header line", "GET / HTTP/1.1\r\nHost: x\r\nno colon here\r\n\r\n", 400},
        {"bad length", "POST /Login.asmx HTTP/1.1\r\nHost: x\r\nContent-Length: 1x\r\n\r\n", 400},
        {"two lengths",
         "POST /Login.asmx HTTP/1.1\r\nHost: x\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab", 400},
        {"body too large", "POST /Login.asmx HTTP/1.1\r\nHost: x\r\nContent-Length: 999999999999\r\n\r\n",
         413},
        {"chunked body",
         "POST /Login.asmx HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 501},
        {"head too large", "GET / HTTP/1.1\r\nHost: x\r\nX-Big: " + QByteArray(40000, 'a') + "\r\n\r\n", 431},
        {"unknown path", "GET /nothing.asp HTTP/1.1\r\nHost: x\r\n\r\n", 404},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTcpSocket socket;
        ASSERT_TRUE(connectTo(socket, host.port()));
        socket.write(c.request);
        // Makes sure the whole request is sent before reading. A reply or a close can then be
        // attributed to this request.
        socket.waitForBytesWritten(5000);
        EXPECT_EQ(readResponse(socket).status, c.status);
        // Either the close has already happened, or it must come within 5 seconds, so the host
        // does not leave an unanswered connection open.
        if (c.status == 0) {
            EXPECT_TRUE(socket.state() == QAbstractSocket::UnconnectedState ||
                        socket.waitForDisconnected(5000));
        }
    }
    // The version page is served after every case, so none of them stopped the host.
    EXPECT_EQ(http.get(host.url(QStringLiteral("/bbh.html"))).status, 200);
}

// One connection carries several requests. The first reply must not ask to close. Two requests
// written at once must be answered in order. A head sent with "Expect: 100-continue" gets an
// interim 100 before its body is sent. A request asking to close is answered with "Connection:
// close", and then the host closes.
TEST_F(HostTest, KeepsTheConnectionForFurtherAndPipelinedRequests) {
    QTcpSocket socket;
    ASSERT_TRUE(connectTo(socket, host.port()));
    const QByteArray version = "GET /bbh.html HTTP/1.1\r\nHost: x\r\n\r\n";
    const QByteArray body =
        envelope(QStringLiteral("Check"), QStringLiteral("CheckUser"),
                 {{"c_name", "demo"}, {"u_name", "admin"}, {"u_password", "admin123"}, {"statu", "1"}});
    const QByteArray login =
        "POST /Login.asmx HTTP/1.1\r\nHost: x\r\nContent-Type: text/xml\r\nContent-Length: " +
        QByteArray::number(body.size()) + "\r\n\r\n" + body;

    socket.write(version);
    const RawResponse first = readResponse(socket);
    EXPECT_EQ(first.status, 200);
    EXPECT_FALSE(first.head.contains("Connection: close"));
    // readResponse reads the head byte by byte and only Content-Length bytes of body. The two
    // pipelined replies therefore come apart cleanly, the login first and the version page second.
    socket.write(login + version); // two at once: answered in order
    const RawResponse second = readResponse(socket);
    const RawResponse third = readResponse(socket);
    EXPECT_EQ(second.status, 200);
    EXPECT_TRUE(second.body.contains("<CheckUserResult>C1001</CheckUserResult>"));
    EXPECT_TRUE(third.body.contains("<chat>6</chat>"));
    EXPECT_EQ(socket.state(), QAbstractSocket::ConnectedState);

    // A client that waits for "100 Continue" before its body gets it.
    const qsizetype split = login.indexOf("\r\n\r\n");
    socket.write(login.left(split) + "\r\nExpect: 100-continue\r\n\r\n");
    // The interim response has no Content-Length, so readResponse returns it with an empty body,
    // leaving the final reply unread in the socket.
    EXPECT_EQ(readResponse(socket).status, 100);
    socket.write(login.mid(split + 4));
    EXPECT_TRUE(readResponse(socket).body.contains("<CheckUserResult>C1001</CheckUserResult>"));

    // "Connection: close" is honoured.
    socket.write("GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    // The reply echoes "Connection: close", and then the host closes, which the wait below
    // confirms.
    EXPECT_TRUE(readResponse(socket).head.contains("Connection: close"));
    socket.waitForDisconnected(5000);
    EXPECT_EQ(socket.state(), QAbstractSocket::UnconnectedState);
}

// The version page defaults to version 6 with a message element. setVersionPage changes both
// values, and setRawVersionPage serves its text verbatim. The site's other pages must be found,
// and the code page must show the company code from its query.
TEST_F(HostTest, VersionPageAndMakerPages) {
    HttpResponse r = http.get(host.url(QStringLiteral("/bbh.html")));
    EXPECT_EQ(r.contentType, "text/html; charset=utf-8");
    EXPECT_TRUE(r.body.contains("<chat>6</chat>"));
    EXPECT_TRUE(r.body.contains("<msg>"));

    host.setVersionPage(QStringLiteral("7"), QStringLiteral("请升级到第7版"));
    r = http.get(host.url(QStringLiteral("/bbh.html")));
    EXPECT_TRUE(r.body.contains("<chat>7</chat>"));
    EXPECT_TRUE(QString::fromUtf8(r.body).contains(QStringLiteral("<msg>请升级到第7版</msg>")));
    // The raw text has a space inside the element, and it comes back byte for byte: the host does
    // not parse or rebuild it.
    host.setRawVersionPage(QStringLiteral("<chat>6 </chat>"));
    EXPECT_EQ(http.get(host.url(QStringLiteral("/bbh.html"))).body, "<chat>6 </chat>");

    const struct {
        const char *path;
        const char *expected;
    } pages[] = {{"/", "岚舟在线客服"}, {"/reg.asp", "用户注册"}, {"/getcode.asp?cid=C1001", "C1001"}};
    for (const auto &p : pages) {
        SCOPED_TRACE(p.path);
        r = http.get(host.url(QLatin1String(p.path)));
        EXPECT_EQ(r.status, 200);
        EXPECT_TRUE(QString::fromUtf8(r.body).contains(QString::fromUtf8(p.expected)));
    }
}

// Behind a reverse proxy the host takes the client's address from the header the
// proxy sets: for counting failed sign-ins and for the control interface. The
// session goes with its cookie, whatever address the call names.
TEST(HostBehindProxy, TakesTheClientFromXRealIp) {
    // Started with --behind-proxy, so the host takes each client's address from X-Real-IP rather
    // than from the loopback connection. Every client below therefore shares the same socket
    // address.
    HostProcess host({QStringLiteral("--behind-proxy")});
    HttpClient http(HttpTimeouts{5000, 20000}, std::make_shared<CookieJar>());
    // Adds X-Real-IP only when an address is given, and sends no SOAPAction. The reply is parsed
    // for the operation named.
    auto post = [&](const char *path, const char *ns, const QString &operation, const Args &args,
                    const QByteArray &client) {
        HttpClient::Headers headers{{"Content-Type", "text/xml"}};
        if (!client.isEmpty())
            headers.append({"X-Real-IP", client});
        return parseReply(
            http.post(host.url(QLatin1String(path)), envelope(QLatin1String(ns), operation, args), headers),
            operation);
    };
    auto checkUser = [&](const char *password, const QByteArray &client) {
        return post("/Login.asmx", "Check", QStringLiteral("CheckUser"),
                    {{"c_name", "demo"}, {"u_name", "kefu1"}, {"u_password", password}, {"statu", "1"}},
                    client);
    };
    const Args depart{{"cid", "C1001"}};
    // Signs in from one proxied address, then calls from another with the same cookie. The session
    // follows the cookie, not the address.
    ASSERT_EQ(checkUser("kefu123", "203.0.113.5").result, QLatin1String("C1001"));
    EXPECT_FALSE(post("/appfun.asmx", "App_Fun", QStringLiteral("GetDepart"), depart, "203.0.113.6").fault);
    http.clearCookies(); // the guesses below come without the agent's device cookie

    // Five failures from one address pause that address, not another; the account
    // has its own count.
    for (int i = 0; i < 5; ++i)
        checkUser("guess", "203.0.113.7");
    const QString tooMany = QStringLiteral("登录尝试过多，请稍后再试。");
    // The address that made five failed guesses is paused even for another account with the right
    // password.
    EXPECT_EQ(post("/Login.asmx", "Check", QStringLiteral("CheckUser"),
                   {{"c_name", "demo"}, {"u_name", "admin"}, {"u_password", "admin123"}, {"statu", "1"}},
                   "203.0.113.7")
                  .faultString,
              tooMany);
    // A fresh address is still refused for kefu1, because the account's own count reached five
    // with those guesses.
    EXPECT_EQ(checkUser("kefu123", "203.0.113.8").faultString, tooMany) << "the account's five failures";
    // The fresh address and an account without failures sign in normally. Only that address and
    // that account are paused.
    EXPECT_EQ(post("/Login.asmx", "Check", QStringLiteral("CheckUser"),
                   {{"c_name", "demo"}, {"u_name", "admin"}, {"u_password", "admin123"}, {"statu", "1"}},
                   "203.0.113.8")
                  .result,
              QLatin1String("C1001"));
    // The control interface answers 403 when the proxy header names the client address used for
    // the sign-in above.
    EXPECT_EQ(http.get(host.url(QStringLiteral("/control/calls")), {{"X-Real-IP", "203.0.113.5"}}).status,
              403);
}

// An unknown site or account costs what a wrong password costs (a hash is checked
// either way) and reads the same, so the answer does not tell which accounts
// exist. Each attempt from an address of its own, so that no pause comes between.
TEST(HostSignIn, UnknownAccountsTakeAsLongAsWrongPasswords) {
    HostProcess host({QStringLiteral("--behind-proxy")});
    HttpClient http(HttpTimeouts{5000, 30000}, std::make_shared<CookieJar>());
    // Each attempt gets its own X-Real-IP, counting up from 1 in the last part. No address ever
    // collects failures, so only the per-account counts could cause a pause.
    int address = 0;
    // Times the whole POST in milliseconds and hands the reply body back through the pointer, so
    // the bodies of the two kinds of attempt can be compared.
    auto attempt = [&](const char *site, const char *account, QByteArray *body) {
        const QByteArray xml =
            envelope(QStringLiteral("Check"), QStringLiteral("CheckUser"),
                     {{"c_name", site}, {"u_name", account}, {"u_password", "guess"}, {"statu", "1"}});
        QElapsedTimer timer;
        timer.start();
        const HttpResponse r = http.post(
            host.url(QStringLiteral("/Login.asmx")), xml,
            {{"Content-Type", "text/xml"}, {"X-Real-IP", "198.51.100." + QByteArray::number(++address)}});
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        EXPECT_EQ(r.status, 200);
        *body = r.body;
        return ms;
    };
    // Four rounds: fewer than five failures for each known account.
    std::vector<double> wrong, unknown;
    QByteArray wrongBody, unknownBody, otherSiteBody;
    // Four rounds make 8 wrong-password attempts, split between two known accounts, four each,
    // which stays below the pause. They also make 8 unknown attempts: four distinct unknown
    // accounts and four tries on an unknown site.
    for (int round = 0; round < 4; ++round) {
        wrong.push_back(attempt("demo", "admin", &wrongBody));
        unknown.push_back(
            attempt("demo", QByteArray("nobody" + QByteArray::number(round)).constData(), &unknownBody));
        wrong.push_back(attempt("demo", "kefu1", &wrongBody));
        unknown.push_back(attempt("nosite", "admin", &otherSiteBody));
    }
    // The bodies must be byte-identical, so the reply says nothing about which part of the
    // credentials was wrong.
    EXPECT_EQ(unknownBody, wrongBody);
    EXPECT_EQ(otherSiteBody, wrongBody);
    // The vector is taken by value, so sorting leaves the samples as they were. With 8 values it
    // averages the fourth and fifth smallest, which keeps a single slow attempt from deciding the
    // result.
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    };
    // The medians must be within a factor of two of each other. A lookup that skipped the hash for
    // unknown accounts would push the ratio far below 0.5.
    const double ratio = median(unknown) / median(wrong);
    EXPECT_GT(ratio, 0.5) << "unknown " << median(unknown) << " ms, wrong password " << median(wrong)
                          << " ms";
    EXPECT_LT(ratio, 2.0) << "unknown " << median(unknown) << " ms, wrong password " << median(wrong)
                          << " ms";
}

// Passwords are checked on a bounded pool: sign-ins beyond its threads and queue
// are refused at once, and the host serves everyone else meanwhile.
TEST(HostSignIn, AFullPasswordQueueRefusesAtOnce) {
    // Starts a host with one password thread and no queue. Of six sign-ins arriving together,
    // those that find the thread busy must be refused at once instead of waiting.
    HostProcess host({QStringLiteral("--behind-proxy"), QStringLiteral("--password-workers"),
                      QStringLiteral("1"), QStringLiteral("--password-queue"), QStringLiteral("0")});
    // Each client uses its own address and its own unknown account, so no sign-in pause can take
    // part in the outcome.
    constexpr int kClients = 6;
    std::vector<SoapReply> replies(kClients);
    std::vector<std::thread> clients;
    for (int i = 0; i < kClients; ++i)
        clients.emplace_back([&, i] {
            HttpClient http(HttpTimeouts{5000, 30000});
            // Each thread writes only its own slot, which was sized before the threads started, so
            // the writes never overlap.
            replies[size_t(i)] =
                parseReply(http.post(host.url(QStringLiteral("/Login.asmx")),
                                     envelope(QStringLiteral("Check"), QStringLiteral("CheckUser"),
                                              {{"c_name", "demo"},
                                               {"u_name", QStringLiteral("nobody%1").arg(i)},
                                               {"u_password", "guess"},
                                               {"statu", "1"}}),
                                     {{"Content-Type", "text/xml"},
                                      {"X-Real-IP", "198.51.100." + QByteArray::number(i + 1)}}),
                           QStringLiteral("CheckUser"));
        });
    for (std::thread &t : clients)
        t.join();
    // Counts checked sign-ins (status 200, no fault) and busy refusals (a server fault with the
    // busy text). Their sum must be 6, so no other outcome is allowed. At least one of each is
    // required.
    int checked = 0, busy = 0;
    for (const SoapReply &r : replies) {
        if (!r.fault && r.status == 200)
            ++checked;
        else if (r.faultString == QStringLiteral("服务器忙，请稍后再试。") &&
                 r.faultCode == QLatin1String("soap:Server"))
            ++busy;
    }
    EXPECT_GE(checked, 1);
    EXPECT_GE(busy, 1) << "six at once on one thread without a queue";
    EXPECT_EQ(checked + busy, kClients);
}

// The --version and --notice options set what the version page shows, just as setVersionPage does
// through the control interface.
TEST(HostCommandLine, VersionAndNoticeFromTheCommandLine) {
    HostProcess host({QStringLiteral("--version"), QStringLiteral("8"), QStringLiteral("--notice"),
                      QStringLiteral("新版")});
    HttpClient http;
    const QString page = QString::fromUtf8(http.get(host.url(QStringLiteral("/bbh.html"))).body);
    EXPECT_TRUE(page.contains(QStringLiteral("<chat>8</chat>")));
    EXPECT_TRUE(page.contains(QStringLiteral("<msg>新版</msg>")));
}

} // namespace
