// The agents' event channel (GET /events) and the visitors' long poll, through
// the real host: on an SQLite file, and two hosts on one PostgreSQL database
// passing events between them.

#include "core/CurlHandle.h"
#include "core/HttpClient.h"
#include "tests/support/HostProcess.h"
#include "tests/support/Printers.h"
#include "tests/support/SharedPostgres.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

#include <thread>

#ifndef QORX_HOST_PATH
#error "QORX_HOST_PATH must name the qorx-host program"
#endif

namespace {

struct Answer {
    long status = 0;
    QJsonObject body;

    QString cursor() const { return body.value(QLatin1String("cursor")).toString(); }
    bool expired() const { return body.value(QLatin1String("expired")).toBool(); }
    // "type" or "type:chat" of each event, in order.
    QStringList events() const {
        QStringList out;
        for (const QJsonValue &v : body.value(QLatin1String("events")).toArray()) {
            const QJsonObject e = v.toObject();
            const QString chat = e.value(QLatin1String("chat")).toString();
            out.append(e.value(QLatin1String("type")).toString() +
                       (chat.isEmpty() ? QString() : QLatin1Char(':') + chat));
        }
        return out;
    }
    QStringList ids() const {
        QStringList out;
        for (const QJsonValue &v : body.value(QLatin1String("events")).toArray())
            out.append(v.toObject().value(QLatin1String("id")).toString());
        return out;
    }
};

Answer answerOf(const HttpResponse &r) {
    return {r.status, QJsonDocument::fromJson(r.body).object()};
}

// One agent's client of the channel, within the session of its jar.
class Agent {
public:
    explicit Agent(std::shared_ptr<CookieJar> jar)
        : m_jar(jar)
        , m_http(HttpTimeouts{5000, 60000}, std::move(jar)) {}
    Answer events(const HostProcess &host, const QString &query = {}) {
        return answerOf(m_http.get(host.url(QStringLiteral("/events") + query)));
    }
    const std::shared_ptr<CookieJar> &jar() const { return m_jar; }

private:
    std::shared_ptr<CookieJar> m_jar;
    HttpClient m_http;
};

// A request made on a thread of its own, held by the host while the test goes on.
class Pending {
public:
    Pending(std::shared_ptr<CookieJar> jar, QString url)
        : m_http(HttpTimeouts{5000, 60000}, std::move(jar)) {
        m_thread = std::thread([this, url] {
            try {
                m_answer = answerOf(m_http.get(url));
            } catch (const TransferError &) {
                m_answer.status = -1;
            }
        });
    }
    ~Pending() {
        if (m_thread.joinable()) {
            m_http.abort();
            m_thread.join();
        }
    }
    Answer answer() {
        m_thread.join();
        return m_answer;
    }
    // The client goes away without its answer.
    void drop() {
        m_http.abort();
        m_thread.join();
    }

private:
    HttpClient m_http;
    Answer m_answer;
    std::thread m_thread;
};

std::shared_ptr<CookieJar> signIn(const HostProcess &host, const QString &site, const QString &account,
                                  const QString &password) {
    auto jar = std::make_shared<CookieJar>();
    HttpClient http(HttpTimeouts{5000, 30000}, jar);
    const HttpResponse r =
        http.post(host.url(QStringLiteral("/Login.asmx")),
                  HostProcess::soapRequest(
                      QStringLiteral("Check"), QStringLiteral("CheckUser"),
                      {{"c_name", site}, {"u_name", account}, {"u_password", password}, {"statu", "1"}}),
                  {{"Content-Type", "text/xml; charset=utf-8"}, {"SOAPAction", "\"Check/CheckUser\""}});
    EXPECT_EQ(r.status, 200);
    EXPECT_TRUE(r.body.contains("<CheckUserResult>C")) << r.body.toStdString();
    return jar;
}

QString chatCall(const HostProcess &host, const std::shared_ptr<CookieJar> &jar, const QString &operation,
                 const QList<QPair<QString, QString>> &args) {
    HttpClient http(HttpTimeouts{5000, 30000}, jar);
    const HttpResponse r = http.post(host.url(QStringLiteral("/ChatService.asmx")),
                                     HostProcess::soapRequest(QStringLiteral("Chat"), operation, args),
                                     {{"Content-Type", "text/xml; charset=utf-8"},
                                      {"SOAPAction", "\"Chat/" + operation.toLatin1() + '"'}});
    EXPECT_EQ(r.status, 200) << r.body.toStdString();
    const QByteArray open = "<" + operation.toLatin1() + "Result>";
    const qsizetype at = r.body.indexOf(open);
    return at < 0
               ? QString()
               : QString::fromUtf8(r.body.mid(at + open.size(), r.body.indexOf("</", at) - at - open.size()));
}

// Until the host holds `count` requests (agents' channels and visitors' polls).
void untilHeld(HostProcess &host, int count) {
    QElapsedTimer t;
    t.start();
    while (host.controlGet(QStringLiteral("held")).value(QLatin1String("held")).toInt() != count)
        ASSERT_LT(t.elapsed(), 20000) << "the host never held " << count << " requests";
}

QString leaveMessage(HostProcess &host, const QString &company) {
    return host.addLeaveMessage({{"company", company}, {"name", "访客"}, {"content", "请回电"}});
}

// The visitor page's side of a chat: starts it and reports what is typed.
struct VisitorPage {
    HttpClient http{HttpTimeouts{5000, 30000}};
    QString token;

