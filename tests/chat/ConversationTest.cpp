// One chat slot's conversation without a window, against scripted ports and a
// fixed clock: the poll and the order of what it appends, the visitor leaving,
// the retry pauses and the recovery said once, replies that come after the
// chat is gone, unread texts, and the rounds of ending every chat.
#include "console/chat/Conversation.h"
#include "console/chat/ChatDispatcher.h"
#include "console/session/Session.h"
#include "tests/support/Doubles.h"
#include "tests/support/Printers.h"
#include "tests/support/ScriptedPorts.h"
#include "tests/support/ScriptedServices.h"

#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace {

// A conversation of slot n on a scripted client, a fixed clock (09:05:07), the
// company "C1001", signing as "管理员".
struct Talk {
    ScriptedCalls calls;
    ServiceScript script{{}, &calls};
    Session session;
    FixedClock clock;
    RecordingSound sound;
    std::unique_ptr<Conversation> c;
    std::unique_ptr<QSignalSpy> appended;

    explicit Talk(int n) {
        session.companyCode = QStringLiteral("C1001");
        c = std::make_unique<Conversation>(
            n, ServiceChannel<ChatServicePort>(std::make_unique<ScriptedChatPort>(&script), CallMode::Inline),
            ConversationContext{&session, &clock, &sound});
        c->setSignature(QStringLiteral("管理员"));
        appended = std::make_unique<QSignalSpy>(c.get(), &Conversation::appended);
    }
    void open(const QString &code = QStringLiteral(" CODE "),
              const QString &visitor = QStringLiteral("V100")) {
        c->take(code, visitor);
        c->start(Conversation::captionOf(c->number()), code, QStringLiteral("<span>hello</span><br>"));
        appended->clear();
    }
    QStringList fragments() const {
        QStringList out;
        for (const QList<QVariant> &a : *appended)
            out << a[0].toString();
        return out;
    }
};

// A port whose GetChatLog and RemoveChatId wait until the test lets them answer.
struct GatedPort final : ScriptedChatPort {
    QSemaphore *gate;
    GatedPort(ServiceScript *script, QSemaphore *g)
        : ScriptedChatPort(script)
        , gate(g) {}
    QString GetChatLog(const QString &c, const QString &cc) override {
        gate->acquire();
        return ScriptedChatPort::GetChatLog(c, cc);
    }
    bool RemoveChatId(const QString &u, const QString &cc, const QString &c) override {
        gate->acquire();
        return ScriptedChatPort::RemoveChatId(u, cc, c);
    }
};

} // namespace

// A new chat clears the transcript and writes the opening line; each poll asks
// with the trimmed chat code and appends the visitor's text with its visitor and
// time; the agent's message goes out with the chat code as stored and is echoed
// once the service has it. Slot 3's echo has always had one blank before "[".
TEST(Conversation, PollAndSendWriteTheirFragmentsInOrder) {
    for (int n = 1; n <= 5; ++n) {
        SCOPED_TRACE(n);
        Talk t(n);
        QSignalSpy cleared(t.c.get(), &Conversation::transcriptCleared);
        t.c->take(QStringLiteral(" CODE "), QStringLiteral("V100"));
        t.c->start(Conversation::captionOf(n), QStringLiteral(" CODE "),
                   QStringLiteral("<span>hello</span><br>"));
        EXPECT_EQ(cleared.size(), 1);
        EXPECT_EQ(t.fragments(), QStringList{QStringLiteral("<span>hello</span><br>")});
        EXPECT_TRUE(t.c->pollTimer()->isActive());
        EXPECT_EQ(t.c->pollTimer()->interval(), 1800);
        t.appended->clear();

        t.script.reply("GetChatLog", QStringLiteral("你好 <i>there</i>"));
        t.c->setOnScreen(true);
        t.c->poll();
        t.c->poll(); // nothing new: nothing appended
        t.c->send(QStringLiteral("<body>答复</body>"));
        t.clock.time = t.clock.time.addSecs(3);
        t.script.reply("GetChatLog", QStringLiteral("再见"));
        t.c->setOnScreen(false);
        t.c->poll();

        const QString lead = n == 3 ? QStringLiteral(" [") : QStringLiteral("  [");
        EXPECT_EQ(t.fragments(),
                  (QStringList{QStringLiteral("[V100]09:05:07<br>你好 <i>there</i><br>"),
                               "09:05:07" + lead + QStringLiteral("管理员]<br><body>答复</body><br>"),
                               QStringLiteral("[V100]09:05:10<br>再见<br>")}));
        EXPECT_EQ(t.calls.log, (QList<QStringList>{{"GetChatLog", "C1001", "CODE"},
                                                   {"GetChatLog", "C1001", "CODE"},
                                                   {"WriteLog", "C1001", " CODE ", "<body>答复</body>"},
                                                   {"GetChatLog", "C1001", "CODE"}}));
        // A text for a slot not on screen sounds apart.
        EXPECT_EQ(t.sound.played, (QStringList{"1.wav", "3.wav"}));
        EXPECT_EQ(t.c->state(), SlotState::Active);
    }
}

