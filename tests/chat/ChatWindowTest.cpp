// The chat window's slots with scripted chat clients: polling, sending, closing,
// saving and the window's reset, for every slot through its named controls.
#include "console/chat/HtmlEdit.h"
#include "core/Gbk.h"
#include "tests/chat/ChatFixture.h"
#include "tests/support/Printers.h"
#include "tests/support/Screenshot.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

struct SlotNames {
    int n;
    const char *tab, *edit, *transcript, *input, *timer, *send, *save, *close, *label, *panel, *font, *size;
};
const SlotNames Names[] = {
    {1, "TabSheet1", "Edit1", "HtmlEdit1", "HtmlEdit2", "Timer1", "TeButton1", "TeButton6", "TeButton7",
     "bsSkinLabel3", "bsSkinPanel29", "bsSkinComboBox2", "bsSkinComboBox3"},
    {2, "TabSheet2", "Edit2", "HtmlEdit4", "HtmlEdit3", "Timer2", "TeButton2", "TeButton9", "TeButton8",
     "bsSkinLabel6", "bsSkinPanel5", "bsSkinComboBox4", "bsSkinComboBox5"},
    {3, "TabSheet3", "Edit3", "HtmlEdit6", "HtmlEdit5", "Timer3", "TeButton3", "TeButton10", "TeButton11",
     "bsSkinLabel9", "bsSkinPanel46", "bsSkinComboBox7", "bsSkinComboBox8"},
    {4, "TabSheet4", "Edit4", "HtmlEdit8", "HtmlEdit7", "Timer4", "TeButton4", "TeButton12", "TeButton13",
     "bsSkinLabel12", "bsSkinPanel55", "bsSkinComboBox10", "bsSkinComboBox11"},
    {5, "TabSheet5", "Edit5", "HtmlEdit10", "HtmlEdit9", "Timer5", "TeButton5", "TeButton14", "TeButton15",
     "bsSkinLabel15", "bsSkinPanel64", "bsSkinComboBox13", "bsSkinComboBox14"},
};

} // namespace

