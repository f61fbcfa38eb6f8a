// An agent's day through the desk alone, no window: signed in against a real
// local service host, chats handed over, texts both ways, an outage, a session
// that ends and is renewed (or refused), chats closed and the day ended.
#include "console/desk/AgentDesk.h"

#include "console/desk/RequestAlert.h"

#include "console/chat/Conversation.h"
#include "console/data/DataModule.h"
#include "console/service/ServiceFactory.h"
#include "console/session/Session.h"
#include "console/session/SessionKeeper.h"
#include "console/window/ChatRequestPoll.h"
#include "core/Clock.h"
#include "core/HttpClient.h"
#include "tests/support/HostProcess.h"
#include "tests/support/Printers.h"
#include "tests/support/VisitorClient.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

const SignInValues Admin{QStringLiteral("demo"), QStringLiteral("admin"), QStringLiteral("admin123"),
                         QStringLiteral("1")};

struct Day {
    HostProcess host;
    QTemporaryDir dir;
    QString previous = QDir::currentPath();
    std::unique_ptr<DataModule> dm;
    std::unique_ptr<SoapServiceFactory> services;
    SystemClock clock;
    Session session;
    std::unique_ptr<ChatDispatcher> chats;
    std::unique_ptr<AgentDesk> desk;
    QStringList transcript1;

    // `pushed`: the console follows the host's event channel; otherwise it
    // polls only, and the test drives the polls.
    explicit Day(bool pushed = false) {
        const QString mdb = dir.filePath(QStringLiteral("qorv.mdb"));
        QFile::copy(QStringLiteral(QORV_MDB), mdb);
        QFile::setPermissions(mdb, QFile::ReadOwner | QFile::WriteOwner);
        QDir::setCurrent(dir.path());
        dm = std::make_unique<DataModule>();

        DeploySettings deploy;
        deploy.serviceBase = host.baseUrl();
        deploy.timeouts = {2000, 10000};
        deploy.events = pushed;
        services = std::make_unique<SoapServiceFactory>(deploy);
        // Signed in as the login does it, on the clients' shared cookie jar.
        const QString company = services->login(ServiceClient::SignIn)
                                    ->CheckUser(Admin.site, Admin.agent, Admin.password, Admin.status);
        EXPECT_EQ(company, QStringLiteral("C1001"));
        session.companyCode = company;
        session.siteAccount = session.siteAccountAsTyped = Admin.site;
        session.agentAccount = session.agentAccountAsTyped = Admin.agent;
        session.status = Admin.status;

        chats =
            std::make_unique<ChatDispatcher>(services.get(), ConversationContext{&session, &clock, nullptr});
        desk = std::make_unique<AgentDesk>(
            DeskContext{services.get(), &session, &clock, nullptr, dm->mailInsert}, *chats);
        desk->keepSignIn(Admin);
        desk->keeper().setMinimumGap(0);
        QObject::connect(&chats->conversation(1), &Conversation::appended, desk.get(),
                         [this](const QString &fragment) { transcript1 << fragment; });
    }
    ~Day() {
        desk.reset();
        chats.reset();
        dm.reset();
        QDir::setCurrent(previous);
    }

    bool idle() const { return !desk->callsInFlight() && !chats->callsInFlight(); }
    void settle() {
        EXPECT_TRUE(QTest::qWaitFor([this] { return idle(); }, 20000));
    }
    // The test drives the polls itself.
    void stopTimers() {
        desk->requestPoll().timer()->stop();
        for (int n = 1; n <= ChatDispatcher::SlotCount; ++n)
            chats->conversation(n).pollTimer()->stop();
    }
    QString takeChat(const QString &opening) {
        VisitorChat chat;
        chat.opening = opening;
        chat.ip = QStringLiteral("203.0.113.9");
        chat.region = QStringLiteral("杭州");
        const QString code = host.queueChat(QStringLiteral("C1001"), chat);
        desk->requestPoll().pollNow();
        settle();
        stopTimers();
        return code;
    }
    void pollSlot(int n) {
        chats->conversation(n).poll();
        settle();
        stopTimers();
    }
    bool transcriptHas(const QString &text) const {
        for (const QString &f : transcript1)
            if (f.contains(text))
                return true;
        return false;
    }
};