// The conversation keeps its transcript as lines of who wrote what and when,
// each with the fragment exactly as appended, in the order appended; a new chat
// or the slot freed empties it.
TEST(Conversation, KeepsItsTranscriptAsLinesInOrder) {
    using Kind = TranscriptEntry::Kind;
    Talk t(2);
    QSignalSpy cleared(t.c.get(), &Conversation::transcriptCleared);
    t.c->take(QStringLiteral("CODE"), QStringLiteral("V100"));
    t.c->start(Conversation::captionOf(2), QStringLiteral("CODE"), QStringLiteral("<span>hello</span><br>"));
    t.script.reply("GetChatLog", QStringLiteral("你好"));
    t.c->poll();
    t.clock.time = t.clock.time.addSecs(2);
    t.c->send(QStringLiteral("答复"));
    t.script.reply("GetChatLog", "!fail");
    t.c->poll();
    t.script.reply("GetChatLog", "");
    t.c->poll();
    t.c->note(QStringLiteral("<span>file</span><br>"));
    t.script.reply("GetChatLog", "leave");
    t.c->poll();

    const QList<TranscriptEntry> expected{
        {Kind::System, "", "09:05:07", "<span>hello</span><br>"},
        {Kind::Visitor, "V100", "09:05:07", QStringLiteral("[V100]09:05:07<br>你好<br>")},
        {Kind::Agent, QStringLiteral("管理员"), "09:05:09", QStringLiteral("09:05:09  [管理员]<br>答复<br>")},
        {Kind::System, "", "09:05:09", Conversation::DisconnectedLine},
        {Kind::System, "", "09:05:09", Conversation::ReconnectedLine},
        {Kind::System, "", "09:05:09", "<span>file</span><br>"},
        {Kind::System, "V100", "09:05:09", QStringLiteral("[V100]09:05:09<br>访客已经离开交谈.<br>")},
    };
    const QList<TranscriptEntry> &entries = t.c->transcript().entries();
    ASSERT_EQ(entries.size(), expected.size());
    QStringList fragments;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(int(entries[i].kind), int(expected[i].kind));
        EXPECT_EQ(entries[i].who, expected[i].who);
        EXPECT_EQ(entries[i].time, expected[i].time);
        EXPECT_EQ(entries[i].fragment, expected[i].fragment);
        fragments << entries[i].fragment;
    }
    EXPECT_EQ(fragments, t.fragments()) << "one line for each fragment appended";

    // A new chat starts from its opening line alone; the slot freed keeps none.
    t.c->take(QStringLiteral("NEXT"), QStringLiteral("V200"));
    t.c->start(Conversation::captionOf(2), QStringLiteral("NEXT"), QStringLiteral("<span>again</span><br>"));
    ASSERT_EQ(t.c->transcript().size(), 1);
    EXPECT_EQ(t.c->transcript().entries()[0].fragment, QStringLiteral("<span>again</span><br>"));
    t.c->release();
    EXPECT_TRUE(t.c->transcript().isEmpty());
    EXPECT_EQ(cleared.size(), 3);
}

