#include "console/chat/ChatDispatcher.h"
#include "console/session/Session.h"
#include "tests/support/Doubles.h"
#include "tests/support/Printers.h"
#include "tests/support/ScriptedPorts.h"
#include "tests/support/ScriptedServices.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

replies::ChatRequest request(const QString &code, const QString &visitor) {
    replies::ChatRequest r;
    r.chatCode = code;
    r.visitorId = visitor;
    r.openingText = QStringLiteral("你好");
    r.details.ip = QStringLiteral("10.0.0.9");
    r.details.region = QStringLiteral("本地");
    r.details.searchEngine = QStringLiteral("搜搜");
    r.details.keyword = QStringLiteral("客服");
    r.details.browser = QStringLiteral("Firefox");
    r.details.resolution = QStringLiteral("1366*768");
    return r;
}

const QStringList AllSlots = {"tabsheet1", "tabsheet2", "tabsheet3", "tabsheet4", "tabsheet5"};

} // namespace

// Requests go to the free slots in list order; the sixth gets the busy reply and
// takes nothing; a slot given back goes to the end of the list.
TEST(ChatDispatcher, HandsRequestsToFreeSlotsInOrderThenAnswersBusy) {
    ChatDispatcher d;
    QSignalSpy states(&d, &ChatDispatcher::slotStateChanged);
    EXPECT_EQ(d.freeSlots(), AllSlots);
    for (int n = 1; n <= 5; ++n) {
        const Dispatch out =
            d.dispatch(request(QStringLiteral(" CC%1 ").arg(n), QStringLiteral("V%1").arg(n)),
                       QStringLiteral("小李"), QStringLiteral("09:05:07"));
        ASSERT_EQ(out.kind, Dispatch::Kind::HandedOver);
        EXPECT_EQ(out.slot, n);
        EXPECT_EQ(out.chatCode, QStringLiteral("CC%1").arg(n)) << "trimmed";
        EXPECT_EQ(d.state(n), SlotState::Active);
        EXPECT_EQ(d.visitorId(n), QStringLiteral("V%1").arg(n));
        EXPECT_EQ(d.chatCode(n), QStringLiteral("CC%1").arg(n));
    }
    EXPECT_EQ(states.size(), 5);
    EXPECT_TRUE(d.freeSlots().isEmpty());

    const Dispatch busy = d.dispatch(request(QStringLiteral("CC6"), QStringLiteral("V6")),
                                     QStringLiteral("小李"), QStringLiteral("09:05:08"));
    EXPECT_EQ(busy.kind, Dispatch::Kind::Busy);
    EXPECT_EQ(busy.slot, 0);
    EXPECT_EQ(busy.busyText,
              QStringLiteral("<span style=font-size:12px>客服正忙请稍后...09:05:08</span><br>"));
    EXPECT_EQ(d.latestVisitorId(), QStringLiteral("V6"));
    EXPECT_EQ(d.latestChatCode(), QStringLiteral("CC6"));

    d.release(3);
    d.release(1);
    EXPECT_EQ(d.freeSlots(), (QStringList{"tabsheet3", "tabsheet1"}));
    EXPECT_EQ(d.state(3), SlotState::Free);
    EXPECT_TRUE(d.visitorId(3).isEmpty());
    d.release(3); // closed again: listed once
    EXPECT_EQ(d.freeSlots(), (QStringList{"tabsheet3", "tabsheet1"}));
    EXPECT_EQ(d.dispatch(request("CC7", "V7"), QString(), QString()).slot, 3);
}

// What a hand-over writes: the first slot's opening line carries no time, the
// others do; the visitor list row and the slot's label come from the details.
TEST(ChatDispatcher, OpeningLineRowAndLabel) {
    ChatDispatcher d;
    const Dispatch first = d.dispatch(request("A", "VA"), QStringLiteral("小李"), QStringLiteral("09:05:07"));
    EXPECT_EQ(first.openingLine, QStringLiteral("<span style=font-size:12px>[小李]<br>你好</span><br>"));
    const Dispatch second =
        d.dispatch(request("B", "VB"), QStringLiteral("小李"), QStringLiteral("09:05:07"));
    EXPECT_EQ(second.openingLine,
              QStringLiteral("<span style=font-size:12px>[小李]09:05:07<br>你好</span><br>"));
    EXPECT_EQ(second.visitorRow,
              (QStringList{"VB", "10.0.0.9", "本地", "搜搜", "", "客服", "Firefox", "1366*768"}));
    EXPECT_EQ(second.visitorLabel, QStringLiteral("10.0.0.9 本地"));
}

