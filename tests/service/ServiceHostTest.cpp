// The console's clients against the real local service host on loopback: every
// operation of the four ports, what the host received, and every way a call can
// fail.

#include "console/service/ServiceClients.h"
#include "contract/Replies.h"
#include "contract/ServiceError.h"
#include "tests/support/HostProcess.h"

#include "tests/support/Printers.h"

#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

// The company code the sign-in in SetUp must return. Every call below passes it as c_code, c_id or
// cid.
const QString kCompany = u"C1001"_s;
// The content type with the charset parameter, expected for most operations. The bare one below is
// expected for CheckUser and GetLeaveMsg.
const QByteArray kWithCharset = "text/xml; charset=\"utf-8\"";
const QByteArray kWithoutCharset = "text/xml";

using Args = QList<QPair<QString, QString>>;

// One host process serves the whole suite: it is created in SetUpTestSuite and deleted in
// TearDownTestSuite. Between tests, SetUp clears only the scripted replies and the record of
// calls.
class ServiceHost : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_host = new HostProcess(); }
    static void TearDownTestSuite() {
        delete s_host;
        s_host = nullptr;
    }

    // Scripts are cleared before the sign-in, so no script left by an earlier test can answer
    // CheckUser. Calls are cleared after it, so a test's lastCall never sees the sign-in.
    void SetUp() override {
        host().clearScripts();
        settings.serviceBase = host().baseUrl();
        settings.timeouts = {5000, 15000};
        // The clients share the session of the administrator's sign-in, as a
        // console's do.
        ASSERT_EQ(replies::parseCheckUser(
                      ServiceClients::signIn(settings, jar)->CheckUser("demo", "admin", "admin123", "1")),
                  kCompany);
        host().clearCalls();
    }

    static HostProcess &host() { return *s_host; }

    // The one call of the operation the host received since the last check.
    static HostCall lastCall(const QString &operation) {
        const QList<HostCall> calls = host().calls(operation);
        EXPECT_FALSE(calls.isEmpty()) << "no call of " << operation.toStdString();
        // When no call was recorded, the expectation fails and an empty HostCall is returned, so
        // the caller's comparisons fail as well instead of reading from an empty list.
        return calls.isEmpty() ? HostCall{} : calls.last();
    }

    // Arguments in declared order, the port's action and the client's content type.
    static void expectCall(const QString &operation, const Args &args, const QString &action,
                           const QByteArray &contentType) {
        SCOPED_TRACE(operation.toStdString());
        const HostCall call = lastCall(operation);
        EXPECT_EQ(call.args, args);
        // The host records SOAPAction together with its double quotes, so the expected action is
        // wrapped in them.
        EXPECT_EQ(call.soapAction, '"' + action + '"');
        EXPECT_EQ(call.contentType, QString::fromLatin1(contentType));
    }

    DeploySettings settings;
    // One jar per test, shared by every client made with it. A client made without it is refused,
    // as the session test below shows.
    std::shared_ptr<CookieJar> jar = std::make_shared<CookieJar>();

private:
    static HostProcess *s_host;
};

HostProcess *ServiceHost::s_host = nullptr;

// The statement must throw a ServiceError of the given kind. Finishing without a throw is recorded
// as a failure, and the error's message is printed when the kind differs.
#define EXPECT_SERVICE_ERROR(statement, expectedKind)                                                        \
    try {                                                                                                    \
        statement;                                                                                           \
        ADD_FAILURE() << #statement " succeeded";                                                            \
    } catch (const ServiceError &e) {                                                                        \
        EXPECT_EQ(e.kind(), expectedKind) << e.message().toStdString();                                      \
    }