TEST(ChatWindow, CreatesEverySlotUnderItsNames) {
    ChatFixture f;
    EXPECT_EQ(f.w->windowTitle(), QStringLiteral("管理员的对话窗口"));
    EXPECT_EQ(f.w->size(), QSize(605, 496));
    EXPECT_EQ(f.w->minimumSize(), f.w->maximumSize());
    EXPECT_TRUE(f.w->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_FALSE(f.w->windowFlags().testFlag(Qt::WindowCloseButtonHint));
    EXPECT_NE(f.w->findChild<QWidget *>("WebBrowser1"), nullptr);
    auto *pages = f.child<QTabWidget>("RzPageControl1");
    ASSERT_EQ(pages->count(), 5);
    EXPECT_EQ(f.scripts.size(), 5u) << "each slot has a client of its own";

    for (const SlotNames &s : Names) {
        SCOPED_TRACE(s.n);
        EXPECT_EQ(f.child<QWidget>(s.tab), f.w->tab(s.n));
        EXPECT_EQ(pages->indexOf(f.w->tab(s.n)), s.n - 1);
        EXPECT_EQ(pages->isTabVisible(s.n - 1), s.n == 1) << "only slot 1's tab is shown at first";
        EXPECT_EQ(f.child<QLineEdit>(s.edit), f.w->chatCodeEdit(s.n));
        EXPECT_TRUE(f.w->chatCodeEdit(s.n)->isHidden());
        EXPECT_TRUE(f.child<HtmlEdit>(s.transcript)->ReadOnlyFlag());
        EXPECT_FALSE(f.child<HtmlEdit>(s.input)->ReadOnlyFlag());
        EXPECT_EQ(f.child<HtmlEdit>(s.input), f.w->input(s.n));
        auto *timer = f.child<QTimer>(s.timer);
        EXPECT_EQ(timer->interval(), 1800);
        EXPECT_FALSE(timer->isActive());
        EXPECT_EQ(f.child<QPushButton>(s.send)->text(), QStringLiteral("发送"));
        EXPECT_EQ(f.child<QPushButton>(s.save)->text(), QStringLiteral("保存"));
        EXPECT_EQ(f.child<QPushButton>(s.close)->text(), QStringLiteral("关闭"));
        EXPECT_EQ(f.child<QLabel>(s.label), f.w->visitorLabel(s.n));
        EXPECT_TRUE(f.child<QWidget>(s.panel)->isHidden());
        auto *font = f.child<QComboBox>(s.font);
        EXPECT_GT(font->count(), 0);
        EXPECT_EQ(font->currentText(), QString());
        auto *size = f.child<QComboBox>(s.size);
        ASSERT_EQ(size->count(), 7);
        EXPECT_EQ(size->itemText(0), QStringLiteral("一号"));
        EXPECT_EQ(size->itemText(6), QStringLiteral("七号"));
        EXPECT_EQ(size->currentIndex(), -1);
    }
    EXPECT_EQ(f.w->sharedColour(), QColor(Qt::black));
}

TEST(ChatWindow, HandOffSetsUpTheSlot) {
    ChatFixture f;
    f.start(1, "A1");
    f.w->input(3)->AppendHTML("draft");
    f.w->sendButton(3)->setEnabled(false);
    QSignalSpy appended(f.w.get(), &ChatWindow::transcriptAppended);
    f.w->startChat(3, QStringLiteral("访客三"), "C3", "<b>open</b>", "1.2.3.4 北京");

    QTabWidget *pages = f.w->pageControl();
    EXPECT_EQ(pages->tabText(2), QStringLiteral("访客三 (1)")) << "its opening text not seen yet";
    EXPECT_TRUE(pages->isTabVisible(2));
    EXPECT_EQ(pages->currentIndex(), 2) << "with no chat on screen the new one is selected";
    EXPECT_EQ(f.w->chatCodeEdit(3)->text(), "C3");
    ASSERT_EQ(appended.size(), 1);
    EXPECT_EQ(appended[0][1].toString(), "<b>open</b>");
    EXPECT_EQ(f.w->transcript(3)->Text().trimmed(), "open");
    EXPECT_TRUE(f.w->pollTimer(3)->isActive());
    EXPECT_TRUE(f.w->sendButton(3)->isEnabled());
    EXPECT_EQ(f.w->input(3)->Text().trimmed(), QString());
    EXPECT_EQ(f.w->visitorLabel(3)->text(), QStringLiteral("1.2.3.4 北京"));
}

// Each slot's controls show their own conversation: "发送" sends that slot's
// input markup through the slot's own client and clears the input; what the
// conversation writes lands in that slot's transcript; the visitor leaving
// disables that slot's "发送" and stops its timer; nothing is asked. (What the
// conversation writes, and when, is ConversationTest's.)
TEST(ChatWindow, EachSlotShowsItsOwnConversation) {
    for (int n = 1; n <= 5; ++n) {
        SCOPED_TRACE(n);
        ChatFixture f;
        f.start(n, QStringLiteral(" CODE%1 ").arg(n));
        QSignalSpy appended(f.w.get(), &ChatWindow::transcriptAppended);

        f.script(n).logReplies = {QStringLiteral("你好 <i>there</i>")};
        f.w->poll(n);
        f.w->input(n)->AppendHTML(QStringLiteral("答复"));
        const QString sent = f.w->input(n)->HTML();
        QTest::mouseClick(f.w->sendButton(n), Qt::LeftButton);
        EXPECT_EQ(f.w->input(n)->Text().trimmed(), QString()) << "input cleared after sending";
        EXPECT_TRUE(f.w->sendButton(n)->isEnabled());
        f.script(n).logReplies = {QStringLiteral("leave")};
        QMetaObject::invokeMethod(f.w->pollTimer(n), "timeout"); // a tick as the timer delivers it

        ASSERT_EQ(appended.size(), 3);
        for (const QList<QVariant> &a : appended)
            EXPECT_EQ(a[0].toInt(), n);
        EXPECT_EQ(appended[0][1].toString(), QStringLiteral("[V100]09:05:07<br>你好 <i>there</i><br>"));
        EXPECT_TRUE(appended[1][1].toString().endsWith(sent + "<br>"));
        const QString text = f.w->transcript(n)->Text();
        for (const QString &part :
             {QStringLiteral("there"), QStringLiteral("答复"), QStringLiteral("访客已经离开交谈.")})
            EXPECT_TRUE(text.contains(part)) << part.toStdString();
        ASSERT_EQ(f.script(n).callsOf("WriteLog").size(), 1);
        EXPECT_EQ(f.script(n).callsOf("WriteLog")[0][3], sent);
        EXPECT_TRUE(sent.startsWith("<body") && sent.contains(QStringLiteral("答复")));
        EXPECT_FALSE(f.w->sendButton(n)->isEnabled());
        EXPECT_FALSE(f.w->pollTimer(n)->isActive());
        EXPECT_EQ(f.sound.played, QStringList{"3.wav"}) << "the window is not on screen";
        EXPECT_TRUE(f.prompter.shown.isEmpty());
        for (int other = 1; other <= 5; ++other) {
            if (other != n) {
                EXPECT_TRUE(f.script(other).calls.isEmpty()) << "slot " << other << " was called";
                EXPECT_EQ(f.w->transcript(other)->Text().trimmed(), QString()) << other;
            }
        }
    }
}

// A failed poll marks the slot on its tab and transcript, once, and raises no
// box (the agent may be typing); the slot keeps trying after growing pauses, and once the service
// answers again the visitor's texts arrive and the slot polls as before.
TEST(ChatWindow, AFailedPollMarksTheSlotAndKeepsTrying) {
    ChatFixture f;
    f.start(4, "S4");
    f.start(5, "S5");
    f.script(4).failPoll = true;
    QMetaObject::invokeMethod(f.w->pollTimer(4), "timeout"); // a tick as the timer delivers it
    EXPECT_TRUE(f.w->pollTimer(4)->isActive());
    EXPECT_EQ(f.w->pollTimer(4)->interval(), 1800);
    EXPECT_EQ(f.w->dispatcher().state(4), SlotState::Stalled);
    EXPECT_TRUE(f.w->transcript(4)->Text().contains(QStringLiteral("网络连接中断")));
    EXPECT_EQ(f.w->pageControl()->tabBar()->tabTextColor(3), QColor(0x80, 0x80, 0x80));
    EXPECT_TRUE(f.w->sendButton(4)->isEnabled());
    EXPECT_EQ(f.w->chatCodeEdit(4)->text(), "S4");
    EXPECT_FALSE(f.w->dispatcher().freeSlots().contains("tabsheet4"));
    EXPECT_EQ(f.w->pageControl()->tabBar()->tabToolTip(3), QStringLiteral("网络连接错误！"));
    EXPECT_TRUE(f.w->pollTimer(5)->isActive()) << "other slots poll on";

    for (int pause : {3600, 7200, 14400, 28800, 30000, 30000}) {
        f.w->poll(4);
        EXPECT_EQ(f.w->pollTimer(4)->interval(), pause);
    }
    EXPECT_EQ(f.w->transcript(4)->Text().count(QStringLiteral("网络连接中断")), 1) << "said once";
    EXPECT_TRUE(f.prompter.shown.isEmpty()) << f.prompter.texts().join("; ").toStdString();

    f.script(4).failPoll = false;
    f.script(4).logReplies = {"while you were away"};
    f.w->poll(4);
    EXPECT_EQ(f.w->dispatcher().state(4), SlotState::Active);
    EXPECT_EQ(f.w->pollTimer(4)->interval(), 1800);
    EXPECT_TRUE(f.w->pollTimer(4)->isActive());
    const QString text = f.w->transcript(4)->Text();
    EXPECT_TRUE(text.contains(QStringLiteral("网络连接已恢复")));
    EXPECT_TRUE(text.contains(QStringLiteral("while you were away")));
    EXPECT_LT(text.indexOf(QStringLiteral("网络连接已恢复")),
              text.indexOf(QStringLiteral("while you were away")));
    EXPECT_NE(f.w->pageControl()->tabBar()->tabTextColor(3), QColor(0x80, 0x80, 0x80));
    EXPECT_EQ(f.w->pageControl()->tabBar()->tabToolTip(3), QString());
    EXPECT_TRUE(f.prompter.shown.isEmpty());
}

TEST(ChatWindow, SendingAnEmptyInputStillWrites) {
    ChatFixture f;
    f.start(1, "E1");
    QSignalSpy appended(f.w.get(), &ChatWindow::transcriptAppended);
    const QString empty = f.w->input(1)->HTML();
    QTest::mouseClick(f.w->sendButton(1), Qt::LeftButton);
    ASSERT_EQ(f.script(1).callsOf("WriteLog").size(), 1);
    EXPECT_EQ(f.script(1).callsOf("WriteLog")[0][3], empty);
    EXPECT_TRUE(empty.startsWith("<body"));
    ASSERT_EQ(appended.size(), 1);
    EXPECT_TRUE(appended[0][1].toString().startsWith(QStringLiteral("09:05:07  [管理员]<br><body")));
}

// After sending, the next message is typed in the slot's font (or "宋体"), the
// shared colour and the slot's size (or size 3).
TEST(ChatWindow, SendingReappliesTheSlotsFormatting) {
    ChatFixture f;
    f.start(4, "P4");
    f.w->setSharedColour(QColor(0xff, 0x00, 0x00));
    f.w->input(4)->AppendHTML("one");
    QTest::mouseClick(f.w->sendButton(4), Qt::LeftButton);
    f.w->input(4)->insertPlainText("two");
    const QString plain = f.w->input(4)->HTML();
    EXPECT_TRUE(plain.contains(QStringLiteral("宋体"))) << plain.toStdString();
    EXPECT_TRUE(plain.contains("#ff0000")) << plain.toStdString();
    EXPECT_FALSE(plain.contains("<font size=")) << plain.toStdString();

    auto *font = f.child<QComboBox>("bsSkinComboBox10");
    const QString family = font->itemText(font->count() - 1);
    font->setCurrentIndex(font->count() - 1);
    f.child<QComboBox>("bsSkinComboBox11")->setCurrentIndex(6); // "七号"
    f.w->input(4)->Clear();
    QTest::mouseClick(f.w->sendButton(4), Qt::LeftButton);
    f.w->input(4)->insertPlainText("three");
    const QString sized = f.w->input(4)->HTML();
    EXPECT_TRUE(sized.contains(family)) << sized.toStdString();
    EXPECT_TRUE(sized.contains("<font size=\"7\">")) << sized.toStdString();
}

// A message the service did not take goes back into the input, is not echoed,
// and is said in the slot's transcript with the service's reason; no box takes
// the keyboard from the agent.
TEST(ChatWindow, FailedSendKeepsTheInputAndSaysItInTheSlot) {
    ChatFixture f;
    f.start(2, "F2");
    f.script(2).failWrite = true;
    f.w->input(2)->AppendHTML(QStringLiteral("未发出"));
    QSignalSpy appended(f.w.get(), &ChatWindow::transcriptAppended);
    QTest::mouseClick(f.w->sendButton(2), Qt::LeftButton);

    ASSERT_EQ(appended.size(), 1) << "no echo";
    EXPECT_EQ(appended[0][1].toString(),
              QStringLiteral(
                  "<span style=font-size:12px;color:#808080>消息未能发出（WriteLog refused），已放回输入框"
                  "</span><br>"));
    EXPECT_FALSE(f.w->transcript(2)->Text().contains(QStringLiteral("[管理员]")));
    EXPECT_TRUE(f.w->input(2)->Text().contains(QStringLiteral("未发出")));
    EXPECT_TRUE(f.prompter.shown.isEmpty()) << f.prompter.texts().join("; ").toStdString();
}

TEST(ChatWindow, ClosingABusySlotGivesItBack) {
    ChatFixture f;
    f.start(1, "K1");
    f.start(2, " K2 ");
    f.w->input(2)->AppendHTML("typing");
    f.script(2).logReplies = {"leave"};
    f.w->poll(2); // the visitor has gone; closing still tells the service

    f.prompter.answers = {false};
    QTest::mouseClick(f.w->closeButton(2), Qt::LeftButton);
    EXPECT_TRUE(f.script(2).callsOf("RemoveChatId").isEmpty()) << "answered no";
    EXPECT_EQ(f.w->chatCodeEdit(2)->text(), " K2 ");

    f.prompter.answers = {true};
    QTest::mouseClick(f.w->closeButton(2), Qt::LeftButton);
    EXPECT_EQ(f.prompter.questions,
              (QStringList{QStringLiteral("是否关闭该页面？"), QStringLiteral("是否关闭该页面？")}));
    ASSERT_EQ(f.script(2).callsOf("RemoveChatId").size(), 1);
    EXPECT_EQ(f.script(2).callsOf("RemoveChatId")[0],
              (QStringList{"RemoveChatId", QStringLiteral("访客二"), "K2", "C1001"}));
    EXPECT_EQ(f.w->dispatcher().freeSlots(),
              (QStringList{"tabsheet3", "tabsheet4", "tabsheet5", "tabsheet2"}));
    EXPECT_EQ(f.w->chatCodeEdit(2)->text(), QString());
    EXPECT_EQ(f.w->transcript(2)->Text().trimmed(), QString());
    EXPECT_FALSE(f.w->pageControl()->isTabVisible(1));
    EXPECT_EQ(f.w->pageControl()->currentIndex(), 0);
    EXPECT_FALSE(f.w->pollTimer(2)->isActive());
    // Left as they are:
    EXPECT_TRUE(f.w->input(2)->Text().contains("typing"));
    EXPECT_EQ(f.w->visitorLabel(2)->text(), QStringLiteral("10.0.0.1 本地"));
    EXPECT_FALSE(f.w->sendButton(2)->isEnabled());
    EXPECT_TRUE(f.w->pollTimer(1)->isActive());
    EXPECT_TRUE(f.prompter.shown.isEmpty());
}

// A close the service refuses is said in the slot itself, never in a box that
// would take the keys from wherever the agent has gone meanwhile.
TEST(ChatWindow, FailedRemoveLeavesTheSlotInUse) {
    ChatFixture f;
    f.start(3, "R3");
    f.script(3).failRemove = true;
    f.prompter.answers = {true};
    f.w->closeSlot(3);
    EXPECT_TRUE(f.prompter.shown.isEmpty()) << f.prompter.texts().join("; ").toStdString();
    EXPECT_TRUE(f.w->transcript(3)->Text().contains(QStringLiteral("对话未能结束")));
    EXPECT_FALSE(f.w->dispatcher().freeSlots().contains("tabsheet3"));
    EXPECT_EQ(f.w->chatCodeEdit(3)->text(), "R3");
    EXPECT_TRUE(f.w->pageControl()->isTabVisible(2));
    EXPECT_TRUE(f.w->pollTimer(3)->isActive());
}

// With every slot free, "关闭" closes the whole window; the service hears nothing.
TEST(ChatWindow, ClosingWhenEverySlotIsFreeClosesTheWindow) {
    ChatFixture f;
    f.w->show();
    f.w->pollTimer(1)->start(); // a stray timer is stopped too
    f.prompter.answers = {true};
    QTest::mouseClick(f.w->closeButton(1), Qt::LeftButton);
    EXPECT_FALSE(f.w->isVisible());
    EXPECT_EQ(f.serviceCalls(), 0);
    EXPECT_TRUE(f.w->dispatcher().allFree());
    for (int n = 1; n <= 5; ++n) {
        EXPECT_FALSE(f.w->pollTimer(n)->isActive()) << n;
        EXPECT_FALSE(f.w->pageControl()->isTabVisible(n - 1)) << n;
    }
}

// Closing the window with chats open asks once; yes ends each open chat at the
// service as the slot's close button does, no keeps them all.
TEST(ChatWindow, ClosingTheWindowEndsEveryOpenChatAfterAsking) {
    ChatFixture f;
    f.w->show();
    f.start(1, "W1");
    f.start(2, "W2");
    f.start(5, "W5");
    f.prompter.answers = {false};
    EXPECT_FALSE(f.w->close());
    EXPECT_EQ(f.serviceCalls(), 0);
    EXPECT_TRUE(f.w->isVisible());
    EXPECT_EQ(f.w->chatCodeEdit(2)->text(), "W2");

    f.script(2).failRemove = true;
    f.prompter.answers = {true};
    EXPECT_FALSE(f.w->close()) << "a chat the service did not end stays";
    EXPECT_EQ(f.w->dispatcher().freeSlots(),
              (QStringList{"tabsheet3", "tabsheet4", "tabsheet1", "tabsheet5"}));
    EXPECT_EQ(f.w->chatCodeEdit(2)->text(), "W2");
    EXPECT_EQ(f.prompter.shown.last().icon, Prompter::Icon::Error);

    f.script(2).failRemove = false;
    f.prompter.answers = {true};
    f.w->close(); // closes once the service has ended the chats
    EXPECT_TRUE(QTest::qWaitFor([&] { return !f.w->isVisible(); }));
    EXPECT_EQ(f.prompter.questions.size(), 3) << "once per close";
    for (int n : {1, 2, 5}) {
        SCOPED_TRACE(n);
        const auto removes = f.script(n).callsOf("RemoveChatId");
        ASSERT_FALSE(removes.isEmpty());
        EXPECT_EQ(removes.last(), (QStringList{"RemoveChatId", ChatWindow::slotCaption(n),
                                               QStringLiteral("W%1").arg(n), "C1001"}));
    }
    EXPECT_TRUE(f.w->dispatcher().allFree());
    for (int n = 1; n <= 5; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(f.w->chatCodeEdit(n)->text(), QString());
        EXPECT_EQ(f.w->transcript(n)->Text().trimmed(), QString());
        EXPECT_FALSE(f.w->pageControl()->isTabVisible(n - 1));
        EXPECT_FALSE(f.w->pollTimer(n)->isActive());
    }
}

TEST(ChatWindow, SavesTheTranscriptAsGbkBodyMarkup) {
    ChatFixture f;
    ASSERT_TRUE(QDir(f.dir.path()).mkdir("save"));
    f.clock.time = QDateTime(QDate(2024, 3, 7), QTime(9, 15, 2));
    f.start(2, "S");
    f.script(2).logReplies = {QStringLiteral("第一次")};
    f.w->poll(2);
    f.prompter.answers = {true};
    QTest::mouseClick(f.w->saveButton(2), Qt::LeftButton);

    const QString file = QDir(f.dir.path()).filePath("save/20240307091502.HTML");
    ASSERT_EQ(f.prompter.shown.size(), 1);
    EXPECT_EQ(f.prompter.shown[0].text, QStringLiteral("聊天记录保存成功!路径为") + file);
    EXPECT_EQ(f.prompter.shown[0].caption, QStringLiteral("提示"));
    EXPECT_EQ(f.prompter.questions, QStringList{QStringLiteral("是否查看聊天记录？")});
    EXPECT_EQ(f.opened, QList<QUrl>{QUrl::fromLocalFile(file)});

    QFile saved(file);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray bytes = saved.readAll();
    saved.close();
    EXPECT_TRUE(bytes.startsWith("<body"));
    EXPECT_TRUE(bytes.trimmed().endsWith("</body>"));
    EXPECT_TRUE(bytes.contains(gbk::encode(QStringLiteral("第一次"))));
    EXPECT_EQ(gbk::decode(bytes), f.w->transcript(2)->HTML());

    // A second save within the same second replaces the file; "no" opens nothing.
    f.script(2).logReplies = {QStringLiteral("第二次")};
    f.w->poll(2);
    f.prompter.answers = {false};
    f.w->saveTranscript(2);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_TRUE(saved.readAll().contains(gbk::encode(QStringLiteral("第二次"))));
    EXPECT_EQ(QDir(f.dir.path() + "/save").entryList(QDir::Files), QStringList{"20240307091502.HTML"});
    EXPECT_EQ(f.opened.size(), 1);
}

// The save is written from the conversation's lines, not read back from the
// editor: an editor emptied behind the slot's back changes nothing in the file.
TEST(ChatWindow, SavesTheConversationsLinesNotTheEditor) {
    ChatFixture f;
    f.start(3, "L");
    f.script(3).logReplies = {QStringLiteral("<font size=1>小</font><font size=7>大</font>")};
    f.w->poll(3);
    const QString shown = f.w->transcript(3)->HTML();
    ASSERT_EQ(f.w->conversation(3).transcript().size(), 2);
    f.w->transcript(3)->Clear();

    f.prompter.answers = {false};
    f.w->saveTranscript(3);
    QFile saved(QDir(f.dir.path()).filePath("save/20240307090507.HTML"));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), gbk::encode(shown));
}

