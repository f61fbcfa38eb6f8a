// Who may call what: the sessions the host keeps, named by their cookies, and
// the pauses after failed sign-ins, over a real store.

#include "host/soap/AgentLogins.h"
#include "host/soap/PasswordWorkers.h"
#include "host/store/HostStore.h"

#include "tests/support/Doubles.h"
#include "tests/support/Printers.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace host;

const QHostAddress kHere(QStringLiteral("192.0.2.10"));
const QHostAddress kThere(QStringLiteral("192.0.2.20"));

SoapCall call(const char *operation, Arguments args) {
    SoapCall c;
    c.operation = QString::fromLatin1(operation);
    c.args = std::move(args);
    return c;
}

class AgentLoginsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(store.open(dir.filePath(QStringLiteral("host.db"))));
        for (const char *code : {"C1", "C2"}) {
            Company c;
            c.siteAccount = code == QLatin1String("C1") ? QStringLiteral("site") : QStringLiteral("other");
            c.code = QString::fromLatin1(code);
            ASSERT_TRUE(store.addCompany(c));
        }
        ASSERT_TRUE(store.addAgent(QStringLiteral("C1"),
                                   {QStringLiteral("boss"), QStringLiteral("pw"), {}, {}, {}, {}, true}));
        ASSERT_TRUE(store.addAgent(QStringLiteral("C1"),
                                   {QStringLiteral("kefu"), QStringLiteral("pw"), {}, {}, {}, {}, false}));
        ASSERT_TRUE(store.addAgent(QStringLiteral("C2"),
                                   {QStringLiteral("boss"), QStringLiteral("pw"), {}, {}, {}, {}, true}));
    }
    // A successful sign-in of the agent: the Cookie header that names his session.
    QByteArray signIn(const char *account, const char *company = "C1") {
        const QString site =
            company == QLatin1String("C1") ? QStringLiteral("site") : QStringLiteral("other");
        const std::optional<SignInRecord> record = store.signInRecord(site, QString::fromLatin1(account));
        if (!record)
            return {};
        const QByteArray setCookie =
            logins.startSession(*record, site, AgentLogins::Counted{}, kHere, {}).cookies.value(0);
        return setCookie.left(setCookie.indexOf(';'));
    }
    bool allowed(const QByteArray &cookie, const SoapCall &c) {
        return !logins.refusal(logins.session(cookie), c);
    }

    QTemporaryDir dir;
    HostStore store;
    std::shared_ptr<FixedClock> clock = std::make_shared<FixedClock>();
    AgentLogins logins{store, clock};
};

