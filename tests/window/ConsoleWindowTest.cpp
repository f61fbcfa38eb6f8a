/*
 * Drives the console window through fixture::Console, whose queued replies are consumed per
 * service operation in the order given, whose call log records each operation with its arguments,
 * and whose prompter records every message box, question and dialog instead of showing it. The
 * tests cover several areas: the start-up load of agent and mailbox; the visitor-notice and
 * chat-request polls and their failures; how chat requests are spread over five slots; ending the
 * console by closing or by "退出"; and the About box, window placement, navigation pages and
 * customer page. Replies of "!fail" make an operation fail.
 */
#include "console/window/ConsoleWindow.h"
#include "console/chat/ChatWindow.h"
#include "console/chat/HtmlEdit.h"
#include "console/data/DataModule.h"
#include "console/options/PersonalOptionsWindow.h"
#include "console/window/VisitorNotice.h"
#include "tests/support/ConsoleFixture.h"
#include "tests/support/Printers.h"

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSqlQuery>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// The console windows of these tests log in with blanks around the typed account.
struct Console : fixture::Console {
    // The typed account keeps its blanks. The call logs below show which operations pass it as
    // typed (" admin " for GetServerInfo, GetLeaveMsg and CheckViewer) and which pass it trimmed
    // ("admin" for GetChatId and SetState, and on the status bar).
    Console()
        : fixture::Console(QStringLiteral(" admin ")) {}
    // Counts the rows of the local mailbox table over the data module's own connection; next()
    // moves onto the single row that count(*) returns.
    int mailRows() {
        QSqlQuery q(dm->con);
        q.exec(QStringLiteral("select count(*) from 留言信箱"));
        q.next();
        return q.value(0).toInt();
    }
};

QString request(const QString &code, const QString &visitor,
                const QString &opening = QStringLiteral("您好")) {
    return code + QLatin1Char(',') + visitor + QLatin1Char(',') + opening +
           QStringLiteral(",10.0.0.9|关键词|Firefox|百度|1280*1024|上海");
}

} // namespace

TEST(ConsoleWindow, ShowingItLoadsTheAgentTheMailboxAndStartsThePolls) {
    Console c;
    // Agent reply fields are display name, e-mail, phone, a role flag and department. Lowercase
    // "true" gives the role 系统管理员; "false" and "True" both give 客服 in the next test.
    c.reply("GetServerInfo", QStringLiteral("小李,li@example.com,139,true,客服部"));
    // Mailbox records are split by '#' and their fields by '|'. Two complete records give two rows
    // in the table and in the listing.
    c.reply("GetLeaveMsg",
            QStringLiteral(
                "1|V1|2024-01-15 09:30:00|张三|139|z@e.com|主题|内容|10.0.0.1|kw|IE|百度|1024*768|x|北京#"
                "2|V2|2024-01-16 10:00:00|李四|138|l@e.com|主题2|内容2|10.0.0.2|kw|FF|谷歌|800*600|x|上海"));
    c.main->loadSession();
    // GetServerInfo is asked first and GetLeaveMsg only after it. The two operations take company
    // and account in opposite orders.
    EXPECT_EQ(c.calls.ops(), (QStringList{"GetServerInfo", "GetLeaveMsg"}));
    EXPECT_EQ(c.calls.log[0], (QStringList{"GetServerInfo", "C1001", " admin "}));
    EXPECT_EQ(c.calls.log[1], (QStringList{"GetLeaveMsg", " admin ", "C1001"}));
    EXPECT_EQ(c.main->personalInfo().roleText, QStringLiteral("系统管理员"));
    EXPECT_EQ(c.main->personalInfo().department, QStringLiteral("客服部"));
    EXPECT_EQ(c.mailRows(), 2);
    EXPECT_EQ(c.dm->mailListing->RecordCount(), 2);
    // The listing shows only the date part of the message time: "2024-01-15 09:30:00" becomes
    // "2024-01-15".
    EXPECT_EQ(c.dm->mailListing->FieldText(QStringLiteral("留言时间")), QStringLiteral("2024-01-15"));
    EXPECT_EQ(c.main->findChild<QLabel *>("statusAgentAccount")->text(), QStringLiteral("admin"));
    EXPECT_TRUE(c.main->noticeTimer()->isActive());
    EXPECT_TRUE(c.main->requestTimer()->isActive());
    EXPECT_EQ(c.main->noticeTimer()->interval(), 5000);
    EXPECT_EQ(c.chat->agentDisplayName(), QStringLiteral("小李"));
    EXPECT_TRUE(c.prompter.shown.isEmpty());
}

