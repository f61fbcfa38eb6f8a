// The visitor page's interface of the local service host, over HTTP as the page
// uses it, checked against what the agent's side of the host (the SOAP ports)
// then sees.

#include "contract/Replies.h"
#include "core/HttpClient.h"
#include "tests/support/HostProcess.h"
#include "tests/support/Printers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

namespace {

using Args = QList<QPair<QString, QString>>;

const QByteArray kChromeAgent =
    "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36";

struct ApiReply {
    long status = 0;
    QJsonObject body;
};

class VisitorApiTest : public ::testing::Test {
protected:
    // The agent's calls are made within the admin's session.
    void SetUp() override { host.signIn(); }

    ApiReply post(const QString &what, const QByteArray &body, const QByteArray &userAgent = kChromeAgent,
                  const QByteArray &contentType = "application/json") {
        return toReply(http.post(host.url(QStringLiteral("/visitor/api/") + what), body,
                                 {{"Content-Type", contentType}, {"User-Agent", userAgent}}));
    }
    ApiReply post(const QString &what, const QJsonObject &body) {
        return post(what, QJsonDocument(body).toJson(QJsonDocument::Compact));
    }
    ApiReply poll(const QString &chat, qint64 after) {
        return toReply(
            http.get(host.url(QStringLiteral("/visitor/api/poll?chat=%1&after=%2").arg(chat).arg(after))));
    }
    // Starts a chat that must be accepted; answers with its token.
    QString start(const QJsonObject &body) {
        const ApiReply r = post(QStringLiteral("start"), body);
        EXPECT_EQ(r.status, 200) << r.body.value("error").toString().toStdString();
        return r.body.value("chat").toString();
    }

    // The result text of one call on the chat port, which must succeed.
    QString chatPort(const QString &operation, const Args &args) {
        return soap(QStringLiteral("/ChatService.asmx"), QStringLiteral("Chat"), operation, args);
    }
    QString appPort(const QString &operation, const Args &args) {
        return soap(QStringLiteral("/appfun.asmx"), QStringLiteral("App_Fun"), operation, args);
    }
    QString soap(const QString &path, const QString &ns, const QString &operation, const Args &args) {
        const QByteArray xml = HostProcess::soapRequest(ns, operation, args);
        const HttpResponse r =
            http.post(host.url(path), xml,
                      {{"Content-Type", "text/xml; charset=\"utf-8\""},
                       {"SOAPAction", '"' + ns.toLatin1() + '/' + operation.toLatin1() + '"'}});
        EXPECT_EQ(r.status, 200) << operation.toStdString();
        QXmlStreamReader reader(r.body);
        while (!reader.atEnd())
            if (reader.readNext() == QXmlStreamReader::StartElement &&
                reader.name() == QString(operation + QStringLiteral("Result")))
                return reader.readElementText();
        ADD_FAILURE() << "no result in the reply to " << operation.toStdString();
        return {};
    }
    QString getChatId() {
        return chatPort(QStringLiteral("GetChatId"), {{"u_id", "admin"}, {"c_id", "C1001"}});
    }
    QString getChatLog(const QString &chatCode) {
        return chatPort(QStringLiteral("GetChatLog"), {{"c_id", "C1001"}, {"chatcode", chatCode}});
    }
    void writeLog(const QString &chatCode, const QString &html) {
        EXPECT_EQ(
            chatPort(QStringLiteral("WriteLog"), {{"c_id", "C1001"}, {"chatcode", chatCode}, {"msg", html}}),
            QLatin1String("true"));
    }

    static ApiReply toReply(const HttpResponse &r) {
        return {r.status, QJsonDocument::fromJson(r.body).object()};
    }