    VisitorPage(const HostProcess &host, const QJsonObject &start,
                const QByteArray &userAgent = "QorxTest/1") {
        const HttpResponse r = http.post(host.url(QStringLiteral("/visitor/api/start")),
                                         QJsonDocument(start).toJson(QJsonDocument::Compact),
                                         {{"Content-Type", "application/json"}, {"User-Agent", userAgent}});
        EXPECT_EQ(r.status, 200) << r.body.toStdString();
        token = QJsonDocument::fromJson(r.body).object().value("chat").toString();
    }
    long typing(const HostProcess &host, const QString &text, const QString &chat = {}) {
        return http
            .post(host.url(QStringLiteral("/visitor/api/typing")),
                  QJsonDocument(QJsonObject{{"chat", chat.isEmpty() ? token : chat}, {"text", text}})
                      .toJson(QJsonDocument::Compact),
                  {{"Content-Type", "application/json"}})
            .status;
    }
};

// The events of an answer as their objects.
QList<QJsonObject> eventObjects(const Answer &a) {
    QList<QJsonObject> out;
    for (const QJsonValue &v : a.body.value(QLatin1String("events")).toArray())
        out.append(v.toObject());
    return out;
}

TEST(EventChannel, RefusesWithoutASessionAndCursorsThatAreNotTheHosts) {
    HostProcess host;
    Agent stranger(std::make_shared<CookieJar>());
    for (const QString &query : {QString(), QStringLiteral("?after=0")}) {
        const Answer a = stranger.events(host, query);
        EXPECT_EQ(a.status, 401);
        EXPECT_EQ(a.body.value("error").toString(), QStringLiteral("未登录或登录已超时，请重新登录。"));
    }
    host.signIn();
    Agent admin(host.sessionCookies());
    const Answer probe = admin.events(host);
    ASSERT_EQ(probe.status, 200);
    EXPECT_TRUE(probe.events().isEmpty());
    const qint64 now = probe.cursor().toLongLong();
    EXPECT_GT(now, 0) << "the demo data's left messages and notice are events";

    const struct {
        QString query;
        int status;
    } bad[] = {
        {QStringLiteral("?after="), 400},
        {QStringLiteral("?after=abc"), 400},
        {QStringLiteral("?after=-1"), 400},
        {QStringLiteral("?after=1.5"), 400},
        {QStringLiteral("?after=%1").arg(now + 1), 400}, // ahead of every event
        {QStringLiteral("?after=99999999999999999999"), 400},
        {QStringLiteral("?after=0&wait=soon"), 400},
    };
    for (const auto &b : bad) {
        const Answer a = admin.events(host, b.query);
        EXPECT_EQ(a.status, b.status) << b.query.toStdString();
        EXPECT_FALSE(a.body.value("error").toString().isEmpty()) << b.query.toStdString();
        EXPECT_FALSE(a.body.contains("events")) << b.query.toStdString();
    }
    EXPECT_EQ(admin.events(host, QStringLiteral("?after=0&wait=0")).events(),
              (QStringList{"message", "message", "notice"}));

    // A session that ended is refused like the SOAP calls.
    host.endSessions();
    EXPECT_EQ(admin.events(host, QStringLiteral("?after=%1").arg(now)).status, 401);
}

TEST(EventChannel, AHeldChannelGetsTheEventAndACursorResumesWithoutLossOrRepeat) {
    HostProcess host;
    host.signIn();
    Agent admin(host.sessionCookies());
    const QString start = admin.events(host).cursor();

    // Held (wait 25 s) until the request is queued: it comes with the event,
    // not at the end of the wait.
    Pending held(admin.jar(), host.url(QStringLiteral("/events?after=%1&wait=25").arg(start)));
    untilHeld(host, 1);
    const QString first = host.queueChat(QStringLiteral("C1001"));
    const Answer woken = held.answer();
    ASSERT_EQ(woken.status, 200);
    EXPECT_EQ(woken.events(), QStringList{"request:" + first});
    EXPECT_EQ(woken.cursor(), woken.ids().value(0));
    untilHeld(host, 0);

    // Whatever happens while the client is away reaches it once, in order, from
    // its cursor: taken, the visitor's text and leaving, a notice, a message.
    const std::shared_ptr<CookieJar> jar = host.sessionCookies();
    ASSERT_EQ(chatCall(host, jar, "GetChatId", {{"u_id", "admin"}, {"c_id", "C1001"}}).section(',', 0, 0),
              first);
    host.addVisitorText(first, QStringLiteral("你好"));
    host.visitorLeft(first);
    host.addNotice(QStringLiteral("C1001"), QStringLiteral("admin"), QStringLiteral("提醒"));
    leaveMessage(host, QStringLiteral("C1001"));
    const QStringList all{"taken:" + first, "text:" + first, "left:" + first, "notice", "message"};
    const Answer missed = admin.events(host, QStringLiteral("?after=%1").arg(woken.cursor()));
    EXPECT_EQ(missed.events(), all);
    EXPECT_EQ(missed.cursor(), missed.ids().last());

    // Read in steps instead, each from the cursor before: the same, nothing twice.
    QStringList stepped;
    QString cursor = woken.cursor();
    for (const QString &id : missed.ids()) {
        const Answer from = admin.events(host, QStringLiteral("?after=%1&wait=0").arg(cursor));
        ASSERT_FALSE(from.events().isEmpty());
        stepped.append(from.events().first());
        EXPECT_EQ(from.ids().first(), id);
        cursor = id;
    }
    EXPECT_EQ(stepped, all);
    const Answer quiet = admin.events(host, QStringLiteral("?after=%1&wait=0").arg(cursor));
    EXPECT_EQ(quiet.status, 200);
    EXPECT_TRUE(quiet.events().isEmpty());
    EXPECT_EQ(quiet.cursor(), cursor);
}

TEST(EventChannel, EventsGoOnlyToTheirAgentAndCompany) {
    HostProcess host;
    // A second company in the same database, with its own administrator.
    QProcess add;
    add.start(QStringLiteral(QORX_HOST_PATH),
              {QStringLiteral("--db"), host.databasePath(), QStringLiteral("--new-company"),
               QStringLiteral("other,C2002,别家公司"), QStringLiteral("--new-admin"),
               QStringLiteral("boss")});
    add.write("boss-password\n");
    add.closeWriteChannel();
    ASSERT_TRUE(add.waitForFinished(30000));
    ASSERT_EQ(add.exitCode(), 0) << add.readAllStandardError().toStdString();

    Agent admin(signIn(host, "demo", "admin", "admin123"));
    Agent kefu(signIn(host, "demo", "kefu1", "kefu123"));
    Agent boss(signIn(host, "other", "boss", "boss-password"));
    const QString start = admin.events(host).cursor();

    // The chat is admin's: its visitor's text and leaving are his alone; the
    // notices each go to their agent; the demo company's events never to the other.
    const QString chat = host.queueChat(QStringLiteral("C1001"));
    chatCall(host, admin.jar(), "GetChatId", {{"u_id", "admin"}, {"c_id", "C1001"}});
    host.addVisitorText(chat, QStringLiteral("在吗"));
    host.visitorLeft(chat);
    host.addNotice(QStringLiteral("C1001"), QStringLiteral("kefu1"), QStringLiteral("给小李"));
    host.addNotice(QStringLiteral("C1001"), QStringLiteral("ADMIN"), QStringLiteral("给管理员"));
    leaveMessage(host, QStringLiteral("C2002"));
    leaveMessage(host, QStringLiteral("C1001"));

    const QString after = QStringLiteral("?after=%1&wait=0").arg(start);
    EXPECT_EQ(admin.events(host, after).events(),
              (QStringList{"request:" + chat, "taken:" + chat, "text:" + chat, "left:" + chat, "notice",
                           "message"}));
    EXPECT_EQ(kefu.events(host, after).events(),
              (QStringList{"request:" + chat, "taken:" + chat, "notice", "message"}));
    const Answer other = boss.events(host, after);
    EXPECT_EQ(other.events(), QStringList{"message"});
    // Its cursor is past the demo company's events: a quiet session's cursor keeps up.
    EXPECT_EQ(other.cursor(), admin.events(host).cursor());
}

TEST(EventChannel, AnExpiredCursorIsToldSo) {
    HostProcess host;
    host.signIn();
    Agent admin(host.sessionCookies());
    const QString old = admin.events(host).cursor();
    leaveMessage(host, QStringLiteral("C1001"));
    leaveMessage(host, QStringLiteral("C1001"));
    host.addNotice(QStringLiteral("C1001"), QStringLiteral("admin"), QStringLiteral("提醒"));
    // As the host's own pruning does every minute with the events of ten minutes ago.
    host.control(QStringLiteral("prune-events"), {{"keptMs", 0}});
    const QString now = admin.events(host).cursor();

    const Answer expired = admin.events(host, QStringLiteral("?after=%1").arg(old));
    EXPECT_EQ(expired.status, 200);
    EXPECT_TRUE(expired.expired());
    EXPECT_TRUE(expired.events().isEmpty());
    EXPECT_EQ(expired.cursor(), now);
    // The newest event stays where the table starts: its cursor goes on.
    const Answer current = admin.events(host, QStringLiteral("?after=%1&wait=0").arg(now));
    EXPECT_FALSE(current.expired());
    EXPECT_EQ(current.cursor(), now);
}

TEST(EventChannel, ASessionHoldsTwoChannelsAndAClientThatLeftIsLetGo) {
    HostProcess host;
    host.signIn();
    Agent admin(host.sessionCookies());
    const QString after = QStringLiteral("/events?after=%1&wait=25").arg(admin.events(host).cursor());
    Pending one(admin.jar(), host.url(after));
    Pending two(admin.jar(), host.url(after));
    untilHeld(host, 2);
    const Answer third = admin.events(host, after.mid(7));
    EXPECT_EQ(third.status, 429);
    EXPECT_FALSE(third.body.value("error").toString().isEmpty());

    // One client goes away: the host lets its request go, and the session may
    // hold another.
    one.drop();
    untilHeld(host, 1);
    Pending again(admin.jar(), host.url(after));
    untilHeld(host, 2);
    host.addNotice(QStringLiteral("C1001"), QStringLiteral("admin"), QStringLiteral("提醒"));
    EXPECT_EQ(two.answer().events(), QStringList{"notice"});
    EXPECT_EQ(again.answer().events(), QStringList{"notice"});
    untilHeld(host, 0);
}

TEST(EventChannel, TheVisitorsLongPollGetsTheAgentsText) {
    HostProcess host;
    host.signIn();
    HttpClient visitor(HttpTimeouts{5000, 60000});
    const HttpResponse started =
        visitor.post(host.url(QStringLiteral("/visitor/api/start")), R"({"company":"C1001","text":"你好"})",
                     {{"Content-Type", "application/json"}});
    const QString token = QJsonDocument::fromJson(started.body).object().value("chat").toString();
    ASSERT_FALSE(token.isEmpty());
    const QString poll = host.url(QStringLiteral("/visitor/api/poll?chat=%1&after=0&wait=25").arg(token));

    // Waiting in the queue: the poll is answered when an agent takes the chat.
    Pending queued(nullptr, poll);
    untilHeld(host, 1);
    const QString chat =
        chatCall(host, host.sessionCookies(), "GetChatId", {{"u_id", "admin"}, {"c_id", "C1001"}})
            .section(',', 0, 0);
    EXPECT_EQ(queued.answer().body.value("state").toString(), QLatin1String("taken"));

    // Then when the agent writes.
    Pending taken(nullptr, poll);
    untilHeld(host, 1);
    chatCall(host, host.sessionCookies(), "WriteLog",
             {{"c_id", "C1001"}, {"chatcode", chat}, {"msg", "<b>请讲</b>"}});
    const Answer written = taken.answer();
    const QJsonArray messages = written.body.value("messages").toArray();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0].toObject().value("html").toString(), QStringLiteral("<b>请讲</b>"));

    // Nothing to wait for when the chat is over: answered at once.
    chatCall(host, host.sessionCookies(), "RemoveChatId",
             {{"u_id", "x"}, {"c_id", "C1001"}, {"chatcode", chat}});
    const HttpResponse closed = visitor.get(poll);
    EXPECT_EQ(QJsonDocument::fromJson(closed.body).object().value("state").toString(),
              QLatin1String("closed"));
    untilHeld(host, 0);
}