// No start-up failure raises a box. Each case records how far loading got: whether the request
// poll started, how many mailbox rows were stored, and which role was set.
TEST(ConsoleWindow, FailuresInShowSkipTheRestSilently) {
    struct Case {
        const char *serverInfo;
        const char *leaveMsg;
        bool polls;
        int rows;
        const char *role;
    };
    // Case three stores its first mail record, but the second ("2|V2") is too short, so the
    // request poll is never started. Case four has a blank display name, yet loading completes and
    // polling starts.
    const Case cases[] = {
        {"!fail", "", false, 0, ""},                   // service unreachable
        {"小李,li@example.com,139", "", false, 0, ""}, // too few fields
        {"小李,li@example.com,139,True,客服部", "1|V1|2024-01-15|a|b|c|d|e|f|g|h|i|j|k|l#2|V2", false, 1,
         "客服"},
        {"  ,e,m,false,部", "", true, 0, "客服"}, // blank display name
    };
    for (const Case &k : cases) {
        Console c;
        c.reply("GetServerInfo", QString::fromUtf8(k.serverInfo));
        c.reply("GetLeaveMsg", QString::fromUtf8(k.leaveMsg));
        c.main->loadSession();
        SCOPED_TRACE(k.serverInfo);
        EXPECT_TRUE(c.prompter.shown.isEmpty());
        EXPECT_EQ(c.main->requestTimer()->isActive(), k.polls);
        EXPECT_EQ(c.mailRows(), k.rows);
        EXPECT_EQ(c.main->personalInfo().roleText, QString::fromUtf8(k.role));
        if (k.polls) // a display name of blanks: the agent account signs
            EXPECT_EQ(c.chat->agentDisplayName(), QStringLiteral("admin"));
        else
            EXPECT_TRUE(c.chat->agentDisplayName().isEmpty());
    }
}

// Three CheckViewer replies are consumed one per poll: an empty one shows nothing, a text shows
// the notice with its markup as given, and a failure shows no box.
TEST(ConsoleWindow, NoticePoll) {
    Console c;
    c.reply("CheckViewer", QString());
    c.reply("CheckViewer", QStringLiteral("<b>有新访客</b>进入网站"));
    c.reply("CheckViewer", QStringLiteral("!fail"));
    c.main->pollVisitorNotice();
    EXPECT_FALSE(c.main->visitorNotice()->isVisible());
    c.main->pollVisitorNotice();
    EXPECT_TRUE(c.main->visitorNotice()->isVisible());
    EXPECT_EQ(c.main->visitorNotice()->message(), QStringLiteral("<b>有新访客</b>进入网站"));
    EXPECT_EQ(c.calls.log.back(), (QStringList{"CheckViewer", " admin ", "C1001"}));
    // The notice hides itself; this waits up to four seconds for that to happen without any
    // further poll.
    QTRY_VERIFY_WITH_TIMEOUT(!c.main->visitorNotice()->isVisible(), 4000);
    // Started by hand so the check below can show that a failed notice poll leaves the timer
    // running.
    c.main->noticeTimer()->start();
    c.main->pollVisitorNotice();
    EXPECT_TRUE(c.prompter.shown.isEmpty()) << "a failure is no message box";
    EXPECT_TRUE(c.main->noticeTimer()->isActive()); // polling goes on
    EXPECT_EQ(c.quits, 0);
}

