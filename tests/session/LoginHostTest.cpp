// The login against the real local service host: version page over HTTP,
// CheckUser through the login's own SOAP client; the flow on its own, and the
// window while a call is out.
#include "console/service/ServiceFactory.h"
#include "console/session/AppContext.h"
#include "console/session/CredentialStore.h"
#include "console/session/LoginFlow.h"
#include "console/session/LoginWindow.h"
#include "tests/support/ConsoleTestBed.h"
#include "tests/support/HostProcess.h"
#include "tests/support/Printers.h"
#include "tests/support/RecordingPrompter.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

struct HostLogin {
    HostProcess host;
    QTemporaryDir dir;
    RecordingPrompter prompter;
    MemoryCredentialStore credentials;
    AppContext ctx;
    QStringList started;
    int quits = 0;

    HostLogin() {
        ctx.prompter = &prompter;
        ctx.credentials = &credentials;
        ctx.programDir = dir.path();
        DeploySettings deploy;
        deploy.serviceBase = host.baseUrl();
        deploy.timeouts = {2000, 5000};
        ctx.useServices(deploy);
        ctx.networkOnline = [] { return true; };
        ctx.startDetached = [this](const QString &p) {
            started << p;
            return false;
        };
        ctx.quit = [this] { ++quits; };
    }
};

// A login flow over the context's real pieces, with what it said.
struct HostFlow {
    std::unique_ptr<LoginFlow> flow;
    QStringList told;
    int ends = 0;
    int signedIn = 0;
    QList<RememberedLogin> remembered;

    explicit HostFlow(AppContext &ctx) {
        LoginFlow::Environment env;
        env.networkOnline = ctx.networkOnline;
        env.versionPageUrl = DeploySettings::join(ctx.deploy.serviceBase, QStringLiteral("/bbh.html"));
        env.fetchText = ctx.fetchText;
        env.abortFetch = ctx.abortFetch;
        env.fetchMode = ctx.services->callMode();
        env.startDetached = ctx.startDetached;
        env.programDir = ctx.programDir;
        env.credentials = ctx.credentials;
        flow =
            std::make_unique<LoginFlow>(ctx.session, env, ctx.services->loginChannel(ServiceClient::SignIn));
        QObject::connect(flow.get(), &LoginFlow::told, [this](const QString &t) { told << t; });
        QObject::connect(flow.get(), &LoginFlow::endRequested, [this] { ++ends; });
        QObject::connect(flow.get(), &LoginFlow::signedIn, [this] { ++signedIn; });
        QObject::connect(flow.get(), &LoginFlow::rememberedRead,
                         [this](const RememberedLogin &r) { remembered << r; });
    }
    // The version page and CheckUser are answered on their own threads.
    void settle() const {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !flow->busy(); }, 15000));
    }
};

// Fills the login window's fields and presses the login button.
void logIn(LoginWindow &w, const QString &site, const QString &agent, const QString &password, int status) {
    w.findChild<QLineEdit *>("bsSkinEdit1")->setText(site);
    w.findChild<QLineEdit *>("bsSkinEdit2")->setText(agent);
    w.findChild<QLineEdit *>("bsSkinPasswordEdit1")->setText(password);
    w.findChild<QComboBox *>("bsSkinComboBox1")->setCurrentIndex(status);
    QTest::mouseClick(w.findChild<QPushButton *>("bsSkinButton1"), Qt::LeftButton);
}

// Waits for the window to be done.
void settle(const LoginWindow &w) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.busy(); }, 15000));
}

} // namespace

