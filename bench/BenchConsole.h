#pragma once
// The console as the program assembles it, on its real clients of a local
// service host of its own, for the benchmarks that drive it: no message box
// stops a run, and the agent logs in through the login window.
#include "console/app/ConsoleAssembly.h"
#include "console/chat/ChatWindow.h"
#include "console/session/AppContext.h"
#include "console/session/LoginWindow.h"
#include "console/window/ConsoleWindow.h"
#include "core/Clock.h"
#include "tests/support/Doubles.h"
#include "tests/support/HostProcess.h"
#include "widgets/Prompter.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

// Answers nothing: a message box here would stop the measurement.
struct NoDialogs : Prompter {
    void message(QWidget *, const QString &, const QString &text, Icon) override {
        std::fprintf(stderr, "message: %s\n", qPrintable(text));
    }
    bool question(QWidget *, const QString &, const QString &) override { return true; }
    QString openFile(QWidget *, const QString &, const QString &, const QString &) override { return {}; }
    QString saveFile(QWidget *, const QString &, const QString &, const QString &) override { return {}; }
    std::optional<QColor> colour(QWidget *, const QColor &, const QString &) override { return std::nullopt; }
};

// Runs the event loop until the condition holds (the service's replies arrive
// on the clients' own threads), 30 s at the most.
template <class Condition> void waitFor(Condition done) {
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

struct BenchConsole {
    HostProcess host;
    QTemporaryDir dir;
    NoDialogs prompter;
    SystemClock clock;
    RecordingSound sound;
    DeploySettings deploy;
    AppContext ctx;
    std::unique_ptr<ConsoleAssembly> assembly;
    ConsoleWindow *main = nullptr;

    BenchConsole() {
        QFile::copy(QStringLiteral(QORV_MDB), dir.filePath(QStringLiteral("qorv.mdb")));
        QFile::setPermissions(dir.filePath(QStringLiteral("qorv.mdb")), QFile::ReadOwner | QFile::WriteOwner);
        QDir::setCurrent(dir.path());
        deploy.serviceBase = host.baseUrl();
        deploy.makerSite = host.baseUrl();
        ctx.useServices(deploy);
        ctx.prompter = &prompter;
        ctx.clock = &clock;
        ctx.sound = &sound;
        ctx.programDir = dir.path();
        ctx.networkOnline = [] { return true; };
        ctx.quit = [] {};
    }
    // The windows go before the host they talk to.
    ~BenchConsole() { assembly.reset(); }

    // Builds the windows, logs in as the demo's administrator and shows the
    // console once its start-up calls are answered; false when it does not open.
    bool start() {
        assembly = std::make_unique<ConsoleAssembly>(ctx);
        if (!assembly->ready())
            return false;
        LoginWindow &login = assembly->login();
        login.findChild<QLineEdit *>("bsSkinEdit1")->setText(QStringLiteral("demo"));
        login.findChild<QLineEdit *>("bsSkinEdit2")->setText(QStringLiteral("admin"));
        login.findChild<QLineEdit *>("bsSkinPasswordEdit1")->setText(QStringLiteral("admin123"));
        login.findChild<QComboBox *>("bsSkinComboBox1")->setCurrentIndex(0);
        login.onLoginClicked();
        waitFor([&] { return !login.busy(); });
        main = assembly->console();
        if (!main)
            return false;
        main->show();
        waitFor([&] { return !main->callsInFlight(); });
        return true;
    }
    ChatWindow &chat() { return assembly->chat(); }
};