    HostProcess host;
    HttpClient http{HttpTimeouts{5000, 20000}, host.sessionCookies()};
};

// The chat code is the first field of a GetChatId reply.
QString chatCodeOf(const QString &getChatIdReply) {
    return getChatIdReply.section(QLatin1Char(','), 0, 0);
}

TEST_F(VisitorApiTest, StartQueuesTheRequestWithTheBrowsersDetails) {
    const QString token =
        start({{"company", "C1001"},
               {"name", "张三"},
               {"text", "想问, 价格|多少\n<b>\"急\"</b>"},
               {"resolution", "1920*1080"},
               {"referrer", "https://www.baidu.com/s?ie=utf-8&wd=%E5%9C%A8%E7%BA%BF%E5%AE%A2%E6%9C%8D"}});
    ASSERT_EQ(token.size(), 32);

    const QString reply = getChatId();
    const QStringList fields = reply.split(QLatin1Char(','));
    ASSERT_EQ(fields.size(), 4) << reply.toStdString();
    // Separators, quotes and blanks the console would split at or drop carry
    // full-width forms; markup arrives escaped.
    EXPECT_EQ(fields[2], QStringLiteral("张三：想问，　价格｜多少<br>&lt;b&gt;&quot;急&quot;&lt;/b&gt;"));
    EXPECT_EQ(fields[3], QStringLiteral("127.0.0.1|在线客服|Chrome/120|百度|1920*1080|本地"));
    EXPECT_EQ(host.chat(chatCodeOf(reply)).value("state").toString(), QLatin1String("taken"));
    EXPECT_EQ(getChatId(), QString());
}

TEST_F(VisitorApiTest, BrowserAndSearchEngineAreNamedFromTheRequest) {
    const struct {
        QByteArray userAgent;
        const char *referrer;
        const char *details; // keyword|browser|engine
    } cases[] = {
        {"Mozilla/5.0 (Windows NT 10.0; Win64; x64; rv:121.0) Gecko/20100101 Firefox/121.0",
         "https://www.google.com.hk/search?q=live+chat", "live　chat|Firefox/121|谷歌"},
        {"Mozilla/5.0 (Windows NT 10.0) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 Safari/537.36 "
         "Edg/120.0.2210.91",
         "https://cn.bing.com/search?q=%E5%AE%A2%E6%9C%8D", "客服|Edge/120|必应"},
        {"Mozilla/4.0 (compatible; MSIE 8.0; Windows NT 6.1; Trident/4.0)",
         "http://www.sogou.com/web?query=abc", "abc|IE/8|搜狗"},
        {"Mozilla/5.0 (Windows NT 6.1; Trident/7.0; rv:11.0) like Gecko",
         "http://www.example.com/products.html", "|IE/11|"},
        {"curl/8.0", "javascript:alert(1)", "|其他|"},
        {"", "", "||"},
    };
    for (const auto &c : cases) {
        const ApiReply r = post(QStringLiteral("start"),
                                QJsonDocument(QJsonObject{{"company", "C1001"}, {"referrer", c.referrer}})
                                    .toJson(QJsonDocument::Compact),
                                c.userAgent);
        ASSERT_EQ(r.status, 200) << c.userAgent.toStdString();
        const QStringList details = getChatId().section(QLatin1Char(','), 3).split(QLatin1Char('|'));
        ASSERT_EQ(details.size(), 6);
        EXPECT_EQ(QStringList({details[1], details[2], details[3]}).join(QLatin1Char('|')),
                  QString::fromUtf8(c.details))
            << c.userAgent.toStdString();
    }
}

TEST_F(VisitorApiTest, TextsReachGetChatLogOnceInOrderThenLeave) {
    const QString token = start({{"company", "C1001"}, {"text", "你好"}});
    const QString chatCode = chatCodeOf(getChatId());
    EXPECT_EQ(getChatLog(chatCode), QString());

    for (const char *text : {"一", "<i>二</i>\r\n三"})
        EXPECT_EQ(post(QStringLiteral("send"), {{"chat", token}, {"text", text}}).status, 200);
    EXPECT_EQ(getChatLog(chatCode), QStringLiteral("一<br>&lt;i&gt;二&lt;/i&gt;<br>三"));
    EXPECT_EQ(getChatLog(chatCode), QString());
    EXPECT_EQ(post(QStringLiteral("send"), {{"chat", token}, {"text", "  四  "}}).status, 200);
    EXPECT_EQ(getChatLog(chatCode), QStringLiteral("四"));

    EXPECT_EQ(post(QStringLiteral("leave"), {{"chat", token}}).status, 200);
    EXPECT_TRUE(poll(token, 0).body.value("left").toBool());
    EXPECT_EQ(getChatLog(chatCode), QLatin1String("leave"));
    EXPECT_EQ(getChatLog(chatCode), QLatin1String("leave"));
    // Nothing more is taken once the visitor has gone; leaving again is harmless.
    EXPECT_EQ(post(QStringLiteral("send"), {{"chat", token}, {"text", "五"}}).status, 409);
    EXPECT_EQ(post(QStringLiteral("leave"), {{"chat", token}}).status, 200);
    EXPECT_EQ(getChatLog(chatCode), QLatin1String("leave"));
}

TEST_F(VisitorApiTest, AgentMessagesReachThePollOncePerCursor) {
    const QString token = start({{"company", "C1001"}, {"text", "在吗"}});
    const QString code =
        host.controlGet(QStringLiteral("visitor-chat?token=") + token).value("chatcode").toString();
    ASSERT_FALSE(code.isEmpty());

    const ApiReply empty = poll(token, 0);
    EXPECT_EQ(empty.body.value("state").toString(), QLatin1String("queued"));
    EXPECT_TRUE(empty.body.value("messages").toArray().isEmpty());
    EXPECT_EQ(empty.body.value("cursor").toInteger(), 0);

    // A busy reply written while the chat waits in the queue shows.
    writeLog(code, QStringLiteral("<span style=font-size:12px>客服正忙请稍后...10:00:00</span><br>"));
    const ApiReply first = poll(token, 0);
    EXPECT_EQ(first.body.value("state").toString(), QLatin1String("queued"));
    EXPECT_EQ(first.body.value("agent").toString(), QString());
    const QJsonArray firstMessages = first.body.value("messages").toArray();
    ASSERT_EQ(firstMessages.size(), 1);
    EXPECT_EQ(firstMessages[0].toObject().value("html").toString(),
              QStringLiteral("<span style=font-size:12px>客服正忙请稍后...10:00:00</span><br>"));
    EXPECT_EQ(firstMessages[0].toObject().value("time").toString().size(), 8);
    const qint64 cursor = first.body.value("cursor").toInteger();
    EXPECT_GT(cursor, 0);
    EXPECT_TRUE(poll(token, cursor).body.value("messages").toArray().isEmpty());
    EXPECT_EQ(poll(token, cursor).body.value("cursor").toInteger(), cursor);

    EXPECT_EQ(chatCodeOf(getChatId()), code);
    const ApiReply taken = poll(token, cursor);
    EXPECT_EQ(taken.body.value("state").toString(), QLatin1String("taken"));
    EXPECT_EQ(taken.body.value("agent").toString(), QStringLiteral("管理员"));
    writeLog(code, QStringLiteral("<body><p>您好</p></body>"));
    writeLog(code, QStringLiteral("<b>请讲</b>"));
    const ApiReply next = poll(token, cursor);
    const QJsonArray messages = next.body.value("messages").toArray();
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages[0].toObject().value("html").toString(), QStringLiteral("<body><p>您好</p></body>"));
    EXPECT_EQ(messages[1].toObject().value("html").toString(), QStringLiteral("<b>请讲</b>"));
    EXPECT_TRUE(
        poll(token, next.body.value("cursor").toInteger()).body.value("messages").toArray().isEmpty());
    // The cursor is the page's: from the start, everything comes again.
    EXPECT_EQ(poll(token, 0).body.value("messages").toArray().size(), 3);

