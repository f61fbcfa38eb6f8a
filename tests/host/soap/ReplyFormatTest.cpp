// The host words the operations' replies; the console reads them with the
// contract's parsers. Each reply made here must read back as what was stored.

#include "host/soap/ReplyFormat.h"

#include "contract/ListSplit.h"
#include "contract/Replies.h"
#include "tests/support/Printers.h"

#include <gtest/gtest.h>

namespace {

using namespace host;

// formatList must give text that splitList, split on a comma, turns back into the same list.
TEST(ReplyFormat, ListValuesReadBackWhole) {
    // Each case targets a separator hazard: literal commas, a value starting with a quote, a lone
    // inner quote, a value that is just two quotes, empty values at both ends, a newline, and a
    // full-width comma that must not act as a separator.
    const QList<QStringList> cases = {
        {QStringLiteral("客服部"), QStringLiteral("销售部")},
        {QStringLiteral("a,b"), QStringLiteral("c d"), QStringLiteral("tab\there")},
        {QStringLiteral("\"starts quoted"), QStringLiteral("in\"side"), QStringLiteral("\"\"")},
        {QString(), QStringLiteral("after an empty one"), QString()},
        {QStringLiteral("中文，全角"), QStringLiteral("line\nbreak")},
    };
    for (const QStringList &values : cases) {
        const QString text = formatList(values);
        EXPECT_EQ(splitList(text, QLatin1Char(',')), values) << text.toStdString();
    }
    // Pins the exact text. "a,b" holds a comma and comes back wrapped in quotes, while x"y, with a
    // quote only inside, stays bare, giving "a,b",x"y.
    EXPECT_EQ(formatList({QStringLiteral("a,b"), QStringLiteral("x\"y")}), QStringLiteral("\"a,b\",x\"y"));
    // An empty list formats to empty text, not to one empty field.
    EXPECT_TRUE(formatList({}).isEmpty());
}

// Every company field must survive formatCompany then parseGetCompany. The address holds a comma
// and qq is wrapped in quotes, both of which would break a plain comma split.
TEST(ReplyFormat, CompanyAndAgentReadBackField) {
    Company c;
    c.siteAccount = QStringLiteral("demo");
    c.name = QStringLiteral("岚舟 示例");
    c.website = QStringLiteral("http://www.example.com");
    c.contact = QStringLiteral("王先生");
    c.email = QStringLiteral("a@example.com");
    c.mobile = QStringLiteral("138");
    c.telephone = QStringLiteral("010-1");
    c.fax = QStringLiteral("010-2");
    c.address = QStringLiteral("北京, 海淀");
    c.postCode = QStringLiteral("100000");
    c.qq = QStringLiteral("\"10001\"");
    const replies::CompanyInfo read = replies::parseGetCompany(formatCompany(c));
    // Compared as two ordered lists, so a shifted field shows which position moved. The parsed
    // side names two fields differently: account for siteAccount and phone for telephone.
    EXPECT_EQ((QStringList{read.account, read.name, read.website, read.contact, read.email, read.mobile,
                           read.phone, read.fax, read.address, read.postCode, read.qq}),
              (QStringList{c.siteAccount, c.name, c.website, c.contact, c.email, c.mobile, c.telephone, c.fax,
                           c.address, c.postCode, c.qq}));

    // Runs once with the last Agent value true and once false; nothing else changes between the
    // passes.
    for (const bool admin : {true, false}) {
        const Agent a{QStringLiteral("kefu"),
                      QStringLiteral("never sent"),
                      QStringLiteral("王 经理"),
                      QStringLiteral("客服部"),
                      QStringLiteral("w@example.com"),
                      QStringLiteral("139"),
                      admin};
        const QString text = formatAgentInfo(a);
        // The second Agent value must be left out of the formatted reply entirely.
        EXPECT_FALSE(text.contains(QLatin1String("never sent")));
        const replies::ServerInfo info = replies::parseGetServerInfo(text);
        EXPECT_EQ(info.displayName, a.displayName);
        EXPECT_EQ(info.email, a.email);
        EXPECT_EQ(info.mobile, a.mobile);
        // isAdmin() on the parsed info must reproduce the flag given as the last Agent value.
        EXPECT_EQ(info.isAdmin(), admin);
        EXPECT_EQ(info.department, a.department);
    }
    // A department name with a space stays whole, one entry per department.
    EXPECT_EQ(replies::parseGetDepart(formatDepartments({QStringLiteral("a b"), QStringLiteral("c")})),
              (QStringList{QStringLiteral("a b"), QStringLiteral("c")}));
}

TEST(ReplyFormat, ChatRequestAndLeftMessagesReadBack) {
    ChatRequest r;
    r.chatCode = QStringLiteral("100001");
    r.visitorId = QStringLiteral("V7");
    r.opening = QStringLiteral("您好");
    r.details = {QStringLiteral("10.0.0.7"), QStringLiteral("客服"),      QStringLiteral("Firefox"),
                 QStringLiteral("百度"),     QStringLiteral("1920*1080"), QStringLiteral("杭州")};
    // Chat code, visitor id and opening text are joined by commas, and the six details by pipes in
    // the order they were given.
    EXPECT_EQ(formatChatRequest(r),
              QStringLiteral("100001,V7,您好,10.0.0.7|客服|Firefox|百度|1920*1080|杭州"));
    const std::optional<replies::ChatRequest> read = replies::parseGetChatId(formatChatRequest(r));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->chatCode, r.chatCode);
    EXPECT_EQ(read->visitorId, r.visitorId);
    EXPECT_EQ(read->openingText, r.opening);
    EXPECT_EQ(read->details.region, r.details.region);
    // The parsed details name the engine searchEngine; only region and engine are compared.
    EXPECT_EQ(read->details.searchEngine, r.details.engine);

