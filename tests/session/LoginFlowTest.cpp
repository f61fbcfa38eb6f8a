// The login flow over scripted ports and a real user.ini in a temporary program
// folder: the version check, the remembered accounts and the sign-in.
#include "console/session/LoginFlow.h"
#include "console/session/CredentialStore.h"
#include "console/session/LoginText.h"
#include "core/Gbk.h"
#include "core/IniFile.h"
#include "tests/session/ScriptedLogin.h"
#include "tests/support/Printers.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The failure text ends in a full-width exclamation mark; the refusal below ends in an ASCII one.
// They differ only in that character, so the tests can tell a failed call from a refused sign-in.
const QString Failure = QStringLiteral("登录失败！");
const QString Refused = QStringLiteral("登录失败!");

// A flow with every collaborator recorded, and what it said.
struct FlowFixture {
    // Holds the program folder where the flow reads and writes user.ini. It is removed with the
    // fixture.
    QTemporaryDir dir;
    MemoryCredentialStore credentials;
    // Ownership passes into the flow's ServiceChannel when flow() builds it. The fixture keeps
    // this raw pointer only to script replies and read the recorded calls.
    ScriptedLogin *login = new ScriptedLogin;
    Session session;
    bool online = true;
    // Version 6 with an upgrade message counts as current in the table below, so by default
    // checkService goes on to read the remembered accounts.
    QString page = QStringLiteral("<html><chat>6</chat><msg>请升级</msg></html>");
    // When set, fetchText throws, which the flow must report as a failure rather than ending the
    // console.
    bool pageFails = false;
    QStringList fetched, started;
    // Built lazily by flow(), so a test can set online, page, the ini file or the store before the
    // flow exists.
    std::unique_ptr<LoginFlow> f;

    QStringList told;
    int ends = 0;
    int signedIn = 0;
    QList<RememberedLogin> remembered;

    // Only the first call builds the flow and connects its signals. Every later call returns the
    // same object, so signals are never recorded twice.
    LoginFlow &flow() {
        if (f)
            return *f;
        LoginFlow::Environment env;
        // These lambdas read the fixture's fields when called, so a test may still change online,
        // page or pageFails after the flow is built.
        env.networkOnline = [this] { return online; };
        env.versionPageUrl = QStringLiteral("http://service.test/bbh.html");
        env.fetchText = [this](const QString &url) {
            fetched << url;
            if (pageFails)
                throw std::runtime_error("unreachable");
            return page;
        };
        env.startDetached = [this](const QString &p) {
            started << p;
            // Returning false means the updater never starts; the update case checks that the
            // console still asks to end.
            return false;
        };
        env.programDir = dir.path();
        env.credentials = &credentials;
        f = std::make_unique<LoginFlow>(
            session, env, ServiceChannel<LoginPort>(std::unique_ptr<LoginPort>(login), CallMode::Inline));
        QObject::connect(f.get(), &LoginFlow::told, [this](const QString &t) { told << t; });
        QObject::connect(f.get(), &LoginFlow::endRequested, [this] { ++ends; });
        QObject::connect(f.get(), &LoginFlow::signedIn, [this] { ++signedIn; });
        QObject::connect(f.get(), &LoginFlow::rememberedRead,
                         [this](const RememberedLogin &r) { remembered << r; });
        return *f;
    }
    QString iniPath() const { return dir.filePath(QStringLiteral("user.ini")); }
    // Reads a key from the "type" section, where the flow keeps the accounts, the remember flag
    // and the status.
    QString ini(const char *key) const {
        return IniFile::read(iniPath(), QStringLiteral("type"), QString::fromUtf8(key));
    }
    void writeIni(const QString &text) {
        QFile file(iniPath());
        file.open(QIODevice::WriteOnly);
        // The file is written as GBK, the encoding the flow itself writes (see the sign-in test).
        file.write(gbk::encode(text));
    }
    static LoginInput input(const char *site, const char *agent, const char *password, const char *status,
                            bool remember) {
        // Fields go in LoginInput's order: site account, agent account, password, status,
        // remember.
        return {QString::fromUtf8(site), QString::fromUtf8(agent), QString::fromUtf8(password),
                QString::fromUtf8(status), remember};
    }
};

} // namespace