// Only the exact text "leave" ends the visitor's side: the slot stops polling
// and says so without a sound; anything else is the visitor's text.
TEST(Conversation, OnlyLeaveEndsTheVisitorsSide) {
    struct Case {
        const char *reply;
        bool left;
    } cases[] = {{"Leave", false}, {" leave", false}, {"leave ", false}, {"leave", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reply);
        Talk t(2);
        t.open();
        QSignalSpy left(t.c.get(), &Conversation::visitorLeft);
        QSignalSpy spoke(t.c.get(), &Conversation::visitorSpoke);
        t.script.reply("GetChatLog", QString::fromUtf8(c.reply));
        t.c->poll();
        ASSERT_EQ(t.fragments().size(), 1);
        if (c.left) {
            EXPECT_EQ(t.fragments()[0], QStringLiteral("[V100]09:05:07<br>访客已经离开交谈.<br>"));
            EXPECT_EQ(t.c->state(), SlotState::VisitorGone);
            EXPECT_FALSE(t.c->pollTimer()->isActive());
            EXPECT_TRUE(t.sound.played.isEmpty());
        } else {
            EXPECT_EQ(t.fragments()[0], "[V100]09:05:07<br>" + QString::fromUtf8(c.reply) + "<br>");
            EXPECT_EQ(t.c->state(), SlotState::Active);
            EXPECT_TRUE(t.c->pollTimer()->isActive());
        }
        EXPECT_EQ(left.size(), c.left ? 1 : 0);
        EXPECT_EQ(spoke.size(), c.left ? 0 : 1);
    }
}

// Failed polls stall the slot and retry after growing pauses; the transcript
// says it once per run of failures, and once that the service answers again,
// before the texts that waited; then the slot polls at its interval.
TEST(Conversation, RetriesAfterGrowingPausesAndSaysRecoveryOnce) {
    Talk t(4);
    t.open();
    QSignalSpy lost(t.c.get(), &Conversation::connectionLost);
    QSignalSpy restored(t.c.get(), &Conversation::connectionRestored);
    QList<int> pauses;
    for (int i = 0; i < 7; ++i) {
        t.script.reply("GetChatLog", "!fail");
        t.c->poll();
        pauses << t.c->pollTimer()->interval();
        EXPECT_TRUE(t.c->pollTimer()->isActive());
    }
    EXPECT_EQ(pauses, (QList<int>{1800, 3600, 7200, 14400, 28800, 30000, 30000}));
    EXPECT_EQ(t.c->state(), SlotState::Stalled);
    EXPECT_EQ(t.fragments(), QStringList{Conversation::DisconnectedLine});
    EXPECT_EQ(lost.size(), 1);
    EXPECT_EQ(t.c->chatCode(), QStringLiteral(" CODE ")) << "the chat stays";

    t.script.reply("GetChatLog", QStringLiteral("while you were away"));
    t.c->poll();
    t.c->poll();
    EXPECT_EQ(t.c->state(), SlotState::Active);
    EXPECT_EQ(t.c->pollTimer()->interval(), 1800);
    EXPECT_EQ(restored.size(), 1);
    EXPECT_EQ(t.fragments(), (QStringList{Conversation::DisconnectedLine, Conversation::ReconnectedLine,
                                          QStringLiteral("[V100]09:05:07<br>while you were away<br>")}));

    t.script.reply("GetChatLog", "!fail");
    t.c->poll();
    EXPECT_EQ(lost.size(), 2) << "a new run of failures is said again";
    EXPECT_EQ(t.c->pollTimer()->interval(), 1800) << "and starts from the interval";

    // A new chat in the slot starts afresh.
    t.open(QStringLiteral("NEXT"));
    t.script.reply("GetChatLog", "!fail");
    t.c->poll();
    EXPECT_EQ(t.c->pollTimer()->interval(), 1800);
}

// A failed send gives the message back while the chat is there; its echo never
// appears, and the transcript says why: a lost connection, or the service's
// reason.
TEST(Conversation, AFailedSendGivesTheMessageBack) {
    Talk t(1);
    t.open();
    QSignalSpy failed(t.c.get(), &Conversation::sendFailed);
    t.script.reply("WriteLog", "!fail");
    t.c->send(QStringLiteral("<body>未发出</body>"));
    EXPECT_EQ(t.fragments(),
              QStringList{QStringLiteral("<span style=font-size:12px;color:#808080>"
                                         "网络连接中断，消息未能发出，已放回输入框</span><br>")});
    ASSERT_EQ(failed.size(), 1);
    EXPECT_EQ(failed[0][0].toString(), QStringLiteral("<body>未发出</body>"));
    EXPECT_FALSE(failed[0][1].toString().isEmpty());
    EXPECT_TRUE(failed[0][2].toBool());
}

