#pragma once

// A logged-in console window over scripted service ports and a copy of the
// built qorv.mdb in a temporary working folder, for the console window and page
// tests. Every call to a scripted port is recorded with its arguments.

#include "tests/support/ConsoleTestBed.h"
#include "tests/support/Printers.h"
#include "tests/support/ScriptedPorts.h"
#include "tests/support/ScriptedServices.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <deque>
#include <map>

namespace fixture {

// A console logged in through its login window over scripted ports, shown only
// when a test asks. `calls` lists what every port of it was asked.
struct Console : ConsoleTestBed {
    ScriptedCalls calls;
    ServiceScript script{{}, &calls};
    ScriptedServices services;
    DataModule *dm = nullptr;
    LoginWindow *login = nullptr;
    ChatWindow *chat = nullptr;
    ConsoleWindow *main = nullptr;

    // typedAccount: the agent account as typed at login (the session keeps it
    // trimmed as well).
    explicit Console(const QString &typedAccount = QStringLiteral("admin")) {
        clock.time = QDateTime(QDate(2024, 1, 16), QTime(9, 5, 7));
        services.makeLogin = [this](ServiceClient) { return std::make_unique<ScriptedLoginPort>(&script); };
        services.makeChat = [this](ServiceClient) { return std::make_unique<ScriptedChatPort>(&script); };
        services.makeNewViewer = [this](ServiceClient) {
            return std::make_unique<ScriptedNewViewerPort>(&script);
        };
        services.makeAppFun = [this](ServiceClient) { return std::make_unique<ScriptedAppFunPort>(&script); };
        ctx.services = &services;
        ctx.deploy.makerSite = QStringLiteral("http://maker.invalid");
        assemble();
        dm = &assembly->data();
        login = &assembly->login();
        chat = &assembly->chat();
        if (!logIn(QStringLiteral("demo"), typedAccount, QStringLiteral("pw")))
            ADD_FAILURE() << "the console window did not open";
        main = assembly->console();
        prompter.shown.clear();
        calls.log.clear();
    }
    // The windows go before the script their ports answer from.
    ~Console() { assembly.reset(); }
    void reply(const char *op, const QString &text) {
        script.replies[QString::fromLatin1(op)].push_back(text);
    }
    // Runs the start-up with the agent's information and these left messages.
    void start(const QString &leaveMsg) {
        reply("GetServerInfo", QStringLiteral("小李,li@example.com,139,true,客服部"));
        reply("GetLeaveMsg", leaveMsg);
        main->loadSession();
    }
    // A statement straight on the database file, outside the console's queries.
    QSqlQuery sql(const QString &text) {
        QSqlQuery q(dm->con);
        if (!q.exec(text))
            ADD_FAILURE() << text.toStdString() << ": " << q.lastError().text().toStdString();
        return q;
    }
    QStringList column(const QString &text) {
        QSqlQuery q = sql(text);
        QStringList out;
        while (q.next())
            out << q.value(0).toString();
        return out;
    }
    template <typename T> T *find(const char *name) const {
        T *w = main->findChild<T *>(QLatin1String(name));
        if (!w)
            ADD_FAILURE() << "no control " << name;
        return w;
    }
};

} // namespace fixture
