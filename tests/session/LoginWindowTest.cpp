// The login window over the login flow: its controls, what it fills in and
// shows, and what it hands over; the flow's own rules are tested in
// LoginFlowTest.
#include "console/session/LoginWindow.h"
#include "console/session/AppContext.h"
#include "console/session/CredentialStore.h"
#include "console/session/LoginText.h"
#include "contract/Ports.h"
#include "contract/ServiceError.h"
#include "core/Gbk.h"
#include "core/IniFile.h"
#include "tests/session/ScriptedLogin.h"
#include "tests/support/Printers.h"
#include "tests/support/RecordingPrompter.h"
#include "tests/support/ScriptedServices.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// These two differ only in the exclamation mark, full-width against ASCII. Failure is shown when a
// step throws or a stored value cannot be read. Refused is shown when the service answers with an
// empty company code.
const QString Failure = QStringLiteral("登录失败！");
const QString Refused = QStringLiteral("登录失败!");

// A login window over a temporary program folder, with every collaborator recorded.
struct LoginFixture {
    QTemporaryDir dir;
    RecordingPrompter prompter;
    MemoryCredentialStore credentials;
    // login stays a plain pointer for inspection while loginOwner owns the object. loginOwner must
    // be declared after login because it is built from it. makeLogin moves the ownership out, so a
    // second call would hand over an empty pointer.
    ScriptedLogin *login = new ScriptedLogin;
    std::unique_ptr<LoginPort> loginOwner{login};
    ScriptedServices services;
    AppContext ctx;
    // online, page and pageFails are read by the hooks each time they are called, so a test can
    // change them after construction and before the window runs its checks.
    bool online = true;
    QString page = QStringLiteral("<html><chat>6</chat><msg>请升级</msg></html>");
    bool pageFails = false;
    // fetched and started record each URL requested and each program started. quits counts calls
    // to ctx.quit, which stands in for ending the process.
    QStringList fetched, started;
    int quits = 0;
    // Built on first use by window(), so a test can write user.ini or change hooks before the
    // window exists and reads them.
    std::unique_ptr<LoginWindow> w;

    LoginFixture() {
        ctx.prompter = &prompter;
        ctx.credentials = &credentials;
        ctx.programDir = dir.path();
        ctx.deploy.serviceBase = QStringLiteral("http://service.test");
        ctx.networkOnline = [this] { return online; };
        ctx.fetchText = [this](const QString &url) {
            fetched << url;
            // Throwing here makes the version fetch fail; the window must then show Failure and
            // must not quit.
            if (pageFails)
                throw std::runtime_error("unreachable");
            return page;
        };
        services.makeLogin = [this](ServiceClient) { return std::move(loginOwner); };
        ctx.services = &services;
        ctx.startDetached = [this](const QString &p) {
            started << p;
            // Reporting that the start failed still leads to a quit in the update case, so the
            // window does not wait on this result.
            return false;
        };
        ctx.quit = [this] { ++quits; };
    }
    // Every find goes through here, so the first lookup also creates the window.
    LoginWindow &window() {
        if (!w)
            w = std::make_unique<LoginWindow>(ctx);
        return *w;
    }
    template <typename T> T *find(const char *name) { return window().findChild<T *>(QLatin1String(name)); }
    QString iniPath() const { return dir.filePath(QStringLiteral("user.ini")); }
    QString ini(const char *key) const {
        // Reads a key from the [type] section of user.ini.
        return IniFile::read(iniPath(), QStringLiteral("type"), QString::fromUtf8(key));
    }
    void writeIni(const QString &text) {
        QFile f(iniPath());
        f.open(QIODevice::WriteOnly);
        // Writes the text GBK-encoded as it stands, so tests supply the whole file, CRLF line ends
        // included.
        f.write(gbk::encode(text));
    }
    // Sets the controls directly, with no key events. status is the combo index: index 0 goes to
    // the service as "1" and index 1 as "2".
    void fill(const QString &site, const QString &agent, const QString &password, int status, bool remember) {
        find<QLineEdit>("bsSkinEdit1")->setText(site);
        find<QLineEdit>("bsSkinEdit2")->setText(agent);
        find<QLineEdit>("bsSkinPasswordEdit1")->setText(password);
        find<QComboBox>("bsSkinComboBox1")->setCurrentIndex(status);
        find<QCheckBox>("bsSkinCheckRadioBox2")->setChecked(remember);
    }
    // A real mouse click, so the button's clicked signal runs as it would for the agent.
    void clickLogin() { QTest::mouseClick(find<QPushButton>("bsSkinButton1"), Qt::LeftButton); }
};

} // namespace

