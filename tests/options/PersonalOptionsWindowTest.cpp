// The personal options window opened from the console's menu, against
// qorx-host and a real user.ini: the agent's own data, the greeting and the
// invitation, with every message the operator sees.
#include "console/desk/AgentDesk.h"
#include "console/desk/RequestAlert.h"
#include "core/IniFile.h"
#include "tests/support/AdminFixture.h"

#include <QAction>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QTabWidget>

#include <gtest/gtest.h>

namespace {

// Inherits HostConsole's constructors, so a test can log in with an untrimmed account.
struct OptionsConsole : HostConsole {
    using HostConsole::HostConsole;
    // The temporary working folder, which is also ctx.programDir.
    QString userIni() const { return dir.filePath(QStringLiteral("user.ini")); }
    // Object name of the options window's current tab, to check which menu opened which page.
    QString page() { return opt<QTabWidget>("RzPageControl1")->currentWidget()->objectName(); }
    // Hides rather than destroys, so the window and its fields persist between openings; the
    // messages and host calls are forgotten so the next step's checks start clean.
    void closeWindow() {
        sz->hide();
        prompter.shown.clear();
        host.clearCalls();
    }
};

} // namespace

TEST(PersonalOptions, ConsoleStartFillsThePersonalPageAndTheMenuOpensEachPage) {
    // The spaces check that labels show the trimmed account while reads send it as typed.
    OptionsConsole c(QStringLiteral(" admin "));
    c.main->show();
    c.settle();
    // Filled by the console's start-up, before the page ever showed.
    EXPECT_EQ(c.opt<QLabel>("bsSkinLabel1")->text(), QStringLiteral("demo"));
    EXPECT_EQ(c.opt<QLabel>("bsSkinLabel2")->text(), QStringLiteral("admin"));
    EXPECT_EQ(c.opt<QLabel>("bsSkinLabel4")->text(), QStringLiteral("系统管理员"));
    EXPECT_EQ(c.opt<QLineEdit>("bsSkinEdit1")->text(), QStringLiteral("管理员"));
    // The page was filled at start-up while the window stayed hidden.
    EXPECT_FALSE(c.sz->isVisible());

    const struct {
        const char *menu;
        const char *page;
    } items[] = {{"N27", "TabSheet3"}, {"N31", "TabSheet5"}, {"N15", "TabSheet2"}};
    for (const auto &item : items) {
        c.host.clearCalls();
        c.ctl<QAction>(item.menu)->trigger();
        c.settle();
        EXPECT_TRUE(c.sz->isVisible());
        EXPECT_TRUE(c.sz->isModal());
        EXPECT_EQ(c.sz->windowTitle(), QStringLiteral("个人选项设置"));
        EXPECT_EQ(c.page(), QLatin1String(item.page)) << item.menu;
        c.closeWindow();
    }

    // The personal page reads the agent afresh as it shows, with the account as typed.
    c.host.scriptReply(QStringLiteral("GetServerInfo"), QStringLiteral("新名,n@x.cn,137,True,\"销售 二部\""));
    c.ctl<QAction>("N15")->trigger();
    c.settle();
    const QList<HostCall> read = c.host.calls(QStringLiteral("GetServerInfo"));
    ASSERT_EQ(read.size(), 1);
    EXPECT_EQ(read[0].arg("sid"), QStringLiteral(" admin "));
    EXPECT_EQ(c.opt<QLineEdit>("bsSkinEdit1")->text(), QStringLiteral("新名"));
    EXPECT_EQ(c.opt<QLabel>("bsSkinLabel3")->text(), QStringLiteral("销售 二部"));
    // With True rather than true the role label shows the ordinary role, while the save below
    // still reads the flag as a Boolean.
    EXPECT_EQ(c.opt<QLabel>("bsSkinLabel4")->text(), QStringLiteral("客服")) << "the role test is exact";

    // The flag "True" is still sent as true, with the department unchanged.
    c.opt<QLineEdit>("bsSkinPasswordEdit2")->setText(QStringLiteral(" new1 "));
    c.opt<QPushButton>("bsSkinButton1")->click();
    c.settle();
    EXPECT_EQ(c.prompter.texts(), QStringList{"修改个人信息成功！"});
    EXPECT_TRUE(c.opt<QLineEdit>("bsSkinPasswordEdit2")->text().isEmpty());
    const HostCall edit = c.host.calls(QStringLiteral("EditService")).value(0);
    // The save names the trimmed account, unlike the read above.
    EXPECT_EQ(edit.arg("s_name"), QStringLiteral("admin"));
    EXPECT_EQ(edit.arg("s_showname"), QStringLiteral("新名"));
    EXPECT_EQ(edit.arg("s_pwd"), QStringLiteral("********")) << "sent, and not listed by the host";
    EXPECT_EQ(edit.arg("d_name"), QStringLiteral("销售 二部"));
    EXPECT_EQ(edit.arg("sys"), QStringLiteral("true"));
    EXPECT_EQ(edit.arg("cid"), QStringLiteral("C1001"));
    // The service keeps the new data: the next reading shows it.
    c.closeWindow();
    c.ctl<QAction>("N15")->trigger();
    c.settle();
    // After the save the host holds the flag as true, so the fresh read shows the administrator
    // role again, with the department unchanged.
    EXPECT_EQ(c.opt<QLabel>("bsSkinLabel4")->text(), QStringLiteral("系统管理员"));
    EXPECT_EQ(c.opt<QLabel>("bsSkinLabel3")->text(), QStringLiteral("销售 二部"));
    // A new sign-in client checks the changed password against the host.
    std::unique_ptr<LoginPort> loginPort = c.ctx.services->login(ServiceClient::SignIn);
    EXPECT_EQ(loginPort->CheckUser("demo", "admin", "new1", "1"), QStringLiteral("C1001"));
}

