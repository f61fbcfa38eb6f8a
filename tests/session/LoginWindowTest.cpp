#include "console/session/LoginWindow.h"
#include "console/session/AppContext.h"
#include "console/session/CredentialStore.h"
#include "console/session/LoginText.h"
#include "contract/Ports.h"
#include "contract/ServiceError.h"
#include "core/Gbk.h"
#include "core/IniFile.h"
#include "tests/support/Printers.h"
#include "tests/support/RecordingPrompter.h"
#include "tests/support/ScriptedServices.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

const QString Failure = QStringLiteral("登录失败！");
const QString Refused = QStringLiteral("登录失败!");

struct ScriptedLogin : LoginPort {
    QList<QStringList> calls;
    QString reply = QStringLiteral("C1001");
    bool fail = false;
    QString CheckUser(const QString &c, const QString &u, const QString &p, const QString &s) override {
        calls.append({c, u, p, s});
        if (fail)
            throw ServiceError(ServiceError::Kind::Transport, QStringLiteral("connection refused"));
        return reply;
    }
    bool SetState(const QString &, const QString &, const QString &) override { return true; }
};

// A login window over a temporary program folder, with every collaborator recorded.
struct LoginFixture {
    QTemporaryDir dir;
    RecordingPrompter prompter;
    MemoryCredentialStore credentials;
    ScriptedLogin *login = new ScriptedLogin;
    std::unique_ptr<LoginPort> loginOwner{login};
    ScriptedServices services;
    AppContext ctx;
    bool online = true;
    QString page = QStringLiteral("<html><chat>6</chat><msg>请升级</msg></html>");
    bool pageFails = false;
    QStringList fetched, started;
    int quits = 0;
    std::unique_ptr<LoginWindow> w;

    LoginFixture() {
        ctx.prompter = &prompter;
        ctx.credentials = &credentials;
        ctx.programDir = dir.path();
        ctx.deploy.serviceBase = QStringLiteral("http://service.test");
        ctx.networkOnline = [this] { return online; };
        ctx.fetchText = [this](const QString &url) {
            fetched << url;
            if (pageFails)
                throw std::runtime_error("unreachable");
            return page;
        };
        services.makeLogin = [this](ServiceClient) { return std::move(loginOwner); };
        ctx.services = &services;
        ctx.startDetached = [this](const QString &p) {
            started << p;
            return false;
        };
        ctx.quit = [this] { ++quits; };
    }
    LoginWindow &window() {
        if (!w)
            w = std::make_unique<LoginWindow>(ctx);
        return *w;
    }
    template <typename T> T *find(const char *name) { return window().findChild<T *>(QLatin1String(name)); }
    QString iniPath() const { return dir.filePath(QStringLiteral("user.ini")); }
    QString ini(const char *key) const {
        return IniFile::read(iniPath(), QStringLiteral("type"), QString::fromUtf8(key));
    }
    void writeIni(const QString &text) {
        QFile f(iniPath());
        f.open(QIODevice::WriteOnly);
        f.write(gbk::encode(text));
    }
    void fill(const QString &site, const QString &agent, const QString &password, int status, bool remember) {
        find<QLineEdit>("bsSkinEdit1")->setText(site);
        find<QLineEdit>("bsSkinEdit2")->setText(agent);
        find<QLineEdit>("bsSkinPasswordEdit1")->setText(password);
        find<QComboBox>("bsSkinComboBox1")->setCurrentIndex(status);
        find<QCheckBox>("bsSkinCheckRadioBox2")->setChecked(remember);
    }
    void clickLogin() { QTest::mouseClick(find<QPushButton>("bsSkinButton1"), Qt::LeftButton); }
};

} // namespace