    // Another visitor's chat shows none of it.
    const QString other = start({{"company", "C1001"}});
    EXPECT_TRUE(poll(other, 0).body.value("messages").toArray().isEmpty());

    chatPort(QStringLiteral("RemoveChatId"), {{"u_id", "访客一"}, {"chatcode", code}, {"c_id", "C1001"}});
    EXPECT_EQ(poll(token, 0).body.value("state").toString(), QLatin1String("closed"));
    EXPECT_EQ(post(QStringLiteral("send"), {{"chat", token}, {"text", "还在吗"}}).status, 409);
}

TEST_F(VisitorApiTest, LeftMessageIsListedByGetLeaveMsg) {
    const ApiReply r = post(QStringLiteral("message"), {{"company", "C1001"},
                                                        {"name", "王五"},
                                                        {"phone", "13900000003"},
                                                        {"email", "wangwu@example.com"},
                                                        {"subject", "报价|合作"},
                                                        {"content", "请联系我, 谢谢#1"},
                                                        {"resolution", "1366*768"}});
    ASSERT_EQ(r.status, 200);
    const QString all = chatPort(QStringLiteral("GetLeaveMsg"), {{"sid", "admin"}, {"c_code", "C1001"}});
    const QStringList records = all.split(QLatin1Char('#'));
    ASSERT_EQ(records.size(), 3); // two of the demo data, then this one
    const QStringList fields = records[2].split(QLatin1Char('|'));
    ASSERT_EQ(fields.size(), 15);
    EXPECT_EQ(fields[0], r.body.value("id").toString());
    EXPECT_EQ(fields[3], QStringLiteral("王五"));
    EXPECT_EQ(fields[6], QStringLiteral("报价｜合作"));
    EXPECT_EQ(fields[7], QStringLiteral("请联系我，　谢谢＃1"));
    EXPECT_EQ(fields[8], QLatin1String("127.0.0.1"));
    EXPECT_EQ(fields[10], QLatin1String("Chrome/120"));
    EXPECT_EQ(fields[12], QLatin1String("1366*768"));
    EXPECT_EQ(fields[14], QStringLiteral("本地"));
}