TEST(LoginAgainstHost, VersionCheckThenSignIn) {
    HostLogin t;
    HostFlow f(t.ctx);
    f.flow->checkService();
    EXPECT_TRUE(f.flow->busy());
    f.settle();
    EXPECT_TRUE(f.told.isEmpty());
    EXPECT_EQ(f.remembered.size(), 1);
    EXPECT_EQ(f.ends, 0);

    f.flow->signIn({QStringLiteral("demo"), QStringLiteral(" admin "), QStringLiteral("admin123"),
                    QStringLiteral("在线"), false});
    EXPECT_TRUE(f.flow->signingIn());
    f.settle();

    EXPECT_EQ(f.told, QStringList{QStringLiteral("成功登录系统！")});
    EXPECT_EQ(f.signedIn, 1);
    EXPECT_EQ(t.ctx.session.companyCode, QStringLiteral("C1001"));
    EXPECT_EQ(t.ctx.session.agentAccountAsTyped, QStringLiteral(" admin "));
    const QList<HostCall> calls = t.host.calls(QStringLiteral("CheckUser"));
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0].argNames(), (QStringList{"c_name", "u_name", "u_password", "statu"}));
    EXPECT_EQ(calls[0].arg("u_name"), QStringLiteral("admin"));
    EXPECT_EQ(calls[0].arg("statu"), QStringLiteral("1"));
    EXPECT_EQ(calls[0].soapAction, QStringLiteral("\"Check/CheckUser\""));
    EXPECT_EQ(calls[0].contentType, QStringLiteral("text/xml"));
    EXPECT_EQ(
        t.host.agent(QStringLiteral("C1001"), QStringLiteral("admin")).value("state").toVariant().toString(),
        QStringLiteral("1"));

    // A wrong password is refused; the session values stay.
    HostFlow again(t.ctx);
    again.flow->signIn({QStringLiteral("demo"), QStringLiteral("admin"), QStringLiteral("wrong"),
                        QStringLiteral("隐身"), false});
    again.settle();
    EXPECT_EQ(again.told, QStringList{QStringLiteral("登录失败!")});
    EXPECT_EQ(again.signedIn, 0);
    EXPECT_EQ(t.ctx.session.companyCode, QStringLiteral("C1001"));
}

TEST(LoginAgainstHost, NewerVersionStartsTheUpdater) {
    HostLogin t;
    t.host.setVersionPage(QStringLiteral("7"), QStringLiteral("发现新版本，请升级"));
    HostFlow f(t.ctx);
    f.flow->checkService();
    f.settle();
    EXPECT_EQ(f.told, QStringList{QStringLiteral("发现新版本，请升级")});
    EXPECT_EQ(t.started, QStringList{QDir(t.dir.path()).filePath(QStringLiteral("Update"))});
    EXPECT_EQ(f.ends, 1);
    EXPECT_TRUE(f.remembered.isEmpty());
}

TEST(LoginAgainstHost, FaultsAndTimeOutsShowTheErrorText) {
    HostLogin t;
    DeploySettings quick = t.ctx.deploy;
    quick.timeouts = {1000, 1500};
    t.ctx.useServices(quick);
    // A fault with its text, then no answer in time, then an HTTP error without a fault.
    t.host.scriptFault(QStringLiteral("CheckUser"), QStringLiteral("server error"));
    t.host.scriptDelay(QStringLiteral("CheckUser"), 4000);
    t.host.scriptHttpError(QStringLiteral("CheckUser"), 503, QStringLiteral("Service Unavailable"));
    for (int i = 0; i < 3; ++i) {
        LoginWindow w(t.ctx);
        logIn(w, QStringLiteral("demo"), QStringLiteral("admin"), QStringLiteral("admin123"), 0);
        // While CheckUser is on its way the window says it is working and
        // takes no second login.
        auto *button = w.findChild<QPushButton *>("bsSkinButton1");
        EXPECT_FALSE(button->isEnabled());
        ASSERT_NE(QApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::BusyCursor);
        w.onLoginClicked();
        settle(w);
        EXPECT_TRUE(button->isEnabled());
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        EXPECT_FALSE(t.ctx.session.loggedIn());
    }
    EXPECT_EQ(t.prompter.texts(), (QStringList{QStringLiteral("server error"), QStringLiteral("登录失败！"),
                                               QStringLiteral("登录失败！")}));

    // The version page unreachable or malformed.
    t.host.setRawVersionPage(QStringLiteral("<chat>6 </chat>"));
    LoginWindow w(t.ctx);
    w.checkServiceAndFillRemembered();
    settle(w);
    EXPECT_EQ(t.prompter.texts().last(), QStringLiteral("登录失败！"));
}