TEST_F(ServiceHost, LoginPort) {
    const auto login = ServiceClients::signIn(settings, jar);
    EXPECT_EQ(replies::parseCheckUser(login->CheckUser("demo", "admin", "admin123", "1")), kCompany);
    // The recorded password argument is masked as eight asterisks, so the expectation never holds
    // the password itself.
    expectCall("CheckUser",
               {{"c_name", "demo"}, {"u_name", "admin"}, {"u_password", "********"}, {"statu", "1"}},
               "Check/CheckUser", kWithoutCharset);
    // CheckUser with statu "1" leaves the agent's state on the host at 1; SetState with "0" below
    // brings it back to 0.
    EXPECT_EQ(host().agent(kCompany, "admin").value("state").toInt(), 1);
    // A wrong password (from a client of its own: a failed sign-in leaves no session).
    EXPECT_EQ(
        replies::parseCheckUser(ServiceClients::signIn(settings)->CheckUser("demo", "admin", "wrong", "2")),
        std::nullopt);

    const auto main2 = ServiceClients::agentState(settings, jar);
    EXPECT_TRUE(main2->SetState("admin", "0", kCompany));
    expectCall("SetState", {{"u_name", "admin"}, {"state", "0"}, {"c_code", kCompany}}, "Check/SetState",
               kWithCharset);
    EXPECT_EQ(host().agent(kCompany, "admin").value("state").toInt(), 0);
}

TEST_F(ServiceHost, ChatServicePortThroughAChat) {
    // The queued values come back through GetChatId in the request's fields checked below, and
    // queueChat returns the chat code the later calls use.
    const QString chatCode =
        host().queueChat(kCompany, {u"你好，在吗"_s, "10.1.2.3", u"在线客服"_s, "Firefox", u"百度"_s,
                                    "1920*1080", u"上海"_s, "V9", ""});

    const auto main3 = ServiceClients::chatRequests(settings, jar);
    const auto request = replies::parseGetChatId(main3->GetChatId("admin", kCompany));
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(request->chatCode, chatCode);
    EXPECT_EQ(request->visitorId, "V9");
    EXPECT_EQ(request->openingText, u"你好，在吗"_s);
    EXPECT_EQ(request->details.ip, "10.1.2.3");
    EXPECT_EQ(request->details.keyword, u"在线客服"_s);
    EXPECT_EQ(request->details.browser, "Firefox");
    EXPECT_EQ(request->details.searchEngine, u"百度"_s);
    EXPECT_EQ(request->details.resolution, "1920*1080");
    EXPECT_EQ(request->details.region, u"上海"_s);
    expectCall("GetChatId", {{"u_id", "admin"}, {"c_id", kCompany}}, "Chat/GetChatId", kWithCharset);
    // Taken once: the next poll finds nothing waiting.
    EXPECT_EQ(replies::parseGetChatId(main3->GetChatId("admin", kCompany)), std::nullopt);

    // The agent's message, with characters GBK cannot hold, reaches the host intact.
    const auto slot = ServiceClients::chatSlot(settings, jar);
    // The message mixes markup, an escaped entity, CRLF, an emoji and a character outside the
    // Basic Multilingual Plane. It must arrive neither re-escaped nor cut.
    const QString message = u"<span style=\"color:#ff0000\">您好 😀 𠀀 &amp; 再见</span><br>\r\n第二行"_s;
    EXPECT_TRUE(slot->WriteLog(kCompany, chatCode, message));
    expectCall("WriteLog", {{"c_id", kCompany}, {"chatcode", chatCode}, {"msg", message}}, "Chat/WriteLog",
               kWithCharset);
    // The host keeps the agent's messages per chat, and the last one must equal the sent text
    // exactly.
    const QJsonArray sent = host().chat(chatCode).value("agentMessages").toArray();
    ASSERT_FALSE(sent.isEmpty());
    EXPECT_EQ(sent.last().toString(), message);

    // The file window's client writes into the same chat.
    const auto ftp = ServiceClients::fileWindow(settings, jar);
    EXPECT_TRUE(ftp->WriteLog(kCompany, chatCode, "link"));
    // It goes through the same operation and action as the agent's message, and the host records
    // it the same way.
    expectCall("WriteLog", {{"c_id", kCompany}, {"chatcode", chatCode}, {"msg", "link"}}, "Chat/WriteLog",
               kWithCharset);

    // The visitor's text, outside GBK included, comes back unchanged.
    const QString visitorText = u"请问 价格？🙂"_s;
    host().addVisitorText(chatCode, visitorText);
    // The chat log moves through three kinds: Message with the visitor's text, then Nothing once
    // that text is read, then Left after visitorLeft.
    const replies::ChatLog log = replies::parseGetChatLog(slot->GetChatLog(kCompany, chatCode));
    EXPECT_EQ(log.kind, replies::ChatLog::Kind::Message);
    EXPECT_EQ(log.message, visitorText);
    expectCall("GetChatLog", {{"c_id", kCompany}, {"chatcode", chatCode}}, "Chat/GetChatLog", kWithCharset);
    EXPECT_EQ(replies::parseGetChatLog(slot->GetChatLog(kCompany, chatCode)).kind,
              replies::ChatLog::Kind::Nothing);

    host().visitorLeft(chatCode);
    EXPECT_EQ(replies::parseGetChatLog(slot->GetChatLog(kCompany, chatCode)).kind,
              replies::ChatLog::Kind::Left);

    slot->RemoveChatId(u"访客一"_s, chatCode, kCompany);
    expectCall("RemoveChatId", {{"u_id", u"访客一"_s}, {"chatcode", chatCode}, {"c_id", kCompany}},
               "Chat/RemoveChatId", kWithCharset);
    // RemoveChatId sends its first argument as u_id, and the host then reports the chat as closed.
    EXPECT_EQ(host().chat(chatCode).value("state").toString(), "closed");
}

