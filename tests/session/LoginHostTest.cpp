// The login window against the real local service host: version page over HTTP,
// CheckUser through the login window's own SOAP client.
#include "console/session/AppContext.h"
#include "console/session/CredentialStore.h"
#include "console/session/LoginWindow.h"
#include "tests/support/HostProcess.h"
#include "tests/support/Printers.h"
#include "tests/support/RecordingPrompter.h"

#include <QApplication>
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

// Fills the login window's fields and presses the login button.
void logIn(LoginWindow &w, const QString &site, const QString &agent, const QString &password, int status) {
    w.findChild<QLineEdit *>("bsSkinEdit1")->setText(site);
    w.findChild<QLineEdit *>("bsSkinEdit2")->setText(agent);
    w.findChild<QLineEdit *>("bsSkinPasswordEdit1")->setText(password);
    w.findChild<QComboBox *>("bsSkinComboBox1")->setCurrentIndex(status);
    QTest::mouseClick(w.findChild<QPushButton *>("bsSkinButton1"), Qt::LeftButton);
}

// The version page and CheckUser are answered on their own threads: waits for
// the window to be done.
void settle(const LoginWindow &w) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.busy(); }, 15000));
}

} // namespace

TEST(LoginAgainstHost, VersionCheckThenLogin) {
    HostLogin t;
    LoginWindow w(t.ctx);
    w.checkServiceAndFillRemembered();
    settle(w);
    EXPECT_TRUE(t.prompter.shown.isEmpty());
    EXPECT_EQ(t.quits, 0);

    logIn(w, QStringLiteral("demo"), QStringLiteral(" admin "), QStringLiteral("admin123"), 0);
    settle(w);

    EXPECT_EQ(t.prompter.texts(), QStringList{QStringLiteral("成功登录系统！")});
    EXPECT_EQ(t.ctx.session.companyCode, QStringLiteral("C1001"));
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
    LoginWindow again(t.ctx);
    logIn(again, QStringLiteral("demo"), QStringLiteral("admin"), QStringLiteral("wrong"), 1);
    settle(again);
    EXPECT_EQ(t.prompter.texts().last(), QStringLiteral("登录失败!"));
    EXPECT_EQ(t.ctx.session.companyCode, QStringLiteral("C1001"));
    EXPECT_EQ(again.findChild<QLabel *>("Label1")->text(), QStringLiteral("全局变量"));
}

TEST(LoginAgainstHost, NewerVersionStartsTheUpdater) {
    HostLogin t;
    t.host.setVersionPage(QStringLiteral("7"), QStringLiteral("发现新版本，请升级"));
    LoginWindow w(t.ctx);
    w.checkServiceAndFillRemembered();
    settle(w);
    EXPECT_EQ(t.prompter.texts(), QStringList{QStringLiteral("发现新版本，请升级")});
    EXPECT_EQ(t.started, QStringList{QDir(t.dir.path()).filePath(QStringLiteral("Update"))});
    EXPECT_EQ(t.quits, 1);
}

TEST(LoginAgainstHost, FaultsAndTimeOutsShowTheErrorText) {
    HostLogin t;
    DeploySettings quick = t.ctx.deploy;
    quick.timeouts = {1000, 1500};
    t.ctx.useServices(quick);
    t.host.scriptFault(QStringLiteral("CheckUser"), QStringLiteral("server error"));
    t.host.scriptDelay(QStringLiteral("CheckUser"), 4000);
    for (int i = 0; i < 2; ++i) {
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
    EXPECT_EQ(t.prompter.texts(), (QStringList{QStringLiteral("登录失败！"), QStringLiteral("登录失败！")}));

    // The version page unreachable or malformed.
    t.host.setRawVersionPage(QStringLiteral("<chat>6 </chat>"));
    LoginWindow w(t.ctx);
    w.checkServiceAndFillRemembered();
    settle(w);
    EXPECT_EQ(t.prompter.texts().last(), QStringLiteral("登录失败！"));
}
