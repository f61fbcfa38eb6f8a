// The console's request poll without its window: scripted ports answering at
// once, or from the client's own thread as in the console.
#include "console/window/ChatRequestPoll.h"
#include "console/session/Session.h"
#include "tests/support/Printers.h"
#include "tests/support/ScriptedPorts.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

struct Poll {
    ScriptedCalls calls;
    ServiceScript script{{}, &calls};
    Session session;
    std::unique_ptr<ChatRequestPoll> poll;
    QList<replies::ChatRequest> requests;
    QList<bool> failures;
    int recoveries = 0;

    explicit Poll(CallMode mode = CallMode::Inline) {
        session.companyCode = QStringLiteral("C1001");
        session.agentAccount = QStringLiteral("admin");
        session.agentAccountAsTyped = QStringLiteral(" admin ");
        poll = std::make_unique<ChatRequestPoll>(
            ServiceChannel<ChatServicePort>(std::make_unique<ScriptedChatPort>(&script), mode), session);
        QObject::connect(poll.get(), &ChatRequestPoll::requestArrived,
                         [this](const replies::ChatRequest &r) { requests << r; });
        QObject::connect(poll.get(), &ChatRequestPoll::failed, [this](bool first) { failures << first; });
        QObject::connect(poll.get(), &ChatRequestPoll::recovered, [this] { ++recoveries; });
    }
    void reply(const char *text) { script.reply("GetChatId", QString::fromUtf8(text)); }
};

} // namespace

TEST(ChatRequestPoll, AsksWithTheTrimmedAccountAndHandsOverEachRequest) {
    Poll p;
    EXPECT_EQ(p.poll->timer()->objectName(), QStringLiteral("Timer2"));
    p.poll->start();
    EXPECT_TRUE(p.poll->timer()->isActive());
    EXPECT_EQ(p.poll->timer()->interval(), 5000);
    p.reply("C C1, V<b>1</b> ,你 好,1.2.3.4|k w|B|E|R|G");
    p.poll->pollNow();
    EXPECT_EQ(p.calls.log, (QList<QStringList>{{"GetChatId", "admin", "C1001"}}));
    ASSERT_EQ(p.requests.size(), 1);
    EXPECT_EQ(p.requests[0].chatCode, QStringLiteral("CC1"));
    EXPECT_EQ(p.requests[0].visitorId, QStringLiteral("V<b>1</b>"));
    EXPECT_TRUE(p.failures.isEmpty());
}

TEST(ChatRequestPoll, RepliesThatAreNoRequestHandOverNothing) {
    for (const char *reply : {"", "  ", "ok", "无", " o k "}) {
        Poll p;
        p.reply(reply);
        p.poll->pollNow();
        EXPECT_TRUE(p.requests.isEmpty()) << reply;
        EXPECT_TRUE(p.failures.isEmpty()) << reply;
        EXPECT_FALSE(p.poll->failing());
    }
}

// No answer, or one that cannot be read: the poll goes on after growing pauses
// up to the ceiling; the first answer brings the interval back, once.
TEST(ChatRequestPoll, FailuresPauseLongerUntilTheServiceAnswers) {
    for (const char *bad : {"!fail", "abc", "CC1,V1,hi", "CC1,V1,hi,1.2.3.4|kw"}) {
        SCOPED_TRACE(bad);
        Poll p;
        p.poll->start();
        for (int pause : {5000, 10000, 20000, 30000, 30000}) {
            p.reply(bad);
            p.poll->pollNow();
            EXPECT_TRUE(p.poll->timer()->isActive());
            EXPECT_EQ(p.poll->timer()->interval(), pause);
        }
        EXPECT_EQ(p.failures, (QList<bool>{true, false, false, false, false}));
        EXPECT_TRUE(p.poll->failing());
        EXPECT_EQ(p.recoveries, 0);

        p.reply("CC2,V2,hi,1.2.3.4|kw|B|E|R|G");
        p.poll->pollNow();
        EXPECT_EQ(p.poll->timer()->interval(), 5000);
        EXPECT_EQ(p.recoveries, 1);
        EXPECT_EQ(p.requests.size(), 1) << "the request that came with the answer is handed over";
        p.poll->pollNow();
        EXPECT_EQ(p.recoveries, 1);
    }
}

TEST(ChatRequestPoll, TheBusyReplyGoesOutOnTheSameClientAndItsFailureIsThePolls) {
    Poll p;
    p.poll->start();
    p.script.reply("WriteLog", QStringLiteral("!fail"));
    p.poll->sendBusyReply(QStringLiteral("CC6"), QStringLiteral("客服正忙请稍后..."));
    EXPECT_EQ(p.calls.log, (QList<QStringList>{{"WriteLog", "C1001", "CC6", "客服正忙请稍后..."}}));
    EXPECT_EQ(p.failures, QList<bool>{true});
    EXPECT_EQ(p.poll->timer()->interval(), 5000);
}

// One call at a time: a tick while the poll is out asks nothing; once stopped,
// replies still on their way are dropped and nothing more is asked.
TEST(ChatRequestPoll, OneCallAtATimeAndNothingAfterStop) {
    Poll p(CallMode::Worker);
    p.reply("CC1,V1,hi,1.2.3.4|kw|B|E|R|G");
    p.poll->pollNow();
    p.poll->pollNow();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !p.poll->busy(); }, 5000));
    EXPECT_EQ(p.calls.ops(), QStringList{"GetChatId"});
    EXPECT_EQ(p.requests.size(), 1);

    p.reply("CC2,V2,hi,1.2.3.4|kw|B|E|R|G");
    p.script.reply("WriteLog", QStringLiteral("!fail"));
    p.poll->pollNow();
    p.poll->sendBusyReply(QStringLiteral("CC9"), QStringLiteral("busy"));
    p.poll->stop();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !p.poll->busy(); }, 5000));
    EXPECT_EQ(p.requests.size(), 1);
    EXPECT_TRUE(p.failures.isEmpty());
    EXPECT_FALSE(p.poll->timer()->isActive());
}

// Paused while the chats are being ended: the poll on its way is handed over
// first, then `then` runs; nothing is asked until it goes on, and the timer
// comes back only where it ran.
TEST(ChatRequestPoll, APauseWaitsForThePollOnItsWayAndAsksNothing) {
    Poll p(CallMode::Worker);
    p.poll->start();
    p.reply("CC1,V1,hi,1.2.3.4|kw|B|E|R|G");
    p.poll->pollNow();
    int thens = 0;
    p.poll->pause([&] {
        EXPECT_EQ(p.requests.size(), 1) << "handed over before";
        ++thens;
    });
    EXPECT_EQ(thens, 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return thens == 1; }, 5000));
    EXPECT_FALSE(p.poll->timer()->isActive());
    p.poll->pollNow();
    EXPECT_FALSE(p.poll->busy());
    EXPECT_EQ(p.calls.ops(), QStringList{"GetChatId"});
    p.poll->resume();
    EXPECT_TRUE(p.poll->timer()->isActive());
    EXPECT_EQ(p.poll->timer()->interval(), 5000);

    Poll idle;
    int at = 0;
    idle.poll->pause([&] { ++at; });
    EXPECT_EQ(at, 1) << "nothing on its way: at once";
    idle.poll->resume();
    EXPECT_FALSE(idle.poll->timer()->isActive()) << "it did not run before";
}
