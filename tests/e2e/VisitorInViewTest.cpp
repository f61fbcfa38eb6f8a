// The visitor in view, on screen, against the real host with its event
// channel: who he is above the transcript and in the visitor list, what he types
// under it, the notice of a request that waits, and the pre-stored messages
// offered by "/". With QORX_SCREENSHOTS set to a folder, each view is saved
// there as a picture (run under a virtual display: xvfb-run -a).
#include "console/chat/CannedReplyList.h"
#include "console/chat/HtmlEdit.h"
#include "console/desk/AgentDesk.h"
#include "console/desk/RequestAlert.h"
#include "console/window/ChatRequestPoll.h"
#include "console/window/RequestNotice.h"
#include "core/Clock.h"
#include "core/HttpClient.h"
#include "tests/support/ConsoleTestBed.h"
#include "tests/support/HostProcess.h"
#include "tests/support/VisitorClient.h"

#include <QApplication>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QTableView>

#include <gtest/gtest.h>

namespace {

// Saves the window's picture when the run asks for pictures.
void picture(QWidget *w, const char *name) {
    const QString folder = qEnvironmentVariable("QORX_SCREENSHOTS");
    if (folder.isEmpty() || !w)
        return;
    QDir().mkpath(folder);
    QCoreApplication::processEvents();
    w->grab().save(QDir(folder).filePath(QLatin1String(name) + QStringLiteral(".png")));
}

} // namespace

TEST(VisitorInView, TheConsoleShowsWhoHeIsWhatHeTypesAndWhoWaits) {
    HostProcess host;
    SystemClock clock;
    ConsoleTestBed bed;
    bed.ctx.clock = &clock;
    bed.useHost(host.baseUrl(), true);
    ConsoleWindow *main =
        bed.open(QStringLiteral("demo"), QStringLiteral("admin"), QStringLiteral("admin123"));
    ASSERT_TRUE(main);
    AgentDesk &desk = *bed.assembly->desk();
    ChatWindow &chat = bed.assembly->chat();
    ASSERT_TRUE(ConsoleBed::waitFor([&] { return desk.pushed(); }, 10000));

    // Who he is: above the transcript, on the tab, in the visitor list.
    VisitorClient zhang(host);
    zhang.start(QStringLiteral("张三"), QStringLiteral("想问一下价格"),
                QStringLiteral("https://shop.example/p/42"));
    ASSERT_TRUE(ConsoleBed::waitFor([&] { return !chat.chatCode(1).trimmed().isEmpty(); }, 10000));
    chat.show();
    auto *identity = chat.findChild<QLabel *>(QStringLiteral("visitorIdentity1"));
    ASSERT_TRUE(identity);
    ASSERT_TRUE(ConsoleBed::waitFor([&] { return identity->isVisible(); }, 5000));
    EXPECT_EQ(identity->textFormat(), Qt::PlainText);
    EXPECT_TRUE(identity->text().contains(QStringLiteral("姓名：张三")));
    EXPECT_TRUE(identity->text().contains(QStringLiteral("来自：https://shop.example/p/42")));
    EXPECT_EQ(desk.visitors().value(0, VisitorListModel::Name), QStringLiteral("张三"));

    // What he types, under the transcript, until his text arrives.
    auto *typing = chat.findChild<QLabel *>(QStringLiteral("visitorTyping1"));
    ASSERT_TRUE(typing);
    bool seen = false;
    for (int i = 0; i < 10 && !seen; ++i) {
        zhang.typing(QStringLiteral("运费怎么算"));
        seen = ConsoleBed::waitFor([&] { return typing->isVisible(); }, 600);
    }
    ASSERT_TRUE(seen);
    EXPECT_EQ(typing->text(), QStringLiteral("访客正在输入：运费怎么算"));
    picture(&chat, "typing-and-identity");
    main->show();
    if (auto *list = main->findChild<QTableView *>(QStringLiteral("bsSkinListView1")))
        list->scrollTo(desk.visitors().index(0, VisitorListModel::Waited));
    picture(main, "visitor-list");
    zhang.send(QStringLiteral("运费怎么算？"));
    ASSERT_TRUE(ConsoleBed::waitFor([&] { return !typing->isVisible(); }, 5000));

    // "/" and letters: the pre-stored messages, the names filled in.
    {
        std::unique_ptr<DataQuery> q(bed.assembly->data().newQuery(QStringLiteral("setup"), nullptr));
        q->SetSQL(QStringLiteral("insert into 预存消息(消息标题,内容) values(:a,:a1)"));
        q->Bind(QStringLiteral(":a"), QStringLiteral("运费"));
        q->Bind(QStringLiteral(":a1"), QStringLiteral("{访客}您好，满99元包邮（{客服}）"));
        q->ExecSQL();
    }
    HtmlEdit *input = chat.input(1);
    for (const QChar ch : QStringLiteral("/运")) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(input, &press);
    }
    auto *canned = chat.findChild<CannedReplyList *>(QStringLiteral("cannedReplies1"));
    ASSERT_TRUE(canned && canned->isVisible());
    picture(&chat, "canned-replies");
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(input, &enter);
    EXPECT_TRUE(input->Text().startsWith(QStringLiteral("张三您好，满99元包邮")));

    // A request that waits (this console takes none meanwhile): named in the
    // notice until another agent takes it.
    desk.requestPoll().stop();
    ASSERT_TRUE(ConsoleBed::waitFor([&] { return !desk.requestPoll().busy(); }, 10000));
    VisitorClient li(host);
    li.start(QStringLiteral("李四"), QStringLiteral("有人在吗？"), QString());
    RequestNotice *notice = main->requestNotice();
    ASSERT_TRUE(ConsoleBed::waitFor([&] { return notice->isVisible(); }, 10000));
    EXPECT_TRUE(notice->text().contains(QStringLiteral("李四：有人在吗？")));
    // Shown without being activated, never given the keyboard (the offscreen
    // platform activates every window it shows, so the flags are what can be seen).
    EXPECT_TRUE(notice->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_TRUE(notice->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    picture(notice, "waiting-request");
    li.leave();
    ASSERT_TRUE(ConsoleBed::waitFor([&] { return !notice->isVisible(); }, 10000));
    EXPECT_TRUE(desk.requestAlert().waiting().isEmpty());
}
