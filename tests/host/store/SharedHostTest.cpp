// Several qorx-host processes on one PostgreSQL database, each on a port of its
// own, as behind a load balancer: a visitor on one host and an agent on another
// chat as with a single host, and a host that stops takes nothing with it.

#include "core/HttpClient.h"
#include "tests/support/HostProcess.h"
#include "tests/support/NginxProcess.h"
#include "tests/support/Printers.h"
#include "tests/support/SharedPostgres.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#ifndef QORX_HOST_PATH
#error "QORX_HOST_PATH must name the qorx-host program"
#endif

namespace {

using Args = QList<QPair<QString, QString>>;

class Client {
public:
    // Calls within the session of the jar given (cookies go to every port of a host).
    explicit Client(std::shared_ptr<CookieJar> cookies)
        : m_http(HttpTimeouts{5000, 20000}, std::move(cookies)) {}
    // The result text of one SOAP call within the session, which must succeed.
    QString soap(const HostProcess &host, const char *path, const char *ns, const QString &operation,
                 const Args &args) {
        const QByteArray xml = HostProcess::soapRequest(QLatin1String(ns), operation, args);
        const HttpResponse r =
            m_http.post(host.url(QLatin1String(path)), xml,
                        {{"Content-Type", "text/xml; charset=\"utf-8\""},
                         {"SOAPAction", QByteArray("\"") + ns + '/' + operation.toLatin1() + '"'}});
        EXPECT_EQ(r.status, 200) << operation.toStdString() << ": " << r.body.toStdString();
        QXmlStreamReader reader(r.body);
        while (!reader.atEnd())
            if (reader.readNext() == QXmlStreamReader::StartElement &&
                reader.name() == QString(operation + QStringLiteral("Result")))
                return reader.readElementText();
        ADD_FAILURE() << "no result in the reply to " << operation.toStdString();
        return {};
    }
    QString chat(const HostProcess &host, const QString &operation, const Args &args) {
        return soap(host, "/ChatService.asmx", "Chat", operation, args);
    }
    QJsonObject visitor(const HostProcess &host, const QString &what, const QJsonObject &body) {
        const HttpResponse r = m_http.post(host.url(QStringLiteral("/visitor/api/") + what),
                                           QJsonDocument(body).toJson(QJsonDocument::Compact),
                                           {{"Content-Type", "application/json"}});
        EXPECT_EQ(r.status, 200) << what.toStdString() << ": " << r.body.toStdString();
        return QJsonDocument::fromJson(r.body).object();
    }
    QJsonObject poll(const HostProcess &host, const QString &token) {
        return QJsonDocument::fromJson(
                   m_http.get(host.url(QStringLiteral("/visitor/api/poll?chat=%1&after=0").arg(token))).body)
            .object();
    }

private:
    HttpClient m_http;
};

QStringList htmlOf(const QJsonObject &poll) {
    QStringList out;
    for (const QJsonValue &m : poll.value(QLatin1String("messages")).toArray())
        out.append(m.toObject().value(QLatin1String("html")).toString());
    return out;
}

TEST(SharedHost, AVisitorOnOneHostAndAnAgentOnAnotherChatAsWithOne) {
    USE_SHARED_POSTGRES(server);
    const QString database = server->url(server->createDatabase());
    HostProcess first(HostProcess::OnDatabase{}, database);
    HostProcess second(HostProcess::OnDatabase{}, database);
    // The agent signs in through the first host; the second honours the session.
    first.signIn();
    Client c(first.sessionCookies());
    const QString token = c.visitor(first, QStringLiteral("start"), {{"company", "C1001"}, {"text", "你好"}})
                              .value("chat")
                              .toString();
    ASSERT_FALSE(token.isEmpty());
    const QString taken = c.chat(second, QStringLiteral("GetChatId"), {{"u_id", "admin"}, {"c_id", "C1001"}});
    const QString code = taken.section(QLatin1Char(','), 0, 0);
    ASSERT_FALSE(code.isEmpty()) << "the chat queued through the first host is taken through the second";
    EXPECT_TRUE(c.chat(first, QStringLiteral("GetChatId"), {{"u_id", "admin"}, {"c_id", "C1001"}}).isEmpty())
        << "and is not handed out again";

    const Args log{{"c_id", "C1001"}, {"chatcode", code}};
    c.visitor(first, QStringLiteral("send"), {{"chat", token}, {"text", "一"}});
    EXPECT_EQ(c.chat(second, QStringLiteral("GetChatLog"), log), QStringLiteral("一"));
    EXPECT_EQ(c.chat(first, QStringLiteral("GetChatLog"), log), QString()) << "each text goes out once";
    EXPECT_EQ(c.chat(second, QStringLiteral("WriteLog"), log + Args{{"msg", "<b>请讲</b>"}}),
              QLatin1String("true"));
    const QJsonObject seen = c.poll(first, token);
    EXPECT_EQ(seen.value("state").toString(), QLatin1String("taken"));
    EXPECT_EQ(seen.value("agent").toString(), QStringLiteral("管理员"));
    EXPECT_EQ(htmlOf(seen), QStringList{QStringLiteral("<b>请讲</b>")});

    // The first host goes away with a text sent through it not yet read: the
    // agent reads it through the second, and the visitor carries on there.
    c.visitor(first, QStringLiteral("send"), {{"chat", token}, {"text", "二"}});
    first.kill();
    EXPECT_EQ(c.chat(second, QStringLiteral("GetChatLog"), log), QStringLiteral("二"));
    c.visitor(second, QStringLiteral("send"), {{"chat", token}, {"text", "三"}});
    EXPECT_EQ(c.chat(second, QStringLiteral("GetChatLog"), log), QStringLiteral("三"));
    EXPECT_EQ(htmlOf(c.poll(second, token)), QStringList{QStringLiteral("<b>请讲</b>")});

    // A left message goes to the agent once, whichever host he asks.
    const QString messages = c.soap(second, "/ChatService.asmx", "Chat", QStringLiteral("GetLeaveMsg"),
                                    {{"c_code", "C1001"}, {"sid", "admin"}});
    EXPECT_TRUE(messages.contains(QStringLiteral("请问产品价格是多少？"))) << messages.toStdString();
    EXPECT_FALSE(c.chat(second, QStringLiteral("GetLeaveMsg"), {{"c_code", "C1001"}, {"sid", "admin"}})
                     .contains(QStringLiteral("请问产品价格是多少？")));
}

// A database the host cannot use ends it at the start with a message naming the
// database (without its password) and exit status 1.
TEST(SharedHost, ADatabaseOutOfReachEndsTheHostWithAMessage) {
    const quint16 closed = freeLoopbackPort();
    const struct {
        QString database;
        const char *why;
    } cases[] = {
        {QStringLiteral("postgresql://qorx:secret@127.0.0.1:%1/qorx").arg(closed), "connect"},
        {QStringLiteral("postgresql://qorx:secret@127.0.0.1:%1").arg(closed),
         "postgresql://user@host:port/name"},
        {QStringLiteral("postgresql://qorx:secret@127.0.0.1:notaport/qorx"),
         "postgresql://user@host:port/name"},
    };
    for (const auto &c : cases) {
        QProcess host;
        host.start(QStringLiteral(QORX_HOST_PATH),
                   {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--db"), c.database});
        ASSERT_TRUE(host.waitForFinished(30000)) << c.database.toStdString();
        const QString error = QString::fromLocal8Bit(host.readAllStandardError());
        EXPECT_EQ(host.exitStatus(), QProcess::NormalExit) << error.toStdString();
        EXPECT_EQ(host.exitCode(), 1) << error.toStdString();
        EXPECT_TRUE(error.contains(QLatin1String("qorx-host: cannot open the database postgresql://qorx@")))
            << error.toStdString();
        EXPECT_TRUE(error.contains(QLatin1String(c.why))) << error.toStdString();
        EXPECT_FALSE(error.contains(QLatin1String("secret"))) << error.toStdString();
    }
}

} // namespace