TEST(LoginWindow, ControlsCaptionsAndInitialState) {
    LoginFixture f;
    EXPECT_EQ(f.window().windowTitle(), QStringLiteral("岚舟在线客服聆岸-登录"));
    auto *status = f.find<QComboBox>("bsSkinComboBox1");
    ASSERT_TRUE(status);
    EXPECT_EQ(status->count(), 2);
    EXPECT_EQ(status->itemText(0), QStringLiteral("在线"));
    EXPECT_EQ(status->itemText(1), QStringLiteral("隐身"));
    EXPECT_EQ(status->currentIndex(), -1);
    EXPECT_FALSE(f.find<QCheckBox>("bsSkinCheckRadioBox2")->isChecked());
    EXPECT_EQ(f.find<QPushButton>("bsSkinButton1")->text(), QStringLiteral("登录"));
    EXPECT_EQ(f.find<QPushButton>("bsSkinButton2")->text(), QStringLiteral("取消"));
    EXPECT_EQ(f.find<QLineEdit>("bsSkinPasswordEdit1")->echoMode(), QLineEdit::Password);
    for (const char *name : {"Label1", "Label2", "Label3"})
        EXPECT_TRUE(f.find<QLabel>(name)->isHidden()) << name;
    for (const char *name :
         {"bsSkinLinkLabel1", "bsSkinLinkLabel2", "bsSkinLinkLabel3", "bsSkinEdit1", "bsSkinEdit2"})
        EXPECT_TRUE(f.window().findChild<QWidget *>(QLatin1String(name))) << name;
}

TEST(LoginWindow, ShowingItRunsTheChecksOnceTheLoopTurns) {
    LoginFixture f;
    f.window().show();
    EXPECT_TRUE(f.fetched.isEmpty());
    QTRY_COMPARE(f.fetched.size(), 1);
    EXPECT_EQ(f.fetched.first(), QStringLiteral("http://service.test/bbh.html"));
    EXPECT_TRUE(f.prompter.shown.isEmpty());
}

TEST(LoginWindow, OfflineAtStartEndsTheApplication) {
    LoginFixture f;
    f.online = false;
    f.window().checkServiceAndFillRemembered();
    EXPECT_EQ(f.prompter.texts(), QStringList{QStringLiteral("未与网络连接,请连接网络后再使用!")});
    EXPECT_EQ(f.prompter.shown.first().caption, QStringLiteral("提示"));
    EXPECT_EQ(f.quits, 1);
    EXPECT_TRUE(f.fetched.isEmpty());
}

TEST(LoginWindow, VersionPageDecidesBetweenUpdaterAndLogin) {
    struct Case {
        QString page;
        bool update;
        bool failure;
    };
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
        LoginFixture f;
        f.page = c.page;
        f.writeIni(QStringLiteral("[type]\r\n是否记住密码=是\r\n公司ID=%1\r\n用户ID=%2\r\n")
                       .arg(EncodeIniValue(QStringLiteral("demo")), EncodeIniValue(QStringLiteral("admin"))));
        f.window().checkServiceAndFillRemembered();
        SCOPED_TRACE(c.page.toStdString());
        if (c.update) {
            EXPECT_EQ(f.prompter.texts(), QStringList{ExtractTagged(c.page, "<msg>", "</msg>")});
            EXPECT_EQ(f.started, QStringList{QDir(f.dir.path()).filePath(QStringLiteral("Update"))});
            EXPECT_EQ(f.quits, 1); // the updater could not be started: the console ends all the same
            EXPECT_TRUE(f.find<QLineEdit>("bsSkinEdit1")->text().isEmpty());
        } else if (c.failure) {
            EXPECT_EQ(f.prompter.texts(), QStringList{Failure});
            EXPECT_EQ(f.quits, 0);
            EXPECT_TRUE(f.find<QLineEdit>("bsSkinEdit1")->text().isEmpty());
        } else {
            EXPECT_TRUE(f.prompter.shown.isEmpty());
            EXPECT_TRUE(f.started.isEmpty());
            EXPECT_EQ(f.find<QLineEdit>("bsSkinEdit1")->text(), QStringLiteral("demo"));
        }
    }
}

TEST(LoginWindow, UnreachableVersionPageFails) {
    LoginFixture f;
    f.pageFails = true;
    f.window().checkServiceAndFillRemembered();
    EXPECT_EQ(f.prompter.texts(), QStringList{Failure});
    EXPECT_EQ(f.quits, 0);
}