// Five slots take the first five requests in order. The sixth finds none free and gets the busy
// reply, yet it is still listed as a visitor.
TEST(ConsoleWindow, RequestsGoToFreeSlotsInOrderAndTheSixthGetsTheBusyReply) {
    Console c;
    c.reply("GetServerInfo", QStringLiteral("小李,li@example.com,139,false,客服部"));
    c.main->loadSession();
    // All six replies are queued up front; each pollChatRequest consumes exactly one.
    for (int i = 1; i <= 6; ++i)
        c.reply("GetChatId", request(QStringLiteral("CC%1").arg(i), QStringLiteral("V%1").arg(i)));
    for (int i = 1; i <= 5; ++i) {
        c.main->pollChatRequest();
        EXPECT_EQ(c.chat->chatCodeEdit(i)->text(), QStringLiteral("CC%1").arg(i));
    }
    EXPECT_EQ(c.chat->dispatcher().freeSlots(), QStringList());
    // Each request that gets a slot plays 2.wav once, so five requests give five sounds.
    EXPECT_EQ(c.sound.played, QStringList(5, QStringLiteral("2.wav")));
    // The fixed time 09:05:07 appears in slot 2's transcript after the agent's name, but nowhere
    // in slot 1's.
    EXPECT_EQ(c.chat->transcript(1)->HTML().count(QStringLiteral("09:05:07")), 0); // slot 1: no time
    EXPECT_TRUE(c.chat->transcript(2)->Text().contains(QStringLiteral("[小李]09:05:07")));
    // Filling slots does not move the chat window off its first page.
    EXPECT_EQ(c.chat->pageControl()->currentIndex(), 0);
    EXPECT_EQ(c.chat->visitorLabel(3)->text(), QStringLiteral("10.0.0.9 上海"));
    EXPECT_TRUE(c.chat->isVisible());

    c.calls.log.clear();
    c.main->pollChatRequest(); // the sixth: busy reply into its own chat
    // The busy text is sent with WriteLog into the sixth request's own chat, stamped with the time
    // and wrapped in a 12px span.
    EXPECT_EQ(c.calls.log.back(),
              (QStringList{"WriteLog", "C1001", "CC6",
                           "<span style=font-size:12px>客服正忙请稍后...09:05:07</span><br>"}));
    EXPECT_EQ(c.main->visitorList()->model()->rowCount(), 6);
    EXPECT_EQ(c.chat->dispatcher().latestVisitorId(), QStringLiteral("V6"));
    // The log was cleared before the sixth poll, so its first entry is that poll's GetChatId,
    // which carries the trimmed account.
    EXPECT_EQ(c.calls.log.first(), (QStringList{"GetChatId", "admin", "C1001"}));

    // Slot 3 given back: the next request goes there.
    c.chat->dispatcher().release(3);
    c.reply("GetChatId", request(QStringLiteral("CC7"), QStringLiteral("V7")));
    c.main->pollChatRequest();
    EXPECT_EQ(c.chat->chatCodeEdit(3)->text(), QStringLiteral("CC7"));
}

// None of these replies adds a visitor row, raises a box or takes a slot; all five slots stay
// free.
TEST(ConsoleWindow, RequestRepliesThatAreNoRequest) {
    for (const char *reply : {"", "  ", "ok", "无", " o k "}) {
        Console c;
        c.reply("GetChatId", QString::fromUtf8(reply));
        c.main->pollChatRequest();
        EXPECT_EQ(c.main->visitorList()->model()->rowCount(), 0) << reply;
        EXPECT_TRUE(c.prompter.shown.isEmpty());
        EXPECT_EQ(c.chat->dispatcher().freeSlots().size(), 5);
    }
}

// A failed request poll shows no message box: the status bar says, its text
// whole, that the service cannot be reached until it answers again; the open
// chats stay. (The poll's pauses are the request poll's own tests.)
TEST(ConsoleWindow, ARequestPollFailureKeepsPollingAndTheChatsStay) {
    Console c;
    c.start(QString());
    c.reply("GetChatId", request(QStringLiteral("CC0"), QStringLiteral("V0")));
    // One request is taken into slot 1 before the failures begin, so the test can check the open
    // chat survives them.
    c.main->pollChatRequest();
    ASSERT_EQ(c.chat->chatCodeEdit(1)->text(), QStringLiteral("CC0"));
    c.prompter.shown.clear();
    c.main->requestTimer()->start();
    c.main->show();
    auto *status = c.main->findChild<QLabel *>("statusConnection");
    // Each consecutive failure doubles the timer interval from 5000 up to a ceiling of 30000 ms,
    // and the status text stays the same.
    for (int pause : {5000, 10000, 20000, 30000}) {
        c.reply("GetChatId", QStringLiteral("!fail"));
        c.main->pollChatRequest();
        EXPECT_TRUE(c.main->requestTimer()->isActive());
        EXPECT_EQ(c.main->requestTimer()->interval(), pause);
        EXPECT_EQ(status->text(), QStringLiteral("服务无法连接，正在重试"));
        // The status label must be at least as wide as its text's advance width, so the text is
        // never cut.
        EXPECT_GE(status->contentsRect().width(), status->fontMetrics().horizontalAdvance(status->text()));
    }
    EXPECT_TRUE(c.prompter.shown.isEmpty());
    EXPECT_EQ(c.quits, 0);
    EXPECT_EQ(c.chat->chatCodeEdit(1)->text(), QStringLiteral("CC0")) << "the open chat stays";

    c.main->pollChatRequest(); // nothing waiting: the service answers
    // A single successful answer resets the interval to 5000 and the status to the connected text.
    EXPECT_EQ(c.main->requestTimer()->interval(), 5000);
    EXPECT_EQ(status->text(), QStringLiteral("已    经    连    机"));
}

