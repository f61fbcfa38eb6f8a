// Sign-ins and sessions through a running host, on an SQLite file and on a
// PostgreSQL database: the throttle that counts an attempt before its check, the
// device cookie that keeps the real agent out of an attacker's pause, one account
// whatever variant of its name is typed, sessions that end with what they stand
// for, and no agent without a password.

#include "core/HttpClient.h"
#include "tests/support/HostProcess.h"
#include "tests/support/Printers.h"
#include "tests/support/SharedPostgres.h"

#include <QCryptographicHash>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace {

using Args = QList<QPair<QString, QString>>;

enum class Engine { SQLite, PostgreSQL };

const QString kTooMany = QStringLiteral("登录尝试过多，请稍后再试。");
const QString kNotSignedIn = QStringLiteral("未登录或登录已超时，请重新登录。");

struct Reply {
    long status = 0;
    QString result;
    QString fault; // the fault's text; empty for none
};

// One console, or one attacker's client: its own cookies, and an address of its
// own through X-Real-IP (the host runs behind a proxy).
class Client {
public:
    Client(const HostProcess &host, QByteArray address)
        : m_host(host)
        , m_address(std::move(address)) {}

    Reply call(const char *path, const char *ns, const QString &operation, const Args &args) {
        const HttpResponse r = m_http.post(
            m_host.url(QLatin1String(path)), HostProcess::soapRequest(QLatin1String(ns), operation, args),
            {{"Content-Type", "text/xml; charset=\"utf-8\""}, {"X-Real-IP", m_address}});
        Reply out;
        out.status = r.status;
        QXmlStreamReader xml(r.body);
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement)
                continue;
            if (xml.name() == QString(operation + QStringLiteral("Result")))
                out.result = xml.readElementText();
            else if (xml.name() == QLatin1String("faultstring"))
                out.fault = xml.readElementText();
        }
        return out;
    }
    Reply signIn(const QString &account, const QString &password) {
        return call("/Login.asmx", "Check", QStringLiteral("CheckUser"),
                    {{"c_name", "demo"}, {"u_name", account}, {"u_password", password}, {"statu", "1"}});
    }
    bool signedIn(const QString &account, const QString &password) {
        return signIn(account, password).result == QLatin1String("C1001");
    }
    Reply app(const QString &operation, const Args &args) {
        return call("/appfun.asmx", "App_Fun", operation, args);
    }
    // A call that needs the session: its fault, empty when let through.
    QString sessionFault() {
        return call("/appfun.asmx", "App_Fun", QStringLiteral("GetDepart"), {{"cid", "C1001"}}).fault;
    }
    void forgetCookies() { m_http.clearCookies(); }

private:
    const HostProcess &m_host;
    QByteArray m_address;
    HttpClient m_http{HttpTimeouts{5000, 60000}};
};

Args agentArgs(const QString &account, const QString &password, const QString &name = QStringLiteral("x")) {
    return {{"s_name", account}, {"s_showname", name}, {"s_pwd", password}, {"d_name", "客服部"},
            {"email", ""},       {"mobile", ""},       {"sys", "false"},    {"cid", "C1001"}};
}

class SoapHandlerTest : public ::testing::TestWithParam<Engine> {
protected:
    void SetUp() override {
        const QStringList arguments{QStringLiteral("--behind-proxy")};
        if (GetParam() == Engine::SQLite) {
            host = std::make_unique<HostProcess>(arguments);
            return;
        }
        USE_SHARED_POSTGRES(server);
        host = std::make_unique<HostProcess>(HostProcess::OnDatabase{}, server->url(server->createDatabase()),
                                             arguments);
    }
    std::unique_ptr<HostProcess> host;
};

