#pragma once

// A logged-in console window over scripted service ports and a copy of the
// built qorv.mdb in a temporary working folder, for the page tests.

#include "AppContext.h"
#include "Clock.h"
#include "Printers.h"
#include "RecordingPrompter.h"
#include "ScriptedServices.h"
#include "ServiceError.h"
#include "chat.h"
#include "dm.h"
#include "login.h"
#include "main.h"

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
    QDateTime t = QDateTime(QDate(2024, 1, 16), QTime(9, 5, 7));
    QDateTime now() const override { return t; }
};

// Replies scripted per operation, in order; "!fail" raises a service error.
struct Script {
    std::map<QString, std::deque<QString>> replies;
    QString next(const QString &op) {
        auto &q = replies[op];
        if (q.empty())
            return {};
        const QString r = q.front();
        q.pop_front();
        if (r == QLatin1String("!fail"))
            throw ServiceError(ServiceError::Kind::Transport, QStringLiteral("connection refused"));
        return r;
    }
};

struct FakeChat : ChatServicePort {
    Script *s;
    explicit FakeChat(Script *script)
        : s(script) {}
    QString GetChatId(const QString &, const QString &) override { return s->next("GetChatId"); }
    bool RemoveChatId(const QString &, const QString &, const QString &) override { return true; }
    QString GetChatLog(const QString &, const QString &) override { return {}; }
    bool WriteLog(const QString &, const QString &, const QString &) override { return true; }
    QString GetLeaveMsg(const QString &, const QString &) override { return s->next("GetLeaveMsg"); }
};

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
    QString GetCompany(const QString &) override { return {}; }
    QString GetServerInfo(const QString &, const QString &) override { return s->next("GetServerInfo"); }
    QString GetDepart(const QString &) override { return {}; }
};

struct FakeLogin : LoginPort {
    QString CheckUser(const QString &, const QString &, const QString &, const QString &) override {
        return QStringLiteral("C1001");
    }
    bool SetState(const QString &, const QString &, const QString &) override { return true; }
};

struct Console {
    QTemporaryDir dir;
    QString previous = QDir::currentPath();
    RecordingPrompter prompter;
    FixedClock clock;
    Script script;
    ScriptedServices services;
    AppContext ctx;
    std::unique_ptr<Tdm1> dm;
    std::unique_ptr<Tfrm_login> login;
    std::unique_ptr<Tfrm_chat> chat;
    std::unique_ptr<Tfrm_main> main;

    Console() {
        QFile::copy(QStringLiteral(QORV_MDB), dir.filePath(QStringLiteral("qorv.mdb")));
        QFile::setPermissions(dir.filePath(QStringLiteral("qorv.mdb")), QFile::ReadOwner | QFile::WriteOwner);
        QDir::setCurrent(dir.path());
        services.makeLogin = [](ServiceClient) { return std::make_unique<FakeLogin>(); };
        services.makeChat = [this](ServiceClient) { return std::make_unique<FakeChat>(&script); };
        services.makeAppFun = [this](ServiceClient) { return std::make_unique<FakeAppFun>(&script); };
        ctx.prompter = &prompter;
        ctx.clock = &clock;
        ctx.services = &services;
        ctx.programDir = dir.path();
        ctx.deploy.makerSite = QStringLiteral("http://maker.invalid");
        ctx.quit = [] {};
        dm = std::make_unique<Tdm1>();
        ctx.dm = dm.get();
        login = std::make_unique<Tfrm_login>(ctx);
        ctx.login = login.get();
        chat = std::make_unique<Tfrm_chat>(ctx);
        login->findChild<QLineEdit *>("bsSkinEdit1")->setText(QStringLiteral("demo"));
        login->findChild<QLineEdit *>("bsSkinEdit2")->setText(QStringLiteral("admin"));
        login->findChild<QLineEdit *>("bsSkinPasswordEdit1")->setText(QStringLiteral("pw"));
        login->findChild<QComboBox *>("bsSkinComboBox1")->setCurrentIndex(0);
        login->onLoggedIn = [](Tfrm_login *) {};
        login->bsSkinButton1Click();
        prompter.shown.clear();
        main = std::make_unique<Tfrm_main>(ctx, *chat);
    }
    ~Console() {
        main.reset();
        chat.reset();
        QDir::setCurrent(previous);
    }
    void reply(const char *op, const QString &text) {
        script.replies[QString::fromLatin1(op)].push_back(text);
    }
    // Runs the start-up with the agent's information and these left messages.
    void start(const QString &leaveMsg) {
        reply("GetServerInfo", QStringLiteral("小李,li@example.com,139,true,客服部"));
        reply("GetLeaveMsg", leaveMsg);
        main->FormShow();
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
