// The scripted replies of the control interface, in the order they are used.

#include "host/soap/ReplyScripts.h"

#include "tests/support/Printers.h"

#include <gtest/gtest.h>

namespace {

using namespace host;

// Two scripts are queued for Op. twice (remaining 2) is used up first, then always, whose
// remaining of -1 keeps it in use, so four takes give twice, twice, always, always.
TEST(ReplyScripts, AreUsedInOrderForTheirCount) {
    ReplyScripts scripts;
    ScriptedReply twice;
    twice.kind = ScriptedReply::Kind::Result;
    twice.result = QStringLiteral("twice");
    twice.remaining = 2;
    ScriptedReply always;
    always.kind = ScriptedReply::Kind::Result;
    always.result = QStringLiteral("always");
    always.remaining = -1;
    scripts.add(QStringLiteral("Op"), twice);
    scripts.add(QStringLiteral("Op"), always);
    scripts.add(QStringLiteral("Other"), twice);

    QStringList taken;
    for (int i = 0; i < 4; ++i)
        taken << scripts.take(QStringLiteral("Op")).value_or(ScriptedReply{}).result;
    EXPECT_EQ(taken, (QStringList{"twice", "twice", "always", "always"}));
    // Clearing Op leaves Other's copy of twice in place.
    scripts.clear(QStringLiteral("Op"));
    EXPECT_FALSE(scripts.take(QStringLiteral("Op")));
    EXPECT_TRUE(scripts.take(QStringLiteral("Other")));
    // An empty name clears every operation's scripts, so Other is gone too.
    scripts.clear({});
    EXPECT_FALSE(scripts.take(QStringLiteral("Other")));
}

} // namespace