// Texts that arrive while the slot is not on screen are counted, the opening
// text and "leave" too; coming on screen reads them.
TEST(Conversation, CountsTextsArrivingOffScreen) {
    Talk t(2);
    t.open();
    EXPECT_EQ(t.c->unread(), 1) << "the visitor's opening text waits to be read";
    QSignalSpy unread(t.c.get(), &Conversation::unreadChanged);
    t.c->setOnScreen(true);
    t.script.reply("GetChatLog", "seen");
    t.c->poll();
    EXPECT_EQ(t.c->unread(), 0);
    t.c->setOnScreen(false);
    t.script.reply("GetChatLog", "one");
    t.c->poll();
    t.c->poll(); // an empty reply is no text
    t.script.reply("GetChatLog", "leave");
    t.c->poll();
    EXPECT_EQ(t.c->unread(), 2);
    t.c->setOnScreen(true);
    EXPECT_EQ(t.c->unread(), 0);
    ASSERT_EQ(unread.size(), 4);
    EXPECT_EQ(unread.last()[0].toInt(), 0);

    // Freeing the slot forgets what was not read.
    t.c->setOnScreen(false);
    t.script.reply("GetChatLog", "two");
    t.c->poll();
    EXPECT_EQ(t.c->unread(), 1);
    t.c->release();
    EXPECT_EQ(t.c->unread(), 0);
}

// Ending a chat tells the service with the slot's caption, the trimmed chat
// code and the company, then frees the slot; a refusal keeps it. Replies that
// come once the chat has gone (a poll, an end) change nothing.
TEST(Conversation, EndsTheChatAndDropsLateReplies) {
    ScriptedCalls calls;
    ServiceScript script{{}, &calls};
    Session session;
    session.companyCode = QStringLiteral("C1001");
    FixedClock clock;
    QSemaphore gate;
    Conversation c(
        3, ServiceChannel<ChatServicePort>(std::make_unique<GatedPort>(&script, &gate), CallMode::Worker),
        ConversationContext{&session, &clock, nullptr});
    QSignalSpy appended(&c, &Conversation::appended);
    QSignalSpy released(&c, &Conversation::released);
    c.take(QStringLiteral(" K3 "), QStringLiteral("V3"));
    c.start(QStringLiteral("访客三"), QStringLiteral(" K3 "), QStringLiteral("open"));
    c.stopPolling(); // the test polls itself

    // A poll on its way when the slot is freed: its text is dropped.
    script.reply("GetChatLog", QStringLiteral("迟到的话"));
    c.poll();
    ASSERT_TRUE(c.busy());
    c.release();
    EXPECT_EQ(released.size(), 1);
    gate.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !c.busy(); }, 5000));
    EXPECT_EQ(appended.size(), 1) << "only the opening line";
    EXPECT_EQ(c.state(), SlotState::Free);

    // A refused end keeps the chat; an accepted one frees the slot once.
    c.take(QStringLiteral(" K4 "), QStringLiteral("V4"));
    c.start(QStringLiteral("访客三"), QStringLiteral(" K4 "), QStringLiteral("open"));
    c.stopPolling();
    script.reply("RemoveChatId", "!fail");
    QStringList errors;
    c.end([&](const QString &e) { errors << e; });
    EXPECT_TRUE(c.ending());
    c.end([&](const QString &e) { errors << e; }); // a second caller waits for the same end
    gate.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return errors.size() == 2; }, 5000));
    EXPECT_FALSE(errors[0].isEmpty());
    EXPECT_EQ(errors[0], errors[1]);
    EXPECT_EQ(c.state(), SlotState::Active);
    EXPECT_EQ(c.chatCode(), QStringLiteral(" K4 "));
    EXPECT_FALSE(c.ending());

    c.end([&](const QString &e) { errors << e; });
    gate.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return errors.size() == 3; }, 5000));
    EXPECT_EQ(errors[2], QString());
    EXPECT_EQ(c.state(), SlotState::Free);
    EXPECT_EQ(c.chatCode(), QString());
    EXPECT_EQ(released.size(), 2);
    const QList<QStringList> removes = [&] {
        QList<QStringList> out;
        for (const QStringList &call : calls.log)
            if (call.first() == "RemoveChatId")
                out << call;
        return out;
    }();
    ASSERT_EQ(removes.size(), 2) << "one call for both waiters";
    EXPECT_EQ(removes[1], (QStringList{"RemoveChatId", QStringLiteral("访客三"), "K4", "C1001"}));
}