// Whatever a visitor types into any field, the chat request and the left
// message read back with the console's own parsers field for field: separators,
// quotes and white space carry their full-width forms, and a field that must
// have a form (the resolution) is refused unless all of it has that form.
TEST_F(VisitorApiTest, EveryVisitorFieldReadsBackFieldForFieldWithTheConsolesParser) {
    const QString hostile = QStringLiteral("a,b|c#d\"e\nf g\th");
    const QString asField = QStringLiteral("a，b｜c＃d＂e　f　g　h"); // one field, as the console shows it
    const QString asHtml = QStringLiteral("a，b｜c＃d&quot;e<br>f　g　h");
    const QString referrer =
        QStringLiteral("https://www.baidu.com/s?wd=") + QString::fromLatin1(QUrl::toPercentEncoding(hostile));
    const QByteArray agent = "x,\"y|z#\" Chrome/99,|#";

    // A resolution is all digits*digits, never up to a line end or a blank.
    for (const char *resolution : {"1*1\n", "1*1\r", "1*1\n\n", " 1*1", "1*1 ", "1*1|2", "1*1\t", "\n1*1"}) {
        SCOPED_TRACE(QByteArray(resolution).toStdString());
        EXPECT_EQ(post(QStringLiteral("start"), {{"company", "C1001"}, {"resolution", resolution}}).status,
                  400);
        EXPECT_EQ(post(QStringLiteral("message"),
                       {{"company", "C1001"}, {"content", "hi"}, {"resolution", resolution}})
                      .status,
                  400);
    }
    EXPECT_EQ(getChatId(), QString()) << "nothing refused was queued";

    const QJsonObject start{{"company", "C1001"},
                            {"name", hostile},
                            {"text", hostile},
                            {"resolution", "1*1"},
                            {"referrer", referrer}};
    ASSERT_EQ(
        post(QStringLiteral("start"), QJsonDocument(start).toJson(QJsonDocument::Compact), agent).status,
        200);
    const std::optional<replies::ChatRequest> chat = replies::parseGetChatId(getChatId());
    ASSERT_TRUE(chat);
    EXPECT_FALSE(chat->chatCode.isEmpty());
    EXPECT_FALSE(chat->visitorId.isEmpty());
    EXPECT_EQ(chat->openingText, asHtml + QStringLiteral("：") + asHtml);
    EXPECT_EQ(chat->details.ip, QLatin1String("127.0.0.1"));
    EXPECT_EQ(chat->details.keyword, asField);
    EXPECT_EQ(chat->details.browser, QLatin1String("Chrome/99"));
    EXPECT_EQ(chat->details.searchEngine, QStringLiteral("百度"));
    EXPECT_EQ(chat->details.resolution, QLatin1String("1*1"));
    EXPECT_EQ(chat->details.region, QStringLiteral("本地"));

    const QJsonObject message{{"company", "C1001"},  {"name", hostile},     {"phone", hostile},
                              {"email", hostile},    {"subject", hostile},  {"content", hostile},
                              {"resolution", "1*1"}, {"referrer", referrer}};
    const ApiReply left =
        post(QStringLiteral("message"), QJsonDocument(message).toJson(QJsonDocument::Compact), agent);
    ASSERT_EQ(left.status, 200);
    const replies::LeaveMessages all = replies::parseGetLeaveMsg(
        chatPort(QStringLiteral("GetLeaveMsg"), {{"sid", "admin"}, {"c_code", "C1001"}}));
    EXPECT_TRUE(all.complete()) << all.failure.toStdString();
    ASSERT_EQ(all.records.size(), 3); // two of the demo data, then this one
    const replies::LeaveMessage &m = all.records.last();
    EXPECT_EQ(m.id, left.body.value("id").toString());
    EXPECT_FALSE(m.visitorId.isEmpty());
    for (const QString *field : {&m.name, &m.phone, &m.email, &m.subject, &m.content, &m.keyword})
        EXPECT_EQ(*field, asField);
    EXPECT_EQ(m.ip, QLatin1String("127.0.0.1"));
    EXPECT_EQ(m.browser, QLatin1String("Chrome/99"));
    EXPECT_EQ(m.searchEngine, QStringLiteral("百度"));
    EXPECT_EQ(m.resolution, QLatin1String("1*1"));
    EXPECT_EQ(m.region, QStringLiteral("本地"));
}