TEST(PersonalOptions, SavingPersonalDataFailures) {
    OptionsConsole c;
    c.main->show();
    c.settle();
    c.ctl<QAction>("N15")->trigger();
    c.settle();
    auto *password = c.opt<QLineEdit>("bsSkinPasswordEdit2");
    auto *save = c.opt<QPushButton>("bsSkinButton1");

    // A blank password is refused before any call.
    password->setText(QStringLiteral("   "));
    save->click();
    c.settle();
    EXPECT_EQ(c.prompter.texts(), QStringList{"请输入密码!"});

    // The service fails: the password stays for another try.
    c.prompter.shown.clear();
    password->setText(QStringLiteral("x1"));
    c.host.scriptFault(QStringLiteral("EditService"), QStringLiteral("down"));
    save->click();
    c.settle();
    EXPECT_EQ(c.prompter.texts(), QStringList{"修改个人信息失败！"});
    // A failed save leaves the typed password in place.
    EXPECT_EQ(password->text(), QStringLiteral("x1"));

    // A flag that is no Boolean is not sent at all.
    c.closeWindow();
    // The flag is neither a word nor a number, so the save ends in failure without an EditService
    // call.
    c.host.scriptReply(QStringLiteral("GetServerInfo"), QStringLiteral("名,e@x,1,maybe,客服部"));
    c.ctl<QAction>("N15")->trigger();
    c.settle();
    EXPECT_EQ(c.opt<QLabel>("bsSkinLabel4")->text(), QStringLiteral("客服"));
    save->click();
    c.settle();
    EXPECT_EQ(c.prompter.texts(), QStringList{"修改个人信息失败！"});
    EXPECT_TRUE(c.host.calls(QStringLiteral("EditService")).isEmpty());

    // A reading that fails or is short reaches the error report and changes nothing.
    c.closeWindow();
    // Four fields only: too short for the personal data.
    c.host.scriptReply(QStringLiteral("GetServerInfo"), QStringLiteral("短,e@x,1,true"));
    c.ctl<QAction>("N15")->trigger();
    c.settle();
    c.host.scriptFault(QStringLiteral("GetServerInfo"), QStringLiteral("down"));
    // Switching tabs away and back shows the personal page again, which reads afresh and meets the
    // fault; with the short reply that makes two error messages.
    c.opt<QTabWidget>("RzPageControl1")->setCurrentIndex(1);
    c.opt<QTabWidget>("RzPageControl1")->setCurrentIndex(0);
    c.settle();
    ASSERT_EQ(c.prompter.shown.size(), 2);
    for (const RecordingPrompter::Shown &s : c.prompter.shown) {
        EXPECT_EQ(s.caption, QStringLiteral("岚舟在线客服"));
        EXPECT_EQ(s.icon, Prompter::Icon::Error);
    }
    // The name from the last good read stays, since neither failed read replaced it.
    EXPECT_EQ(c.opt<QLineEdit>("bsSkinEdit1")->text(), QStringLiteral("名"));
}

