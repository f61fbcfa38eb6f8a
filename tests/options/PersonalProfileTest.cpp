// The agent's profile core over a scripted AppFun port and a real user.ini, and
// once against qorx-host: reading and changing his data, the greeting and the
// invitation.
#include "console/options/PersonalProfile.h"
#include "console/service/ServiceFactory.h"
#include "contract/Ports.h"
#include "contract/ServiceError.h"
#include "core/IniFile.h"
#include "tests/support/HostProcess.h"
#include "tests/support/Printers.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Records the profile's operations; fails them when told to.
struct ProfilePort : AppFunPort {
    // Shared by both ports of a fixture, so the order of reads and writes across them can be
    // checked in one list.
    QList<QStringList> *calls;
    // The text GetServerInfo returns; empty by default.
    QString serverInfo;
    bool fail = false;
    explicit ProfilePort(QList<QStringList> *log)
        : calls(log) {}
    // Logs before failing, so a failed call still appears in the list.
    void record(QStringList call) {
        calls->append(call);
        if (fail)
            throw ServiceError(ServiceError::Kind::Transport, QStringLiteral("connection refused"));
    }
    bool AddDepart(const QString &, const QString &) override { return true; }
    bool EditDepart(const QString &, const QString &, const QString &) override { return true; }
    bool DelDepart(const QString &, const QString &) override { return true; }
    bool AddService(const QString &, const QString &, const QString &, const QString &, const QString &,
                    const QString &, bool, const QString &) override {
        return true;
    }
    bool EditService(const QString &account, const QString &name, const QString &password,
                     const QString &department, const QString &email, const QString &mobile, bool admin,
                     const QString &company) override {
        // The Boolean is logged as true or false text, for comparison with string lists.
        record({"EditService", account, name, password, department, email, mobile,
                admin ? QStringLiteral("true") : QStringLiteral("false"), company});
        return true;
    }
    bool DelService(const QString &, const QString &) override { return true; }
    bool UpdateHelloTitle(const QString &title, const QString &agent, const QString &company) override {
        record({"UpdateHelloTitle", title, agent, company});
        return true;
    }
    bool UpdateInviteTitle(const QString &title, const QString &agent, const QString &company) override {
        record({"UpdateInviteTitle", title, agent, company});
        return true;
    }
    bool UpdateCompany(const QString &, const QString &, const QString &, const QString &, const QString &,
                       const QString &, const QString &, const QString &, const QString &,
                       const QString &) override {
        return true;
    }
    QString GetCompany(const QString &) override { return {}; }
    QString GetServerInfo(const QString &company, const QString &agent) override {
        record({"GetServerInfo", company, agent});
        return serverInfo;
    }
    QString GetDepart(const QString &) override { return {}; }
};

// The profile writes through port and reads through readPort, both logging into calls, and the
// signals are collected in the lists below.
struct ProfileFixture {
    QTemporaryDir dir;
    Session session;
    QList<QStringList> calls;
    // Raw pointers kept for scripting; ownership passes to the channels through unique_ptr, so the
    // fixture never deletes them.
    ProfilePort *port = new ProfilePort(&calls);
    ProfilePort *readPort = new ProfilePort(&calls);
    ServiceChannel<AppFunPort> readChannel{std::unique_ptr<AppFunPort>(readPort), CallMode::Inline};
    std::unique_ptr<PersonalProfile> profile;

    QStringList said, readFailures;
    QList<PersonalInfo> changed;
    int saved = 0;