TEST_F(AgentLoginsTest, EachOperationNeedsItsSession) {
    const SoapCall addDepart = call("AddDepart", {{"d_name", "部"}, {"cid", "C1"}});
    const SoapCall chatPoll = call("GetChatId", {{"u_id", "kefu"}, {"c_id", "C1"}});
    const SoapCall ownGreeting = call("UpdateHelloTitle", {{"title", "t"}, {"sid", "KEFU "}, {"cid", "C1"}});
    const SoapCall othersGreeting =
        call("UpdateHelloTitle", {{"title", "t"}, {"sid", "boss"}, {"cid", "C1"}});
    const SoapCall ownData = call("EditService", {{"s_name", "kefu"}, {"sys", "false"}, {"cid", "C1"}});
    const SoapCall ownPromotion = call("EditService", {{"s_name", "kefu"}, {"sys", "true"}, {"cid", "C1"}});
    const SoapCall othersState = call("SetState", {{"u_name", "boss"}, {"state", "0"}, {"c_code", "C1"}});
    const SoapCall unknown = call("Shutdown", {});
    const SoapCall checkUser =
        call("CheckUser", {{"c_name", "site"}, {"u_name", "kefu"}, {"u_password", "pw"}, {"statu", "1"}});
    const struct {
        const char *name;
        const SoapCall &call;
        bool nobody, agent, admin;
    } cases[] = {
        {"CheckUser", checkUser, true, true, true},
        {"an administration call", addDepart, false, false, true},
        {"a chat call", chatPoll, false, true, true},
        {"the agent's own greeting", ownGreeting, false, true, true},
        {"another agent's greeting", othersGreeting, false, false, true},
        {"the agent's own data", ownData, false, true, true},
        {"making himself an administrator", ownPromotion, false, false, true},
        {"another agent's state", othersState, false, false, true},
        {"an operation not listed", unknown, false, false, false},
    };
    const QByteArray agent = signIn("kefu");
    const QByteArray admin = signIn("boss");
    for (const auto &c : cases) {
        EXPECT_EQ(allowed({}, c.call), c.nobody) << c.name << ", no cookie";
        EXPECT_EQ(allowed(agent, c.call), c.agent) << c.name << ", the agent's session";
        EXPECT_EQ(allowed(admin, c.call), c.admin) << c.name << ", the administrator's session";
    }

    // Not for another company, nor with a cookie that names no session.
    EXPECT_FALSE(allowed(admin, call("GetChatId", {{"u_id", "boss"}, {"c_id", "C2"}})));
    EXPECT_FALSE(allowed(admin, call("AddDepart", {{"d_name", "部"}, {"cid", "C2"}})));
    const QByteArray other = signIn("boss", "C2");
    EXPECT_FALSE(allowed(other, chatPoll));
    for (const QByteArray &forged :
         {QByteArray("qorx_session=") + QByteArray(43, 'A'), admin.left(admin.size() - 1) + 'x',
          QByteArray("qorx_session="), QByteArray("other=") + admin.mid(admin.indexOf('=') + 1)})
        EXPECT_FALSE(allowed(forged, chatPoll)) << forged.toStdString();
    // Among other cookies, in any order.
    EXPECT_TRUE(allowed("theme=dark; " + agent + "; lang=zh", chatPoll));

    // The refusals say why, in the console's language.
    EXPECT_EQ(logins.refusal(std::nullopt, chatPoll),
              std::optional<QString>(QStringLiteral("未登录或登录已超时，请重新登录。")));
    EXPECT_EQ(logins.refusal(logins.session(agent), addDepart),
              std::optional<QString>(QStringLiteral("此操作需要本公司的管理员登录。")));
}

TEST_F(AgentLoginsTest, ASessionEndsWithSetStateZeroTheIdleTimeOrTheAgent) {
    const SoapCall poll = call("GetChatId", {{"u_id", "kefu"}, {"c_id", "C1"}});
    logins.setIdleTimeout(std::chrono::minutes(30));
    const QByteArray used = signIn("kefu");
    const QByteArray idle = signIn("kefu");
    // Calls keep a session alive; half an hour without one ends it.
    clock->time = clock->time.addSecs(29 * 60);
    EXPECT_TRUE(allowed(used, poll));
    clock->time = clock->time.addSecs(29 * 60);
    EXPECT_TRUE(allowed(used, poll));
    EXPECT_FALSE(allowed(idle, poll)) << "no call within it for 58 minutes";

    // SetState "1" changes nothing; "0" for the agent ends that session only.
    const QByteArray second = signIn("kefu");
    const SoapCall online = call("SetState", {{"u_name", "kefu"}, {"state", "1"}, {"c_code", "C1"}});
    const SoapCall offline = call("SetState", {{"u_name", "kefu"}, {"state", "0"}, {"c_code", "C1"}});
    logins.noteAnswer(logins.session(used), online, QStringLiteral("true"));
    EXPECT_TRUE(allowed(used, poll));
    logins.noteAnswer(logins.session(used), offline, QStringLiteral("true"));
    EXPECT_FALSE(allowed(used, poll));
    EXPECT_TRUE(allowed(second, poll));
    // The administrator setting the agent offline ends all of the agent's
    // sessions, not his own.
    const QByteArray admin = signIn("boss");
    const QByteArray third = signIn("kefu");
    logins.noteAnswer(logins.session(admin), offline, QStringLiteral("true"));
    EXPECT_TRUE(allowed(admin, poll));
    EXPECT_FALSE(allowed(second, poll));
    EXPECT_FALSE(allowed(third, poll));

    // An agent removed, or no longer an administrator, loses what that gave him.
    const SoapCall addDepart = call("AddDepart", {{"d_name", "部"}, {"cid", "C1"}});
    EXPECT_TRUE(allowed(admin, addDepart));
    ASSERT_TRUE(store.updateAgent(QStringLiteral("C1"), {QStringLiteral("boss"), {}, {}, {}, {}, {}, false}));
    EXPECT_FALSE(allowed(admin, addDepart));
    ASSERT_TRUE(store.removeAgent(QStringLiteral("C1"), QStringLiteral("boss")));
    EXPECT_FALSE(allowed(admin, call("GetDepart", {{"cid", "C1"}})));
}