TEST_F(ServiceHost, LeaveMessagesThroughTheLowerCaseWsdlPath) {
    const auto main6 = ServiceClients::leftMessages(settings, jar);
    // The client's WSDL address is the base URL joined with the lower-case path.
    EXPECT_EQ(main6->client().wsdlUrl(), host().url("/chatservice.asmx?wsdl"));
    const replies::LeaveMessages parsed = replies::parseGetLeaveMsg(main6->GetLeaveMsg("admin", kCompany));
    expectCall("GetLeaveMsg", {{"sid", "admin"}, {"c_code", kCompany}}, "Chat/GetLeaveMsg", kWithoutCharset);

    // When the reply is incomplete, parsed.failure prints the parser's reason.
    EXPECT_TRUE(parsed.complete()) << parsed.failure.toStdString();
    // ASSERT_GE stops the test before records[1] is read when fewer than two records came back.
    ASSERT_GE(parsed.records.size(), 2);
    const replies::LeaveMessage &first = parsed.records[0];
    EXPECT_EQ(first.visitorId, "V100001");
    EXPECT_EQ(first.date, "2024-01-15");
    EXPECT_EQ(first.name, u"张三"_s);
    EXPECT_EQ(first.content, u"请问产品价格是多少？"_s);
    EXPECT_EQ(first.region, u"北京"_s);
    EXPECT_EQ(parsed.records[1].date, "2024-01-16");
    EXPECT_EQ(parsed.records[1].browser, "Firefox");
}

TEST_F(ServiceHost, NewViewerPort) {
    const auto main1 = ServiceClients::visitorWatch(settings, jar);
    // Notices are handed out once each, oldest first: the demo's, then this one.
    host().addNotice(kCompany, "kefu1", u"访客 来自 北京 😀"_s);
    // The notice text, emoji included, comes back as it was added.
    EXPECT_EQ(replies::parseCheckViewer(main1->CheckViewer("kefu1", kCompany)), u"访客 来自 北京 😀"_s);
    expectCall("CheckViewer", {{"sid", "kefu1"}, {"c_code", kCompany}}, "New/CheckViewer", kWithCharset);
    EXPECT_EQ(replies::parseCheckViewer(main1->CheckViewer("kefu1", kCompany)), std::nullopt);
}