// Blanks are removed from the chat code ("C C1" becomes "CC1"), the opening text and the keyword.
// The visitor id keeps its markup, and the detail label shows it as plain text instead of
// rendering it.
TEST(ConsoleWindow, BlanksAreRemovedAndVisitorTextIsPlainInTheList) {
    Console c;
    c.main->loadSession();
    c.reply("GetChatId", QStringLiteral("C C1, V<b>1</b> ,你 好,1.2.3.4|k w|B|E|R|G"));
    c.main->pollChatRequest();
    EXPECT_EQ(c.chat->chatCodeEdit(1)->text(), QStringLiteral("CC1"));
    EXPECT_EQ(c.chat->dispatcher().latestVisitorId(), QStringLiteral("V<b>1</b>"));
    EXPECT_TRUE(c.chat->transcript(1)->Text().contains(QStringLiteral("你好")));
    c.main->visitorList()->selectRow(0);
    EXPECT_EQ(c.main->findChild<QLabel *>("detailVisitorId")->text(), QStringLiteral("V<b>1</b>"));
    EXPECT_EQ(c.main->findChild<QLabel *>("detailVisitorId")->textFormat(), Qt::PlainText);
    EXPECT_EQ(c.main->findChild<QLabel *>("detailKeyword")->text(), QStringLiteral("kw"));
    // The region is the last '|' field, "G", which comes after the address, keyword, browser,
    // engine and resolution.
    EXPECT_EQ(c.main->findChild<QLabel *>("detailRegion")->text(), QStringLiteral("G"));
}

TEST(ConsoleWindow, ClosingReportsOfflineButQuitDoesNot) {
    {
        Console c;
        c.main->close();
        // Closing reports the agent offline with SetState, passing the trimmed account, "0" and
        // the company code, and then quits.
        EXPECT_EQ(c.calls.log, (QList<QStringList>{{"SetState", "admin", "0", "C1001"}}));
        EXPECT_EQ(c.quits, 1);
    }
    {
        Console c;
        // A failing SetState still quits and shows no box.
        c.reply("SetState", QStringLiteral("!fail"));
        c.main->close();
        EXPECT_TRUE(c.prompter.shown.isEmpty());
        EXPECT_EQ(c.quits, 1);
    }
    {
        // "退出": ending the application closes its windows, this one too, and
        // still nothing reports the agent offline.
        Console c;
        // "退出" quits at once. The close that follows sends nothing, so the agent is not reported
        // offline.
        c.main->findChild<QAction *>("N13")->trigger();
        EXPECT_EQ(c.quits, 1);
        c.main->close();
        EXPECT_TRUE(c.calls.log.isEmpty());
    }
}

// With a chat open, ending the console goes through the chat window's question:
// no keeps everything as it is; yes ends the chat at the service first.
TEST(ConsoleWindow, EndingWithAChatOpenAsksFirst) {
    // Both ways of ending are run, with a fresh console for each.
    for (bool viaQuit : {false, true}) {
        SCOPED_TRACE(viaQuit ? "退出" : "closing the window");
        Console c;
        c.reply("GetChatId", request(QStringLiteral("CC1"), QStringLiteral("V1")));
        c.main->pollChatRequest();
        c.main->show();
        c.calls.log.clear();
        auto end = [&] {
            if (viaQuit)
                c.main->findChild<QAction *>("N13")->trigger();
            else
                c.main->close();
        };
        // Answering no keeps the window shown, sends no call and does not quit.
        c.prompter.answers = {false};
        end();
        EXPECT_TRUE(c.main->isVisible());
        EXPECT_TRUE(c.calls.log.isEmpty());
        EXPECT_EQ(c.quits, 0);

        // Answering yes ends the chat with RemoveChatId first. Only closing adds SetState
        // afterwards, and every slot is free again.
        c.prompter.answers = {true};
        end();
        QStringList expected{"RemoveChatId"};
        if (!viaQuit)
            expected << "SetState";
        EXPECT_EQ(c.calls.ops(), expected);
        EXPECT_EQ(c.quits, 1);
        EXPECT_TRUE(c.chat->dispatcher().allFree());
    }
}