// Two hosts on one PostgreSQL database: a channel held on one gets what is raised
// on the other, and a client whose host stops resumes on the other from its cursor.
TEST(EventChannel, TwoHostsOnPostgreSQLPassEventsAndAStoppedHostLosesNone) {
    USE_SHARED_POSTGRES(server);
    const QString database = server->url(server->createDatabase());
    HostProcess first(HostProcess::OnDatabase{}, database);
    HostProcess second(HostProcess::OnDatabase{}, database);
    first.signIn();
    Agent admin(first.sessionCookies());
    const QString start = admin.events(first).cursor();

    Pending held(admin.jar(), first.url(QStringLiteral("/events?after=%1&wait=25").arg(start)));
    untilHeld(first, 1);
    const QString chat = second.queueChat(QStringLiteral("C1001"));
    const Answer crossed = held.answer();
    ASSERT_EQ(crossed.status, 200);
    EXPECT_EQ(crossed.events(), QStringList{"request:" + chat});

    // The first host stops while the client holds a channel there; what the
    // second raises meanwhile is read on the second from the cursor it had.
    auto streaming = std::make_unique<Pending>(
        admin.jar(), first.url(QStringLiteral("/events?after=%1&wait=25").arg(crossed.cursor())));
    untilHeld(first, 1);
    first.kill();
    EXPECT_EQ(streaming->answer().status, -1);
    chatCall(second, admin.jar(), "GetChatId", {{"u_id", "admin"}, {"c_id", "C1001"}});
    second.addVisitorText(chat, QStringLiteral("一"));
    second.addVisitorText(chat, QStringLiteral("二"));
    const Answer resumed = admin.events(second, QStringLiteral("?after=%1").arg(crossed.cursor()));
    EXPECT_EQ(resumed.events(), (QStringList{"taken:" + chat, "text:" + chat, "text:" + chat}));
    EXPECT_TRUE(
        admin.events(second, QStringLiteral("?after=%1&wait=0").arg(resumed.cursor())).events().isEmpty());

    // The database restarts under the second host: its listener connects again
    // and a third host's event still wakes its held channel.
    server->stop();
    server->start();
    // Each of the host's store connections finds the old one broken once.
    for (int i = 0; i < 50 && admin.events(second).status != 200; ++i) {
    }
    HostProcess third(HostProcess::OnDatabase{}, database);
    Pending afterRestart(admin.jar(),
                         second.url(QStringLiteral("/events?after=%1&wait=25").arg(resumed.cursor())));
    untilHeld(second, 1);
    third.addNotice(QStringLiteral("C1001"), QStringLiteral("admin"), QStringLiteral("重启之后"));
    EXPECT_EQ(afterRestart.answer().events(), QStringList{"notice"});
}

