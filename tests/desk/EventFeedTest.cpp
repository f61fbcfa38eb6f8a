// Following the service's event channel: the probe, the held asks from the
// cursor, a channel that goes down and comes back, a service without one.
#include "console/desk/EventFeed.h"

#include "contract/ServiceError.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace {

// A channel whose asks wait until the test answers them.
class HeldEvents final : public EventPort {
public:
    EventBatch next(const QString &cursor, int waitSeconds) override {
        std::unique_lock lock(m_mutex);
        m_asked << cursor;
        m_waits << waitSeconds;
        m_wake.wait(lock, [this] { return !m_answers.empty() || m_aborted; });
        if (m_aborted)
            throw ServiceError(ServiceError::Kind::Transport, QStringLiteral("aborted"));
        auto answer = std::move(m_answers.front());
        m_answers.pop_front();
        return answer();
    }
    void abortCall() override {
        std::lock_guard lock(m_mutex);
        m_aborted = true;
        m_wake.notify_all();
    }
    void answer(std::function<EventBatch()> a) {
        std::lock_guard lock(m_mutex);
        m_answers.push_back(std::move(a));
        m_wake.notify_all();
    }
    void answer(const QString &cursor, QList<ServiceEvent> events = {}, bool expired = false) {
        answer([=] {
            EventBatch b;
            b.cursor = cursor;
            b.events = events;
            b.expired = expired;
            return b;
        });
    }
    QStringList asked() const {
        std::lock_guard lock(m_mutex);
        return m_asked;
    }
    QList<int> waits() const {
        std::lock_guard lock(m_mutex);
        return m_waits;
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<EventBatch()>> m_answers;
    QStringList m_asked;
    QList<int> m_waits;
    bool m_aborted = false;
};

struct Feed {
    HeldEvents *port = new HeldEvents;
    CallWatch watch;
    EventFeed feed{ServiceChannel<EventPort>(std::unique_ptr<EventPort>(port), CallMode::Worker, &watch)};
    QSignalSpy live{&feed, &EventFeed::liveChanged};
    QSignalSpy events{&feed, &EventFeed::eventArrived};
    QSignalSpy caughtUp{&feed, &EventFeed::catchUp};

    bool asks(int count) {
        return QTest::qWaitFor([&] { return port->asked().size() >= count; }, 5000);
    }
};

ServiceEvent text(const QString &id, const QString &chat) {
    ServiceEvent e;
    e.id = id;
    e.type = ServiceEvent::Type::Text;
    e.chatCode = chat;
    return e;
}

} // namespace

// The probe asks where "now" is; from then on each ask goes on from the last
// cursor and is held; going live asks for a catch-up once, and the events come
// in order.
TEST(EventFeed, ProbesThenHoldsAsksFromTheCursor) {
    Feed f;
    f.feed.start();
    ASSERT_TRUE(f.asks(1));
    f.port->answer(QStringLiteral("5"));
    ASSERT_TRUE(f.asks(2));
    EXPECT_TRUE(f.feed.live());
    EXPECT_EQ(f.live.size(), 1);
    EXPECT_EQ(f.caughtUp.size(), 1);

    f.port->answer(QStringLiteral("7"), {text("6", "C1"), text("7", "C2")});
    ASSERT_TRUE(f.asks(3));
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.events.size() == 2; }, 5000));
    EXPECT_EQ(f.events[0][0].value<ServiceEvent>().chatCode, QStringLiteral("C1"));
    EXPECT_EQ(f.events[1][0].value<ServiceEvent>().chatCode, QStringLiteral("C2"));
    EXPECT_EQ(f.port->asked(), (QStringList{QString(), "5", "7"}));
    EXPECT_EQ(f.port->waits(), (QList<int>{0, EventPort::LongestWaitSeconds, EventPort::LongestWaitSeconds}));
    EXPECT_EQ(f.caughtUp.size(), 1) << "live all along";

    // A cursor the service no longer keeps: everything is asked for once.
    f.port->answer(QStringLiteral("90"), {}, true);
    ASSERT_TRUE(f.asks(4));
    EXPECT_EQ(f.caughtUp.size(), 2);
    EXPECT_EQ(f.port->asked().last(), QStringLiteral("90"));
    f.feed.stop();
    EXPECT_FALSE(f.feed.live());
}