// A save folder removed since installation is made again; when it cannot be
// made (a file of that name is in the way) the save reports the error.
TEST(ChatWindow, SavingMakesAMissingSaveFolderOrReportsWhyItCannot) {
    {
        ChatFixture f;
        f.start(1, "M");
        f.prompter.answers = {false};
        f.w->saveTranscript(1);
        const QString file = QDir(f.dir.path()).filePath("save/20240307090507.HTML");
        ASSERT_EQ(f.prompter.texts(), QStringList{QStringLiteral("聊天记录保存成功!路径为") + file});
        EXPECT_TRUE(QFile::exists(file));
    }
    ChatFixture f;
    QFile blocker(QDir(f.dir.path()).filePath("save"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    f.start(1, "M");
    f.prompter.answers = {true};
    f.w->saveTranscript(1);
    ASSERT_EQ(f.prompter.shown.size(), 1);
    EXPECT_EQ(f.prompter.shown[0].caption, QStringLiteral("岚舟在线客服"));
    EXPECT_EQ(f.prompter.shown[0].icon, Prompter::Icon::Error);
    EXPECT_TRUE(f.prompter.questions.isEmpty());
    EXPECT_TRUE(f.opened.isEmpty());
}

// Visitor text in a slot whose tab is not selected still takes the focus to
// that slot's input.
TEST(ChatWindow, VisitorTextInAHiddenSlotMarksItAndLeavesTheFocus) {
    ChatFixture f;
    f.w->show();
    f.start(1, "A");
    f.start(2, "B");
    f.w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(f.w.get()));
    f.w->input(1)->SetFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.w->input(1)->hasFocus(); }));
    ASSERT_EQ(f.w->pageControl()->currentIndex(), 0);
    f.script(2).logReplies = {"hi"};
    f.w->poll(2);
    QCoreApplication::processEvents();
    EXPECT_EQ(f.w->pageControl()->currentIndex(), 0);
    EXPECT_TRUE(f.w->input(1)->hasFocus()) << "the agent's typing stays where it is";
    EXPECT_FALSE(f.w->input(2)->hasFocus());
    EXPECT_TRUE(f.w->hasUnread(2));
    EXPECT_EQ(f.w->pageControl()->tabBar()->tabTextColor(1), QColor(0xc0, 0x00, 0x00));
    EXPECT_FALSE(f.w->hasUnread(1));

    // Text in the slot on screen takes the focus there and marks nothing.
    f.script(1).logReplies = {"hello"};
    f.w->poll(1);
    EXPECT_FALSE(f.w->hasUnread(1));

    f.w->pageControl()->setCurrentIndex(1);
    EXPECT_FALSE(f.w->hasUnread(2)) << "seen";
    EXPECT_NE(f.w->pageControl()->tabBar()->tabTextColor(1), QColor(0xc0, 0x00, 0x00));
}

