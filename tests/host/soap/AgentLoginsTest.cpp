// Who may call what from which address: the logins the host keeps for the
// contract, which carries no session of its own, over a real store.

#include "host/soap/AgentLogins.h"
#include "host/store/HostStore.h"

#include "tests/support/Doubles.h"
#include "tests/support/Printers.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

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

SoapCall checkUser(const char *account) {
    return call("CheckUser", {{"c_name", "site"}, {"u_name", account}, {"u_password", "pw"}, {"statu", "1"}});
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
        ASSERT_TRUE(store.addAgent(QStringLiteral("C1"), {QStringLiteral("boss"), {}, {}, {}, {}, {}, true}));
        ASSERT_TRUE(
            store.addAgent(QStringLiteral("C1"), {QStringLiteral("kefu"), {}, {}, {}, {}, {}, false}));
        ASSERT_TRUE(store.addAgent(QStringLiteral("C2"), {QStringLiteral("boss"), {}, {}, {}, {}, {}, true}));
    }
    // Signs the agent in from the address as a successful CheckUser does.
    void signIn(const QHostAddress &from, const char *account, const char *company = "C1") {
        logins.noteAnswer(from, checkUser(account), QString::fromLatin1(company));
    }
    bool allowed(const QHostAddress &from, const SoapCall &c) { return !logins.refusal(from, c); }

    QTemporaryDir dir;
    HostStore store;
    std::shared_ptr<FixedClock> clock = std::make_shared<FixedClock>();
    AgentLogins logins{store, clock};
};

TEST_F(AgentLoginsTest, EachOperationNeedsItsLoginFromTheCallingAddress) {
    const SoapCall addDepart = call("AddDepart", {{"d_name", "部"}, {"cid", "C1"}});
    const SoapCall chatPoll = call("GetChatId", {{"u_id", "kefu"}, {"c_id", "C1"}});
    const SoapCall ownGreeting = call("UpdateHelloTitle", {{"title", "t"}, {"sid", "KEFU "}, {"cid", "C1"}});
    const SoapCall othersGreeting =
        call("UpdateHelloTitle", {{"title", "t"}, {"sid", "boss"}, {"cid", "C1"}});
    const SoapCall ownData = call("EditService", {{"s_name", "kefu"}, {"sys", "false"}, {"cid", "C1"}});
    const SoapCall ownPromotion = call("EditService", {{"s_name", "kefu"}, {"sys", "true"}, {"cid", "C1"}});
    const SoapCall unknown = call("Shutdown", {});
    const struct {
        const char *name;
        const SoapCall &call;
        bool nobody, agent, admin;
    } cases[] = {
        {"CheckUser", checkUser("kefu"), true, true, true},
        {"an administration call", addDepart, false, false, true},
        {"a chat call", chatPoll, false, true, true},
        {"the agent's own greeting", ownGreeting, false, true, true},
        {"another agent's greeting", othersGreeting, false, false, true},
        {"the agent's own data", ownData, false, true, true},
        {"making himself an administrator", ownPromotion, false, false, true},
        {"an operation not listed", unknown, false, false, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(allowed(kHere, c.call), c.nobody) << c.name << ", nobody signed in";
    signIn(kHere, "kefu");
    for (const auto &c : cases)
        EXPECT_EQ(allowed(kHere, c.call), c.agent) << c.name << ", an agent signed in";
    signIn(kHere, "boss"); // a second login of the same address
    for (const auto &c : cases)
        EXPECT_EQ(allowed(kHere, c.call), c.admin) << c.name << ", an administrator signed in";
    EXPECT_EQ(logins.loginsOf(kHere), (QStringList{"C1/kefu", "C1/boss"}));

    // Neither from another address nor for another company.
    EXPECT_FALSE(allowed(kThere, chatPoll));
    EXPECT_FALSE(allowed(kHere, call("GetChatId", {{"u_id", "boss"}, {"c_id", "C2"}})));
    EXPECT_FALSE(allowed(kHere, call("AddDepart", {{"d_name", "部"}, {"cid", "C2"}})));

    // The refusals say why, in the console's language.
    EXPECT_EQ(logins.refusal(kThere, chatPoll),
              std::optional<QString>(QStringLiteral("未登录或登录已超时，请重新登录。")));
}

TEST_F(AgentLoginsTest, ALoginEndsWithSetStateZeroTheIdleTimeOrTheAgent) {
    const SoapCall poll = call("GetChatId", {{"u_id", "kefu"}, {"c_id", "C1"}});
    logins.setIdleTimeout(std::chrono::minutes(30));

    // A refused CheckUser signs nobody in.
    logins.noteAnswer(kHere, checkUser("kefu"), QString());
    logins.noteAnswer(kHere, checkUser("kefu"), QStringLiteral("logined"));
    EXPECT_FALSE(allowed(kHere, poll));

    signIn(kHere, "kefu");
    signIn(kThere, "kefu");
    // Calls keep it alive; half an hour without one ends it.
    clock->time = clock->time.addSecs(29 * 60);
    EXPECT_TRUE(allowed(kHere, poll));
    clock->time = clock->time.addSecs(29 * 60);
    EXPECT_TRUE(allowed(kHere, poll));
    EXPECT_FALSE(allowed(kThere, poll)) << "no call from there for 58 minutes";

    // SetState "1" changes nothing; "0" for the agent ends his login at that address only.
    const SoapCall online = call("SetState", {{"u_name", "kefu"}, {"state", "1"}, {"c_code", "C1"}});
    const SoapCall offline = call("SetState", {{"u_name", "kefu"}, {"state", "0"}, {"c_code", "C1"}});
    signIn(kThere, "kefu");
    EXPECT_FALSE(allowed(kHere, call("SetState", {{"u_name", "boss"}, {"state", "0"}, {"c_code", "C1"}})))
        << "an agent sets only his own state";
    ASSERT_TRUE(allowed(kHere, online));
    logins.noteAnswer(kHere, online, QStringLiteral("true"));
    EXPECT_TRUE(allowed(kHere, poll));
    ASSERT_TRUE(allowed(kHere, offline));
    logins.noteAnswer(kHere, offline, QStringLiteral("true"));
    EXPECT_FALSE(allowed(kHere, poll));
    EXPECT_TRUE(allowed(kThere, poll));

    // An agent removed, or no longer an administrator, loses what that gave him.
    signIn(kHere, "boss");
    const SoapCall addDepart = call("AddDepart", {{"d_name", "部"}, {"cid", "C1"}});
    EXPECT_TRUE(allowed(kHere, addDepart));
    ASSERT_TRUE(store.updateAgent(QStringLiteral("C1"), {QStringLiteral("boss"), {}, {}, {}, {}, {}, false}));
    EXPECT_FALSE(allowed(kHere, addDepart));
    ASSERT_TRUE(store.removeAgent(QStringLiteral("C1"), QStringLiteral("boss")));
    EXPECT_FALSE(allowed(kHere, call("GetDepart", {{"cid", "C1"}})));
}

} // namespace
