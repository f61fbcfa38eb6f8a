/*
 * Builds a logged-in console window whose service ports are in-process fakes. Script hands out
 * replies queued per operation name and logs every call into Calls, and the four fake ports all
 * forward through one Script. Console copies the database, wires ScriptedServices to make those
 * fakes, fills ctx and logs in through the login window's button. It then clears the prompter and
 * the call log before building the console, so tests see only their own traffic. Tests queue
 * replies with reply before triggering console code; start queues the agent's data and the left
 * messages, then runs loadSession.
 */
#pragma once

// A logged-in console window over scripted service ports and a copy of the
// built qorv.mdb in a temporary working folder, for the console window and page
// tests. Every call to a scripted port is recorded with its arguments.

#include "console/session/AppContext.h"
#include "core/Clock.h"
#include "tests/support/Printers.h"
#include "tests/support/RecordingPrompter.h"
#include "tests/support/ScriptedServices.h"
#include "contract/ServiceError.h"
#include "core/SoundPlayer.h"
#include "console/chat/ChatWindow.h"
#include "console/data/DataModule.h"
#include "console/session/LoginWindow.h"
#include "console/main/ConsoleWindow.h"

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

struct FixedClock : Clock {
    // Public, so a test can move the clock between steps.
    QDateTime t = QDateTime(QDate(2024, 1, 16), QTime(9, 5, 7));
    QDateTime now() const override { return t; }
};

struct RecordingSound : SoundPlayer {
    // File names in the order play was called; nothing is played.
    QStringList played;
    void play(const QString &f) override { played << f; }
};

// The calls the scripted ports received: operation name, then the arguments.
struct Calls {
    // Each entry is the operation name followed by the arguments as passed.
    QList<QStringList> log;
    // Only the names, in call order, for checks on the sequence of calls.
    QStringList ops() const {
        QStringList out;
        for (const QStringList &c : log)
            out << c.first();
        return out;
    }
};

// Replies scripted per operation, in order; "!fail" raises a service error.
struct Script {
    // One first-in-first-out queue per operation; operator[] in next creates an empty queue for an
    // unscripted operation.
    std::map<QString, std::deque<QString>> replies;
    // Not owned; Console points it at its own calls member.
    Calls *calls;
    // Logs before anything else, so a call is recorded even when it fails or has no reply.
    // Example: with GetChatId queued as "a" then "!fail", the first call returns "a", the second
    // throws, and every later one returns an empty string.
    QString next(const QString &op, QStringList args) {
        args.prepend(op);
        calls->log << args;
        auto &q = replies[op];
        if (q.empty())
            return {};
        const QString r = q.front();
        q.pop_front();
        // The marker is consumed like any reply, so one queued "!fail" fails exactly one call.
        if (r == QLatin1String("!fail"))
            throw ServiceError(ServiceError::Kind::Transport, QStringLiteral("connection refused"));
        return r;
    }
};

// The Boolean operations ignore their reply and report true; only a queued "!fail" changes their
// outcome.
struct FakeChat : ChatServicePort {
    Script *s;
    explicit FakeChat(Script *script)
        : s(script) {}
    QString GetChatId(const QString &u, const QString &c) override { return s->next("GetChatId", {u, c}); }
    bool RemoveChatId(const QString &u, const QString &cc, const QString &c) override {
        s->next("RemoveChatId", {u, cc, c});
        return true;
    }
    QString GetChatLog(const QString &c, const QString &cc) override {
        return s->next("GetChatLog", {c, cc});
    }
    bool WriteLog(const QString &c, const QString &cc, const QString &m) override {
        s->next("WriteLog", {c, cc, m});
        return true;
    }
    QString GetLeaveMsg(const QString &sid, const QString &c) override {
        return s->next("GetLeaveMsg", {sid, c});
    }
};

struct FakeViewer : NewViewerPort {
    Script *s;
    explicit FakeViewer(Script *script)
        : s(script) {}
    QString CheckViewer(const QString &sid, const QString &c) override {
        return s->next("CheckViewer", {sid, c});
    }
};

// CheckUser is logged, then answers C1001 whatever text is queued, so login succeeds unless a
// "!fail" is queued for it.
struct FakeLogin : LoginPort {
    Script *s;
    explicit FakeLogin(Script *script)
        : s(script) {}
    QString CheckUser(const QString &a, const QString &b, const QString &c, const QString &d) override {
        s->next("CheckUser", {a, b, c, d});
        return QStringLiteral("C1001");
    }
    bool SetState(const QString &u, const QString &st, const QString &c) override {
        s->next("SetState", {u, st, c});
        return true;
    }
};

// Only GetCompany and GetServerInfo go through the script; the other operations are neither logged
// nor failable, and GetDepart always returns empty.
struct FakeAppFun : AppFunPort {
    Script *s;
    explicit FakeAppFun(Script *script)
        : s(script) {}
    bool AddDepart(const QString &, const QString &) override { return true; }
    bool EditDepart(const QString &, const QString &, const QString &) override { return true; }
    bool DelDepart(const QString &, const QString &) override { return true; }
    bool AddService(const QString &, const QString &, const QString &, const QString &, const QString &,
                    const QString &, bool, const QString &) override {
        return true;
    }
    bool EditService(const QString &, const QString &, const QString &, const QString &, const QString &,
                     const QString &, bool, const QString &) override {
        return true;
    }
    bool DelService(const QString &, const QString &) override { return true; }
    bool UpdateHelloTitle(const QString &, const QString &, const QString &) override { return true; }
    bool UpdateInviteTitle(const QString &, const QString &, const QString &) override { return true; }
    bool UpdateCompany(const QString &, const QString &, const QString &, const QString &, const QString &,
                       const QString &, const QString &, const QString &, const QString &,
                       const QString &) override {
        return true;
    }
    QString GetCompany(const QString &c) override { return s->next("GetCompany", {c}); }
    QString GetServerInfo(const QString &c, const QString &sid) override {
        return s->next("GetServerInfo", {c, sid});
    }
    QString GetDepart(const QString &) override { return {}; }
};