TEST_F(VisitorApiTest, PageIsServedForAKnownCompanyOnly) {
    const HttpResponse page = http.get(host.url(QStringLiteral("/visitor?company=C1001")));
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.contentType, "text/html; charset=utf-8");
    const QString html = QString::fromUtf8(page.body);
    EXPECT_TRUE(html.contains(QStringLiteral("<title>岚舟示例公司 - 在线客服</title>")));
    EXPECT_TRUE(html.contains(QStringLiteral("等待客服接入…"))) << "the status line the chat starts with";
    EXPECT_FALSE(html.contains(QLatin1String("{{")));

    const HttpResponse script = http.get(host.url(QStringLiteral("/visitor/visitor.js")));
    EXPECT_EQ(script.status, 200);
    EXPECT_EQ(script.contentType, "text/javascript; charset=utf-8");
    EXPECT_TRUE(script.body.contains("DOMPurify"));
    EXPECT_EQ(http.get(host.url(QStringLiteral("/visitor/visitor.css"))).status, 200);
    // The sanitiser, DOMPurify as Debian installs it, comes from the host itself.
    EXPECT_TRUE(html.contains(QLatin1String("<script src=\"/visitor/purify.min.js\" defer></script>")));
    const HttpResponse purify = http.get(host.url(QStringLiteral("/visitor/purify.min.js")));
    EXPECT_EQ(purify.status, 200);
    EXPECT_EQ(purify.contentType, "text/javascript; charset=utf-8");
    EXPECT_TRUE(purify.body.contains("DOMPurify"));

    for (const char *path :
         {"/visitor?company=C9999", "/visitor", "/visitor?company=%3Cscript%3E", "/visitor/other.js"}) {
        const HttpResponse r = http.get(host.url(QString::fromLatin1(path)));
        EXPECT_EQ(r.status, 404) << path;
        EXPECT_FALSE(r.body.contains("<script>")) << path;
    }
}