// The status list has two items and the first is preselected when nothing is saved. The three
// labels that later hold session values start hidden.
TEST(LoginWindow, ControlsCaptionsAndInitialState) {
    LoginFixture f;
    EXPECT_EQ(f.window().windowTitle(), QStringLiteral("岚舟在线客服聆岸-登录"));
    auto *status = f.find<QComboBox>("bsSkinComboBox1");
    ASSERT_TRUE(status);
    EXPECT_EQ(status->count(), 2);
    EXPECT_EQ(status->itemText(0), QStringLiteral("在线"));
    EXPECT_EQ(status->itemText(1), QStringLiteral("隐身"));
    EXPECT_EQ(status->currentText(), QStringLiteral("在线")) << "nothing kept yet";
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

// show() alone must not fetch, because the check is queued. fetched is empty straight after show,
// and QTRY_COMPARE turns the event loop until the single request to bbh.html arrives. Version 6 on
// the page shows no prompt.
TEST(LoginWindow, ShowingItRunsTheChecksOnceTheLoopTurns) {
    LoginFixture f;
    f.window().show();
    EXPECT_TRUE(f.fetched.isEmpty());
    QTRY_COMPARE(f.fetched.size(), 1);
    EXPECT_EQ(f.fetched.first(), QStringLiteral("http://service.test/bbh.html"));
    EXPECT_TRUE(f.prompter.shown.isEmpty());
}

// Offline, the window prompts and quits without fetching the version page, so the network check
// comes first.
TEST(LoginWindow, OfflineAtStartEndsTheApplication) {
    LoginFixture f;
    f.online = false;
    f.window().checkServiceAndFillRemembered();
    EXPECT_EQ(f.prompter.texts(), QStringList{QStringLiteral("未与网络连接,请连接网络后再使用!")});
    EXPECT_EQ(f.prompter.shown.first().caption, QStringLiteral("提示"));
    EXPECT_EQ(f.quits, 1);
    EXPECT_TRUE(f.fetched.isEmpty());
}

// With version 7 the <msg> text is shown, Update in the program folder is started and the
// application quits before any remembered value is filled.
TEST(LoginWindow, ShowsWhatTheVersionCheckSays) {
    {
        LoginFixture f;
        f.page = QStringLiteral("<chat>7</chat><msg>有新版本，请升级</msg>");
        f.window().checkServiceAndFillRemembered();
        EXPECT_EQ(f.prompter.texts(), QStringList{QStringLiteral("有新版本，请升级")});
        EXPECT_EQ(f.prompter.shown.first().caption, QStringLiteral("提示"));
        EXPECT_EQ(f.started, QStringList{QDir(f.dir.path()).filePath(QStringLiteral("Update"))});
        EXPECT_EQ(f.quits, 1);
        EXPECT_TRUE(f.find<QLineEdit>("bsSkinEdit1")->text().isEmpty());
    }
    {
        LoginFixture f;
        f.pageFails = true;
        f.window().checkServiceAndFillRemembered();
        EXPECT_EQ(f.prompter.texts(), QStringList{Failure});
        EXPECT_EQ(f.quits, 0);
        // After the fetch throws, busy() is false again, so the exception did not leave the window
        // marked busy.
        EXPECT_FALSE(f.window().busy());
    }
}

// The password comes from the credential store under the site and agent accounts, and the rest
// comes from user.ini. The agent value carries an extra F that decoding ignores.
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

// With the remember key set to 否, nothing is filled even though a site account is stored.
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
        // Values are read in order. The site field gets demo before the agent value fails to
        // decode, and the remember box stays unticked even though the file says 是.
        f.writeIni(QStringLiteral("[type]\r\n是否记住密码=是\r\n公司ID=%1\r\n用户ID=XYZ1\r\n状态=在线\r\n")
                       .arg(EncodeIniValue("demo")));
        f.window().checkServiceAndFillRemembered();
        EXPECT_EQ(f.prompter.texts(), QStringList{Failure});
        EXPECT_EQ(f.find<QLineEdit>("bsSkinEdit1")->text(), QStringLiteral("demo"));
        EXPECT_TRUE(f.find<QLineEdit>("bsSkinEdit2")->text().isEmpty());
        EXPECT_EQ(f.find<QComboBox>("bsSkinComboBox1")->currentText(), QStringLiteral("在线"));
        EXPECT_FALSE(f.find<QCheckBox>("bsSkinCheckRadioBox2")->isChecked());
    }
}