TEST(AgentDesk, RunsAWholeDayWithoutAWindow) {
    Day day;
    QSignalSpy handedOver(day.desk.get(), &AgentDesk::chatHandedOver);
    day.desk->start();
    day.settle();
    ASSERT_TRUE(day.desk->loaded());
    EXPECT_EQ(day.desk->link(), AgentDesk::Link::Connected);
    EXPECT_FALSE(day.session.displayName.isEmpty());
    day.stopTimers();

    // A visitor asks; slot 1 takes him, the visitor list shows him.
    const QString code = day.takeChat(QStringLiteral("你好"));
    ASSERT_EQ(handedOver.count(), 1);
    EXPECT_EQ(handedOver.at(0).at(0).toInt(), 1);
    EXPECT_EQ(day.chats->chatCode(1), code);
    ASSERT_EQ(day.desk->visitors().rowCount(), 1);
    EXPECT_EQ(day.desk->visitors().value(0, VisitorListModel::Ip), QStringLiteral("203.0.113.9"));
    EXPECT_EQ(day.desk->visitors().value(0, VisitorListModel::Region), QStringLiteral("杭州"));

    // Texts both ways.
    day.host.addVisitorText(code, QStringLiteral("在吗"));
    day.pollSlot(1);
    EXPECT_TRUE(day.transcriptHas(QStringLiteral("在吗")));
    day.chats->conversation(1).send(QStringLiteral("<b>您好</b>"));
    day.settle();
    const QJsonArray sent = day.host.chat(code).value("agentMessages").toArray();
    ASSERT_FALSE(sent.isEmpty());
    EXPECT_TRUE(sent.last().toString().contains(QStringLiteral("您好")));

    // An outage: the slot and the request poll wait out their pauses; the
    // first answer after it brings every poll back at once.
    day.host.scriptHttpError(QStringLiteral("GetChatLog"), 503, {}, 1);
    day.host.scriptHttpError(QStringLiteral("GetChatId"), 503, {}, 1);
    day.pollSlot(1);
    day.desk->requestPoll().pollNow();
    day.settle();
    EXPECT_EQ(day.chats->state(1), SlotState::Stalled);
    EXPECT_EQ(day.desk->link(), AgentDesk::Link::Unreachable);
    day.host.addVisitorText(code, QStringLiteral("还在吗"));
    day.desk->requestPoll().pollNow(); // answered: the slot asks at once, not after its pause
    day.settle();
    EXPECT_EQ(day.chats->state(1), SlotState::Active);
    EXPECT_EQ(day.desk->link(), AgentDesk::Link::Connected);
    EXPECT_TRUE(day.transcriptHas(QStringLiteral("还在吗")));

    // The host forgets the session: the desk signs in again by itself and the
    // chat carries on in its slot with its chat code.
    day.host.clearCalls();
    day.host.endSessions();
    day.host.addVisitorText(code, QStringLiteral("会话过期后"));
    day.pollSlot(1);
    day.settle();
    EXPECT_EQ(day.host.calls(QStringLiteral("CheckUser")).size(), 1);
    EXPECT_EQ(day.chats->chatCode(1), code);
    EXPECT_EQ(day.chats->state(1), SlotState::Active);
    EXPECT_TRUE(day.transcriptHas(QStringLiteral("会话过期后")));
    EXPECT_EQ(day.desk->link(), AgentDesk::Link::Connected);

    // The agent closes the chat; the day ends with the offline report.
    std::optional<QString> closed;
    day.chats->conversation(1).end([&](const QString &error) { closed = error; });
    day.settle();
    ASSERT_TRUE(closed.has_value());
    EXPECT_EQ(*closed, QString());
    EXPECT_EQ(day.chats->state(1), SlotState::Free);
    EXPECT_EQ(day.host.chat(code).value("state").toString(), QStringLiteral("closed"));

    bool ended = false;
    day.desk->endDay([] { return true; }, [&] { ended = true; });
    day.settle();
    EXPECT_TRUE(ended);
    EXPECT_EQ(day.host.agent(QStringLiteral("C1001"), QStringLiteral("admin")).value("state").toInt(), 0);
}