// Forty wrong passwords for one account sent at once: each is counted before its
// check, so the attempts see each other and only the first five are checked.
TEST_P(SoapHandlerTest, FortySimultaneousGuessesCheckAtMostSix) {
    constexpr int kGuesses = 40;
    std::vector<Reply> replies(kGuesses);
    std::vector<std::thread> threads;
    for (int i = 0; i < kGuesses; ++i)
        threads.emplace_back([&, i] {
            Client attacker(*host, "203.0.113.9");
            replies[size_t(i)] = attacker.signIn(QStringLiteral("admin"), QStringLiteral("guess%1").arg(i));
        });
    for (std::thread &t : threads)
        t.join();
    int checked = 0, paused = 0;
    for (const Reply &r : replies) {
        if (r.status == 200 && r.fault.isEmpty() && r.result.isEmpty())
            ++checked;
        else if (r.fault == kTooMany)
            ++paused;
    }
    EXPECT_LE(checked, 6);
    EXPECT_GE(checked, 1);
    EXPECT_EQ(checked + paused, kGuesses);
}

// From one address, four guesses at the administrator, then a sign-in to an
// account of the attacker's own, over and over: the success ends the attacker's
// own run only, so the guesses are paused after five.
TEST_P(SoapHandlerTest, RotationThroughAnOwnAccountStillPausesTheGuesses) {
    Client attacker(*host, "203.0.113.7");
    int checked = 0, paused = 0;
    for (int round = 0; round < 6; ++round) {
        for (int i = 0; i < 4; ++i) {
            attacker.forgetCookies();
            const Reply r = attacker.signIn(QStringLiteral("admin"), QStringLiteral("guess"));
            (r.fault == kTooMany ? paused : checked) += 1;
        }
        attacker.signIn(QStringLiteral("kefu1"),
                        QStringLiteral("kefu123")); // his own, with its device cookie
    }
    EXPECT_LE(checked, 6);
    EXPECT_GE(paused, 18);
}