TEST_F(ServiceHost, AppFunPortReadsTheCompany) {
    const auto main5 = ServiceClients::companyData(settings, jar);

    const replies::ServerInfo info = replies::parseGetServerInfo(main5->GetServerInfo(kCompany, "admin"));
    EXPECT_EQ(info.displayName, u"管理员"_s);
    EXPECT_EQ(info.email, "admin@example.com");
    EXPECT_EQ(info.mobile, "13800000001");
    // isAdmin is read from the reply: true for this agent, false for kefu1 just below.
    EXPECT_TRUE(info.isAdmin());
    EXPECT_EQ(info.department, u"客服部"_s);
    expectCall("GetServerInfo", {{"cid", kCompany}, {"sid", "admin"}}, "App_Fun/GetServerInfo", kWithCharset);
    EXPECT_FALSE(replies::parseGetServerInfo(main5->GetServerInfo(kCompany, "kefu1")).isAdmin());

    const replies::CompanyInfo company = replies::parseGetCompany(main5->GetCompany(kCompany));
    EXPECT_EQ(company.account, "demo");
    EXPECT_EQ(company.name, u"岚舟示例公司"_s);
    EXPECT_EQ(company.contact, u"王先生"_s);
    EXPECT_EQ(company.address, u"北京市海淀区示例路1号"_s);
    EXPECT_EQ(company.qq, "10001");
    expectCall("GetCompany", {{"cid", kCompany}}, "App_Fun/GetCompany", kWithCharset);

    EXPECT_TRUE(main5->UpdateCompany(u"赵六"_s, "z@example.com", "010-1", "139", u"上海路2号"_s, "010-2",
                                     "200000", "20002", "http://z.example.com", kCompany));
    // The recorded names show where each positional argument of UpdateCompany goes, from linker
    // first to cid last.
    expectCall("UpdateCompany",
               {{"linker", u"赵六"_s},
                {"email", "z@example.com"},
                {"phone", "010-1"},
                {"mobile", "139"},
                {"address", u"上海路2号"_s},
                {"fax", "010-2"},
                {"mailcode", "200000"},
                {"qq", "20002"},
                {"domain", "http://z.example.com"},
                {"cid", kCompany}},
               "App_Fun/UpdateCompany", kWithCharset);
    // The company is read again, so the update is seen stored and not only answered true.
    const replies::CompanyInfo updated = replies::parseGetCompany(main5->GetCompany(kCompany));
    EXPECT_EQ(updated.contact, u"赵六"_s);
    EXPECT_EQ(updated.phone, "010-1");
    EXPECT_EQ(updated.fax, "010-2");
    EXPECT_EQ(updated.website, "http://z.example.com");
}