    LeftMessage m;
    m.id = 12;
    m.visitorId = QStringLiteral("V3");
    m.time = QStringLiteral("2024-02-01 08:00:00");
    m.name = QStringLiteral("王五");
    m.content = QStringLiteral("请回电");
    m.details.region = QStringLiteral("广州");
    m.unused = QStringLiteral("u");
    // A message with only an id set, to pin how empty fields are written.
    LeftMessage empty;
    empty.id = 13;
    // Messages are joined by # and fields by pipes, 15 fields each: the empty message gives 13
    // followed by 14 pipes. In m, unused and region are the last two fields.
    EXPECT_EQ(formatLeftMessages({m, empty}),
              QStringLiteral("12|V3|2024-02-01 08:00:00|王五||||请回电||||||u|广州#13||||||||||||||"));
    const replies::LeaveMessages list = replies::parseGetLeaveMsg(formatLeftMessages({m, empty}));
    // On failure the parser's failure text is printed.
    EXPECT_TRUE(list.complete()) << list.failure.toStdString();
    ASSERT_EQ(list.records.size(), 2);
    EXPECT_EQ(list.records[0].id, QLatin1String("12"));
    EXPECT_EQ(list.records[0].name, m.name);
    EXPECT_EQ(list.records[0].content, m.content);
    EXPECT_EQ(list.records[0].unused, m.unused);
    EXPECT_EQ(list.records[0].region, m.details.region);
    EXPECT_EQ(list.records[1].id, QLatin1String("13"));
    // No messages formats to empty text.
    EXPECT_TRUE(formatLeftMessages({}).isEmpty());
}

// Each case gives the visitor's texts and a left flag, the exact reply expected, and how
// parseGetChatLog must classify it.
TEST(ReplyFormat, VisitorTextsBeforeLeaving) {
    const struct {
        const char *name;
        VisitorTexts texts;
        const char *reply;
        replies::ChatLog::Kind kind;
    } cases[] = {
        {"nothing new", {{}, false}, "", replies::ChatLog::Kind::Nothing},
        {"texts, one line each",
         {{"<b>在吗？</b>", "价格"}, false},
         "<b>在吗？</b><br>价格",
         replies::ChatLog::Kind::Message},
        {"texts sent before leaving go first", {{"再见"}, true}, "再见", replies::ChatLog::Kind::Message},
        {"then the leaving", {{}, true}, "leave", replies::ChatLog::Kind::Left},
        // A visitor's own word never reads as his leaving; the console shows the
        // reference as the same word.
        {"a visitor who typed leave", {{"leave"}, false}, "&#108;eave", replies::ChatLog::Kind::Message},
        {"typed just before leaving", {{"leave"}, true}, "&#108;eave", replies::ChatLog::Kind::Message},
        {"the word twice", {{"leave", "leave"}, false}, "leave<br>leave", replies::ChatLog::Kind::Message},
        {"another letter case", {{"Leave"}, false}, "Leave", replies::ChatLog::Kind::Message},
    };
    for (const auto &c : cases) {
        const QString reply = formatVisitorTexts(c.texts);
        EXPECT_EQ(reply, QString::fromUtf8(c.reply)) << c.name;
        EXPECT_EQ(replies::parseGetChatLog(reply).kind, c.kind) << c.name;
    }
}

} // namespace