    ProfileFixture() {
        session.companyCode = QStringLiteral("C1001");
        session.siteAccount = QStringLiteral("demo");
        session.agentAccount = QStringLiteral("admin");
        session.agentAccountAsTyped = QStringLiteral(" admin ");
        profile = std::make_unique<PersonalProfile>(
            session, dir.path(),
            ServiceChannel<AppFunPort>(std::unique_ptr<AppFunPort>(port), CallMode::Inline));
        profile->setReadChannel(&readChannel);
        QObject::connect(profile.get(), &PersonalProfile::said, [this](const QString &t) { said << t; });
        QObject::connect(profile.get(), &PersonalProfile::readFailed,
                         [this](const QString &t) { readFailures << t; });
        QObject::connect(profile.get(), &PersonalProfile::personalChanged,
                         [this](const PersonalInfo &i) { changed << i; });
        QObject::connect(profile.get(), &PersonalProfile::personalSaved, [this] { ++saved; });
    }
    ~ProfileFixture() { profile.reset(); }
    // Splits the reply on every comma and fills the profile as a read reply would.
    void fillFrom(const char *reply) {
        profile->fill(PersonalInfo::fromItems(QString::fromUtf8(reply).split(QLatin1Char(',')), session));
    }
    QString userIni() const { return dir.filePath(QStringLiteral("user.ini")); }
};

} // namespace

TEST(PersonalProfile, AdministratorFlagReadAsABoolean) {
    const struct {
        const char *text;
        std::optional<bool> flag;
    } cases[] = {{"true", true},        {"True", true},         {"FALSE", false},      {"false", false},
                 {"1", true},           {"0", false},           {"-2.5", true},        {"0.0", false},
                 {" true ", true},      {"", std::nullopt},     {"yes", std::nullopt}, {"nan", std::nullopt},
                 {"0x1", std::nullopt}, {"tru e", std::nullopt}};
    // Case-insensitive true and false after trimming, else a number where nonzero is true: -2.5
    // gives true and 0.0 false. Empty text, words, nan, hex and inner spaces give no value.
    for (const auto &c : cases)
        EXPECT_EQ(PersonalProfile::readFlag(QString::fromUtf8(c.text)), c.flag) << c.text;
}

TEST(PersonalProfile, LoadReadsTheAgentAsTypedAndAShortReplyChangesNothing) {
    ProfileFixture t;
    t.readPort->serverInfo = QStringLiteral("新名,n@x.cn,137,True,\"销售 二部\"");
    t.profile->load();
    // The company code, then the account as typed, spaces kept.
    EXPECT_EQ(t.calls, (QList<QStringList>{{"GetServerInfo", "C1001", " admin "}}));
    ASSERT_EQ(t.changed.size(), 1);
    EXPECT_TRUE(t.changed[0].complete());
    EXPECT_EQ(t.profile->info().displayName, QStringLiteral("新名"));
    EXPECT_EQ(t.profile->info().department, QStringLiteral("销售 二部"));
    EXPECT_EQ(t.profile->info().roleText, QStringLiteral("客服")) << "the role test is exact";
    EXPECT_EQ(t.profile->administrator(), true);

    // A four-field reply is refused through readFailed, and a transport failure passes its message
    // on; neither emits personalChanged or changes the held flag.
    t.readPort->serverInfo = QStringLiteral("短,e@x,1,false");
    t.profile->load();
    t.readPort->fail = true;
    t.profile->load();
    EXPECT_EQ(t.readFailures, (QStringList{QStringLiteral("GetServerInfo: 返回的字段不足"),
                                           QStringLiteral("connection refused")}));
    EXPECT_EQ(t.changed.size(), 1);
    EXPECT_EQ(t.profile->administrator(), true);

    // No console client, or nobody logged in: nothing is read.
    t.calls.clear();
    // Without a read channel load sends nothing; an empty Session stands for nobody logged in.
    t.profile->setReadChannel(nullptr);
    t.profile->load();
    ProfileFixture loggedOut;
    loggedOut.session = Session{};
    loggedOut.profile->load();
    EXPECT_TRUE(t.calls.isEmpty());
    EXPECT_TRUE(loggedOut.calls.isEmpty());
}

