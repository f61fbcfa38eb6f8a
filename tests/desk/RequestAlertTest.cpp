// A request nobody can miss: it rings at once and again every few seconds
// while it waits, and stops the moment it no longer waits.
#include "console/desk/RequestAlert.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

TEST(RequestAlert, RingsWhileARequestWaitsAndStopsWhenItEnds) {
    qint64 now = 1'000'000;
    RequestAlert alert([&now] { return now; });
    QSignalSpy rings(&alert, &RequestAlert::ring);
    QSignalSpy changed(&alert, &RequestAlert::waitingChanged);

    alert.announced({QStringLiteral("K1"), QStringLiteral("张三"), QStringLiteral("在吗"), 0});
    alert.announced({QStringLiteral("K1"), QStringLiteral("张三"), QStringLiteral("在吗"), 0}); // told twice
    alert.announced({QStringLiteral("K2"), QString(), QString(), now - 5000});
    EXPECT_EQ(rings.size(), 2);
    ASSERT_EQ(alert.waiting().size(), 2);
    EXPECT_EQ(alert.waiting()[0].sinceMs, now) << "when the console heard of it";
    EXPECT_TRUE(alert.timer()->isActive());
    EXPECT_EQ(alert.timer()->interval(), RequestAlert::DefaultRepeatSeconds * 1000);
    QMetaObject::invokeMethod(alert.timer(), "timeout");
    EXPECT_EQ(rings.size(), 3) << "again while they wait";

    alert.ended(QStringLiteral(" K1 "));
    EXPECT_TRUE(alert.timer()->isActive());
    alert.ended(QStringLiteral("K2"));
    EXPECT_TRUE(alert.waiting().isEmpty());
    EXPECT_FALSE(alert.timer()->isActive());
    EXPECT_TRUE(changed.last()[0].value<QList<WaitingRequest>>().isEmpty());
    alert.ended(QStringLiteral("K2")); // nothing more to say
    EXPECT_EQ(changed.size(), 4);

    // 0: once per request. A request no word ends is forgotten in time.
    alert.setRepeatSeconds(0);
    alert.announced({QStringLiteral("K3"), QString(), QString(), 0});
    EXPECT_FALSE(alert.timer()->isActive());
    now += RequestAlert::ForgetAfterMs + 1;
    alert.announced({QStringLiteral("K4"), QString(), QString(), 0});
    ASSERT_EQ(alert.waiting().size(), 1);
    EXPECT_EQ(alert.waiting()[0].chatCode, QStringLiteral("K4"));
}