TEST_F(ServiceHost, AppFunPortChangesDepartmentsAndAgents) {
    const auto main4 = ServiceClients::directoryChanges(settings, jar);
    const auto main5 = ServiceClients::companyData(settings, jar);
    // The lambda asks through a second client each time, so every department change is checked
    // with a fresh call.
    const auto departs = [&] { return replies::parseGetDepart(main5->GetDepart(kCompany)); };

    EXPECT_TRUE(departs().contains(u"客服部"_s));
    expectCall("GetDepart", {{"cid", kCompany}}, "App_Fun/GetDepart", kWithCharset);

    EXPECT_TRUE(main4->AddDepart(u"技术部"_s, kCompany));
    expectCall("AddDepart", {{"d_name", u"技术部"_s}, {"cid", kCompany}}, "App_Fun/AddDepart", kWithCharset);
    EXPECT_TRUE(departs().contains(u"技术部"_s));
    EXPECT_TRUE(main4->EditDepart(u"研发部"_s, u"技术部"_s, kCompany));
    expectCall("EditDepart", {{"d_name", u"研发部"_s}, {"d_name_old", u"技术部"_s}, {"cid", kCompany}},
               "App_Fun/EditDepart", kWithCharset);
    EXPECT_TRUE(departs().contains(u"研发部"_s));
    EXPECT_TRUE(main4->DelDepart(u"研发部"_s, kCompany));
    expectCall("DelDepart", {{"d_name", u"研发部"_s}, {"cid", kCompany}}, "App_Fun/DelDepart", kWithCharset);
    EXPECT_FALSE(departs().contains(u"研发部"_s));

    // The Boolean argument is sent as the text "false" under sys, and the new agent is not an
    // admin. EditService below sends "true" and makes him one.
    EXPECT_TRUE(
        main4->AddService("kefu9", u"小王"_s, "pw9", u"销售部"_s, "w@example.com", "137", false, kCompany));
    expectCall("AddService",
               {{"s_name", "kefu9"},
                {"s_showname", u"小王"_s},
                {"s_pwd", "********"},
                {"d_name", u"销售部"_s},
                {"email", "w@example.com"},
                {"mobile", "137"},
                {"sys", "false"},
                {"cid", kCompany}},
               "App_Fun/AddService", kWithCharset);
    EXPECT_FALSE(replies::parseGetServerInfo(main5->GetServerInfo(kCompany, "kefu9")).isAdmin());

    // The options window's client edits the agent's own data and greetings.
    const auto sz = ServiceClients::personalOptions(settings, jar);
    EXPECT_TRUE(
        sz->EditService("kefu9", u"王五"_s, "pw9", u"销售部"_s, "w@example.com", "137", true, kCompany));
    expectCall("EditService",
               {{"s_name", "kefu9"},
                {"s_showname", u"王五"_s},
                {"s_pwd", "********"},
                {"d_name", u"销售部"_s},
                {"email", "w@example.com"},
                {"mobile", "137"},
                {"sys", "true"},
                {"cid", kCompany}},
               "App_Fun/EditService", kWithCharset);
    const replies::ServerInfo edited = replies::parseGetServerInfo(main5->GetServerInfo(kCompany, "kefu9"));
    EXPECT_EQ(edited.displayName, u"王五"_s);
    EXPECT_TRUE(edited.isAdmin());

    EXPECT_TRUE(sz->UpdateHelloTitle(u"您好，欢迎光临"_s, "kefu9", kCompany));
    expectCall("UpdateHelloTitle", {{"title", u"您好，欢迎光临"_s}, {"sid", "kefu9"}, {"cid", kCompany}},
               "App_Fun/UpdateHelloTitle", kWithCharset);
    EXPECT_TRUE(sz->UpdateInviteTitle(u"需要帮助吗？"_s, "kefu9", kCompany));
    expectCall("UpdateInviteTitle", {{"title", u"需要帮助吗？"_s}, {"sid", "kefu9"}, {"cid", kCompany}},
               "App_Fun/UpdateInviteTitle", kWithCharset);
    // The greeting and invitation are read from the host's own record of the agent, not through a
    // port.
    const QJsonObject agent = host().agent(kCompany, "kefu9");
    EXPECT_EQ(agent.value("greeting").toString(), u"您好，欢迎光临"_s);
    EXPECT_EQ(agent.value("invitation").toString(), u"需要帮助吗？"_s);

    // The agent added above is removed again through the first client.
    EXPECT_TRUE(main4->DelService("kefu9", kCompany));
    expectCall("DelService", {{"s_name", "kefu9"}, {"cid", kCompany}}, "App_Fun/DelService", kWithCharset);
}

TEST_F(ServiceHost, ScriptedRepliesArriveUnchanged) {
    const auto main5 = ServiceClients::companyData(settings, jar);
    // The text has leading and trailing spaces, markup characters, a tab and characters outside
    // the Basic Multilingual Plane. The reply is handed back without trimming or unescaping.
    const QString text = u" 前后空格 <b>&\"'</b> 😀 𠀀 \t"_s;
    host().scriptReply("GetDepart", text);
    EXPECT_EQ(main5->GetDepart(kCompany), text);
    host().scriptReply("UpdateCompany", "false");
    // A scripted "false" is read as the answer false, not as an error.
    EXPECT_FALSE(main5->UpdateCompany("", "", "", "", "", "", "", "", "", kCompany));
}

TEST_F(ServiceHost, EveryFailureIsAServiceError) {
    using Kind = ServiceError::Kind;
    const auto main5 = ServiceClients::companyData(settings, jar);

    host().scriptFault("GetDepart", u"数据库忙，请稍后"_s);
    try {
        main5->GetDepart(kCompany);
        ADD_FAILURE() << "a fault was taken for a reply";
    } catch (const ServiceError &e) {
        // A SOAP fault becomes Kind::Fault, and its fault text becomes the message.
        EXPECT_EQ(e.kind(), Kind::Fault);
        EXPECT_EQ(e.message(), u"数据库忙，请稍后"_s);
    }

    host().scriptHttpError("GetDepart", 500, "Internal Server Error");
    // An error status is HttpStatus both with a body and without one.
    EXPECT_SERVICE_ERROR(main5->GetDepart(kCompany), Kind::HttpStatus);
    host().scriptHttpError("GetDepart", 503);
    EXPECT_SERVICE_ERROR(main5->GetDepart(kCompany), Kind::HttpStatus);

    // HTTP 200 whose body is no SOAP reply.
    host().scriptHttpError("GetDepart", 200, "<html><body>garbage");
    EXPECT_SERVICE_ERROR(main5->GetDepart(kCompany), Kind::BadReply);
    host().scriptHttpError("GetDepart", 200, "not xml at all");
    EXPECT_SERVICE_ERROR(main5->GetDepart(kCompany), Kind::BadReply);

    // A Boolean operation whose result is neither true nor false.
    host().scriptReply("UpdateCompany", "maybe");
    // The error is BadReply, the same kind as a body that is no SOAP reply.
    EXPECT_SERVICE_ERROR(main5->UpdateCompany("", "", "", "", "", "", "", "", "", kCompany), Kind::BadReply);

    // The client still works after all of these.
    EXPECT_FALSE(replies::parseGetDepart(main5->GetDepart(kCompany)).isEmpty());
}