// Attempts are counted before their check: five in a row, for an account or from
// an address, start a pause of a second that doubles with each further one, up
// to a minute; an attempt refused meanwhile counts nothing. A device the agent
// signed in from has a run of its own.
TEST_F(AgentLoginsTest, AttemptsAreCountedBeforeTheCheckAndPauseTheirRuns) {
    EXPECT_EQ(AgentLogins::pauseAfter(4).count(), 0);
    EXPECT_EQ(AgentLogins::pauseAfter(5).count(), 1000);
    EXPECT_EQ(AgentLogins::pauseAfter(6).count(), 2000);
    EXPECT_EQ(AgentLogins::pauseAfter(10).count(), 32000);
    EXPECT_EQ(AgentLogins::pauseAfter(11).count(), 60000);
    EXPECT_EQ(AgentLogins::pauseAfter(1000).count(), 60000);

    const QString site = QStringLiteral("site");
    auto attempt = [&](const QString &account, const QHostAddress &from, const QByteArray &device = {}) {
        return logins.countAttempt(site, account, from, device);
    };
    const QString kefu = QStringLiteral("kefu");
    for (int i = 0; i < 4; ++i) {
        const AgentLogins::Counted c = attempt(kefu, kHere);
        EXPECT_FALSE(c.count.paused()) << i;
        ASSERT_TRUE(c.record) << i;
        ASSERT_EQ(c.count.counts.size(), 2);
        EXPECT_EQ(c.count.counts[0].attempts, i + 1);
        EXPECT_EQ(c.count.counts[0].pausedUntil, 0);
    }
    static QStringList logged;
    logged.clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext &, const QString &text) { logged.append(text); });
    // A variant of the name (soft hyphen, full width) is the same account.
    const AgentLogins::Counted fifth = attempt(QStringLiteral(" Ｋe\u00ADFU "), kThere);
    AgentLogins::noteFailure(fifth, site, QStringLiteral("KEFU"), kThere);
    qInstallMessageHandler(previous);
    ASSERT_EQ(fifth.count.counts.size(), 2);
    EXPECT_EQ(fifth.count.counts[0].subject, QStringLiteral("account:site/kefu"));
    EXPECT_EQ(fifth.count.counts[0].pausedUntil, clock->time.toMSecsSinceEpoch() + 1000);
    ASSERT_EQ(logged.size(), 1) << "the account's run starts a pause, the other address's does not";
    EXPECT_TRUE(
        logged[0].startsWith(QStringLiteral("qorx-host: sign-ins paused for 1 s after 5 failures in a "
                                            "row: account:site/kefu")))
        << logged[0].toStdString();

    const AgentLogins::Counted refused = attempt(kefu, kThere);
    EXPECT_TRUE(refused.count.paused());
    EXPECT_FALSE(refused.record) << "no password is checked";
    EXPECT_EQ(refused.count.pausedSubject, QStringLiteral("account:site/kefu"));
    const QString boss = QStringLiteral("boss");
    EXPECT_FALSE(attempt(boss, kThere).count.paused()) << "another account from there";
    const AgentLogins::Counted fifthHere = attempt(boss, kHere);
    EXPECT_FALSE(fifthHere.count.paused()) << "the address's fifth is made";
    EXPECT_EQ(attempt(boss, kHere).count.pausedSubject, QStringLiteral("address:192.0.2.10"))
        << "one address trying accounts";

    // The pause ends; the next attempt doubles it.
    clock->time = clock->time.addMSecs(1000);
    const AgentLogins::Counted sixth = attempt(kefu, kThere);
    ASSERT_FALSE(sixth.count.paused());
    EXPECT_EQ(sixth.count.counts[0].attempts, 6);
    EXPECT_EQ(sixth.count.counts[0].pausedUntil, clock->time.toMSecsSinceEpoch() + 2000);

    // That attempt succeeds: it no longer counts and the pause it started ends,
    // but the five before it still count for the account; the agent's client has
    // a device of its own from now on.
    const AgentLogins::Started started = logins.startSession(*sixth.record, site, sixth, kThere, {});
    ASSERT_EQ(started.pauses.size(), 2);
    EXPECT_EQ(started.pauses[0].pausedUntil, 0);
    ASSERT_EQ(started.cookies.size(), 2);
    const QByteArray deviceCookie = started.cookies[1];
    EXPECT_TRUE(deviceCookie.startsWith(AgentLogins::deviceCookieName(site, kefu) + '='));
    EXPECT_TRUE(deviceCookie.contains("; Max-Age=31536000; HttpOnly")) << deviceCookie.toStdString();
    const QByteArray device =
        AgentLogins::deviceToken(deviceCookie.left(deviceCookie.indexOf(';')), site, QStringLiteral("KEFU"));
    ASSERT_EQ(device.size(), 43);
    EXPECT_TRUE(AgentLogins::deviceToken(deviceCookie.left(deviceCookie.indexOf(';')), site, boss).isEmpty())
        << "named for its account";
    // Someone else guesses again: one more is checked, then the account is
    // paused; the agent's device is not.
    EXPECT_FALSE(attempt(kefu, QHostAddress(QStringLiteral("198.51.100.1"))).count.paused());
    EXPECT_TRUE(attempt(kefu, QHostAddress(QStringLiteral("198.51.100.2"))).count.paused());
    const AgentLogins::Counted fromDevice = attempt(kefu, kThere, device);
    EXPECT_TRUE(fromDevice.trustedDevice);
    EXPECT_FALSE(fromDevice.count.paused());
    ASSERT_EQ(fromDevice.count.counts.size(), 1);
    EXPECT_EQ(fromDevice.count.counts[0].attempts, 1);
    // The device of another agent, or a made-up one, is no device.
    EXPECT_FALSE(attempt(boss, kThere, device).trustedDevice);
    EXPECT_FALSE(attempt(kefu, kThere, QByteArray(43, 'A')).trustedDevice);

    // A quarter of an hour without an attempt, and a run starts again.
    clock->time = clock->time.addSecs(15 * 60 + 60);
    const AgentLogins::Counted later = attempt(kefu, kThere);
    ASSERT_FALSE(later.count.paused());
    EXPECT_EQ(later.count.counts[0].attempts, 1);
}