TEST(PersonalProfile, FillKeepsTheFieldsAReplyDoesNotHold) {
    ProfileFixture t;
    t.fillFrom("名,e@x,139,true,客服部");
    PersonalInfo partial;
    partial.siteAccount = QStringLiteral("demo2");
    partial.agentAccount = QStringLiteral("kefu1");
    partial.adminFlag = QStringLiteral("false");
    partial.filledFields = PersonalInfo::RoleText;
    // A partial info marked up to RoleText: the account and flag are taken, while the held role
    // text, department and field count stay; personalChanged still carries the partial as given.
    t.profile->fill(partial);
    ASSERT_EQ(t.changed.size(), 2);
    EXPECT_EQ(t.changed[1].filledFields, PersonalInfo::RoleText);
    const PersonalInfo &held = t.profile->info();
    EXPECT_EQ(held.agentAccount, QStringLiteral("kefu1"));
    EXPECT_EQ(t.profile->administrator(), false);
    EXPECT_EQ(held.roleText, QStringLiteral("系统管理员"));
    EXPECT_EQ(held.department, QStringLiteral("客服部"));
    EXPECT_EQ(held.filledFields, PersonalInfo::FieldCount);
}

TEST(PersonalProfile, SaveSendsTheHeldAccountFlagAndDepartment) {
    ProfileFixture t;
    t.fillFrom("名,e@x,139,True,销售 二部");
    // Every typed field is trimmed; the account, department and flag come from the held info, with
    // True sent as true.
    t.profile->save({QStringLiteral(" 新名 "), QStringLiteral(" new1 "), QStringLiteral(" n@x.cn "),
                     QStringLiteral(" 137 ")});
    EXPECT_EQ(t.calls, (QList<QStringList>{{"EditService", "admin", "新名", "new1", "销售 二部", "n@x.cn",
                                            "137", "true", "C1001"}}));
    EXPECT_EQ(t.saved, 1);
    EXPECT_EQ(t.said, QStringList{QStringLiteral("修改个人信息成功！")});
}

TEST(PersonalProfile, SaveRefusalsAndFailures) {
    const struct {
        const char *reply; // the agent's data filled first; null: none
        const char *password;
        bool fail;
        const char *said;
        int calls;
    } cases[] = {
        {"名,e@x,1,true,客服部", "   ", false, "请输入密码!", 0},
        {"名,e@x,1,maybe,客服部", "x1", false, "修改个人信息失败！", 0}, // no Boolean: not sent at all
        {nullptr, "x1", false, "修改个人信息失败！", 0},
        {"名,e@x,1,0,客服部", "x1", true, "修改个人信息失败！", 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.said);
        ProfileFixture t;
        if (c.reply)
            t.fillFrom(c.reply);
        t.port->fail = c.fail;
        t.profile->save({QStringLiteral("名"), QString::fromUtf8(c.password), {}, {}});
        EXPECT_EQ(t.said, QStringList{QString::fromUtf8(c.said)});
        EXPECT_EQ(t.calls.size(), c.calls);
        // personalSaved fires only after a successful EditService.
        EXPECT_EQ(t.saved, 0);
    }
}

TEST(PersonalProfile, TitlesAreKeptHereFirstThenSent) {
    const struct {
        bool greeting;
        const char *operation;
        const char *empty;
        const char *done;
    } pages[] = {{true, "UpdateHelloTitle", "请输入问候语!", "添加问候语成功!"},
                 {false, "UpdateInviteTitle", "请输入邀请语!", "添加邀请语成功!"}};
    for (const auto &p : pages) {
        SCOPED_TRACE(p.operation);
        ProfileFixture t;
        auto save = [&](const QString &text) {
            p.greeting ? t.profile->saveGreeting(text) : t.profile->saveInvitation(text);
        };
        auto kept = [&] { return p.greeting ? t.profile->greeting() : t.profile->invitation(); };

        // Blanks only: nothing kept, nothing sent.
        save(QStringLiteral(" \n "));
        EXPECT_EQ(t.said, QStringList{QString::fromUtf8(p.empty)});
        EXPECT_TRUE(kept().isEmpty());
        EXPECT_TRUE(t.calls.isEmpty());

        // A pasted line break is a blank; the text is trimmed.
        t.said.clear();
        // Inside the text a line break becomes one space: " 您好，\n欢迎光临 " is kept as "您好， 欢迎光临".
        save(QStringLiteral(" 您好，\n欢迎光临 "));
        EXPECT_EQ(t.said, QStringList{QString::fromUtf8(p.done)});
        EXPECT_EQ(kept(), QStringLiteral("您好， 欢迎光临"));
        EXPECT_EQ(t.calls, (QList<QStringList>{{p.operation, "您好， 欢迎光临", "admin", "C1001"}}));

        // The service down: the text stays kept here.
        t.said.clear();
        // The title is kept locally before sending, so it survives the failed send.
        t.port->fail = true;
        save(QStringLiteral("再见"));
        EXPECT_EQ(t.said, QStringList{QStringLiteral("网络连接错误！")});
        EXPECT_EQ(kept(), QStringLiteral("再见"));
    }
    // user.ini cannot be written: the network message, and nothing is sent.
    ProfileFixture t;
    // A folder at user.ini's path makes the file unwritable, and the save stops before any call.
    ASSERT_TRUE(QDir(t.dir.path()).mkdir(QStringLiteral("user.ini")));
    t.profile->saveGreeting(QStringLiteral("你好"));
    EXPECT_EQ(t.said, QStringList{QStringLiteral("网络连接错误！")});
    EXPECT_TRUE(t.calls.isEmpty());
}

