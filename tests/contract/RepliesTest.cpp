/*
 * Tests the parsers that turn the service's text replies into values. A reply meaning there is
 * nothing to do comes back as std::nullopt or a Nothing kind, and a well-formed one as a struct
 * whose fields are read by position. A reply lacking fields raises a ServiceError of kind
 * ShortReply, which EXPECT_SHORT_REPLY checks. The parsers differ on blanks: some remove them
 * inside fields, one splits on them, and some return the text untouched. Leave-message replies are
 * read record by record and keep what came before a bad record.
 */
#include "contract/Replies.h"
#include "contract/ServiceError.h"

#include "tests/support/Printers.h"

#include <gtest/gtest.h>

using namespace replies;
using namespace Qt::StringLiterals;

namespace {

// Runs the statement and records a failure if it returns normally. A ServiceError of another kind
// fails with its message, while any other exception type leaves the macro and gtest reports it as
// thrown from the test.
#define EXPECT_SHORT_REPLY(statement)                                                                        \
    try {                                                                                                    \
        statement;                                                                                           \
        ADD_FAILURE() << "no ServiceError from " #statement;                                                 \
    } catch (const ServiceError &e) {                                                                        \
        EXPECT_EQ(e.kind(), ServiceError::Kind::ShortReply) << e.message().toStdString();                    \
    }

TEST(CheckUserReply, RefusedOnlyForEmptyOrExactlyLogined) {
    EXPECT_EQ(parseCheckUser(""), std::nullopt);
    EXPECT_EQ(parseCheckUser("logined"), std::nullopt);
    // Anything else, even an error text or another spelling, is the company code.
    for (const QString &reply : {u"C1001"_s, u"Logined"_s, u" logined"_s, u"数据库错误"_s})
        EXPECT_EQ(parseCheckUser(reply), reply);
}

// Blanks are dropped before the length is judged, so " 无 " becomes one double-byte character, two
// GBK bytes, and is read as no request, like "ok".
TEST(GetChatIdReply, NoRequestForEmptyOrTwoGbkBytes) {
    for (const QString &reply : {u""_s, u"   "_s, u"ok"_s, u"o k"_s, u"无"_s, u" 无 "_s})
        EXPECT_EQ(parseGetChatId(reply), std::nullopt) << reply.toStdString();
}

// In "a,b,c,1|2|3|4|5" the fourth field holds five visitor details where the request has six, so
// it is still short.
TEST(GetChatIdReply, OtherShortRepliesAreParsedAndFail) {
    // One or three bytes are taken for a request; lacking fields, the caller fails.
    for (const QString &reply : {u"a"_s, u"abc"_s, u"无a"_s, u"😀"_s, u"a,b,c"_s, u"a,b,c,1|2|3|4|5"_s})
        EXPECT_SHORT_REPLY(parseGetChatId(reply));
}

TEST(GetChatIdReply, FieldsAndVisitorDetailsWithBlanksRemoved) {
    // The fourth comma field carries the visitor details split at '|', and a fifth field, here
    // "extra", is accepted and ignored. Blanks vanish inside every field, so "CH 0 01" reads as
    // "CH001".
    const auto request =
        parseGetChatId(u"CH 0 01,v9, 你好 吗,10.0.0.7|在线 客服|IE 6.0|百度|1024*768|北京,extra"_s);
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(request->chatCode, "CH001");
    EXPECT_EQ(request->visitorId, "v9");
    EXPECT_EQ(request->openingText, u"你好吗"_s);
    EXPECT_EQ(request->details.ip, "10.0.0.7");
    EXPECT_EQ(request->details.keyword, u"在线客服"_s);
    EXPECT_EQ(request->details.browser, "IE6.0");
    EXPECT_EQ(request->details.searchEngine, u"百度"_s);
    EXPECT_EQ(request->details.resolution, "1024*768");
    EXPECT_EQ(request->details.region, u"北京"_s);
}

TEST(GetChatLogReply, OnlyExactLowercaseLeaveEndsTheChat) {
    EXPECT_EQ(parseGetChatLog("").kind, ChatLog::Kind::Nothing);
    EXPECT_EQ(parseGetChatLog("leave").kind, ChatLog::Kind::Left);
    // Case, a trailing blank and markup all make an ordinary message, passed on verbatim.
    for (const QString &reply : {u"Leave"_s, u"LEAVE"_s, u"leave "_s, u"<b>你好</b>"_s}) {
        const ChatLog log = parseGetChatLog(reply);
        EXPECT_EQ(log.kind, ChatLog::Kind::Message);
        EXPECT_EQ(log.message, reply);
    }
}

TEST(CheckViewerReply, EmptyIsNothingElseTheNoticeUnchanged) {
    EXPECT_EQ(parseCheckViewer(""), std::nullopt);
    // Unlike the positional parsers, the notice keeps its blanks and commas, leading and trailing
    // ones included.
    EXPECT_EQ(parseCheckViewer(u" 有新访客, 来自 北京 "_s), u" 有新访客, 来自 北京 "_s);
}

// Builds one record of fifteen '|'-separated fields, with id, visitor and date first. The tests
// join records with '#'.
QString leaveRecord(const QString &id, const QString &date) {
    // Fields as the service sends them: '|' between fields.
    return id + u"|v1|"_s + date +
           u"|张 三|010-1234|a@b.cn|咨询|你好 世界|1.2.3.4|客服|IE|百度|800*600|x|北京"_s;
}

TEST(GetLeaveMsgReply, TwoRecordsWithBlanksRemovedAndDatesCut) {
    // Each date goes through blank removal and then a ten-byte cut: "2024-05-01 12:30:00" becomes
    // "2024-05-0112:30:00" and then "2024-05-01".
    const LeaveMessages parsed = parseGetLeaveMsg(leaveRecord("7", "2024-05-01 12:30:00") + "#" +
                                                  leaveRecord("8", "2024-05-02 08:00:00"));
    EXPECT_TRUE(parsed.complete()) << parsed.failure.toStdString();
    ASSERT_EQ(parsed.records.size(), 2);
    const LeaveMessage &m = parsed.records[0];
    EXPECT_EQ(m.id, "7");
    EXPECT_EQ(m.visitorId, "v1");
    EXPECT_EQ(m.date, "2024-05-01");
    EXPECT_EQ(m.name, u"张三"_s);
    EXPECT_EQ(m.phone, "010-1234");
    EXPECT_EQ(m.email, "a@b.cn");
    EXPECT_EQ(m.subject, u"咨询"_s);
    EXPECT_EQ(m.content, u"你好世界"_s);
    EXPECT_EQ(m.ip, "1.2.3.4");
    EXPECT_EQ(m.keyword, u"客服"_s);
    EXPECT_EQ(m.browser, "IE");
    EXPECT_EQ(m.searchEngine, u"百度"_s);
    EXPECT_EQ(m.resolution, "800*600");
    EXPECT_EQ(m.unused, "x");
    EXPECT_EQ(m.region, u"北京"_s);
    EXPECT_EQ(parsed.records[1].id, "8");
    EXPECT_EQ(parsed.records[1].date, "2024-05-02");
    EXPECT_NO_THROW(parsed.throwIfIncomplete());
}

TEST(GetLeaveMsgReply, EmptyReplyHasNoRecord) {
    const LeaveMessages parsed = parseGetLeaveMsg("   ");
    EXPECT_TRUE(parsed.complete());
    EXPECT_TRUE(parsed.records.isEmpty());
}

TEST(GetLeaveMsgReply, BadRecordKeepsTheRecordsBeforeItAndReportsTheFailure) {
    struct Case {
        const char *name;
        QString reply;
        // goodRecords counts the records before the first bad one. A trailing '#' leaves an empty,
        // short last record, so two are kept. A short record in the middle stops parsing, so the
        // record after it is lost. Fourteen fields are one short of the fifteen a record needs.
        qsizetype goodRecords;
    } cases[] = {
        {"trailing #", leaveRecord("1", "2024-01-01") + "#" + leaveRecord("2", "2024-01-02") + "#", 2},
        {"short record in the middle",
         leaveRecord("1", "2024-01-01") + "#1|2|3#" + leaveRecord("3", "2024-01-03"), 1},
        {"short first record", u"1|2|3|4|5|6|7|8|9|10|11|12|13|14"_s, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const LeaveMessages parsed = parseGetLeaveMsg(c.reply);
        EXPECT_FALSE(parsed.complete());
        EXPECT_EQ(parsed.records.size(), c.goodRecords);
        EXPECT_SHORT_REPLY(parsed.throwIfIncomplete());
    }
}

TEST(GetLeaveMsgReply, DateKeepsItsFirstTenGbkBytes) {
    EXPECT_EQ(leftGbkBytes("2024-05-0112:30:00", 10), "2024-05-01");
    // 年, 月 and 日 count two bytes each, so "2024年5月1" is 4+2+1+2+1 = 10 bytes.
    EXPECT_EQ(leftGbkBytes(u"2024年5月1日"_s, 10), u"2024年5月1"_s);
    // A double-byte character that would be cut in half is left out.
    EXPECT_EQ(leftGbkBytes(u"2024-5月1日"_s, 7), u"2024-5"_s);
    EXPECT_EQ(leftGbkBytes("short", 10), "short");
}

TEST(GetServerInfoReply, FiveFieldsAndTheAdministratorFlag) {
    const ServerInfo admin = parseGetServerInfo(u"张三,z@x.cn,13800000000,true,技术部"_s);
    EXPECT_EQ(admin.displayName, u"张三"_s);
    EXPECT_EQ(admin.email, "z@x.cn");
    EXPECT_EQ(admin.mobile, "13800000000");
    EXPECT_TRUE(admin.isAdmin());
    EXPECT_EQ(admin.department, u"技术部"_s);

    // Only the exact lowercase text "true" in the fourth field makes an administrator.
    for (const char *flag : {"True", "TRUE", "1", "", "false"})
        EXPECT_FALSE(parseGetServerInfo(QStringLiteral("a,b,c,%1,d").arg(QLatin1String(flag))).isAdmin())
            << flag;

    // A blank in the display name splits it: every later field moves by one.
    const ServerInfo shifted = parseGetServerInfo("Zhang San,z@x.cn,138,true,dept");
    EXPECT_EQ(shifted.displayName, "Zhang");
    EXPECT_EQ(shifted.email, "San");
    EXPECT_EQ(shifted.adminFlag, "138");
    EXPECT_FALSE(shifted.isAdmin());
    EXPECT_EQ(shifted.department, "true");

    // Four fields, or an empty reply, lack the fifth and are short.
    EXPECT_SHORT_REPLY(parseGetServerInfo("a,b,c,true"));
    EXPECT_SHORT_REPLY(parseGetServerInfo(""));
}

TEST(GetCompanyReply, ElevenFieldsInOrder) {
    const CompanyInfo c = parseGetCompany(
        u"demo,岚舟科技,\"http://a.cn/x,y\",李四,l@a.cn,139,010-1,010-2,北京路1号,100000,12345"_s);
    EXPECT_EQ(c.account, "demo");
    EXPECT_EQ(c.name, u"岚舟科技"_s);
    // The quoted website keeps its comma, so the reply still has eleven fields.
    EXPECT_EQ(c.website, "http://a.cn/x,y");
    EXPECT_EQ(c.contact, u"李四"_s);
    EXPECT_EQ(c.email, "l@a.cn");
    EXPECT_EQ(c.mobile, "139");
    EXPECT_EQ(c.phone, "010-1");
    EXPECT_EQ(c.fax, "010-2");
    EXPECT_EQ(c.address, u"北京路1号"_s);
    EXPECT_EQ(c.postCode, "100000");
    EXPECT_EQ(c.qq, "12345");

    // Ten commas make eleven fields, the last one empty, which is enough; ten fields are not.
    EXPECT_EQ(parseGetCompany("a,,,,,,,,,,").qq, "");
    EXPECT_SHORT_REPLY(parseGetCompany("1,2,3,4,5,6,7,8,9,10"));
}

TEST(GetDepartReply, EveryFieldIsADepartment) {
    EXPECT_EQ(parseGetDepart(u"技术部,销售部,,客服部"_s),
              (QStringList{u"技术部"_s, u"销售部"_s, u""_s, u"客服部"_s}));
    // An empty reply splits into no fields, so there are no departments rather than one empty
    // name.
    EXPECT_EQ(parseGetDepart(""), QStringList{});
}

} // namespace