TEST(LoginWindow, RememberedCredentialsAreFilledIn) {
    LoginFixture f;
    f.credentials.write(QStringLiteral("岚舟"), QStringLiteral("admin"), QStringLiteral("pw"));
    // An odd trailing digit is ignored when the value is read back.
    f.writeIni(QStringLiteral("[type]\r\n公司ID=%1\r\n用户ID=%2F\r\n是否记住密码=是\r\n状态=隐身\r\n")
                   .arg(EncodeIniValue(QStringLiteral("岚舟")), EncodeIniValue(QStringLiteral("admin"))));
    f.window().checkServiceAndFillRemembered();
    EXPECT_TRUE(f.prompter.shown.isEmpty());
    EXPECT_EQ(f.find<QLineEdit>("bsSkinEdit1")->text(), QStringLiteral("岚舟"));
    EXPECT_EQ(f.find<QLineEdit>("bsSkinEdit2")->text(), QStringLiteral("admin"));
    EXPECT_EQ(f.find<QLineEdit>("bsSkinPasswordEdit1")->text(), QStringLiteral("pw"));
    EXPECT_EQ(f.find<QComboBox>("bsSkinComboBox1")->currentText(), QStringLiteral("隐身"));
    EXPECT_TRUE(f.find<QCheckBox>("bsSkinCheckRadioBox2")->isChecked());
}

TEST(LoginWindow, NotRememberedOrBadStoredValues) {
    {
        LoginFixture f;
        f.writeIni(QStringLiteral("[type]\r\n公司ID=%1\r\n是否记住密码=否\r\n").arg(EncodeIniValue("demo")));
        f.window().checkServiceAndFillRemembered();
        EXPECT_TRUE(f.prompter.shown.isEmpty());
        EXPECT_TRUE(f.find<QLineEdit>("bsSkinEdit1")->text().isEmpty());
        EXPECT_FALSE(f.find<QCheckBox>("bsSkinCheckRadioBox2")->isChecked());
    }
    {
        // The site account reads; the agent account is not hexadecimal: the failure
        // message, and nothing after it is filled in.
        LoginFixture f;
        f.writeIni(QStringLiteral("[type]\r\n是否记住密码=是\r\n公司ID=%1\r\n用户ID=XYZ1\r\n状态=在线\r\n")
                       .arg(EncodeIniValue("demo")));
        f.window().checkServiceAndFillRemembered();
        EXPECT_EQ(f.prompter.texts(), QStringList{Failure});
        EXPECT_EQ(f.find<QLineEdit>("bsSkinEdit1")->text(), QStringLiteral("demo"));
        EXPECT_TRUE(f.find<QLineEdit>("bsSkinEdit2")->text().isEmpty());
        EXPECT_EQ(f.find<QComboBox>("bsSkinComboBox1")->currentIndex(), -1);
        EXPECT_FALSE(f.find<QCheckBox>("bsSkinCheckRadioBox2")->isChecked());
    }
}

TEST(LoginWindow, IncompleteInputWritesNothing) {
    struct Case {
        const char *site, *agent, *password;
        int status;
    };
    const Case cases[] = {{"", "admin", "pw", 0},
                          {"demo", "  ", "pw", 0},
                          {"demo", "admin", " ", 1},
                          {"demo", "admin", "pw", -1}};
    for (const Case &c : cases) {
        LoginFixture f;
        f.fill(QString::fromUtf8(c.site), QString::fromUtf8(c.agent), QString::fromUtf8(c.password), c.status,
               true);
        f.clickLogin();
        EXPECT_EQ(f.prompter.texts(), QStringList{QStringLiteral("请输入完整信息！")});
        EXPECT_FALSE(QFile::exists(f.iniPath()));
        EXPECT_TRUE(f.login->calls.isEmpty());
    }
}