// A new chat never moves the agent: with 访客二 on screen and the agent typing
// there, a third visitor's tab is marked (red, with its count) while the tab,
// the focus and the input stay; the new chat is read once the agent goes there.
TEST(ChatWindow, ANewChatNeverMovesTheAgent) {
    ChatFixture f;
    f.w->show();
    f.w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(f.w.get()));
    f.start(1, "A");
    EXPECT_EQ(f.w->pageControl()->currentIndex(), 0) << "no chat was on screen: the first is shown";
    f.start(2, "B");
    EXPECT_EQ(f.w->pageControl()->currentIndex(), 0);
    f.w->pageControl()->setCurrentIndex(1);
    f.w->input(2)->SetFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.w->input(2)->hasFocus(); }));
    QTest::keyClicks(f.w->input(2), "typing");
    const QString typed = f.w->input(2)->HTML();

    f.start(3, "C");
    QCoreApplication::processEvents();
    EXPECT_EQ(f.w->pageControl()->currentIndex(), 1) << "访客二 stays on screen";
    EXPECT_EQ(QApplication::focusWidget(), f.w->input(2));
    EXPECT_EQ(f.w->input(2)->HTML(), typed);
    QTest::keyClicks(f.w->input(2), " on");
    EXPECT_TRUE(f.w->input(2)->Text().contains("typing on")) << "the next keystrokes land there";
    QTabBar *tabs = f.w->pageControl()->tabBar();
    EXPECT_TRUE(tabs->isTabVisible(2));
    EXPECT_EQ(tabs->tabText(2), QStringLiteral("访客三 (1)"));
    EXPECT_EQ(tabs->tabTextColor(2), QColor(0xc0, 0x00, 0x00));
    EXPECT_TRUE(f.w->hasUnread(3));

    f.w->pageControl()->setCurrentIndex(2);
    EXPECT_EQ(tabs->tabText(2), QStringLiteral("访客三"));
    EXPECT_FALSE(f.w->hasUnread(3));
}