// An agent account of only spaces counts as missing. The prompt names that field, the field takes
// the focus and the service is never called.
TEST(LoginWindow, MissingInputIsNamedAndItsFieldTakesTheFocus) {
    LoginFixture f;
    f.fill(QStringLiteral("demo"), QStringLiteral("  "), QStringLiteral("pw"), 0, true);
    f.clickLogin();
    EXPECT_EQ(f.prompter.texts(), QStringList{QStringLiteral("请输入客服账号！")});
    EXPECT_EQ(f.window().focusWidget(), f.find<QLineEdit>("bsSkinEdit2"));
    EXPECT_TRUE(f.login->calls.isEmpty());
}

// The saved status is applied when the window is built, before any check. With remembering off,
// the check still leaves that status as it is.
TEST(LoginWindow, StatusStartsAsTheLastOneUsed) {
    LoginFixture f;
    f.writeIni(QStringLiteral("[type]\r\n是否记住密码=否\r\n状态=隐身\r\n"));
    EXPECT_EQ(f.find<QComboBox>("bsSkinComboBox1")->currentText(), QStringLiteral("隐身"));
    f.window().checkServiceAndFillRemembered();
    EXPECT_EQ(f.find<QComboBox>("bsSkinComboBox1")->currentText(), QStringLiteral("隐身"));
}

// The agent types before the check finishes. Touching any of the site, agent or password fields
// stops all three from being filled. The status and the remember box each keep the agent's own
// choice when the agent touched them.
TEST(LoginWindow, RememberedFillNeverOverwritesWhatTheAgentEntered) {
    // What the agent enters while the version page is on its way; the values
    // remembered are demo / admin / pw, 隐身, remembered.
    const struct {
        const char *site, *agent, *password; // typed; null: not touched
        bool chooseStatus, clickRemember;
        const char *wantSite, *wantAgent, *wantPassword, *wantStatus;
        bool wantRemember;
    } cases[] = {
        {nullptr, nullptr, nullptr, false, false, "demo", "admin", "pw", "隐身", true},
        {"other", nullptr, nullptr, false, false, "other", "", "", "隐身", true},
        {nullptr, nullptr, "mine", false, false, "", "", "mine", "隐身", true},
        {"", nullptr, nullptr, true, true, "", "", "", "在线", false}, // typed, then erased
        {"site2", "kefu2", "pw2", false, true, "site2", "kefu2", "pw2", "隐身", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.wantSite << "/" << c.wantAgent << "/" << c.wantPassword);
        LoginFixture f;
        f.credentials.write(QStringLiteral("demo"), QStringLiteral("admin"), QStringLiteral("pw"));
        f.writeIni(QStringLiteral("[type]\r\n公司ID=%1\r\n用户ID=%2\r\n是否记住密码=是\r\n状态=隐身\r\n")
                       .arg(EncodeIniValue(QStringLiteral("demo")), EncodeIniValue(QStringLiteral("admin"))));
        // Types an x before the text and then deletes it from the start. Even an empty text
        // therefore counts as an edit by the agent, and the field ends up holding exactly that
        // text.
        auto type = [&](const char *edit, const char *text) {
            if (!text)
                return;
            auto *field = f.find<QLineEdit>(edit);
            QTest::keyClicks(field, QStringLiteral("x") + QString::fromUtf8(text));
            QTest::keyClick(field, Qt::Key_Home);
            QTest::keyClick(field, Qt::Key_Delete);
        };
        EXPECT_EQ(f.find<QComboBox>("bsSkinComboBox1")->currentText(), QStringLiteral("隐身"));
        type("bsSkinEdit1", c.site);
        type("bsSkinEdit2", c.agent);
        type("bsSkinPasswordEdit1", c.password);
        auto *status = f.find<QComboBox>("bsSkinComboBox1");
        // Key_Up moves from the second item to the first.
        if (c.chooseStatus) {
            // The status offered first is the last one used; the agent picks 在线.
            QTest::keyClick(status, Qt::Key_Up);
        }
        // Two clicks leave the box unticked but mark it as the agent's choice, so the remembered 是
        // must not tick it.
        if (c.clickRemember) {
            // Ticked, then unticked again: the agent's choice is not to remember.
            f.find<QCheckBox>("bsSkinCheckRadioBox2")->click();
            f.find<QCheckBox>("bsSkinCheckRadioBox2")->click();
        }
        // The version page answers: the remembered values are filled in.
        f.window().checkServiceAndFillRemembered();
        EXPECT_TRUE(f.prompter.shown.isEmpty());
        EXPECT_EQ(f.find<QLineEdit>("bsSkinEdit1")->text(), QString::fromUtf8(c.wantSite));
        EXPECT_EQ(f.find<QLineEdit>("bsSkinEdit2")->text(), QString::fromUtf8(c.wantAgent));
        EXPECT_EQ(f.find<QLineEdit>("bsSkinPasswordEdit1")->text(), QString::fromUtf8(c.wantPassword));
        EXPECT_EQ(status->currentText(), QString::fromUtf8(c.wantStatus));
        EXPECT_EQ(f.find<QCheckBox>("bsSkinCheckRadioBox2")->isChecked(), c.wantRemember);
    }
}

