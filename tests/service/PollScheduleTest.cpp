// The schedule every console poll keeps: when it asks, how failures pause it,
// and how the first answer after an outage brings every poll back at once.
#include "console/service/PollSchedule.h"
#include "console/service/CallWatch.h"

#include <gtest/gtest.h>

namespace {

struct Poll {
    explicit Poll(int interval, RetryPause pause = RetryPause(1000, 4000))
        : schedule(interval, pause) {
        schedule.setAsk([this] { ++asks; });
    }
    PollSchedule schedule;
    int asks = 0;
};

ServiceError lostConnection() {
    return ServiceError(ServiceError::Kind::Transport, QStringLiteral("down"));
}

} // namespace

TEST(PollSchedule, OneAskAtATimeAndGrowingPausesUntilAnAnswer) {
    Poll p(500);
    p.schedule.start();
    EXPECT_EQ(p.schedule.timer()->interval(), 500);
    p.schedule.askNow();
    p.schedule.askNow(); // the first is still on its way
    EXPECT_EQ(p.asks, 1);

    QList<int> pauses;
    QList<bool> firsts;
    for (int i = 0; i < 4; ++i) {
        if (i > 0)
            p.schedule.askNow();
        firsts << p.schedule.failed();
        pauses << p.schedule.timer()->interval();
        EXPECT_TRUE(p.schedule.timer()->isActive());
    }
    EXPECT_EQ(pauses, (QList<int>{1000, 2000, 4000, 4000}));
    EXPECT_EQ(firsts, (QList<bool>{true, false, false, false}));

    p.schedule.askNow();
    EXPECT_TRUE(p.schedule.answered()) << "the answer ends the run";
    EXPECT_EQ(p.schedule.timer()->interval(), 500);
    EXPECT_FALSE(p.schedule.failing());

    // A poll asked only when needed retries a failure once per pause.
    Poll onDemand(0);
    onDemand.schedule.askNow();
    onDemand.schedule.failed();
    EXPECT_TRUE(onDemand.schedule.timer()->isActive());
    QMetaObject::invokeMethod(onDemand.schedule.timer(), "timeout");
    EXPECT_EQ(onDemand.asks, 2);
    EXPECT_FALSE(onDemand.schedule.timer()->isActive()) << "no regular asks";
    onDemand.schedule.answered();
    EXPECT_FALSE(onDemand.schedule.timer()->isActive());
}

// The first answer of any call after calls failed to reach the service ends
// the pause of every poll that follows the watch; a poll that did not fail, or
// is stopped, is not asked.
TEST(PollSchedule, TheServiceBackEndsEveryPause) {
    CallWatch watch;
    Poll failing(5000), quiet(5000), stopped(5000);
    for (Poll *p : {&failing, &quiet, &stopped}) {
        p->schedule.follow(&watch);
        p->schedule.start();
    }
    for (Poll *p : {&failing, &stopped}) {
        p->schedule.askNow();
        p->schedule.failed();
    }
    stopped.schedule.stop();
    watch.failed(lostConnection());
    watch.answered();
    EXPECT_EQ(failing.asks, 2);
    EXPECT_EQ(quiet.asks, 0);
    EXPECT_EQ(stopped.asks, 1);
}

// A pause waits for the ask on its way; nothing is asked until the poll
// resumes, and its timer runs again only if it ran before.
TEST(PollSchedule, APauseWaitsForTheAskOnItsWay) {
    Poll p(5000);
    p.schedule.start();
    p.schedule.askNow();
    bool paused = false;
    p.schedule.pause([&paused] { paused = true; });
    EXPECT_FALSE(paused);
    EXPECT_FALSE(p.schedule.timer()->isActive());
    p.schedule.answered();
    EXPECT_TRUE(paused);
    EXPECT_FALSE(p.schedule.timer()->isActive()) << "an answer while paused starts nothing";
    p.schedule.askNow();
    EXPECT_EQ(p.asks, 1);
    p.schedule.resume();
    EXPECT_TRUE(p.schedule.timer()->isActive());
    p.schedule.askNow();
    EXPECT_EQ(p.asks, 2);
}