TEST_F(ServiceHost, WrongAddressesAreServiceErrors) {
    using Kind = ServiceError::Kind;

    // An endpoint the host does not serve.
    auto missing = ServiceClients::visitorWatch(settings, jar);
    // Only the endpoint is changed, so the call reaches the host at an address it does not serve
    // and gets an error status.
    missing->client().setEndpoint(host().url("/nothing.asmx"));
    EXPECT_SERVICE_ERROR(missing->CheckViewer("admin", kCompany), Kind::HttpStatus);

    // A page that is not a SOAP endpoint.
    auto page = ServiceClients::visitorWatch(settings, jar);
    page->client().setEndpoint(host().url("/bbh.html"));
    try {
        page->CheckViewer("admin", kCompany);
        ADD_FAILURE() << "the version page answered a SOAP call";
    } catch (const ServiceError &e) {
        // The page may answer with an error status or with a body that is no SOAP reply, so either
        // kind is accepted.
        EXPECT_TRUE(e.kind() == Kind::HttpStatus || e.kind() == Kind::BadReply) << e.message().toStdString();
    }

    // A WSDL that is not there, and one whose service does not name this port.
    SoapNewViewerPort noWsdl(std::make_unique<SoapClient>(contract::PortId::NewViewer, "/missing.asmx?wsdl",
                                                          host().baseUrl(), true, settings.timeouts));
    // A missing WSDL gives HttpStatus. The login WSDL below parses but names another port, which
    // gives BadReply.
    EXPECT_SERVICE_ERROR(noWsdl.CheckViewer("admin", kCompany), Kind::HttpStatus);
    SoapNewViewerPort wrongWsdl(std::make_unique<SoapClient>(contract::PortId::NewViewer, "/Login.asmx?wsdl",
                                                             host().baseUrl(), true, settings.timeouts));
    EXPECT_SERVICE_ERROR(wrongWsdl.CheckViewer("admin", kCompany), Kind::BadReply);

    // Nobody listening.
    DeploySettings closed = settings;
    closed.serviceBase = "http://127.0.0.1:1";
    // A base with nothing listening fails before any HTTP exchange, as Transport.
    EXPECT_SERVICE_ERROR(ServiceClients::visitorWatch(closed)->CheckViewer("admin", kCompany),
                         Kind::Transport);
    // The host recorded no CheckViewer call from any of these clients.
    EXPECT_TRUE(host().calls("CheckViewer").isEmpty());
}

TEST_F(ServiceHost, ATimeOutIsAServiceErrorAndTheClientRecovers) {
    const auto main5 = ServiceClients::companyData(settings, jar);
    EXPECT_FALSE(main5->GetDepart(kCompany).isEmpty()); // endpoint known, connection open

    // The scripted reply is held back longer than the client now waits, so the call ends as
    // TimedOut rather than getting a late answer.
    main5->client().setTimeouts({2000, 400});
    host().scriptReply("GetDepart", "late", 1, 1500);
    EXPECT_SERVICE_ERROR(main5->GetDepart(kCompany), ServiceError::Kind::TimedOut);
    // The late reply is not taken for the next call's.
    main5->client().setTimeouts(settings.timeouts);
    // With the usual timeouts restored, the next call gets the real department list, whose first
    // entry is 客服部, not the late "late" text.
    EXPECT_EQ(replies::parseGetDepart(main5->GetDepart(kCompany)).value(0), u"客服部"_s);
}