TEST_F(VisitorApiTest, BadInputIsRefusedAndTheHostGoesOn) {
    const QString token = start({{"company", "C1001"}});
    const QByteArray chat = token.toLatin1();
    const struct {
        const char *what;
        QByteArray body;
        QByteArray contentType;
        long status;
    } cases[] = {
        {"start", "not json", "application/json", 400},
        {"start", "[1, 2]", "application/json", 400},
        {"start", "", "application/json", 400},
        {"start", "{\"company\": \"C1001\"}", "text/plain", 415},
        {"start", "{}", "application/json", 400},
        {"start", "{\"company\": 1001}", "application/json", 400},
        {"start", "{\"company\": \"C9999\"}", "application/json", 404},
        {"start", "{\"company\": \"C1001\", \"name\": \"" + QByteArray(33, 'x') + "\"}", "application/json",
         400},
        {"start", "{\"company\": \"C1001\", \"text\": \"" + QByteArray(501, 'x') + "\"}", "application/json",
         400},
        {"start", "{\"company\": \"C1001\", \"resolution\": \"big\"}", "application/json", 400},
        {"start", "{\"company\": \"C1001\", \"referrer\": {\"a\": 1}}", "application/json", 400},
        {"start", "{\"company\": \"C1001\", \"pad\": \"" + QByteArray(70000, 'x') + "\"}", "application/json",
         413},
        {"send", "{\"chat\": \"" + chat + "\"}", "application/json", 400},
        {"send", "{\"chat\": \"" + chat + "\", \"text\": \" \\u0001 \\n \"}", "application/json", 400},
        {"send", "{\"chat\": \"" + chat + "\", \"text\": \"" + QByteArray(2001, 'x') + "\"}",
         "application/json", 400},
        {"send", "{\"chat\": \"0123456789abcdef0123456789abcdef\", \"text\": \"hi\"}", "application/json",
         404},
        {"send", "{\"text\": \"hi\"}", "application/json", 400},
        {"leave", "{\"chat\": [\"" + chat + "\"]}", "application/json", 400},
        {"leave", "{\"chat\": \"nope\"}", "application/json", 404},
        {"message", "{\"company\": \"C1001\"}", "application/json", 400},
        {"message", "{\"company\": \"C9999\", \"content\": \"hi\"}", "application/json", 404},
        {"poll", "{}", "application/json", 405},
        {"stop", "{}", "application/json", 404},
    };
    for (const auto &c : cases) {
        const ApiReply r = post(QString::fromLatin1(c.what), c.body, kChromeAgent, c.contentType);
        EXPECT_EQ(r.status, c.status) << c.what << " " << c.body.left(80).toStdString();
        EXPECT_FALSE(r.body.value("error").toString().isEmpty())
            << c.what << " " << c.body.left(80).toStdString();
    }
    for (const QString &query : {QStringLiteral("after=0"), QStringLiteral("chat=%1&after=-1").arg(token),
                                 QStringLiteral("chat=%1&after=abc").arg(token),
                                 QStringLiteral("chat=%1&after=99999999999999999999").arg(token)}) {
        EXPECT_EQ(http.get(host.url(QStringLiteral("/visitor/api/poll?") + query)).status, 400)
            << query.toStdString();
    }
    EXPECT_EQ(http.get(host.url(QStringLiteral("/visitor/api/poll?chat=nope"))).status, 404);
    EXPECT_EQ(http.get(host.url(QStringLiteral("/visitor/api/start"))).status, 405);

    // None of it was queued, and the host still serves the chat it has.
    EXPECT_FALSE(getChatId().isEmpty());
    EXPECT_EQ(getChatId(), QString());
    EXPECT_EQ(post(QStringLiteral("send"), {{"chat", token}, {"text", "好的"}}).status, 200);
    EXPECT_EQ(poll(token, 0).status, 200);
}