// Each row names the menu, editor, button, ini section (also its key), host operation and host
// field, plus the expected blank and success messages.
TEST(PersonalOptions, GreetingAndInvitationAreKeptInUserIniAndSent) {
    const struct {
        const char *menu;
        const char *edit;
        const char *button;
        const char *section;
        const char *operation;
        const char *hostField;
        const char *empty;
        const char *done;
    } pages[] = {
        {"N27", "bsSkinEdit7", "bsSkinButton4", "问候语", "UpdateHelloTitle", "greeting", "请输入问候语!",
         "添加问候语成功!"},
        {"N31", "bsSkinEdit4", "bsSkinButton17", "邀请语", "UpdateInviteTitle", "invitation", "请输入邀请语!",
         "添加邀请语成功!"},
    };
    for (const auto &p : pages) {
        SCOPED_TRACE(p.section);
        // A new console per page, so user.ini and the host start clean each time.
        OptionsConsole c(QStringLiteral(" admin "));
        const QString section = QString::fromUtf8(p.section);
        auto *text = c.opt<QLineEdit>(p.edit);
        auto *ok = c.opt<QPushButton>(p.button);

        // Nothing kept yet: an empty field. Blanks only: nothing written, nothing sent.
        c.ctl<QAction>(p.menu)->trigger();
        c.settle();
        EXPECT_TRUE(text->text().isEmpty());
        text->setText(QStringLiteral("   "));
        ok->click();
        c.settle();
        EXPECT_EQ(c.prompter.texts(), QStringList{QString::fromUtf8(p.empty)});
        IniFile ini(c.userIni());
        ASSERT_TRUE(ini.load());
        EXPECT_FALSE(ini.contains(section, section));
        EXPECT_TRUE(c.host.calls(QString::fromUtf8(p.operation)).isEmpty());

        c.prompter.shown.clear();
        text->setText(QStringLiteral(" 您好，欢迎光临 "));
        ok->click();
        c.settle();
        EXPECT_EQ(c.prompter.texts(), QStringList{QString::fromUtf8(p.done)});
        // Kept trimmed, in the GBK encoding.
        EXPECT_EQ(IniFile::read(c.userIni(), section, section, IniFile::Encoding::Gbk),
                  QStringLiteral("您好，欢迎光临"));
        const HostCall sent = c.host.calls(QString::fromUtf8(p.operation)).value(0);
        // The account sent is the trimmed one, though login typed it with spaces.
        EXPECT_EQ(sent.argNames(), (QStringList{"title", "sid", "cid"}));
        EXPECT_EQ(sent.arg("sid"), QStringLiteral("admin"));
        EXPECT_EQ(c.host.agent("C1001", "admin").value(QLatin1String(p.hostField)).toString(),
                  QStringLiteral("您好，欢迎光临"));

        // The service down: the file keeps the new text, and the page shows it next time.
        c.closeWindow();
        // With the operation failing, the text is still written to user.ini before sending.
        c.host.scriptFault(QString::fromUtf8(p.operation), QStringLiteral("down"));
        c.ctl<QAction>(p.menu)->trigger();
        c.settle();
        text->setText(QStringLiteral("再见"));
        ok->click();
        c.settle();
        EXPECT_EQ(c.prompter.texts(), QStringList{"网络连接错误！"});
        c.closeWindow();
        // Cleared by hand, so the check below proves the page reloads the text from the file on
        // opening.
        text->clear();
        c.ctl<QAction>(p.menu)->trigger();
        c.settle();
        EXPECT_EQ(text->text(), QStringLiteral("再见"));
        // The host still holds the earlier text, since the failed send changed nothing there.
        EXPECT_EQ(c.host.agent("C1001", "admin").value(QLatin1String(p.hostField)).toString(),
                  QStringLiteral("您好，欢迎光临"));
    }
}