TEST(LoginWindow, SuccessfulLoginKeepsTheSessionValues) {
    LoginFixture f;
    f.window().show();
    f.fill(QStringLiteral(" 岚舟 "), QStringLiteral("  admin "), QStringLiteral(" pw "), 0, true);
    LoginWindow *handedOver = nullptr;
    f.window().onLoggedIn = [&](LoginWindow *w) { handedOver = w; };
    f.clickLogin();

    ASSERT_EQ(f.login->calls.size(), 1);
    EXPECT_EQ(f.login->calls.first(), (QStringList{"岚舟", "admin", "pw", "1"}));
    EXPECT_EQ(f.prompter.texts(), QStringList{QStringLiteral("成功登录系统！")});
    const Session &session = f.ctx.session;
    EXPECT_EQ(session.companyCode, QStringLiteral("C1001"));
    EXPECT_EQ(session.agentAccount, QStringLiteral("admin"));
    EXPECT_EQ(session.siteAccount, QStringLiteral("岚舟"));
    EXPECT_EQ(session.agentAccountAsTyped, QStringLiteral("  admin "));
    EXPECT_EQ(session.siteAccountAsTyped, QStringLiteral(" 岚舟 "));
    EXPECT_EQ(session.status, QStringLiteral("1"));
    EXPECT_EQ(handedOver, &f.window());
    EXPECT_FALSE(f.window().isVisible());

    // user.ini: GBK, scrambled accounts, no password; the password is in the store.
    QFile file(f.iniPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_TRUE(bytes.contains(gbk::encode(QStringLiteral("[type]\r\n公司ID=") + EncodeIniValue("岚舟"))));
    EXPECT_TRUE(bytes.contains(gbk::encode(QStringLiteral("用户ID=") + EncodeIniValue("admin"))));
    EXPECT_TRUE(bytes.contains(gbk::encode(QStringLiteral("是否记住密码=是\r\n状态=在线\r\n"))));
    EXPECT_FALSE(bytes.contains(gbk::encode(QStringLiteral("\n密码="))));
    EXPECT_EQ(f.credentials.read(QStringLiteral("岚舟"), QStringLiteral("admin")), QStringLiteral("pw"));
}

TEST(LoginWindow, EnterInThePasswordFieldLogsInAsTheButtonDoes) {
    struct Case {
        Qt::Key key;
        const char *password;
        QStringList shown;
        int calls;
    };
    const Case cases[] = {
        {Qt::Key_Return, "pw", {QStringLiteral("成功登录系统！")}, 1},
        {Qt::Key_Enter, "pw", {QStringLiteral("成功登录系统！")}, 1}, // the keypad's
        {Qt::Key_Return, "", {QStringLiteral("请输入完整信息！")}, 0},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.key);
        LoginFixture f;
        int handedOver = 0;
        f.window().onLoggedIn = [&](LoginWindow *) { ++handedOver; };
        f.fill(QStringLiteral("demo"), QStringLiteral("admin"), QString::fromUtf8(k.password), 0, false);
        QTest::keyClick(f.find<QLineEdit>("bsSkinPasswordEdit1"), k.key);
        EXPECT_EQ(f.prompter.texts(), k.shown);
        EXPECT_EQ(f.login->calls.size(), k.calls);
        EXPECT_EQ(handedOver, k.calls);
    }
}

TEST(LoginWindow, RefusedLoginStillWritesTheCredentials) {
    for (const char *reply : {"", "logined"}) {
        LoginFixture f;
        f.credentials.write(QStringLiteral("demo"), QStringLiteral("admin"), QStringLiteral("old"));
        f.writeIni(QStringLiteral("[type]\r\n密码=00112233\r\n[问候语]\r\n问候语=您好\r\n"));
        f.login->reply = QString::fromUtf8(reply);
        f.fill(QStringLiteral("demo"), QStringLiteral("admin"), QStringLiteral("pw"), 1, false);
        f.clickLogin();
        EXPECT_EQ(f.prompter.texts(), QStringList{Refused}) << reply;
        EXPECT_EQ(f.login->calls.first().last(), QStringLiteral("2"));
        EXPECT_EQ(f.find<QLabel>("Label1")->text(), QStringLiteral("全局变量"));
        EXPECT_EQ(f.ini("是否记住密码"), QStringLiteral("否"));
        EXPECT_EQ(f.ini("公司ID"), EncodeIniValue("demo"));
        EXPECT_EQ(f.ini("状态"), QStringLiteral("隐身"));
        // The old scrambled password is dropped; other sections stay as they were.
        EXPECT_FALSE(IniFile(f.iniPath()).load() && f.ini("密码") != QString());
        EXPECT_EQ(IniFile::read(f.iniPath(), QStringLiteral("问候语"), QStringLiteral("问候语")),
                  QStringLiteral("您好"));
        // Not remembered: the store forgets the password.
        EXPECT_TRUE(f.credentials.read(QStringLiteral("demo"), QStringLiteral("admin")).isEmpty());
        EXPECT_EQ(f.quits, 0);
    }
}