// The real administrator signed in before from his console: while someone else
// guesses his password from another address, he signs in with his device cookie,
// even right after a failure of his own; a client without it is paused, and so is
// one that forged a cookie or brought another account's.
TEST_P(SoapHandlerTest, TheAdministratorWithHisDeviceCookieSignsInDuringAnAttack) {
    Client console(*host, "192.0.2.50");
    ASSERT_TRUE(console.signedIn(QStringLiteral("admin"), QStringLiteral("admin123")));
    Client kefuConsole(*host, "192.0.2.60");
    ASSERT_TRUE(kefuConsole.signedIn(QStringLiteral("kefu1"), QStringLiteral("kefu123")));

    // The attacker goes on guessing until seven are checked: the pause is four
    // seconds long then, time enough for what follows.
    Client attacker(*host, "203.0.113.7");
    int checked = 0;
    for (int i = 0; i < 200 && checked < 7; ++i) {
        if (attacker.signIn(QStringLiteral("admin"), QStringLiteral("guess")).fault.isEmpty())
            ++checked;
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_EQ(checked, 7);
    EXPECT_EQ(attacker.signIn(QStringLiteral("admin"), QStringLiteral("admin123")).fault, kTooMany);
    Client elsewhere(*host, "198.51.100.3");
    EXPECT_EQ(elsewhere.signIn(QStringLiteral("admin"), QStringLiteral("admin123")).fault, kTooMany)
        << "without a device cookie the account's pause holds";

    EXPECT_EQ(console.signIn(QStringLiteral("admin"), QStringLiteral("typo")).fault, QString());
    EXPECT_TRUE(console.signedIn(QStringLiteral("admin"), QStringLiteral("admin123")));
    EXPECT_EQ(console.sessionFault(), QString());
    // kefu1's device is not the administrator's, nor is a made-up one.
    EXPECT_EQ(kefuConsole.signIn(QStringLiteral("admin"), QStringLiteral("admin123")).fault, kTooMany);
    // A cookie of the administrator's name with a value made up.
    const QByteArray forged =
        "qorx_device_" + QCryptographicHash::hash("demo/admin", QCryptographicHash::Sha256).toHex().left(16) +
        '=' + QByteArray(43, 'A');
    const HttpResponse r =
        HttpClient(HttpTimeouts{5000, 30000})
            .post(host->url(QStringLiteral("/Login.asmx")),
                  HostProcess::soapRequest(
                      QStringLiteral("Check"), QStringLiteral("CheckUser"),
                      {{"c_name", "demo"}, {"u_name", "admin"}, {"u_password", "admin123"}, {"statu", "1"}}),
                  {{"Content-Type", "text/xml"}, {"X-Real-IP", "198.51.100.4"}, {"Cookie", forged}});
    EXPECT_TRUE(QString::fromUtf8(r.body).contains(kTooMany)) << r.body.toStdString();
}

// Variants of a name are one account: they sign in as it, are throttled as it,
// and cannot be added beside it.
TEST_P(SoapHandlerTest, VariantsOfANameAreOneAccount) {
    const QString softHyphen = QStringLiteral("a\u00ADdmin");
    const QString fullWidth = QStringLiteral("ａｄｍｉｎ");
    const QString kelvin = QStringLiteral("\u212Aefu1");
    Client console(*host, "192.0.2.50");
    for (const QString &variant : {softHyphen, fullWidth, QStringLiteral(" ADMIN ")})
        EXPECT_TRUE(console.signedIn(variant, QStringLiteral("admin123"))) << variant.toStdString();
    EXPECT_TRUE(console.signedIn(kelvin, QStringLiteral("kefu123")));

    // The administrator's console adds agents: a name whose key is taken is refused.
    ASSERT_TRUE(console.signedIn(QStringLiteral("admin"), QStringLiteral("admin123")));
    for (const QString &taken : {kelvin, QStringLiteral("KEFU1"), QStringLiteral("ke\u200Bfu1")}) {
        const Reply r = console.app(QStringLiteral("AddService"), agentArgs(taken, QStringLiteral("pw")));
        EXPECT_EQ(r.fault, QStringLiteral("客服账号已存在。")) << taken.toStdString();
    }
    Client kefu(*host, "192.0.2.51");
    EXPECT_TRUE(kefu.signedIn(QStringLiteral("kefu1"), QStringLiteral("kefu123")))
        << "his password unchanged";

    // Guesses under every variant count for the one account.
    Client attacker(*host, "203.0.113.7");
    const QStringList variants{softHyphen, fullWidth, QStringLiteral("Admin"), QStringLiteral("admin\uFE0F"),
                               QStringLiteral("ａdmin")};
    for (const QString &variant : variants)
        EXPECT_EQ(attacker.signIn(variant, QStringLiteral("guess")).fault, QString())
            << variant.toStdString();
    Client elsewhere(*host, "198.51.100.3");
    for (const QString &variant : variants + QStringList{QStringLiteral("admin")})
        EXPECT_EQ(elsewhere.signIn(variant, QStringLiteral("admin123")).fault, kTooMany)
            << variant.toStdString();
}

// A session stands for an agent's row and his password: a new password ends it
// (but for the console that set its own), so do removing the agent and an
// administrator setting him offline, and a new agent of the same name gets none.
TEST_P(SoapHandlerTest, SessionsEndWithWhatTheyStandFor) {
    Client admin(*host, "192.0.2.50");
    ASSERT_TRUE(admin.signedIn(QStringLiteral("admin"), QStringLiteral("admin123")));
    ASSERT_EQ(
        admin.app(QStringLiteral("AddService"), agentArgs(QStringLiteral("kefu2"), QStringLiteral("pw2")))
            .result,
        QLatin1String("true"));
    Client agent(*host, "192.0.2.51");
    Client agentElsewhere(*host, "192.0.2.52");
    ASSERT_TRUE(agent.signedIn(QStringLiteral("kefu2"), QStringLiteral("pw2")));
    ASSERT_TRUE(agentElsewhere.signedIn(QStringLiteral("kefu2"), QStringLiteral("pw2")));

    // The agent changes his own password: his other console is signed out.
    ASSERT_EQ(
        agent.app(QStringLiteral("EditService"), agentArgs(QStringLiteral("kefu2"), QStringLiteral("pw3")))
            .fault,
        QString());
    EXPECT_EQ(agent.sessionFault(), QString());
    EXPECT_EQ(agentElsewhere.sessionFault(), kNotSignedIn);
    // The administrator changes it: every session of the agent ends.
    ASSERT_EQ(
        admin.app(QStringLiteral("EditService"), agentArgs(QStringLiteral("kefu2"), QStringLiteral("pw4")))
            .result,
        QLatin1String("true"));
    EXPECT_EQ(agent.sessionFault(), kNotSignedIn);
    EXPECT_FALSE(agent.signedIn(QStringLiteral("kefu2"), QStringLiteral("pw3")));
    ASSERT_TRUE(agent.signedIn(QStringLiteral("kefu2"), QStringLiteral("pw4")));

    // Set offline by the administrator.
    EXPECT_EQ(admin
                  .call("/Login.asmx", "Check", QStringLiteral("SetState"),
                        {{"u_name", "KEFU2"}, {"state", "0"}, {"c_code", "C1001"}})
                  .fault,
              QString());
    EXPECT_EQ(agent.sessionFault(), kNotSignedIn);
    EXPECT_EQ(admin.sessionFault(), QString());

    // Removed, then added again under the same name.
    ASSERT_TRUE(agent.signedIn(QStringLiteral("kefu2"), QStringLiteral("pw4")));
    ASSERT_EQ(admin.app(QStringLiteral("DelService"), {{"s_name", "kefu2"}, {"cid", "C1001"}}).result,
              QLatin1String("true"));
    EXPECT_EQ(agent.sessionFault(), kNotSignedIn);
    ASSERT_EQ(
        admin.app(QStringLiteral("AddService"), agentArgs(QStringLiteral("kefu2"), QStringLiteral("pw5")))
            .result,
        QLatin1String("true"));
    EXPECT_EQ(agent.sessionFault(), kNotSignedIn) << "the new agent inherits no session";
    EXPECT_EQ(agent
                  .call("/ChatService.asmx", "Chat", QStringLiteral("GetChatId"),
                        {{"u_id", "kefu2"}, {"c_id", "C1001"}})
                  .fault,
              kNotSignedIn);
}

// No agent without a password: AddService and EditService refuse an empty one
// with a fault and change nothing, and an empty password signs nobody in.
TEST_P(SoapHandlerTest, EmptyPasswordsAreRefused) {
    Client admin(*host, "192.0.2.50");
    ASSERT_TRUE(admin.signedIn(QStringLiteral("admin"), QStringLiteral("admin123")));
    const QString empty = QStringLiteral("密码不能为空。");
    for (const QString &password : {QString(), QStringLiteral("   ")}) {
        EXPECT_EQ(admin.app(QStringLiteral("AddService"), agentArgs(QStringLiteral("kefu3"), password)).fault,
                  empty);
        EXPECT_EQ(admin
                      .app(QStringLiteral("EditService"),
                           agentArgs(QStringLiteral("kefu1"), password, QStringLiteral("改名")))
                      .fault,
                  empty);
    }
    EXPECT_EQ(admin.app(QStringLiteral("GetServerInfo"), {{"cid", "C1001"}, {"sid", "kefu3"}}).result,
              QString())
        << "not added";
    EXPECT_TRUE(admin.app(QStringLiteral("GetServerInfo"), {{"cid", "C1001"}, {"sid", "kefu1"}})
                    .result.startsWith(QStringLiteral("小李,")))
        << "not changed";
    Client kefu(*host, "192.0.2.51");
    EXPECT_TRUE(kefu.signedIn(QStringLiteral("kefu1"), QStringLiteral("kefu123")));
    const Reply none = kefu.signIn(QStringLiteral("kefu1"), QString());
    EXPECT_EQ(none.status, 200);
    EXPECT_EQ(none.result, QString());
    EXPECT_EQ(none.fault, QString());
}

INSTANTIATE_TEST_SUITE_P(Engines, SoapHandlerTest, ::testing::Values(Engine::SQLite, Engine::PostgreSQL),
                         [](const ::testing::TestParamInfo<Engine> &info) {
                             return info.param == Engine::SQLite ? "SQLite" : "PostgreSQL";
                         });

} // namespace