// The request carries who the visitor says he is, as plain text, bounded; what
// he types reaches the held channel of the agent who has his chat, and no one
// else, with the cursor as it was; before an agent has it, nobody.
TEST(EventChannel, TheRequestCarriesTheVisitorAndTypingReachesOnlyTheChatsAgent) {
    HostProcess host;
    Agent admin(signIn(host, "demo", "admin", "admin123"));
    Agent kefu(signIn(host, "demo", "kefu1", "kefu123"));
    const QString start = admin.events(host).cursor();

    const QString referrer = QStringLiteral("https://shop.example/商品?id=") + QString(300, QLatin1Char('x'));
    const QByteArray userAgent = "Mozilla/5.0 <script>alert(1)</script> " + QByteArray(300, 'u');
    VisitorPage visitor(
        host, {{"company", "C1001"}, {"name", "<b>张三</b>"}, {"text", "在吗"}, {"referrer", referrer}},
        userAgent);
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    const Answer requested = admin.events(host, QStringLiteral("?after=%1&wait=0").arg(start));
    const QList<QJsonObject> events = eventObjects(requested);
    ASSERT_EQ(events.size(), 1);
    const QJsonObject request = events[0];
    EXPECT_EQ(request.value("type").toString(), QLatin1String("request"));
    EXPECT_FALSE(request.value("chat").toString().isEmpty());
    EXPECT_EQ(request.value("name").toString(), QStringLiteral("<b>张三</b>"));
    EXPECT_EQ(request.value("referrer").toString(), referrer.left(200));
    EXPECT_EQ(request.value("browser").toString(), QString::fromLatin1(userAgent.left(200)));
    const qint64 queued = request.value("queued").toString().toLongLong();
    EXPECT_GT(queued, before - 60000);
    EXPECT_LE(queued, QDateTime::currentMSecsSinceEpoch());
    const QString chat = request.value("chat").toString();

    // Typed while queued: for nobody. The next events of both agents are the
    // taking alone.
    const QString queuedCursor = requested.cursor();
    EXPECT_EQ(visitor.typing(host, QStringLiteral("还在排队")), 200);
    chatCall(host, admin.jar(), "GetChatId", {{"u_id", "admin"}, {"c_id", "C1001"}});
    for (Agent *agent : {&admin, &kefu})
        EXPECT_EQ(agent->events(host, QStringLiteral("?after=%1&wait=0").arg(queuedCursor)).events(),
                  QStringList{"taken:" + chat});
    const QString taken = admin.events(host).cursor();

    // Held channels of both agents: the admin's is answered with the last 200
    // characters, the colleague's stays held.
    Pending adminHeld(admin.jar(), host.url(QStringLiteral("/events?after=%1&wait=25").arg(taken)));
    Pending kefuHeld(kefu.jar(), host.url(QStringLiteral("/events?after=%1&wait=25").arg(taken)));
    untilHeld(host, 2);
    const QString typed =
        QStringLiteral("开头") + QString(250, QLatin1Char('a')) + QStringLiteral("<i>结尾</i>");
    EXPECT_EQ(visitor.typing(host, typed), 200);
    const Answer got = adminHeld.answer();
    ASSERT_EQ(got.status, 200);
    EXPECT_EQ(got.events(), QStringList{"typing:" + chat});
    EXPECT_EQ(eventObjects(got).value(0).value("text").toString(), typed.right(200));
    EXPECT_EQ(got.ids(), QStringList{taken});
    EXPECT_EQ(got.cursor(), taken);
    untilHeld(host, 1);
    kefuHeld.drop();
    untilHeld(host, 0);
    // It was no event of the store, nor is it given again.
    EXPECT_EQ(admin.events(host).cursor(), taken);
    EXPECT_TRUE(admin.events(host, QStringLiteral("?after=%1&wait=0").arg(taken)).events().isEmpty());
}