// The session is the console's: every client sharing its jar calls within it,
// from whatever thread, while a client of no signed-in console gets nothing.
// The session cookies of a jar (beside them it holds the device cookies).
QList<QByteArray> sessionCookies(const CookieJar &jar) {
    // Only cookies whose text starts with the session name are kept; the device cookies in the
    // same jar are skipped.
    QList<QByteArray> out;
    for (const QByteArray &cookie : jar.cookies())
        if (cookie.startsWith("qorx_session="))
            out.append(cookie);
    return out;
}

TEST_F(ServiceHost, TheClientsOfOneJarShareItsSessionAcrossThreads) {
    // The sign-in in SetUp left exactly one session cookie in the jar.
    ASSERT_EQ(sessionCookies(*jar).size(), 1);
    const auto main3 = ServiceClients::chatRequests(settings, jar);
    const auto main5 = ServiceClients::companyData(settings, jar);
    // Both threads count into it, so it is atomic.
    std::atomic<int> failures = 0;
    std::thread other([&] {
        for (int i = 0; i < 10; ++i)
            try {
                main3->GetChatId("admin", kCompany);
            } catch (const ServiceError &) {
                ++failures;
            }
    });
    for (int i = 0; i < 10; ++i)
        try {
            main5->GetDepart(kCompany);
        } catch (const ServiceError &) {
            ++failures;
        }
    other.join();
    // Twenty calls over two clients and two threads all succeeded within the one session.
    EXPECT_EQ(failures.load(), 0);

    try {
        // A client built without the jar gets a Fault carrying the host's not-signed-in text.
        ServiceClients::companyData(settings)->GetDepart(kCompany);
        ADD_FAILURE() << "a client without the session was answered";
    } catch (const ServiceError &e) {
        EXPECT_EQ(e.kind(), ServiceError::Kind::Fault);
        EXPECT_EQ(e.message(), u"未登录或登录已超时，请重新登录。"_s);
    }

    // A new sign-in replaces the session in the jar; signing out ends it.
    const QByteArray before = sessionCookies(*jar).value(0);
    const auto login = ServiceClients::signIn(settings, jar);
    ASSERT_EQ(replies::parseCheckUser(login->CheckUser("demo", "kefu1", "kefu123", "1")), kCompany);
    ASSERT_EQ(sessionCookies(*jar).size(), 1);
    // The jar still holds one session cookie, but a different one.
    EXPECT_NE(sessionCookies(*jar).first(), before);
    EXPECT_TRUE(ServiceClients::agentState(settings, jar)->SetState("kefu1", "0", kCompany));
    // After the session is ended, main5, still on the jar, gets a Fault.
    EXPECT_SERVICE_ERROR(main5->GetDepart(kCompany), ServiceError::Kind::Fault);
}