struct Console {
    QTemporaryDir dir;
    QString previous = QDir::currentPath();
    RecordingPrompter prompter;
    FixedClock clock;
    RecordingSound sound;
    Calls calls;
    // Declared after calls, so the pointer taken here refers to a member that already exists.
    Script script{{}, &calls};
    ScriptedServices services;
    AppContext ctx;
    int quits = 0;
    std::unique_ptr<DataModule> dm;
    std::unique_ptr<LoginWindow> login;
    std::unique_ptr<ChatWindow> chat;
    std::unique_ptr<ConsoleWindow> main;

    // typedAccount: the agent account as typed at login (the session keeps it
    // trimmed as well).
    explicit Console(const QString &typedAccount = QStringLiteral("admin")) {
        QFile::copy(QStringLiteral(QORV_MDB), dir.filePath(QStringLiteral("qorv.mdb")));
        QFile::setPermissions(dir.filePath(QStringLiteral("qorv.mdb")), QFile::ReadOwner | QFile::WriteOwner);
        QDir::setCurrent(dir.path());
        // Every factory ignores the ServiceClient and returns a new fake over the same script, so
        // all clients share one reply queue and one log.
        services.makeLogin = [this](ServiceClient) { return std::make_unique<FakeLogin>(&script); };
        services.makeChat = [this](ServiceClient) { return std::make_unique<FakeChat>(&script); };
        services.makeNewViewer = [this](ServiceClient) { return std::make_unique<FakeViewer>(&script); };
        services.makeAppFun = [this](ServiceClient) { return std::make_unique<FakeAppFun>(&script); };
        ctx.prompter = &prompter;
        ctx.clock = &clock;
        ctx.sound = &sound;
        ctx.services = &services;
        ctx.programDir = dir.path();
        // The reserved .invalid domain never resolves, so nothing outside the test is reached if
        // it is opened.
        ctx.deploy.makerSite = QStringLiteral("http://maker.invalid");
        ctx.quit = [this] { ++quits; };
        dm = std::make_unique<DataModule>();
        ctx.dm = dm.get();
        login = std::make_unique<LoginWindow>(ctx);
        chat = std::make_unique<ChatWindow>(ctx);
        login->findChild<QLineEdit *>("bsSkinEdit1")->setText(QStringLiteral("demo"));
        login->findChild<QLineEdit *>("bsSkinEdit2")->setText(typedAccount);
        login->findChild<QLineEdit *>("bsSkinPasswordEdit1")->setText(QStringLiteral("pw"));
        login->findChild<QComboBox *>("bsSkinComboBox1")->setCurrentIndex(0);
        login->onLoggedIn = [](LoginWindow *) {};
        // The fake CheckUser answers C1001, so this login needs no queued reply.
        login->bsSkinButton1Click();
        prompter.shown.clear();
        // Login calls are dropped here, so Calls holds only what the test itself causes.
        calls.log.clear();
        main = std::make_unique<ConsoleWindow>(ctx, *chat);
    }
    ~Console() {
        // The console goes first, since it was built over the chat window; login and dm are
        // released afterwards with the other members.
        main.reset();
        chat.reset();
        QDir::setCurrent(previous);
    }
    void reply(const char *op, const QString &text) {
        // Appends, so repeated calls for one operation queue replies in call order.
        script.replies[QString::fromLatin1(op)].push_back(text);
    }
    // Runs the start-up with the agent's information and these left messages.
    void start(const QString &leaveMsg) {
        // The five comma-separated fields of the agent's record; both replies must be queued
        // before loadSession asks for them.
        reply("GetServerInfo", QStringLiteral("小李,li@example.com,139,true,客服部"));
        reply("GetLeaveMsg", leaveMsg);
        main->loadSession();
    }
    // A statement straight on the database file, outside the console's queries.
    QSqlQuery sql(const QString &text) {
        QSqlQuery q(dm->con);
        // A failed statement is a non-fatal failure carrying the driver's error, and the query is
        // still returned, so a following read finds no rows.
        if (!q.exec(text))
            ADD_FAILURE() << text.toStdString() << ": " << q.lastError().text().toStdString();
        return q;
    }
    // The first column of every row the statement returns.
    QStringList column(const QString &text) {
        QSqlQuery q = sql(text);
        QStringList out;
        while (q.next())
            out << q.value(0).toString();
        return out;
    }
    template <typename T> T *find(const char *name) const {
        T *w = main->findChild<T *>(QLatin1String(name));
        // Unlike HostConsole, a missing control is a non-fatal failure and null is returned, so
        // callers must check before use.
        if (!w)
            ADD_FAILURE() << "no control " << name;
        return w;
    }
};

} // namespace fixture