// A report naming anything but the visitor's own chat token is refused; a flood
// is turned away beyond two a second and writes nothing: the events and the
// chat's texts stay as they were.
TEST(EventChannel, TypingIsRefusedForAnotherChatAndAFloodCostsTheStoreNothing) {
    HostProcess host;
    host.signIn();
    Agent admin(host.sessionCookies());
    VisitorPage visitor(host, {{"company", "C1001"}, {"name", "李四"}});
    VisitorPage other(host, {{"company", "C1001"}});
    const QString chat =
        chatCall(host, admin.jar(), "GetChatId", {{"u_id", "admin"}, {"c_id", "C1001"}}).section(',', 0, 0);
    ASSERT_FALSE(chat.isEmpty());
    EXPECT_EQ(visitor.typing(host, QStringLiteral("x"), chat), 404) << "a chat code is no token";
    EXPECT_EQ(visitor.typing(host, QStringLiteral("x"), QString(32, QLatin1Char('0'))), 404);

    const QString cursor = admin.events(host).cursor();
    int accepted = 0, refused = 0;
    for (int i = 0; i < 20; ++i) {
        const long status = visitor.typing(host, QStringLiteral("字").repeated(i + 1));
        accepted += status == 200;
        refused += status == 429;
    }
    EXPECT_GE(accepted, 1);
    EXPECT_GE(refused, 1);
    EXPECT_EQ(accepted + refused, 20);
    EXPECT_EQ(admin.events(host).cursor(), cursor);
    // Only the visitor's texts count; the opening is the request itself.
    EXPECT_EQ(chatCall(host, admin.jar(), "GetChatLog", {{"c_id", "C1001"}, {"chatcode", chat}}), QString());
    // Another chat has its own allowance.
    EXPECT_EQ(other.typing(host, QStringLiteral("y")), 200);
}