// The chat window is centred the first time and comes back where the agent
// left it, kept wholly on the screen.
TEST(ChatWindow, ComesBackWhereTheAgentLeftIt) {
    ChatFixture f;
    f.w->show();
    const QRect available = f.w->screen()->availableGeometry();
    EXPECT_TRUE(available.contains(f.w->frameGeometry()));
    EXPECT_LE((f.w->frameGeometry().center() - available.center()).manhattanLength(), 2);

    f.w->move(available.topLeft() + QPoint(40, 30));
    const QPoint left = f.w->pos();
    f.w->hide();
    f.w->show();
    EXPECT_EQ(f.w->pos(), left);

    f.w->move(available.right() - 100, available.bottom() - 50); // mostly off the screen
    f.w->hide();
    f.w->show();
    EXPECT_TRUE(available.contains(f.w->frameGeometry()))
        << f.w->frameGeometry().x() << "," << f.w->frameGeometry().y();
}

// The file window opens over the chat window, stays above it (the chat window
// stays on top of other windows) and lies wholly on the screen.
TEST(ChatWindow, TheFileWindowOpensAboveTheChatWindowOnScreen) {
    ChatFixture f;
    f.w->show();
    f.start(1, "F");
    const QRect available = f.w->screen()->availableGeometry();
    for (const QPoint &at : {available.center() - QPoint(302, 248), QPoint(available.right() - 200, 10)}) {
        f.w->move(at);
        QRect file;
        bool onTop = false;
        QWidget *parent = nullptr;
        onNextModalThenClose([&](QWidget *modal) {
            saveScreen(f.w.get(), QStringLiteral("item6-file-window-over-chat"));
            file = modal->frameGeometry();
            onTop = modal->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
            parent = modal->parentWidget();
        });
        f.w->openFileSendWindow(1);
        EXPECT_TRUE(onTop);
        EXPECT_EQ(parent, f.w.get());
        EXPECT_TRUE(available.contains(file)) << file.x() << "," << file.y();
        const QRect chat = f.w->frameGeometry() & available;
        EXPECT_TRUE(chat.intersects(file)) << "over the chat window";
    }
}

// Ctrl+Enter in a slot's input sends; Enter stays a line break.
TEST(ChatWindow, CtrlEnterSends) {
    ChatFixture f;
    f.start(1, "K");
    f.w->show();
    f.w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(f.w.get()));
    f.w->input(1)->SetFocus();
    QTest::keyClick(f.w->input(1), Qt::Key_Return);
    EXPECT_TRUE(f.script(1).callsOf("WriteLog").isEmpty());
    QTest::keyClick(f.w->input(1), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(f.script(1).callsOf("WriteLog").size(), 1);
}

TEST(ChatWindow, ShowingLeavesTheConsoleWindowAsItIsAndLoadsTheBanner) {
    ChatFixture f;
    f.ctx.deploy.makerSite = "http://127.0.0.1:1";
    QWidget console;
    console.setWindowTitle(QStringLiteral("岚舟聆岸--管理员【在线】"));
    console.show();
    QWidget other;
    other.setWindowTitle("other");
    f.w->show();
    // Changing the frame of a shown window hides it, which would end the modal
    // console window's loop: the console keeps its title bar.
    EXPECT_FALSE(console.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(console.isVisible());
    EXPECT_EQ(f.w->bannerAddress(), "http://127.0.0.1:1");
}
