#pragma once
// The console as start-up builds it, logged in against a real local service
// host, and a visitor of that host's visitor page.
#include "console/chat/ChatWindow.h"
#include "console/window/ConsoleWindow.h"
#include "core/HttpClient.h"
#include "tests/support/ConsoleTestBed.h"
#include "tests/support/HostProcess.h"

#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// A visitor using the host's visitor page interface.
struct Visitor {
    HostProcess &host;
    HttpClient http;
    QString token;

    explicit Visitor(HostProcess &h)
        : host(h) {}
    QJsonObject post(const QString &path, const QJsonObject &body) {
        const HttpResponse r = http.post(host.url(path), QJsonDocument(body).toJson(QJsonDocument::Compact),
                                         {{"Content-Type", "application/json"}});
        EXPECT_EQ(r.status, 200) << path.toStdString() << ": " << r.body.toStdString();
        return QJsonDocument::fromJson(r.body).object();
    }
    void start(const QString &name, const QString &text) {
        token = post(QStringLiteral("/visitor/api/start"),
                     {{"company", "C1001"}, {"name", name}, {"text", text}, {"resolution", "1280*1024"}})
                    .value("chat")
                    .toString();
    }
    void say(const QString &text) {
        post(QStringLiteral("/visitor/api/send"), {{"chat", token}, {"text", text}});
    }
    void leave() { post(QStringLiteral("/visitor/api/leave"), {{"chat", token}}); }
    QStringList agentMessages() {
        const HttpResponse r = http.get(host.url(QStringLiteral("/visitor/api/poll?chat=") + token));
        QStringList out;
        for (const QJsonValue &m : QJsonDocument::fromJson(r.body).object().value("messages").toArray())
            out << m.toObject().value("html").toString();
        return out;
    }
};

// The console as start-up builds it, on the real service clients.
struct LiveConsole : ConsoleTestBed {
    HostProcess host;
    SystemClock systemClock;
    DataModule *dm = nullptr;
    ChatWindow *chat = nullptr;
    ConsoleWindow *main = nullptr;

    LiveConsole() {
        DeploySettings deploy;
        deploy.serviceBase = host.baseUrl();
        deploy.makerSite = host.baseUrl();
        deploy.events = false; // these tests drive the polls
        deploy.timeouts = {2000, 10000};
        ctx.useServices(deploy);
        ctx.clock = &systemClock;
        ctx.networkOnline = [] { return true; };
        assemble();
        dm = &assembly->data();
        chat = &assembly->chat();

        LoginWindow &login = assembly->login();
        login.checkServiceAndFillRemembered();
        settle();
        login.findChild<QLineEdit *>("bsSkinEdit1")->setText(QStringLiteral("demo"));
        login.findChild<QLineEdit *>("bsSkinEdit2")->setText(QStringLiteral("admin"));
        login.findChild<QLineEdit *>("bsSkinPasswordEdit1")->setText(QStringLiteral("admin123"));
        login.findChild<QComboBox *>("bsSkinComboBox1")->setCurrentIndex(0);
        QTest::mouseClick(login.findChild<QPushButton *>("bsSkinButton1"), Qt::LeftButton);
        settle();
        main = assembly->console();
        main->show(); // its first showing loads the agent and the mailbox and starts the polls
        settle();
        main->requestTimer()->stop(); // the test drives the polls itself
        main->noticeTimer()->stop();
    }
    // The windows go before the host they talk to.
    ~LiveConsole() { assembly.reset(); }
};

} // namespace