// 帮助 has an About box with the program's name and version.
TEST(ConsoleWindow, TheAboutBoxNamesTheProgramAndItsVersion) {
    Console c;
    auto *about = c.find<QAction>("menuAbout");
    ASSERT_TRUE(about);
    EXPECT_EQ(about->text(), QStringLiteral("关于聆岸"));
    EXPECT_TRUE(about->isEnabled());
    EXPECT_TRUE(about->isVisible());
    // The 帮助 menu is found by its caption among the menu bar's actions, and the About action must
    // sit in it.
    const QList<QAction *> menus = c.find<QMenuBar>("MainMenu1")->actions();
    const auto help = std::find_if(menus.begin(), menus.end(),
                                   [](QAction *a) { return a->text() == QStringLiteral("帮助"); });
    ASSERT_NE(help, menus.end());
    EXPECT_TRUE((*help)->menu()->actions().contains(about));
    about->trigger();
    ASSERT_EQ(c.prompter.shown.size(), 1);
    EXPECT_EQ(c.prompter.shown[0].caption, QStringLiteral("关于"));
    EXPECT_TRUE(c.prompter.shown[0].text.contains(QStringLiteral("岚舟在线客服")));
    EXPECT_TRUE(c.prompter.shown[0].text.contains(QStringLiteral("qorx")));
    EXPECT_TRUE(c.prompter.shown[0].text.contains(QStringLiteral("版本 6.0")));
}

// Shown maximised as at start-up; restored, the console stands at the centre
// of its screen.
TEST(ConsoleWindow, RestoredFromMaximisedItIsCentred) {
    Console c;
    // Moving to the corner first means the centring check cannot pass merely because the window
    // started out centred.
    c.main->move(0, 0);
    c.main->showMaximizedCentred();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(c.main));
    EXPECT_TRUE(c.main->isMaximized());
    c.main->showNormal();
    const QRect area = c.main->screen()->availableGeometry();
    QTRY_VERIFY(!c.main->isMaximized());
    // Centred within two pixels of the available area's centre, by Manhattan distance, and lying
    // wholly inside that area.
    EXPECT_LE((c.main->geometry().center() - area.center()).manhattanLength(), 2)
        << c.main->geometry().x() << "," << c.main->geometry().y();
    EXPECT_TRUE(area.contains(c.main->geometry()));
}