// The device cookie the host gives at sign-in outlives the session and the
// console's run: kept in the jar's file (the session cookie is not), it signs the
// agent in while someone else's guesses have his account paused.
TEST(ServiceHostDevice, TheDeviceCookieOutlivesTheSessionAndARestart) {
    // This test gets its own host process, started with the proxy option, so its lockout of kefu1
    // touches neither the suite's host nor the other tests.
    HostProcess own({QStringLiteral("--behind-proxy")});
    DeploySettings settings;
    settings.serviceBase = own.baseUrl();
    settings.timeouts = {5000, 30000};
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("devices.txt"));
    {
        auto jar = std::make_shared<CookieJar>();
        jar->setLastingFile(file);
        ASSERT_EQ(replies::parseCheckUser(
                      ServiceClients::signIn(settings, jar)->CheckUser("demo", "kefu1", "kefu123", "1")),
                  kCompany);
    }
    QFile kept(file);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    const QByteArray text = kept.readAll();
    EXPECT_TRUE(text.contains("qorx_device_")) << text.toStdString();
    EXPECT_FALSE(text.contains("qorx_session")) << "the session is not written down";
    // Neither group nor others may read the file.
    EXPECT_EQ(kept.permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
              QFileDevice::Permissions());

    // Someone guesses kefu1's password from elsewhere until seven are checked: a
    // pause of four seconds.
    auto guess = [&](const char *password) {
        // Each guess bypasses the clients and posts a bare CheckUser to the login endpoint with an
        // X-Real-IP header, so the host counts it against another address than the console's.
        return HttpClient(settings.timeouts)
            .post(own.url(u"/Login.asmx"_s),
                  HostProcess::soapRequest(
                      u"Check"_s, u"CheckUser"_s,
                      {{"c_name", "demo"}, {"u_name", "kefu1"}, {"u_password", password}, {"statu", "1"}}),
                  {{"Content-Type", "text/xml"}, {"X-Real-IP", "203.0.113.7"}});
    };
    int checked = 0;
    // Only answers with status 200 count as checked guesses. Any other answer waits 50 ms and
    // tries again, for at most 200 tries.
    for (int i = 0; i < 200 && checked < 7; ++i) {
        if (guess("guess").status == 200)
            ++checked;
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_EQ(checked, 7);
    // After seven checked guesses, even the right password is refused for that address.
    EXPECT_TRUE(QString::fromUtf8(guess("kefu123").body).contains(u"登录尝试过多，请稍后再试。"_s));

    // The console starts again: its device cookie from the file signs it in, twice.
    auto jar = std::make_shared<CookieJar>();
    jar->setLastingFile(file);
    const auto login = ServiceClients::signIn(settings, jar);
    // Two sign-ins, so the device cookie is shown to work again after its first use.
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(replies::parseCheckUser(login->CheckUser("demo", "kefu1", "kefu123", "1")), kCompany) << i;
    EXPECT_TRUE(QString::fromUtf8(guess("kefu123").body).contains(u"登录尝试过多，请稍后再试。"_s))
        << "still paused for everyone else";
}

TEST_F(ServiceHost, ASharedClientSerialisesCallsFromTwoThreads) {
    const auto main5 = ServiceClients::companyData(settings, jar);
    int failures = 0;
    std::atomic<int> workerFailures = 0;
    std::thread worker([&] {
        for (int i = 0; i < 20; ++i) {
            try {
                // The worker counts wrong replies and errors in an atomic. The main thread's plain
                // counter is touched only by that thread and read after join.
                if (replies::parseGetCompany(main5->GetCompany(kCompany)).account != "demo")
                    ++workerFailures;
            } catch (const ServiceError &) {
                ++workerFailures;
            }
        }
    });
    for (int i = 0; i < 20; ++i) {
        try {
            if (replies::parseGetDepart(main5->GetDepart(kCompany)).isEmpty())
                ++failures;
        } catch (const ServiceError &) {
            ++failures;
        }
    }
    worker.join();
    EXPECT_EQ(failures, 0);
    // Forty calls on one client from two threads, each with the right reply.
    EXPECT_EQ(workerFailures.load(), 0);
}

} // namespace

// A text result that is null comes without its element: every text operation of
// every port reads it as the empty text; a Boolean one is still no answer.
TEST_F(ServiceHost, NullResultsReadAsEmptyText) {
    for (const contract::Port &port : contract::ports()) {
        // Each client is built straight from the contract's port table rather than through
        // ServiceClients.
        SoapClient client(port.id, port.wsdlPath, settings.serviceBase, true, settings.timeouts);
        for (const contract::Operation &op : port.operations) {
            SCOPED_TRACE((port.portName + u' ' + op.name).toStdString());
            const QString body = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>"
                                                "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/"
                                                "envelope/\"><soap:Body><%1Response xmlns=\"%2\" />"
                                                "</soap:Body></soap:Envelope>")
                                     .arg(op.name, port.targetNamespace);
            // The scripted body holds an empty response element in the port's target namespace,
            // with no result element in it.
            host().scriptHttpError(op.name, 200, body);
            QList<soap::Argument> args;
            for (int i = 0; i < op.params.size(); ++i)
                args << (i == op.booleanParam ? soap::Argument(false) : soap::Argument(u"x"_s));
            if (op.booleanReply)
                EXPECT_THROW(client.callBoolean(op.name, args), ServiceError);
            else
                EXPECT_EQ(client.callText(op.name, args), QString());
        }
    }
}