// Two hosts on PostgreSQL: what a visitor types on one reaches the agent's
// channels held on both (the sending host hears its own notification too).
TEST(EventChannel, TypingCrossesHostsOnPostgreSQL) {
    USE_SHARED_POSTGRES(server);
    const QString database = server->url(server->createDatabase());
    HostProcess first(HostProcess::OnDatabase{}, database);
    HostProcess second(HostProcess::OnDatabase{}, database);
    first.signIn();
    Agent admin(first.sessionCookies());
    VisitorPage visitor(second, {{"company", "C1001"}, {"name", "王五"}});
    const QString chat =
        chatCall(second, admin.jar(), "GetChatId", {{"u_id", "admin"}, {"c_id", "C1001"}}).section(',', 0, 0);
    const QString cursor = admin.events(first).cursor();
    ASSERT_EQ(admin.events(second).cursor(), cursor);

    Pending onFirst(admin.jar(), first.url(QStringLiteral("/events?after=%1&wait=25").arg(cursor)));
    Pending onSecond(admin.jar(), second.url(QStringLiteral("/events?after=%1&wait=25").arg(cursor)));
    untilHeld(first, 1);
    untilHeld(second, 1);
    EXPECT_EQ(visitor.typing(second, QStringLiteral("跨主机")), 200);
    for (Pending *held : {&onFirst, &onSecond}) {
        const Answer a = held->answer();
        EXPECT_EQ(a.events(), QStringList{"typing:" + chat});
        EXPECT_EQ(eventObjects(a).value(0).value("text").toString(), QStringLiteral("跨主机"));
        EXPECT_EQ(a.cursor(), cursor);
    }
    EXPECT_EQ(admin.events(first).cursor(), cursor);
}

} // namespace