// The personal options window opened from the console while the chat window
// (which stays on top) is on screen shows above it, wholly on screen.
TEST(ConsoleWindow, ThePersonalOptionsWindowShowsAboveTheChatWindow) {
    Console c;
    c.reply("GetChatId", request(QStringLiteral("CC1"), QStringLiteral("V1")));
    c.main->pollChatRequest();
    c.main->show();
    ASSERT_TRUE(c.chat->isVisible());
    PersonalOptionsWindow &options = c.assembly->options();
    // Placed near the bottom-right corner, so the window can be wholly on screen after N15 only if
    // showing it brings it back inside the available area.
    options.move(c.main->screen()->availableGeometry().bottomRight() - QPoint(40, 40));
    c.find<QAction>("N15")->trigger();
    EXPECT_TRUE(options.isVisible());
    // The stays-on-top flag is what lets it show above the chat window, which also stays on top.
    EXPECT_TRUE(options.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(c.main->screen()->availableGeometry().contains(options.frameGeometry()));
    options.hide();
}

TEST(ConsoleWindow, CodePageAndCompanyWorker) {
    Console c;
    QList<QUrl> opened;
    // Opening links is replaced by a recorder that reports success; the code page's URL carries
    // the company code.
    c.ctx.openUrl = [&](const QUrl &u) {
        opened << u;
        return true;
    };
    c.main->openCodePage();
    EXPECT_EQ(opened, QList<QUrl>{QUrl(QStringLiteral("http://maker.invalid/getcode.asp?cid=C1001"))});

    // Every company field is preset to "old" so the test can see which fields the reply
    // overwrites.
    for (QLineEdit *f : c.main->companyFields())
        f->setText(QStringLiteral("old"));
    // Ten fields: the first ten are filled, the eleventh keeps its text.
    c.reply("GetCompany", QStringLiteral("demo,岚舟,http://x,王,e@x,138,010,011,北京,100000"));
    c.main->loadCompanyData();
    // QTRY_COMPARE waits, because the fields may be filled after loadCompanyData returns; the
    // tenth item lands in field 9.
    QTRY_COMPARE(c.main->companyFields()[9]->text(), QStringLiteral("100000"));
    EXPECT_EQ(c.main->companyFields()[1]->text(), QStringLiteral("岚舟"));
    EXPECT_EQ(c.main->companyFields()[10]->text(), QStringLiteral("old"));
    EXPECT_TRUE(c.prompter.shown.isEmpty());
}

// A reply cut short fills the personal page up to its first missing item; the
// rest of the start-up is skipped.
TEST(ConsoleWindow, AShortAgentReplyFillsThePersonalPageUpToTheMissingItem) {
    Console c;
    // Four fields and no department: the name and role are set, but the e-mail, which is filled
    // after the department, stays empty.
    c.reply("GetServerInfo", QStringLiteral("小李,li@example.com,139,true"));
    c.reply("GetLeaveMsg", QString());
    c.main->loadSession();
    PersonalOptionsWindow &sz = c.assembly->options();
    // The personal page shows the trimmed account.
    EXPECT_EQ(sz.findChild<QLabel *>("bsSkinLabel2")->text(), QStringLiteral("admin"));
    EXPECT_EQ(sz.findChild<QLabel *>("bsSkinLabel4")->text(), QStringLiteral("系统管理员"));
    EXPECT_EQ(sz.findChild<QLineEdit *>("bsSkinEdit1")->text(), QStringLiteral("小李"));
    EXPECT_TRUE(sz.findChild<QLineEdit *>("bsSkinEdit2")->text().isEmpty())
        << "e-mail comes after the department";
    EXPECT_FALSE(c.main->requestTimer()->isActive());
    EXPECT_TRUE(c.prompter.shown.isEmpty());
}

// The company page's data: its fields come in order, over the company client
// (no thread of the window's own); a reply that fails leaves the fields and
// raises no box.
TEST(ConsoleWindow, CompanyDataFillsTheFieldsOrLeavesThem) {
    Console c;
    c.reply("GetCompany", QStringLiteral("demo,岚舟示例公司"));
    c.main->loadCompanyData();
    QTRY_COMPARE(c.main->companyFields()[1]->text(), QStringLiteral("岚舟示例公司"));

    // After a failing reply, settle lets any pending work finish, so the unchanged field shows the
    // failure left it as it was.
    c.reply("GetCompany", QStringLiteral("!fail"));
    c.main->loadCompanyData();
    c.settle();
    EXPECT_EQ(c.main->companyFields()[1]->text(), QStringLiteral("岚舟示例公司"));
    EXPECT_TRUE(c.prompter.shown.isEmpty());
    EXPECT_EQ(c.quits, 0);
}

namespace {

// Returns the objectName of the page currently shown in the named tab widget.
QString currentPage(fixture::Console &c, const char *pages) {
    return c.find<QTabWidget>(pages)->currentWidget()->objectName();
}

} // namespace

TEST(ConsoleNavigation, TabsToolButtonsAndMenuItemsShowTheirPages) {
    Console c;
    c.main->show();
    struct Case {
        const char *control; // a tool button, a "菜单" item (N..) or a navigation tab (..Tab)
        const char *navigation;
        const char *work;
        bool tabMarked; // the navigation tab's own tab is marked as the current one
    };
    // N42 appears twice, so showing a page with no tab of its own is checked after another page
    // too. Tool buttons, menu items and tabs reach the same four page pairs.
    const Case cases[] = {
        {"bsSkinSpeedButton7", "bsSkinTabSheet2", "bsSkinTabSheet8", true},
        {"bsSkinSpeedButton5", "bsSkinTabSheet4", "bsSkinTabSheet10", true},
        {"bsSkinSpeedButton3", "bsSkinTabSheet6", "bsSkinTabSheet24", true},
        {"bsSkinSpeedButton8", "bsSkinTabSheet1", "bsSkinTabSheet7", true},
        {"N42", "bsSkinTabSheet5", "bsSkinTabSheet11", false}, // 客户管理: no tab of its own
        {"N40", "bsSkinTabSheet2", "bsSkinTabSheet8", true},
        {"N42", "bsSkinTabSheet5", "bsSkinTabSheet11", false},
        {"bsSkinTabSheet6Tab", "bsSkinTabSheet6", "bsSkinTabSheet24", true},
        {"N39", "bsSkinTabSheet1", "bsSkinTabSheet7", true},
        {"N41", "bsSkinTabSheet4", "bsSkinTabSheet10", true},
        {"N43", "bsSkinTabSheet6", "bsSkinTabSheet24", true},
        {"bsSkinTabSheet2Tab", "bsSkinTabSheet2", "bsSkinTabSheet8", true},
    };
    const QStringList tabs = {"bsSkinTabSheet1Tab", "bsSkinTabSheet2Tab", "bsSkinTabSheet4Tab",
                              "bsSkinTabSheet6Tab"};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.control);
        const QString control = QLatin1String(k.control);
        // Names beginning with 'N' are menu actions and are triggered; all others are clicked as
        // buttons.
        if (control.startsWith(QLatin1Char('N')))
            c.find<QAction>(k.control)->trigger();
        else
            QTest::mouseClick(c.find<QAbstractButton>(k.control), Qt::LeftButton);
        EXPECT_EQ(currentPage(c, "bsSkinPageControl1"), QLatin1String(k.navigation));
        EXPECT_EQ(currentPage(c, "bsSkinPageControl2"), QLatin1String(k.work));
        // Only the tab of the navigation page now shown is checked. When tabMarked is false, no
        // tab is checked at all.
        for (const QString &tab : tabs)
            EXPECT_EQ(c.main->findChild<QToolButton *>(tab)->isChecked(),
                      k.tabMarked && tab == QLatin1String(k.navigation) + QStringLiteral("Tab"))
                << tab.toStdString();
    }
    // 对话记录 and 客户管理 have neither a tab nor a tool button to show.
    auto *navigation = c.find<QTabWidget>("bsSkinPageControl1");
    // Navigation tabs 2 and 4 are hidden, tab buttons for sheets 3 and 5 do not exist, and speed
    // buttons 6 and 4 are hidden, with 4 also disabled.
    EXPECT_FALSE(navigation->isTabVisible(2));
    EXPECT_FALSE(navigation->isTabVisible(4));
    for (const char *name : {"bsSkinTabSheet3Tab", "bsSkinTabSheet5Tab"})
        EXPECT_FALSE(c.main->findChild<QToolButton *>(QLatin1String(name))) << name;
    for (const char *name : {"bsSkinSpeedButton6", "bsSkinSpeedButton4"})
        EXPECT_FALSE(c.find<QPushButton>(name)->isVisible()) << name;
    EXPECT_FALSE(c.find<QPushButton>("bsSkinSpeedButton4")->isEnabled());
}