TEST(LoginWindow, FailedCallOrUnwritableFileShowsTheErrorText) {
    {
        LoginFixture f;
        f.login->fail = true;
        f.fill(QStringLiteral("demo"), QStringLiteral("admin"), QStringLiteral("pw"), 0, true);
        f.clickLogin();
        EXPECT_EQ(f.prompter.texts(), QStringList{Failure});
        EXPECT_EQ(f.find<QLabel>("Label1")->text(), QStringLiteral("全局变量"));
    }
    {
        LoginFixture f;
        ASSERT_TRUE(QDir(f.dir.path()).mkdir(QStringLiteral("user.ini"))); // cannot be written as a file
        f.fill(QStringLiteral("demo"), QStringLiteral("admin"), QStringLiteral("pw"), 0, true);
        f.clickLogin();
        EXPECT_EQ(f.prompter.texts(), QStringList{Failure});
        EXPECT_TRUE(f.login->calls.isEmpty());
    }
}

TEST(LoginWindow, CancelAndLinks) {
    LoginFixture f;
    QList<QUrl> opened;
    f.ctx.deploy.makerSite = QStringLiteral("http://maker.test");
    f.ctx.openUrl = [&](const QUrl &u) { opened << u; };
    QTest::mouseClick(f.find<QWidget>("bsSkinLinkLabel1"), Qt::LeftButton);
    QTest::mouseClick(f.find<QWidget>("bsSkinLinkLabel2"), Qt::LeftButton);
    QTest::mouseClick(f.find<QWidget>("bsSkinLinkLabel3"), Qt::LeftButton);
    EXPECT_EQ(opened, (QList<QUrl>{QUrl("http://maker.test/reg.asp"), QUrl("http://maker.test/"),
                                   QUrl("http://maker.test/")}));
    QTest::mouseClick(f.find<QPushButton>("bsSkinButton2"), Qt::LeftButton);
    EXPECT_EQ(f.quits, 1);
}

TEST(KeychainCredentialStore, WithoutAStoreNothingIsRememberedAndNothingHangs) {
    // The test machines have no desktop secret service: the password is simply
    // not remembered, within the time limit.
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        GTEST_SKIP() << "a session bus is present";
    KeychainCredentialStore store(2000);
    QElapsedTimer clock;
    clock.start();
    store.write(QStringLiteral("demo"), QStringLiteral("admin"), QStringLiteral("secret"));
    EXPECT_TRUE(store.read(QStringLiteral("demo"), QStringLiteral("admin")).isEmpty());
    store.forget(QStringLiteral("demo"), QStringLiteral("admin"));
    EXPECT_LT(clock.elapsed(), 7000);
}

TEST(KeychainCredentialStore, RemembersAndForgetsThroughTheSecretService) {
    // Run by the keyring test, inside a session bus with an unlocked keyring.
    if (qEnvironmentVariable("QORX_SECRET_SERVICE") != QLatin1String("1"))
        GTEST_SKIP() << "no secret service set up for this run";
    KeychainCredentialStore store(10000);
    store.write(QStringLiteral("岚舟"), QStringLiteral("admin"), QStringLiteral("pw1"));
    EXPECT_EQ(store.read(QStringLiteral("岚舟"), QStringLiteral("admin")), QStringLiteral("pw1"));
    store.write(QStringLiteral("岚舟"), QStringLiteral("admin"), QStringLiteral("pw2"));
    EXPECT_EQ(store.read(QStringLiteral("岚舟"), QStringLiteral("admin")), QStringLiteral("pw2"));
    EXPECT_TRUE(store.read(QStringLiteral("岚舟"), QStringLiteral("kefu1")).isEmpty());
    store.forget(QStringLiteral("岚舟"), QStringLiteral("admin"));
    EXPECT_TRUE(store.read(QStringLiteral("岚舟"), QStringLiteral("admin")).isEmpty());
}