// Ending every open chat: each open slot's chat once; the ones the service
// ended are free, a refused one stays and its error is the round's; the next
// round ends it. With none open the round is over at once.
TEST(Conversation, EndingAllChatsInRounds) {
    ScriptedCalls calls;
    ServiceScript script{{}, &calls};
    ScriptedServices services;
    services.makeChat = [&](ServiceClient) { return std::make_unique<ScriptedChatPort>(&script); };
    Session session;
    session.companyCode = QStringLiteral("C1001");
    FixedClock clock;
    ChatDispatcher d(&services, {&session, &clock, nullptr});

    QStringList results;
    d.endAll([&](const QString &e) { results << (e.isEmpty() ? "ended" : e); });
    EXPECT_EQ(results, QStringList{"ended"});
    EXPECT_TRUE(calls.log.isEmpty());

    for (int n : {1, 2, 5}) {
        d.take(n, QStringLiteral("W%1").arg(n), QStringLiteral("V%1").arg(n));
        d.conversation(n).start(Conversation::captionOf(n), QStringLiteral("W%1").arg(n), "open");
    }
    script.reply("RemoveChatId", "");
    script.reply("RemoveChatId", "!fail");
    d.endAll([&](const QString &e) { results << (e.isEmpty() ? "ended" : e); });
    ASSERT_EQ(results.size(), 2);
    EXPECT_NE(results[1], "ended");
    EXPECT_FALSE(d.endingAll());
    EXPECT_EQ(d.freeSlots(), (QStringList{"tabsheet3", "tabsheet4", "tabsheet1", "tabsheet5"}));
    EXPECT_EQ(d.state(2), SlotState::Active);

    d.endAll([&](const QString &e) { results << (e.isEmpty() ? "ended" : e); });
    EXPECT_EQ(results.last(), "ended");
    EXPECT_TRUE(d.allFree());
    QStringList removed;
    for (const QStringList &call : calls.log)
        if (call.first() == "RemoveChatId")
            removed << call[1] + "/" + call[2];
    EXPECT_EQ(removed, (QStringList{QStringLiteral("访客一/W1"), QStringLiteral("访客二/W2"),
                                    QStringLiteral("访客五/W5"), QStringLiteral("访客二/W2")}));
}

// What the visitor is typing stands until his text arrives, the next report
// replaces it, or five seconds pass without one; a free slot shows none, and
// freeing the slot forgets who the visitor was.
TEST(Conversation, ShowsWhatTheVisitorTypesUntilItArrives) {
    Talk t(2);
    QSignalSpy typing(t.c.get(), &Conversation::typingChanged);
    t.c->showTyping(QStringLiteral("ignored while free"));
    EXPECT_TRUE(t.c->typing().isEmpty());

    t.open();
    VisitorIdentity who;
    who.name = QStringLiteral("<b>张三</b>");
    who.queuedMs = 1000;
    who.handedMs = 66000;
    t.c->setIdentity(who);
    EXPECT_EQ(t.c->identity().lines(),
              (QStringList{QStringLiteral("姓名：<b>张三</b>"), QStringLiteral("等待：1 分 5 秒")}));

    t.c->showTyping(QString(300, QLatin1Char('x')) + QStringLiteral("请问"));
    EXPECT_EQ(t.c->typing().size(), Conversation::TypingMax) << "the last characters are kept";
    EXPECT_TRUE(t.c->typing().endsWith(QStringLiteral("请问")));
    t.script.reply("GetChatLog", QStringLiteral("请问价格"));
    t.c->poll();
    EXPECT_TRUE(t.c->typing().isEmpty()) << "the text arrived";

    t.c->showTyping(QStringLiteral("还有"));
    auto *timeout = t.c->findChild<QTimer *>(QStringLiteral("typingTimeout"));
    ASSERT_TRUE(timeout && timeout->isActive());
    EXPECT_EQ(timeout->interval(), Conversation::TypingShownMs);
    QMetaObject::invokeMethod(timeout, "timeout");
    EXPECT_TRUE(t.c->typing().isEmpty()) << "five seconds without a report";
    EXPECT_EQ(typing.size(), 4);

    t.c->release();
    EXPECT_FALSE(t.c->identity().known());
}