TEST(ConsoleNavigation, TheNavigationTabsFitTheLeftColumnOnA1366x768Screen) {
    Console c;
    c.main->resize(1366, 768);
    c.main->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(c.main));
    // The window keeps the 1366x768 size it was given, and the left column is exactly 216 pixels
    // wide.
    EXPECT_EQ(c.main->size(), QSize(1366, 768)); // the window's layout fits the screen
    auto *left = c.find<QWidget>("leftColumn");
    EXPECT_EQ(left->width(), 216);

    const char *tabs[][2] = {{"bsSkinTabSheet1Tab", "访客监控"},
                             {"bsSkinTabSheet2Tab", "留言信箱"},
                             {"bsSkinTabSheet4Tab", "常用预存"},
                             {"bsSkinTabSheet6Tab", "系统管理"}};
    // Rectangles of the tabs already checked, so each new tab can be tested for overlap with all
    // of them.
    QList<QRect> taken;
    for (const auto &tab : tabs) {
        SCOPED_TRACE(tab[0]);
        auto *t = c.find<QToolButton>(tab[0]);
        ASSERT_TRUE(t);
        EXPECT_TRUE(t->isVisible());
        EXPECT_EQ(t->text(), QString::fromUtf8(tab[1]));
        // The tab's rectangle in the left column's coordinates, so it can be checked against the
        // column's own rect.
        const QRect r(t->mapTo(left, QPoint(0, 0)), t->size());
        EXPECT_TRUE(left->rect().contains(r))
            << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
        EXPECT_GE(t->width(), t->sizeHint().width()); // the caption is shown whole
        for (const QRect &other : std::as_const(taken))
            EXPECT_FALSE(r.intersects(other));
        taken << r;
    }
    // No row of tabs in the column scrolls.
    for (const QTabBar *bar : left->findChildren<QTabBar *>())
        for (const QToolButton *arrow : bar->findChildren<QToolButton *>())
            EXPECT_FALSE(arrow->isVisible());
}

