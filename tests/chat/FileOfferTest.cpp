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
    // Runs once with the file client accepting WriteLog and once with it failing, so the
    // callback's result follows delivery while the notice is checked both times.
    for (bool delivered : {true, false}) {
        SCOPED_TRACE(delivered);
        ScriptedCalls slotCalls, fileCalls;
        // Each port records into its own call log, which lets the test tell the slot's client from
        // the file window's.
        ServiceScript slotScript{{}, &slotCalls}, fileScript{{}, &fileCalls};
        Session session;
        // The company code becomes WriteLog's second argument, as the expected log entry shows.
        session.companyCode = QStringLiteral("C1001");
        FixedClock clock;
        Conversation c(4,
                       ServiceChannel<ChatServicePort>(std::make_unique<ScriptedChatPort>(&slotScript),
                                                       CallMode::Inline),
                       ConversationContext{&session, &clock, nullptr});
        // The blanks in " K4 " are kept; the expected WriteLog carries the key unchanged.
        c.take(QStringLiteral(" K4 "), QStringLiteral("V4"));
        // The spy is attached after take, so it counts only what the offer appends.
        QSignalSpy appended(&c, &Conversation::appended);
        FileOffer offer(c, ServiceChannel<ChatServicePort>(std::make_unique<ScriptedChatPort>(&fileScript),
                                                           CallMode::Inline));
        if (!delivered)
            fileScript.reply("WriteLog", "!fail");
        QList<bool> results;
        // 1258291 bytes is about 1.2 MB (1258291 / 1048576 ≈ 1.2); the blank and the angle
        // brackets check percent-encoding in the href and HTML escaping in the shown name.
        offer.offer(QStringLiteral("http://files.example.com"), QStringLiteral("报价 单<1>.xls"), 1258291,
                    [&](bool ok) { results << ok; });

        EXPECT_EQ(results, QList<bool>{delivered});
        ASSERT_EQ(appended.size(), 1) << "the notice stays also when the link did not go";
        EXPECT_EQ(appended[0][0].toString(),
                  QStringLiteral("<span style=font-size:12px>文件上传成功！</span><br>"));
        EXPECT_TRUE(slotCalls.log.isEmpty()) << "the slot's own client is not used";
        ASSERT_EQ(fileCalls.log.size(), 1);
        EXPECT_EQ(fileCalls.log[0],
                  (QStringList{"WriteLog", "C1001", " K4 ",
                               QStringLiteral("[<a target=_blank href=http://files.example.com/user/files/"
                                              "%E6%8A%A5%E4%BB%B7%20%E5%8D%95%3C1%3E.xls>接受</a>] "
                                              "报价 单&lt;1&gt;.xls (1.2 MB)")}));
    }
}

// The visitor sees the file's name and its size in the unit that reads best.
TEST(FileOffer, ReadableSizes) {
    // Cases sit on the unit boundaries: 1023 stays in bytes, 1024 gives 1.0 KB, 1048575 still
    // shows 1024.0 KB, and 12800 / 1024 gives 12.5 KB.
    struct Case {
        qint64 bytes;
        const char *shown;
    } cases[] = {{0, "0 B"},         {532, "532 B"},         {1023, "1023 B"},    {1024, "1.0 KB"},
                 {12800, "12.5 KB"}, {1048575, "1024.0 KB"}, {1048576, "1.0 MB"}, {1258291, "1.2 MB"}};
    // Streaming the byte count names the case that failed.
    for (const Case &c : cases)
        EXPECT_EQ(FileOffer::readableSize(c.bytes), QLatin1String(c.shown)) << c.bytes;
}