// Values go out trimmed, with the first status item as "1", and the service's reply becomes the
// company code. The session also keeps both accounts exactly as typed. The window hides, hands
// itself to onLoggedIn and stores the trimmed password under the trimmed accounts.
TEST(LoginWindow, SuccessfulLoginKeepsTheSessionValues) {
    LoginFixture f;
    f.window().show();
    f.fill(QStringLiteral(" 岚舟 "), QStringLiteral("  admin "), QStringLiteral(" pw "), 0, true);
    LoginWindow *handedOver = nullptr;
    f.window().onLoggedIn = [&](LoginWindow *w) { handedOver = w; };
    f.clickLogin();

    // ASSERT stops the test here because the next line reads calls.first().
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
    // The hidden labels show the values kept.
    EXPECT_EQ(f.find<QLabel>("Label1")->text(), QStringLiteral("C1001"));
    EXPECT_EQ(f.find<QLabel>("Label2")->text(), QStringLiteral("admin"));
    EXPECT_EQ(f.find<QLabel>("Label3")->text(), QStringLiteral("岚舟"));
    EXPECT_EQ(f.credentials.read(QStringLiteral("岚舟"), QStringLiteral("admin")), QStringLiteral("pw"));
}

// Return and the keypad's Enter both start the login. An empty password is caught before the
// service call, so neither the call nor the hand-over happens.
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
        {Qt::Key_Return, "", {QStringLiteral("请输入密码！")}, 0},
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

// An empty reply means the login was refused. The second status item goes out as "2", Label1 keeps
// its placeholder, and the chosen status is still written to user.ini. The window stays visible
// with its login button enabled.
TEST(LoginWindow, RefusedLoginLeavesTheWindowUp) {
    LoginFixture f;
    f.window().show();
    f.login->reply = QString();
    f.fill(QStringLiteral("demo"), QStringLiteral("admin"), QStringLiteral("pw"), 1, false);
    f.clickLogin();
    EXPECT_EQ(f.prompter.texts(), QStringList{Refused});
    EXPECT_EQ(f.login->calls.first().last(), QStringLiteral("2"));
    EXPECT_EQ(f.find<QLabel>("Label1")->text(), QStringLiteral("全局变量"));
    EXPECT_EQ(f.ini("状态"), QStringLiteral("隐身"));
    EXPECT_TRUE(f.window().isVisible());
    EXPECT_TRUE(f.find<QPushButton>("bsSkinButton1")->isEnabled());
    EXPECT_EQ(f.quits, 0);
}

// A thrown ServiceError and a user.ini that cannot be written both end in the failure text.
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
        // A directory named user.ini makes the settings write fail. No service call is recorded,
        // so that write happens before the call.
        ASSERT_TRUE(QDir(f.dir.path()).mkdir(QStringLiteral("user.ini"))); // cannot be written as a file
        f.fill(QStringLiteral("demo"), QStringLiteral("admin"), QStringLiteral("pw"), 0, true);
        f.clickLogin();
        EXPECT_EQ(f.prompter.texts(), QStringList{Failure});
        EXPECT_TRUE(f.login->calls.isEmpty());
    }
}

// The first link opens reg.asp under the maker site and the other two open its root, all through
// ctx.openUrl. Cancel calls ctx.quit once.
TEST(LoginWindow, CancelAndLinks) {
    LoginFixture f;
    QList<QUrl> opened;
    f.ctx.deploy.makerSite = QStringLiteral("http://maker.test");
    f.ctx.openUrl = [&](const QUrl &u) {
        opened << u;
        return true;
    };
    QTest::mouseClick(f.find<QWidget>("bsSkinLinkLabel1"), Qt::LeftButton);
    QTest::mouseClick(f.find<QWidget>("bsSkinLinkLabel2"), Qt::LeftButton);
    QTest::mouseClick(f.find<QWidget>("bsSkinLinkLabel3"), Qt::LeftButton);
    EXPECT_EQ(opened, (QList<QUrl>{QUrl("http://maker.test/reg.asp"), QUrl("http://maker.test/"),
                                   QUrl("http://maker.test/")}));
    QTest::mouseClick(f.find<QPushButton>("bsSkinButton2"), Qt::LeftButton);
    EXPECT_EQ(f.quits, 1);
}