// The workers hand each result back on the loop's thread, refuse what their
// queue cannot hold, and drop the results of a receiver that is gone.
TEST(PasswordWorkers, BoundedAndBackOnTheLoopsThread) {
    PasswordWorkers workers(1, 1);
    std::atomic<bool> release = false;
    QObject receiver;
    std::vector<int> results;
    std::vector<std::thread::id> threads;
    auto blocked = [&release] {
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return 1;
    };
    auto keep = [&](int value) {
        results.push_back(value);
        threads.push_back(std::this_thread::get_id());
    };
    EXPECT_TRUE(workers.submit(&receiver, blocked, keep));
    EXPECT_TRUE(workers.submit(
        &receiver, [] { return 2; }, keep))
        << "one may wait";
    EXPECT_FALSE(workers.submit(
        &receiver, [] { return 3; }, keep))
        << "the queue is full";
    release = true;
    QElapsedTimer waited;
    waited.start();
    while (results.size() < 2 && waited.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(results, (std::vector<int>{1, 2}));
    for (const std::thread::id &id : threads)
        EXPECT_EQ(id, std::this_thread::get_id());

    QObject *shortLived = new QObject;
    EXPECT_TRUE(workers.submit(
        shortLived, [] { return 5; }, keep));
    delete shortLived;
    waited.restart();
    while (waited.elapsed() < 200)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(results.size(), 2u) << "the receiver went before its result came";
}

} // namespace