// A slot's states: a free slot stays free, a taken one is active and a poll
// without an answer (here: no client at all) stalls it; closing the window
// frees all, the names in their first order.
TEST(ChatDispatcher, SlotStates) {
    ChatDispatcher d;
    QSignalSpy states(&d, &ChatDispatcher::slotStateChanged);
    d.conversation(2).poll();
    EXPECT_EQ(d.state(2), SlotState::Free);
    d.take(2, "B", "VB");
    d.take(4, "D", "VD");
    d.conversation(2).poll();
    EXPECT_EQ(d.state(2), SlotState::Stalled);
    EXPECT_EQ(d.state(4), SlotState::Active);
    EXPECT_EQ(states.size(), 3);
    EXPECT_EQ(d.freeSlots(), (QStringList{"tabsheet1", "tabsheet3", "tabsheet5"}));
    EXPECT_FALSE(d.allFree());
    EXPECT_TRUE(d.hasOpenChats());
    EXPECT_EQ(d.state(0), SlotState::Free) << "no such slot";
    EXPECT_EQ(d.state(6), SlotState::Free) << "no such slot";

    QSignalSpy free(&d, &ChatDispatcher::freeSlotsChanged);
    d.releaseAll();
    EXPECT_TRUE(d.allFree());
    EXPECT_FALSE(d.hasOpenChats());
    EXPECT_EQ(d.freeSlots(), AllSlots);
    EXPECT_EQ(free.size(), 1);
    for (int n = 1; n <= 5; ++n) {
        EXPECT_EQ(d.state(n), SlotState::Free) << n;
        EXPECT_TRUE(d.chatCode(n).isEmpty()) << n;
    }
}

// Every slot signs with the one display name; unread texts add up over slots.
TEST(ChatDispatcher, SignatureAndUnreadOfAllSlots) {
    ChatDispatcher d;
    d.setAgentDisplayName(QStringLiteral("小李"));
    for (int n = 1; n <= 5; ++n)
        EXPECT_EQ(d.conversation(n).signature(), QStringLiteral("小李"));
    EXPECT_EQ(d.unreadTexts(), 0);
}

// Each slot labels its visitor's texts with that slot's own visitor ID, whatever
// request came last.
TEST(ChatDispatcher, VisitorTextCarriesItsSlotsVisitorId) {
    ScriptedCalls calls;
    ServiceScript script{{}, &calls};
    ScriptedServices services;
    services.makeChat = [&](ServiceClient) { return std::make_unique<ScriptedChatPort>(&script); };
    Session session;
    session.companyCode = QStringLiteral("C1001");
    FixedClock clock;
    ChatDispatcher d(&services, {&session, &clock, nullptr});
    QStringList lines;
    for (int n : {1, 2})
        QObject::connect(&d.conversation(n), &Conversation::appended, &d,
                         [&, n](const QString &fragment) { lines << QString::number(n) + ":" + fragment; });
    d.dispatch(request("A", "VA"), QStringLiteral("小李"), QStringLiteral("09:05:07"));
    d.dispatch(request("B", "VB"), QStringLiteral("小李"), QStringLiteral("09:05:07"));
    script.reply("GetChatLog", "from A");
    d.conversation(1).poll();
    d.dispatch(request("C", "VC"), QStringLiteral("小李"), QStringLiteral("09:05:07")); // another slot's
    script.reply("GetChatLog", "again");
    d.conversation(1).poll();
    script.reply("GetChatLog", "from B");
    d.conversation(2).poll();
    EXPECT_EQ(lines, (QStringList{"1:[VA]09:05:07<br>from A<br>", "1:[VA]09:05:07<br>again<br>",
                                  "2:[VB]09:05:07<br>from B<br>"}));
    EXPECT_EQ(d.latestVisitorId(), QStringLiteral("VC"));
}