TEST(LoginFlow, OfflineEndsTheConsoleWithoutFetching) {
    FlowFixture t;
    t.online = false;
    t.flow().checkService();
    EXPECT_EQ(t.told, QStringList{QStringLiteral("未与网络连接,请连接网络后再使用!")});
    EXPECT_EQ(t.ends, 1);
    EXPECT_TRUE(t.fetched.isEmpty());
    // Ending for lack of a network leaves the flow idle, not stuck busy.
    EXPECT_FALSE(t.flow().busy());
}

TEST(LoginFlow, VersionPageDecidesBetweenUpdaterAndLogin) {
    struct Case {
        QString page;
        bool update;
        bool failure;
    };
    // In this table, "7" and "0x7" count as newer, while "6", "$6" and "-1" do not. A trailing
    // space, a non-ASCII numeral, no chat tag or no closing tag all fail.
    const Case cases[] = {
        {QStringLiteral("<chat>6</chat><msg>x</msg>"), false, false},
        {QStringLiteral("<chat>7</chat><msg>有新版本，请升级</msg>"), true, false},
        {QStringLiteral("<chat>0x7</chat>"), true, false},
        {QStringLiteral("<chat>$6</chat>"), false, false},
        {QStringLiteral("<chat>-1</chat>"), false, false},
        {QStringLiteral("<chat>6 </chat>"), false, true},
        {QStringLiteral("<html>no version here</html>"), false, true},
        {QStringLiteral("<chat>六</chat>"), false, true},
        {QStringLiteral("<chat>7"), false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.page.toStdString());
        FlowFixture t;
        t.page = c.page;
        // Remembered accounts are written so that a version that passes the check can be seen
        // reading them back.
        t.writeIni(QStringLiteral("[type]\r\n是否记住密码=是\r\n公司ID=%1\r\n用户ID=%2\r\n")
                       .arg(EncodeIniValue(QStringLiteral("demo")), EncodeIniValue(QStringLiteral("admin"))));
        t.flow().checkService();
        EXPECT_EQ(t.fetched, QStringList{QStringLiteral("http://service.test/bbh.html")});
        if (c.update) {
            // The agent is told the text between the msg tags of the same page.
            EXPECT_EQ(t.told, QStringList{ExtractTagged(c.page, "<msg>", "</msg>")});
            EXPECT_EQ(t.started, QStringList{QDir(t.dir.path()).filePath(QStringLiteral("Update"))});
            EXPECT_EQ(t.ends, 1); // the updater could not be started: the console ends all the same
            EXPECT_TRUE(t.remembered.isEmpty());
        } else if (c.failure) {
            EXPECT_EQ(t.told, QStringList{Failure});
            EXPECT_EQ(t.ends, 0);
            EXPECT_TRUE(t.remembered.isEmpty());
        } else {
            EXPECT_TRUE(t.told.isEmpty());
            EXPECT_TRUE(t.started.isEmpty());
            ASSERT_EQ(t.remembered.size(), 1);
            EXPECT_EQ(t.remembered[0].siteAccount, QStringLiteral("demo"));
        }
    }
}

TEST(LoginFlow, UnreachableVersionPageFails) {
    FlowFixture t;
    t.pageFails = true;
    // The fetch throws here; the flow says the failure but keeps the console running and fills
    // nothing.
    t.flow().checkService();
    EXPECT_EQ(t.told, QStringList{Failure});
    EXPECT_EQ(t.ends, 0);
    EXPECT_TRUE(t.remembered.isEmpty());
}

TEST(LoginFlow, RememberedAccountsWithThePasswordFromTheStore) {
    FlowFixture t;
    // The store is keyed by site and agent account. The flow must look the password up with the
    // two accounts decoded from user.ini.
    t.credentials.write(QStringLiteral("岚舟"), QStringLiteral("admin"), QStringLiteral("pw"));
    // An odd trailing digit is ignored when the value is read back.
    t.writeIni(QStringLiteral("[type]\r\n公司ID=%1\r\n用户ID=%2F\r\n是否记住密码=是\r\n状态=隐身\r\n")
                   .arg(EncodeIniValue(QStringLiteral("岚舟")), EncodeIniValue(QStringLiteral("admin"))));
    t.flow().checkService();
    EXPECT_TRUE(t.told.isEmpty());
    ASSERT_EQ(t.remembered.size(), 1);
    const RememberedLogin &r = t.remembered[0];
    EXPECT_TRUE(r.readable);
    EXPECT_TRUE(r.remember);
    // All fields were read, so the whole record counts as filled.
    EXPECT_EQ(r.filledFields, RememberedLogin::FieldCount);
    EXPECT_EQ(r.siteAccount, QStringLiteral("岚舟"));
    EXPECT_EQ(r.agentAccount, QStringLiteral("admin"));
    EXPECT_EQ(r.password, QStringLiteral("pw"));
    EXPECT_EQ(r.status, QStringLiteral("隐身"));
}