// Five wrong passwords in a row pause the account's sign-ins: the sixth attempt
// is refused at once, and the window says why instead of the usual failure.
TEST(LoginAgainstHost, PausedSignInsShowTheHostsReason) {
    HostLogin t;
    LoginWindow w(t.ctx);
    for (int i = 0; i < 6; ++i) {
        logIn(w, QStringLiteral("demo"), QStringLiteral("admin"), QStringLiteral("wrong"), 0);
        settle(w);
    }
    const QString refused = QStringLiteral("登录失败!");
    EXPECT_EQ(t.prompter.texts(), (QStringList{refused, refused, refused, refused, refused,
                                               QStringLiteral("登录尝试过多，请稍后再试。")}));
    EXPECT_EQ(t.prompter.shown.last().caption, QStringLiteral("提示"));
    EXPECT_EQ(t.host.calls(QStringLiteral("CheckUser")).size(), 6);
    EXPECT_FALSE(t.ctx.session.loggedIn());
    // The fields are the agent's again, to try once the pause is over.
    EXPECT_TRUE(w.findChild<QPushButton *>("bsSkinButton1")->isEnabled());
    EXPECT_FALSE(w.findChild<QLineEdit *>("bsSkinPasswordEdit1")->isReadOnly());
    EXPECT_TRUE(w.findChild<QComboBox *>("bsSkinComboBox1")->isEnabled());
}

TEST(LoginAgainstHost, FieldsAreLockedWhileASlowSignInIsOutAndTheConsoleUsesWhatWasPressed) {
    HostProcess host;
    ConsoleTestBed bed;
    DeploySettings deploy;
    deploy.serviceBase = host.baseUrl();
    deploy.makerSite = host.baseUrl();
    deploy.timeouts = {2000, 8000};
    bed.ctx.useServices(deploy);
    bed.assemble();
    LoginWindow &w = bed.assembly->login();
    auto *site = w.findChild<QLineEdit *>("bsSkinEdit1");
    auto *agent = w.findChild<QLineEdit *>("bsSkinEdit2");
    auto *password = w.findChild<QLineEdit *>("bsSkinPasswordEdit1");
    auto *status = w.findChild<QComboBox *>("bsSkinComboBox1");
    auto *remember = w.findChild<QCheckBox *>("bsSkinCheckRadioBox2");
    QTest::keyClicks(site, QStringLiteral("demo"));
    QTest::keyClicks(agent, QStringLiteral(" admin"));
    QTest::keyClicks(password, QStringLiteral("admin123"));

    host.scriptDelay(QStringLiteral("CheckUser"), 1500);
    QTest::mouseClick(w.findChild<QPushButton *>("bsSkinButton1"), Qt::LeftButton);
    ASSERT_TRUE(w.busy());
    for (QLineEdit *edit : {site, agent, password})
        EXPECT_TRUE(edit->isReadOnly()) << edit->objectName().toStdString();
    EXPECT_FALSE(status->isEnabled());
    EXPECT_FALSE(remember->isEnabled());
    // The agent tries to change the accounts meanwhile: the fields take nothing.
    QTest::keyClicks(agent, QStringLiteral("x"));
    QTest::keyClicks(site, QStringLiteral("2"));
    EXPECT_EQ(agent->text(), QStringLiteral(" admin"));
    EXPECT_EQ(site->text(), QStringLiteral("demo"));
    // Even a field changed behind the lock changes nothing that is sent.
    agent->setText(QStringLiteral("kefu1"));

    bed.settle();
    ASSERT_NE(bed.assembly->console(), nullptr);
    EXPECT_EQ(bed.prompter.texts(), QStringList{QStringLiteral("成功登录系统！")});
    EXPECT_EQ(bed.ctx.session.agentAccountAsTyped, QStringLiteral(" admin"));
    const QList<HostCall> checkUser = host.calls(QStringLiteral("CheckUser"));
    ASSERT_EQ(checkUser.size(), 1);
    EXPECT_EQ(checkUser[0].arg("u_name"), QStringLiteral("admin"));

    // The console's first calls name the agent who signed in, as typed.
    bed.assembly->console()->show();
    bed.settle();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !host.calls(QStringLiteral("CheckViewer")).isEmpty(); }, 12000));
    bed.settle();
    for (const char *operation : {"GetServerInfo", "GetLeaveMsg", "CheckViewer"}) {
        const QList<HostCall> calls = host.calls(QString::fromLatin1(operation));
        ASSERT_FALSE(calls.isEmpty()) << operation;
        EXPECT_EQ(calls[0].arg("sid"), QStringLiteral(" admin")) << operation;
    }
    bed.assembly.reset();
}