TEST(CustomerPage, TheMenuShowsFiltersGridAndCardThatTouchNoData) {
    Console c;
    // One customer row is inserted so the later checks can show that nothing on the page lists,
    // changes or deletes it.
    c.sql(QStringLiteral("insert into 客户列表(姓名,公司,电话) values('张三','岚舟','139')"));
    c.main->show();
    c.calls.log.clear();
    c.find<QAction>("N42")->trigger();

    const QStringList filters = {"customerFilterName", "customerFilterCompany", "customerFilterPhone",
                                 "customerFilterVisitorId"};
    for (const QString &name : filters) {
        auto *f = c.main->findChild<QLineEdit *>(name);
        ASSERT_TRUE(f) << name.toStdString();
        EXPECT_TRUE(f->isVisible()) << name.toStdString();
        f->setText(QStringLiteral("张三"));
    }

    // The grid has a column for each column of the customer table, in its order.
    QStringList tableColumns;
    // For SQLite's table_info, column 1 of each row holds the column name, in table order.
    QSqlQuery info = c.sql(QStringLiteral("pragma table_info(客户列表)"));
    while (info.next())
        tableColumns << info.value(1).toString();
    auto *grid = c.find<QTableWidget>("customerGrid");
    ASSERT_TRUE(grid);
    EXPECT_TRUE(grid->isVisible());
    QStringList titles;
    for (int i = 0; i < grid->columnCount(); ++i)
        titles << grid->horizontalHeaderItem(i)->text();
    EXPECT_EQ(titles, tableColumns);
    EXPECT_EQ(grid->editTriggers(), QAbstractItemView::NoEditTriggers);

    // The card: a read-only field for each column; the remark has lines of its own.
    auto *card = c.find<QWidget>("customerCard");
    ASSERT_TRUE(card);
    EXPECT_TRUE(card->isVisible());
    const QList<QLineEdit *> fields = card->findChildren<QLineEdit *>();
    // Every table column has a read-only line edit except the remark, which is a QPlainTextEdit.
    // So n columns give n − 1 line edits.
    EXPECT_EQ(fields.size() + 1, tableColumns.size());
    for (const QLineEdit *f : fields)
        EXPECT_TRUE(f->isReadOnly() && f->isVisible()) << f->objectName().toStdString();
    EXPECT_TRUE(c.find<QPlainTextEdit>("customerRemark")->isReadOnly());

    // The buttons have no action: nothing is listed, written, asked or shown.
    for (const char *button : {"customerSearch", "customerAdd", "customerSave", "customerDelete"}) {
        auto *b = c.find<QPushButton>(button);
        ASSERT_TRUE(b);
        EXPECT_TRUE(b->isVisible()) << button;
        // Each button is clicked with all four filters filled in with a name that is present in
        // the table.
        QTest::mouseClick(b, Qt::LeftButton);
    }
    // After all the clicks the grid is still empty, the card's fields are blank, and the table
    // still holds its one row. No box, dialog or service call has happened.
    EXPECT_EQ(grid->rowCount(), 0);
    for (const QLineEdit *f : fields)
        EXPECT_TRUE(f->text().isEmpty()) << f->objectName().toStdString();
    EXPECT_EQ(c.column(QStringLiteral("select 姓名 from 客户列表")), QStringList{"张三"});
    EXPECT_TRUE(c.prompter.shown.isEmpty());
    EXPECT_TRUE(c.prompter.dialogs.isEmpty());
    EXPECT_TRUE(c.calls.log.isEmpty());
}