// The console recognises the visitor's leaving by a GetChatLog reply of exactly
// "leave": a visitor who types that word is shown it, and the chat goes on.
TEST_F(VisitorApiTest, AVisitorTypingLeaveDoesNotEndTheChat) {
    const QString token = start({{"company", "C1001"}, {"text", "你好"}});
    const QString chatCode = chatCodeOf(getChatId());
    for (const char *text : {"leave", " leave\n"}) {
        ASSERT_EQ(post(QStringLiteral("send"), {{"chat", token}, {"text", text}}).status, 200);
        EXPECT_EQ(getChatLog(chatCode), QLatin1String("&#108;eave")) << text;
    }
    ASSERT_EQ(post(QStringLiteral("send"), {{"chat", token}, {"text", "还有问题"}}).status, 200);
    EXPECT_EQ(getChatLog(chatCode), QStringLiteral("还有问题")) << "the chat went on";
    ASSERT_EQ(post(QStringLiteral("leave"), {{"chat", token}}).status, 200);
    EXPECT_EQ(getChatLog(chatCode), QLatin1String("leave"));
}

// An agent with no free slot writes the busy reply and keeps no window for the
// chat: the visitor is told and waits in the queue, other agents may take him,
// and the same agent is offered him again once he has closed a chat.
TEST_F(VisitorApiTest, ABusyVisitorWaitsAgainAndIsOfferedWhenASlotIsFree) {
    start({{"company", "C1001"}, {"text", "先来的"}});
    const QString open = chatCodeOf(getChatId());
    const QString token = start({{"company", "C1001"}, {"text", "后来的"}});
    const QString busy = chatCodeOf(getChatId());
    ASSERT_NE(busy, open);
    EXPECT_EQ(poll(token, 0).body.value("state").toString(), QLatin1String("taken"));

    writeLog(busy, QStringLiteral("<span style=font-size:12px>客服正忙请稍后...10:00:00</span><br>"));
    const ApiReply waiting = poll(token, 0);
    EXPECT_EQ(waiting.body.value("state").toString(), QLatin1String("queued"));
    EXPECT_TRUE(waiting.body.value("busy").toBool());
    EXPECT_EQ(waiting.body.value("messages").toArray().size(), 1) << "the busy reply itself shows";
    EXPECT_EQ(getChatId(), QString()) << "not offered to the busy agent at once";

    // A chat closed: the agent has a free slot, and the visitor is offered again.
    chatPort(QStringLiteral("RemoveChatId"), {{"u_id", "访客一"}, {"chatcode", open}, {"c_id", "C1001"}});
    const QString again = getChatId();
    EXPECT_EQ(chatCodeOf(again), busy);
    EXPECT_TRUE(again.contains(QStringLiteral("后来的")));
    const ApiReply taken = poll(token, 0);
    EXPECT_EQ(taken.body.value("state").toString(), QLatin1String("taken"));
    EXPECT_FALSE(taken.body.value("busy").toBool());

    // Another agent of the company takes a turned-away chat at once.
    writeLog(busy, QStringLiteral("<span style=font-size:12px>客服正忙请稍后...10:00:05</span><br>"));
    EXPECT_EQ(getChatId(), QString());
    EXPECT_EQ(chatCodeOf(chatPort(QStringLiteral("GetChatId"), {{"u_id", "kefu1"}, {"c_id", "C1001"}})),
              busy);
}