TEST(AgentDesk, ARefusedRenewalKeepsTheChatsUntilTheAgentSignsInAgain) {
    Day day;
    QSignalSpy needed(day.desk.get(), &AgentDesk::signInNeeded);
    day.desk->start();
    day.settle();
    day.stopTimers();
    const QString code = day.takeChat(QStringLiteral("你好"));

    // The password changed meanwhile: the host refuses the values kept.
    day.host.endSessions();
    day.host.scriptReply(QStringLiteral("CheckUser"), QString(), 1);
    day.host.clearCalls();
    day.pollSlot(1);
    day.desk->requestPoll().pollNow();
    day.settle();
    ASSERT_EQ(needed.count(), 1);
    EXPECT_FALSE(needed.at(0).at(0).toString().isEmpty());
    EXPECT_EQ(day.desk->link(), AgentDesk::Link::SignedOut);
    // One sign-in, never a loop of them; the chat stays in its slot.
    EXPECT_EQ(day.host.calls(QStringLiteral("CheckUser")).size(), 1);
    EXPECT_EQ(day.chats->chatCode(1), code);
    EXPECT_NE(day.chats->state(1), SlotState::Free);

    // The agent signs in again (as the login window does): the day carries on.
    EXPECT_EQ(day.services->login(ServiceClient::SignIn)
                  ->CheckUser(Admin.site, Admin.agent, Admin.password, Admin.status),
              QStringLiteral("C1001"));
    day.host.addVisitorText(code, QStringLiteral("重新登录后"));
    day.desk->signedInAgain(Admin);
    day.settle();
    EXPECT_EQ(day.desk->link(), AgentDesk::Link::Connected);
    EXPECT_EQ(day.chats->state(1), SlotState::Active);
    EXPECT_TRUE(day.transcriptHas(QStringLiteral("重新登录后")));
}

TEST(AgentDesk, AFailedStartUpSaysSoAndIsTriedAgain) {
    Day day;
    day.host.scriptHttpError(QStringLiteral("GetServerInfo"), 503, {}, 1);
    QStringList said;
    QObject::connect(day.desk.get(), &AgentDesk::linkChanged, day.desk.get(),
                     [&](AgentDesk::Link, const QString &text) { said << text; });
    day.desk->start();
    day.settle();
    EXPECT_FALSE(day.desk->loaded());
    EXPECT_EQ(day.desk->link(), AgentDesk::Link::LoadFailed);
    EXPECT_EQ(day.desk->statusText(), QStringLiteral("客服资料载入失败，正在重试"));
    EXPECT_FALSE(day.desk->requestPoll().timer()->isActive());

    // The retry goes through: the polls start.
    day.desk->retryNow();
    day.settle();
    EXPECT_TRUE(day.desk->loaded());
    EXPECT_TRUE(day.desk->requestPoll().timer()->isActive());
    EXPECT_EQ(said.last(), QStringLiteral("已    经    连    机"));
}

} // namespace

// With the host's event channel the desk learns of a request and of a
// visitor's text as they happen: nothing waits for a poll, which asks only
// once a minute while the channel is live.
TEST(AgentDesk, TheEventChannelBringsRequestsAndTextsAsTheyHappen) {
    Day day(true);
    QSignalSpy handedOver(day.desk.get(), &AgentDesk::chatHandedOver);
    day.desk->start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return day.desk->pushed(); }, 10000));
    EXPECT_EQ(day.desk->requestPoll().timer()->interval(), AgentDesk::SafetyNetMs);
    EXPECT_EQ(day.chats->conversation(1).pollTimer()->interval(), AgentDesk::SafetyNetMs);
    EXPECT_EQ(day.desk->link(), AgentDesk::Link::Connected);

    VisitorChat chat;
    chat.opening = QStringLiteral("你好");
    const QString code = day.host.queueChat(QStringLiteral("C1001"), chat);
    ASSERT_TRUE(QTest::qWaitFor([&] { return handedOver.count() == 1; }, 10000));
    EXPECT_EQ(day.chats->chatCode(1), code);

    for (const QString &text : {QStringLiteral("在吗"), QStringLiteral("还在吗")}) {
        day.host.addVisitorText(code, text);
        ASSERT_TRUE(QTest::qWaitFor([&] { return day.transcriptHas(text); }, 10000)) << text.toStdString();
    }
    EXPECT_EQ(day.chats->chatCode(1), code);
}