// A failed ask puts the console back on its polls and is tried again after a
// pause (at once when the service is known to answer again), from the same
// cursor; back live, it catches up.
TEST(EventFeed, ADownChannelFallsBackAndResumesFromItsCursor) {
    Feed f;
    f.feed.start();
    ASSERT_TRUE(f.asks(1));
    f.port->answer(QStringLiteral("5"));
    ASSERT_TRUE(f.asks(2));
    f.port->answer(
        []() -> EventBatch { throw ServiceError(ServiceError::Kind::Transport, QStringLiteral("down")); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f.feed.live(); }, 5000));
    QTimer *retry = f.feed.findChild<QTimer *>(QStringLiteral("eventRetryTimer"));
    ASSERT_NE(retry, nullptr);
    EXPECT_TRUE(retry->isActive());
    EXPECT_EQ(retry->interval(), EventFeed::RetryMs);

    f.watch.failed(ServiceError(ServiceError::Kind::Transport, QStringLiteral("down")));
    f.watch.answered(); // another call got through
    ASSERT_TRUE(f.asks(3));
    EXPECT_EQ(f.port->asked().last(), QStringLiteral("5"));
    f.port->answer(QStringLiteral("8"), {text("8", "C1")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.events.size() == 1; }, 5000));
    EXPECT_TRUE(f.feed.live());
    EXPECT_EQ(f.caughtUp.size(), 2);
    f.feed.stop();
}

// A service without the channel is asked once and then polled as always.
TEST(EventFeed, AServiceWithoutTheChannelIsAskedOnce) {
    Feed f;
    f.feed.start();
    ASSERT_TRUE(f.asks(1));
    f.port->answer([] {
        EventBatch none;
        none.offered = false;
        return none;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f.feed.busy(); }, 5000));
    EXPECT_FALSE(f.feed.offered());
    EXPECT_FALSE(f.feed.live());
    f.feed.retryNow();
    QTest::qWait(50);
    EXPECT_EQ(f.port->asked().size(), 1);
    EXPECT_EQ(f.live.size(), 0);
}

TEST(EventFeed, ReadsTheServicesReply) {
    const EventBatch b = EventPort::parse(
        R"({"cursor":"12","events":[{"id":"11","type":"text","chat":"K1"},{"id":"12","type":"new-kind"}]})");
    EXPECT_EQ(b.cursor, QStringLiteral("12"));
    ASSERT_EQ(b.events.size(), 2);
    EXPECT_EQ(b.events[0].type, ServiceEvent::Type::Text);
    EXPECT_EQ(b.events[0].chatCode, QStringLiteral("K1"));
    EXPECT_EQ(b.events[1].type, ServiceEvent::Type::Other);
    EXPECT_FALSE(b.expired);
    EXPECT_TRUE(EventPort::parse(R"({"cursor":"3","expired":true,"events":[]})").expired);
    // What the visitor types and who he is: outside text, kept within bounds.
    const EventBatch who = EventPort::parse(
        QStringLiteral(
            R"({"cursor":"4","events":[{"id":"4","type":"typing","chat":"K1","text":"%1"},)"
            R"({"id":"4","type":"request","chat":"K2","name":"%2","referrer":"https://a.example/<i>",)"
            R"("browser":"Mozilla","queued":1700000000123}]})")
            .arg(QString(250, QLatin1Char('x')) + QStringLiteral("请问"), QString(40, QLatin1Char('n')))
            .toUtf8());
    ASSERT_EQ(who.events.size(), 2);
    EXPECT_EQ(who.events[0].type, ServiceEvent::Type::Typing);
    EXPECT_EQ(who.events[0].text.size(), ServiceEvent::TypingMax);
    EXPECT_TRUE(who.events[0].text.endsWith(QStringLiteral("请问")));
    EXPECT_EQ(who.events[1].name.size(), ServiceEvent::NameMax);
    EXPECT_EQ(who.events[1].referrer, QStringLiteral("https://a.example/<i>"));
    EXPECT_EQ(who.events[1].queuedMs, 1700000000123LL);
    for (const char *bad : {"", "[]", "{\"events\":[]}", "{not json"})
        EXPECT_THROW(EventPort::parse(bad), ServiceError) << bad;
}