TEST_F(VisitorApiTest, ThePageShowsTheInvitationAndTheChatOpensWithTheGreeting) {
    EXPECT_FALSE(
        http.get(host.url(QStringLiteral("/visitor?company=C1001"))).body.contains("id=\"invitation\">欢"));
    EXPECT_EQ(appPort(QStringLiteral("UpdateInviteTitle"),
                      {{"title", "<b>欢迎</b>咨询"}, {"sid", "admin"}, {"cid", "C1001"}}),
              QLatin1String("true"));
    EXPECT_EQ(appPort(QStringLiteral("UpdateHelloTitle"),
                      {{"title", "您好，我是管理员"}, {"sid", "admin"}, {"cid", "C1001"}}),
              QLatin1String("true"));
    const QString page = QString::fromUtf8(http.get(host.url(QStringLiteral("/visitor?company=C1001"))).body);
    EXPECT_TRUE(page.contains(QStringLiteral("<p id=\"invitation\">&lt;b&gt;欢迎&lt;/b&gt;咨询</p>")))
        << "shown as text";

    const QString token = start({{"company", "C1001"}});
    EXPECT_EQ(poll(token, 0).body.value("greeting").toString(), QString()) << "nobody took it yet";
    getChatId();
    EXPECT_EQ(poll(token, 0).body.value("greeting").toString(), QStringLiteral("您好，我是管理员"));
}

// The company's typing preview: on by default and said so at the start; turned
// off, the start says so and reports are refused; bad reports are refused as the
// other calls' are.
TEST_F(VisitorApiTest, TheTypingPreviewIsACompanySetting) {
    const ApiReply on = post(QStringLiteral("start"), QJsonObject{{"company", "C1001"}});
    ASSERT_EQ(on.status, 200);
    EXPECT_EQ(on.body.value("typingPreview"), QJsonValue(true));
    const QString token = on.body.value("chat").toString();
    EXPECT_EQ(post(QStringLiteral("typing"), QJsonObject{{"chat", token}, {"text", "你"}}).status, 200);

    const struct {
        QByteArray body;
        long status;
    } bad[] = {
        {R"({"text":"x"})", 400},
        {R"({"chat":7,"text":"x"})", 400},
        {R"({"chat":"T","text":["x"]})", 400},
        {R"([1])", 400},
    };
    for (const auto &b : bad)
        EXPECT_EQ(post(QStringLiteral("typing"), b.body).status, b.status) << b.body.toStdString();
    EXPECT_EQ(post(QStringLiteral("typing"), R"({"chat":"x"})", kChromeAgent, "text/plain").status, 415);
    EXPECT_EQ(toReply(http.get(host.url(QStringLiteral("/visitor/api/typing")))).status, 405);

    EXPECT_EQ(
        host.control(QStringLiteral("company-settings"), {{"company", "C1001"}, {"typingPreview", false}})
            .value("typingPreview"),
        QJsonValue(false));
    const ApiReply off = post(QStringLiteral("start"), QJsonObject{{"company", "C1001"}});
    EXPECT_EQ(off.body.value("typingPreview"), QJsonValue(false));
    for (const QString &chat : {token, off.body.value("chat").toString()}) {
        const ApiReply refused =
            post(QStringLiteral("typing"), QJsonObject{{"chat", chat}, {"text", "你好"}});
        EXPECT_EQ(refused.status, 403);
        EXPECT_FALSE(refused.body.value("error").toString().isEmpty());
    }
    EXPECT_THROW(
        host.control(QStringLiteral("company-settings"), {{"company", "C9999"}, {"typingPreview", true}}),
        std::runtime_error);
    EXPECT_THROW(
        host.control(QStringLiteral("company-settings"), {{"company", "C1001"}, {"typingPreview", 1}}),
        std::runtime_error);

    // On again: a new chat's reports pass (the first chat's two a second are spent).
    host.control(QStringLiteral("company-settings"), {{"company", "C1001"}, {"typingPreview", true}});
    const QString again = start({{"company", "C1001"}});
    EXPECT_EQ(post(QStringLiteral("typing"), QJsonObject{{"chat", again}, {"text", ""}}).status, 200);
}

} // namespace