TEST(LoginFlow, NotRememberedOrBadStoredValues) {
    {
        FlowFixture t;
        t.credentials.write(QStringLiteral("demo"), QStringLiteral("admin"), QStringLiteral("pw"));
        // The flag says not to remember, so the stored password is left out although the store
        // holds one for these accounts.
        t.writeIni(QStringLiteral("[type]\r\n公司ID=%1\r\n是否记住密码=否\r\n").arg(EncodeIniValue("demo")));
        t.flow().checkService();
        EXPECT_TRUE(t.told.isEmpty());
        ASSERT_EQ(t.remembered.size(), 1);
        EXPECT_TRUE(t.remembered[0].readable);
        EXPECT_FALSE(t.remembered[0].remember);
        EXPECT_TRUE(t.remembered[0].password.isEmpty());
    }
    {
        // The site account reads; the agent account is not hexadecimal: what was
        // read, then the failure message.
        FlowFixture t;
        t.writeIni(QStringLiteral("[type]\r\n是否记住密码=是\r\n公司ID=%1\r\n用户ID=XYZ1\r\n状态=在线\r\n")
                       .arg(EncodeIniValue("demo")));
        t.flow().checkService();
        EXPECT_EQ(t.told, QStringList{Failure});
        ASSERT_EQ(t.remembered.size(), 1);
        EXPECT_FALSE(t.remembered[0].readable);
        // Only the site account, read before the agent account failed, counts as filled.
        EXPECT_EQ(t.remembered[0].filledFields, 1);
        EXPECT_EQ(t.remembered[0].siteAccount, QStringLiteral("demo"));
    }
    {
        // user.ini cannot be read at all: the failure message, nothing to fill.
        FlowFixture t;
        // A directory named user.ini cannot be read as a file, so nothing is filled and the record
        // is unreadable.
        ASSERT_TRUE(QDir(t.dir.path()).mkdir(QStringLiteral("user.ini")));
        t.flow().checkService();
        EXPECT_EQ(t.told, QStringList{Failure});
        ASSERT_EQ(t.remembered.size(), 1);
        EXPECT_FALSE(t.remembered[0].readable);
        EXPECT_EQ(t.remembered[0].filledFields, 0);
    }
}

TEST(LoginFlow, MissingInputNamesTheFieldAndWritesNothing) {
    const struct {
        LoginInput input;
        LoginInput::Field field;
        const char *said;
    } cases[] = {
        {FlowFixture::input("", "admin", "pw", "在线", true), LoginInput::SiteAccount, "请输入网站账号！"},
        {FlowFixture::input("", "", "", "", true), LoginInput::SiteAccount, "请输入网站账号！"}, // the first
        {FlowFixture::input("demo", "  ", "pw", "在线", true), LoginInput::AgentAccount, "请输入客服账号！"},
        {FlowFixture::input("demo", "admin", " ", "隐身", true), LoginInput::Password, "请输入密码！"},
        {FlowFixture::input("demo", "admin", "pw", "", true), LoginInput::Status, "请选择登录状态！"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.said);
        FlowFixture t;
        QList<LoginInput::Field> incomplete;
        QObject::connect(&t.flow(), &LoginFlow::incomplete,
                         [&](LoginInput::Field field) { incomplete << field; });
        t.flow().signIn(c.input);
        EXPECT_EQ(t.told, QStringList{QString::fromUtf8(c.said)});
        EXPECT_EQ(incomplete, QList<LoginInput::Field>{c.field});
        // No ini file, no service call and no stored password: the check happens before anything
        // is written.
        EXPECT_FALSE(QFile::exists(t.iniPath()));
        EXPECT_TRUE(t.login->calls.isEmpty());
        EXPECT_TRUE(t.credentials.entries.empty());
    }
}