TEST(PersonalOptions, UnwritableUserIniIsANetworkErrorAndSendsNothing) {
    OptionsConsole c;
    // A folder in the file's place cannot be written as the file.
    ASSERT_TRUE(QFile::remove(c.userIni()));
    ASSERT_TRUE(QDir(c.dir.path()).mkdir(QStringLiteral("user.ini")));
    c.ctl<QAction>("N27")->trigger();
    c.settle();
    c.opt<QLineEdit>("bsSkinEdit7")->setText(QStringLiteral("你好"));
    c.opt<QPushButton>("bsSkinButton4")->click();
    c.settle();
    EXPECT_EQ(c.prompter.texts(), QStringList{"网络连接错误！"});
    // The file is written before sending, so the failed write stops the call and shows the network
    // message.
    EXPECT_TRUE(c.host.calls(QStringLiteral("UpdateHelloTitle")).isEmpty());
}

TEST(PersonalOptions, OpensAboveTheChatWindowAndWhollyOnScreen) {
    OptionsConsole c;
    c.main->show();
    c.chat->show();
    c.settle();
    // The chat window stays on top, so the options window must do so too to be seen above it.
    ASSERT_TRUE(c.chat->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    // Left half off the screen when it was last used.
    c.sz->move(-2000, -2000);
    c.ctl<QAction>("N27")->trigger();
    c.settle();
    ASSERT_TRUE(c.sz->isVisible());
    EXPECT_TRUE(c.sz->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    const QRect room = c.sz->screen()->availableGeometry();
    EXPECT_TRUE(room.contains(c.sz->frameGeometry()))
        << c.sz->frameGeometry().x() << "," << c.sz->frameGeometry().y();

    // 返回 closes it; so does the same button of the invitation page.
    c.opt<QPushButton>("bsSkinButton5")->click();
    // Checked without settle: the button hides the window at once.
    EXPECT_FALSE(c.sz->isVisible());
    c.ctl<QAction>("N31")->trigger();
    c.settle();
    EXPECT_TRUE(room.contains(c.sz->frameGeometry()));
    c.opt<QPushButton>("bsSkinButton19")->click();
    EXPECT_FALSE(c.sz->isVisible());
}

// How often a waiting request rings is the agent's own choice, kept in
// user.ini and taken up by the console at once.
TEST(PersonalOptions, TheRequestRingIsKeptAndTakenUpAtOnce) {
    OptionsConsole c(QStringLiteral(" admin "));
    c.ctl<QAction>("N27")->trigger();
    c.settle();
    auto *repeat = c.opt<QSpinBox>("requestRepeat");
    EXPECT_EQ(repeat->value(), RequestAlert::DefaultRepeatSeconds);
    // Taken without pressing any button: the value lands in user.ini at once, and zero shows as
    // the spin box's special text.
    repeat->setValue(0);
    EXPECT_EQ(repeat->text(), QStringLiteral("只响一次"));
    IniFile ini(c.userIni());
    ASSERT_TRUE(ini.load());
    EXPECT_EQ(ini.value(QStringLiteral("提醒"), QStringLiteral("repeat")), QStringLiteral("0"));
    // The console's alert takes the new value in the same step.
    EXPECT_EQ(c.main->desk().requestAlert().repeatSeconds(), 0);
}