// The visitor in view: who he is comes with his request, what he types shows
// under the transcript until his text arrives; all of it through the host's
// event channel.
TEST(AgentDesk, TheVisitorsNameAndTypingReachTheSlot) {
    Day day(true);
    day.desk->start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return day.desk->pushed(); }, 10000));
    VisitorClient visitor(day.host);
    visitor.start(QStringLiteral("张三"), QStringLiteral("想问一下"),
                  QStringLiteral("https://shop.example/p/1"));
    ASSERT_FALSE(visitor.token.isEmpty());
    Conversation &slot = day.chats->conversation(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return slot.state() == SlotState::Active; }, 10000));
    EXPECT_EQ(slot.identity().name, QStringLiteral("张三"));
    EXPECT_EQ(slot.identity().referrer, QStringLiteral("https://shop.example/p/1"));
    EXPECT_EQ(slot.identity().browser, QString::fromLatin1(VisitorClient::UserAgent));
    EXPECT_EQ(day.desk->visitors().value(0, VisitorListModel::Name), QStringLiteral("张三"));

    // He types on, reporting as the page does (a report that meets no held
    // channel is gone; the next one comes).
    bool seen = false;
    for (int i = 0; i < 10 && !seen; ++i) {
        visitor.typing(QStringLiteral("请问价"));
        seen = QTest::qWaitFor([&] { return slot.typing() == QStringLiteral("请问价"); }, 600);
    }
    ASSERT_TRUE(seen);
    visitor.send(QStringLiteral("请问价格"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return day.transcriptHas(QStringLiteral("请问价格")); }, 5000));
    EXPECT_TRUE(slot.typing().isEmpty());
}

// A request that waits rings until it no longer waits: taken by another
// agent, or its visitor gone.
TEST(AgentDesk, AWaitingRequestRingsUntilTakenOrGone) {
    Day day(true);
    day.desk->start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return day.desk->pushed(); }, 10000));
    day.desk->requestPoll().stop(); // this agent takes nothing: the requests wait
    ASSERT_TRUE(QTest::qWaitFor([&] { return !day.desk->requestPoll().busy(); }, 10000));
    RequestAlert &alert = day.desk->requestAlert();
    QSignalSpy rings(&alert, &RequestAlert::ring);

    VisitorClient first(day.host);
    first.start(QStringLiteral("李四"), QStringLiteral("有人吗"), QString());
    ASSERT_TRUE(QTest::qWaitFor([&] { return alert.waiting().size() == 1; }, 10000));
    EXPECT_EQ(alert.waiting()[0].name, QStringLiteral("李四"));
    EXPECT_GE(rings.size(), 1);

    // Another agent takes it.
    DeploySettings deploy;
    deploy.serviceBase = day.host.baseUrl();
    deploy.events = false;
    SoapServiceFactory other(deploy);
    other.login(ServiceClient::SignIn)
        ->CheckUser(QStringLiteral("demo"), QStringLiteral("kefu1"), QStringLiteral("kefu123"),
                    QStringLiteral("1"));
    other.chat(ServiceClient::ChatRequests)->GetChatId(QStringLiteral("kefu1"), QStringLiteral("C1001"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return alert.waiting().isEmpty(); }, 10000));
    EXPECT_FALSE(alert.timer()->isActive());

    // A visitor who leaves while he waits.
    VisitorClient second(day.host);
    second.start(QStringLiteral("王五"), QStringLiteral("在吗"), QString());
    ASSERT_TRUE(QTest::qWaitFor([&] { return alert.waiting().size() == 1; }, 10000));
    second.leave();
    ASSERT_TRUE(QTest::qWaitFor([&] { return alert.waiting().isEmpty(); }, 10000));
}
