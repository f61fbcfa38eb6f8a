// The offer of an uploaded file to a slot's visitor, without a window: the
// notice in the slot's transcript, then the link into the chat through the file
// window's own client.
#include "console/chat/FileOffer.h"
#include "console/chat/Conversation.h"
#include "console/session/Session.h"
#include "tests/support/Doubles.h"
#include "tests/support/Printers.h"
#include "tests/support/ScriptedPorts.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

TEST(FileOffer, NoticeThenLinkIntoTheSlotsChat) {
    for (bool delivered : {true, false}) {
        SCOPED_TRACE(delivered);
        ScriptedCalls slotCalls, fileCalls;
        ServiceScript slotScript{{}, &slotCalls}, fileScript{{}, &fileCalls};
        Session session;
        session.companyCode = QStringLiteral("C1001");
        FixedClock clock;
        Conversation c(4,
                       ServiceChannel<ChatServicePort>(std::make_unique<ScriptedChatPort>(&slotScript),
                                                       CallMode::Inline),
                       ConversationContext{&session, &clock, nullptr});
        c.take(QStringLiteral(" K4 "), QStringLiteral("V4"));
        QSignalSpy appended(&c, &Conversation::appended);
        FileOffer offer(c, ServiceChannel<ChatServicePort>(std::make_unique<ScriptedChatPort>(&fileScript),
                                                           CallMode::Inline));
        if (!delivered)
            fileScript.reply("WriteLog", "!fail");
        QList<bool> results;
        offer.offer(QStringLiteral("http://files.example.com"), QStringLiteral("报价 单.xls"),
                    [&](bool ok) { results << ok; });

        EXPECT_EQ(results, QList<bool>{delivered});
        ASSERT_EQ(appended.size(), 1) << "the notice stays also when the link did not go";
        EXPECT_EQ(appended[0][0].toString(),
                  QStringLiteral("<span style=font-size:12px>文件上传成功！</span><br>"));
        EXPECT_TRUE(slotCalls.log.isEmpty()) << "the slot's own client is not used";
        ASSERT_EQ(fileCalls.log.size(), 1);
        EXPECT_EQ(fileCalls.log[0],
                  (QStringList{"WriteLog", "C1001", " K4 ",
                               QStringLiteral(
                                   "[<a target=_blank href=http://files.example.com/user/files/"
                                   "%E6%8A%A5%E4%BB%B7%20%E5%8D%95.xls>接受</a>]  [<a href=#>取消 </a>]")}));
    }
}