TEST(PersonalProfile, AgainstTheHost) {
    HostProcess host;
    DeploySettings deploy;
    deploy.serviceBase = host.baseUrl();
    deploy.timeouts = {2000, 5000};
    SoapServiceFactory services(deploy);
    // Signed in on this console: its clients share the session's cookie.
    ASSERT_EQ(services.login(ServiceClient::SignIn)->CheckUser("demo", "admin", "admin123", "1"),
              QStringLiteral("C1001"));
    QTemporaryDir dir;
    Session session;
    session.companyCode = QStringLiteral("C1001");
    session.siteAccount = QStringLiteral("demo");
    session.agentAccount = QStringLiteral("admin");
    session.agentAccountAsTyped = QStringLiteral("admin");
    // Writes go through the personal options client, reads through the company data client.
    PersonalProfile profile(session, dir.path(), services.appFunChannel(ServiceClient::PersonalOptions));
    ServiceChannel<AppFunPort> consoleClient = services.appFunChannel(ServiceClient::CompanyData);
    profile.setReadChannel(&consoleClient);
    QStringList said;
    QObject::connect(&profile, &PersonalProfile::said, [&](const QString &t) { said << t; });
    // Waits up to 15 seconds until the profile has no call pending, since the checks need the
    // host's answers.
    auto settle = [&] { ASSERT_TRUE(QTest::qWaitFor([&] { return !profile.callsInFlight(); }, 15000)); };

    profile.load();
    settle();
    EXPECT_EQ(profile.info().displayName, QStringLiteral("管理员"));
    EXPECT_EQ(profile.administrator(), true);

    profile.save(
        {QStringLiteral("新名"), QStringLiteral("new1"), QStringLiteral("n@x.cn"), QStringLiteral("137")});
    // Both sent before one wait; the said order shows the save answered first.
    profile.saveGreeting(QStringLiteral("您好，欢迎光临"));
    settle();
    EXPECT_EQ(said, (QStringList{QStringLiteral("修改个人信息成功！"), QStringLiteral("添加问候语成功!")}));
    const HostCall edit = host.calls(QStringLiteral("EditService")).value(0);
    EXPECT_EQ(edit.arg("s_showname"), QStringLiteral("新名"));
    EXPECT_EQ(edit.arg("sys"), QStringLiteral("true"));
    EXPECT_EQ(host.agent("C1001", "admin").value(QLatin1String("greeting")).toString(),
              QStringLiteral("您好，欢迎光临"));
    EXPECT_EQ(IniFile::read(dir.filePath(QStringLiteral("user.ini")), QStringLiteral("问候语"),
                            QStringLiteral("问候语")),
              QStringLiteral("您好，欢迎光临"));
    // A fresh read returns the name just saved.
    profile.load();
    settle();
    EXPECT_EQ(profile.info().displayName, QStringLiteral("新名"));
}
