#pragma once

// The console as the program assembles it, for the tests and the benchmarks (no
// GoogleTest here): a temporary working folder holding a fresh copy of the
// delivered qorv.mdb (QORV_MDB, defined by the program's build), a context with
// the recording prompter, a fixed clock and a recording sound, and the windows
// built by ConsoleAssembly once the context has its services. Logging in goes
// through the login window. Programs that use it link qorx_app.

#include "console/app/ConsoleAssembly.h"
#include "console/chat/ChatWindow.h"
#include "console/data/DataModule.h"
#include "console/options/PersonalOptionsWindow.h"
#include "console/session/AppContext.h"
#include "console/session/LoginWindow.h"
#include "console/window/ConsoleWindow.h"
#include "tests/support/Doubles.h"
#include "tests/support/RecordingPrompter.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

struct ConsoleBed {
    QTemporaryDir dir;
    QString previous = QDir::currentPath();
    RecordingPrompter prompter;
    FixedClock clock;
    RecordingSound sound;
    AppContext ctx;
    int quits = 0;
    std::unique_ptr<ConsoleAssembly> assembly;

    ConsoleBed() {
        const QString mdb = dir.filePath(QStringLiteral("qorv.mdb"));
        QFile::copy(QStringLiteral(QORV_MDB), mdb);
        QFile::setPermissions(mdb, QFile::ReadOwner | QFile::WriteOwner);
        QDir::setCurrent(dir.path());
        ctx.prompter = &prompter;
        ctx.clock = &clock;
        ctx.sound = &sound;
        ctx.programDir = dir.path();
        ctx.quit = [this] { ++quits; };
    }
    ~ConsoleBed() {
        assembly.reset();
        QDir::setCurrent(previous);
    }
    ConsoleBed(const ConsoleBed &) = delete;
    ConsoleBed &operator=(const ConsoleBed &) = delete;

    // Gives the context the real clients of the service host at `baseUrl`, which
    // is the maker's site as well; `events`: the console follows the host's
    // event channel (otherwise it only polls, and a test can drive the polls).
    void useHost(const QString &baseUrl, bool events = false) {
        DeploySettings deploy;
        deploy.serviceBase = baseUrl;
        deploy.makerSite = baseUrl;
        deploy.events = events;
        ctx.useServices(deploy);
        ctx.networkOnline = [] { return true; };
    }

    // Builds the windows, once the context has its services.
    void assemble() { assembly = std::make_unique<ConsoleAssembly>(ctx); }

    // Types the accounts into the login window and presses 登录 (status 在线).
    void pressLogIn(const QString &site, const QString &agent, const QString &password) {
        LoginWindow &w = assembly->login();
        w.findChild<QLineEdit *>("bsSkinEdit1")->setText(site);
        w.findChild<QLineEdit *>("bsSkinEdit2")->setText(agent);
        w.findChild<QLineEdit *>("bsSkinPasswordEdit1")->setText(password);
        w.findChild<QComboBox *>("bsSkinComboBox1")->setCurrentIndex(0);
        w.onLoginClicked();
    }

    // Whether no window has a call to the service on its way.
    bool idle() const {
        if (!assembly)
            return true;
        if (assembly->login().busy() || assembly->chat().callsInFlight() ||
            assembly->options().callsInFlight())
            return false;
        return !assembly->console() || !assembly->console()->callsInFlight();
    }

    // Runs the event loop until no window has a call on its way (the real
    // clients answer on their own threads; scripted ones at once); false when
    // that took longer than `timeoutMs`.
    bool waitIdle(int timeoutMs = 15000) {
        return QTest::qWaitFor([this] { return idle(); }, timeoutMs);
    }

    // Runs the event loop until `done` holds, without pausing between looks (for
    // measurements); false when it did not within `timeoutMs`.
    template <class Condition> static bool waitFor(Condition done, int timeoutMs = 30000) {
        QElapsedTimer waited;
        waited.start();
        while (!done()) {
            if (waited.elapsed() >= timeoutMs)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        return true;
    }

    // Builds the windows, logs in and shows the console once its start-up calls
    // are answered; the console window, or nullptr when it did not open.
    ConsoleWindow *open(const QString &site, const QString &agent, const QString &password) {
        assemble();
        if (!assembly->ready())
            return nullptr;
        pressLogIn(site, agent, password);
        waitIdle(30000);
        ConsoleWindow *console = assembly->console();
        if (!console)
            return nullptr;
        console->show();
        waitIdle(30000);
        return console;
    }
};