TEST(LoginFlow, TheStatusOfferedFirstIsTheOneUsedLast) {
    {
        FlowFixture t;
        EXPECT_EQ(t.flow().lastStatus(), QStringLiteral("在线")) << "nothing kept yet";
        t.flow().signIn(FlowFixture::input("demo", "admin", "pw", "隐身", false));
        // The status is kept even though remembering was off.
        EXPECT_EQ(t.flow().lastStatus(), QStringLiteral("隐身")) << "kept whether or not remembered";
    }
    {
        FlowFixture t;
        // A saved status that is not among the offered ones falls back to the default.
        t.writeIni(QStringLiteral("[type]\r\n状态=离开\r\n"));
        EXPECT_EQ(t.flow().lastStatus(), QStringLiteral("在线")) << "none of the list";
    }
}

TEST(LoginFlow, SignInFillsTheSessionAndKeepsTheAccounts) {
    FlowFixture t;
    // Every field is typed with spaces around it to show what is trimmed and what is kept.
    t.flow().signIn(FlowFixture::input(" 岚舟 ", "  admin ", " pw ", "在线", true));

    ASSERT_EQ(t.login->calls.size(), 1);
    // The accounts and the password are sent trimmed. The status is sent as its code, "1" here;
    // the refused case below sends "2".
    EXPECT_EQ(t.login->calls.first(), (QStringList{"岚舟", "admin", "pw", "1"}));
    EXPECT_EQ(t.told, QStringList{QStringLiteral("成功登录系统！")});
    EXPECT_EQ(t.signedIn, 1);
    EXPECT_EQ(t.session.companyCode, QStringLiteral("C1001"));
    EXPECT_EQ(t.session.agentAccount, QStringLiteral("admin"));
    EXPECT_EQ(t.session.siteAccount, QStringLiteral("岚舟"));
    // The session keeps both the trimmed accounts and the accounts as typed, spaces included.
    EXPECT_EQ(t.session.agentAccountAsTyped, QStringLiteral("  admin "));
    EXPECT_EQ(t.session.siteAccountAsTyped, QStringLiteral(" 岚舟 "));
    EXPECT_EQ(t.session.status, QStringLiteral("1"));
    EXPECT_FALSE(t.flow().busy());

    // user.ini: GBK, scrambled accounts, no password; the password is in the store.
    QFile file(t.iniPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_TRUE(bytes.contains(gbk::encode(QStringLiteral("[type]\r\n公司ID=") + EncodeIniValue("岚舟"))));
    EXPECT_TRUE(bytes.contains(gbk::encode(QStringLiteral("用户ID=") + EncodeIniValue("admin"))));
    EXPECT_TRUE(bytes.contains(gbk::encode(QStringLiteral("是否记住密码=是\r\n状态=在线\r\n"))));
    // No password line in user.ini; the password is checked in the credential store instead.
    EXPECT_FALSE(bytes.contains(gbk::encode(QStringLiteral("\n密码="))));
    EXPECT_EQ(t.credentials.read(QStringLiteral("岚舟"), QStringLiteral("admin")), QStringLiteral("pw"));
}

TEST(LoginFlow, RefusedSignInStillKeepsTheAccounts) {
    // Both an empty reply and "logined" count as a refusal.
    for (const char *reply : {"", "logined"}) {
        SCOPED_TRACE(reply);
        FlowFixture t;
        t.session.companyCode = QStringLiteral("C0001");
        t.credentials.write(QStringLiteral("demo"), QStringLiteral("admin"), QStringLiteral("old"));
        // An old password key and a second section are there beforehand, to see what the refused
        // sign-in rewrites.
        t.writeIni(QStringLiteral("[type]\r\n密码=00112233\r\n[问候语]\r\n问候语=您好\r\n"));
        t.login->reply = QString::fromUtf8(reply);
        t.flow().signIn(FlowFixture::input("demo", "admin", "pw", "隐身", false));
        EXPECT_EQ(t.told, QStringList{Refused});
        EXPECT_EQ(t.signedIn, 0);
        EXPECT_EQ(t.login->calls.first().last(), QStringLiteral("2"));
        EXPECT_EQ(t.session.companyCode, QStringLiteral("C0001")) << "the session stays as it was";
        // The accounts and settings are written even though the sign-in was refused.
        EXPECT_EQ(t.ini("是否记住密码"), QStringLiteral("否"));
        EXPECT_EQ(t.ini("公司ID"), EncodeIniValue("demo"));
        EXPECT_EQ(t.ini("状态"), QStringLiteral("隐身"));
        // The old scrambled password is dropped; other sections stay as they were.
        IniFile ini(t.iniPath());
        ASSERT_TRUE(ini.load());
        EXPECT_FALSE(ini.contains(QStringLiteral("type"), QStringLiteral("密码")));
        EXPECT_EQ(IniFile::read(t.iniPath(), QStringLiteral("问候语"), QStringLiteral("问候语")),
                  QStringLiteral("您好"));
        // Not remembered: the store forgets the password.
        EXPECT_TRUE(t.credentials.read(QStringLiteral("demo"), QStringLiteral("admin")).isEmpty());
        EXPECT_EQ(t.ends, 0);
    }
}

TEST(LoginFlow, FailedCallOrUnwritableFileSaysTheFailure) {
    {
        FlowFixture t;
        t.login->fail = true;
        t.flow().signIn(FlowFixture::input("demo", "admin", "pw", "在线", true));
        EXPECT_EQ(t.told, QStringList{Failure});
        EXPECT_EQ(t.signedIn, 0);
        EXPECT_FALSE(t.session.loggedIn());
        EXPECT_FALSE(t.flow().busy());
    }
    {
        FlowFixture t;
        // A directory in the file's place makes the write fail. The login port is never called and
        // nothing is stored, so the file is written before the call.
        ASSERT_TRUE(QDir(t.dir.path()).mkdir(QStringLiteral("user.ini"))); // cannot be written as a file
        t.flow().signIn(FlowFixture::input("demo", "admin", "pw", "在线", true));
        EXPECT_EQ(t.told, QStringList{Failure});
        EXPECT_TRUE(t.login->calls.isEmpty());
        EXPECT_TRUE(t.credentials.entries.empty());
    }
}

// What a sign-in that is not let in says: the service's reason when its fault
// gives one, the failure for a call without such an answer, the refusal for an
// empty result.
TEST(LoginFlow, ARefusedSignInSaysTheServiceReasonWhenItGivesOne) {
    using Kind = ServiceError::Kind;
    // The first case uses the same pause message that the host sends after too many wrong
    // passwords.
    const QString paused = QStringLiteral("登录尝试过多，请稍后再试。");
    const struct {
        const char *name;
        std::optional<ServiceError> error;
        QString said;
    } cases[] = {
        {"paused", ServiceError::fault(paused, QStringLiteral("soap:Client")), paused},
        {"busy", ServiceError::fault(QStringLiteral("服务器忙，请稍后再试。"), QStringLiteral("soap:Server")),
         QStringLiteral("服务器忙，请稍后再试。")},
        {"markup kept as it came", ServiceError::fault(QStringLiteral("<b>稍后</b>"), {}),
         QStringLiteral("<b>稍后</b>")},
        {"fault without text", ServiceError::fault({}, QStringLiteral("soap:Client")), Failure},
        {"fault with a blank text", ServiceError::fault(QStringLiteral(" \n"), {}), Failure},
        {"no answer", ServiceError(Kind::Transport, QStringLiteral("connection refused")), Failure},
        {"timed out", ServiceError(Kind::TimedOut, QStringLiteral("CheckUser: timed out")), Failure},
        {"HTTP error without a fault",
         ServiceError(Kind::HttpStatus, QStringLiteral("CheckUser: HTTP status 503")), Failure},
        {"unreadable reply", ServiceError(Kind::BadReply, QStringLiteral("CheckUser: not a SOAP envelope")),
         Failure},
        {"empty result", std::nullopt, Refused},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FlowFixture t;
        t.login->error = c.error;
        // With the reply cleared, the "empty result" case gets neither an error nor a result and
        // must be told the refusal.
        t.login->reply.clear();
        QStringList events;
        QObject::connect(&t.flow(), &LoginFlow::busyChanged,
                         [&](bool b) { events << (b ? QStringLiteral("busy") : QStringLiteral("free")); });
        QObject::connect(&t.flow(), &LoginFlow::told, [&](const QString &text) { events << text; });
        t.flow().signIn(FlowFixture::input("demo", "admin", "wrong", "在线", false));
        EXPECT_EQ(t.login->calls.size(), 1);
        EXPECT_EQ(t.told, QStringList{c.said});
        EXPECT_EQ(t.signedIn, 0);
        EXPECT_FALSE(t.session.loggedIn());
        // The fields are let go before the agent is told.
        EXPECT_EQ(events, (QStringList{QStringLiteral("busy"), QStringLiteral("free"), c.said}));
    }
}
