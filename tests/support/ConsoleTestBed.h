#pragma once

// The console as the program assembles it, for the tests: a temporary working
// folder holding a fresh copy of the delivered qorv.mdb (QORV_MDB, defined by
// the test's build), a context with the recording prompter, a fixed clock and a
// recording sound, and the windows built by ConsoleAssembly once the test has
// given the context its services. Logging in goes through the login window.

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
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

struct ConsoleTestBed {
    QTemporaryDir dir;
    QString previous = QDir::currentPath();
    RecordingPrompter prompter;
    FixedClock clock;
    RecordingSound sound;
    AppContext ctx;
    int quits = 0;
    std::unique_ptr<ConsoleAssembly> assembly;

    ConsoleTestBed() {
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
    ~ConsoleTestBed() {
        assembly.reset();
        QDir::setCurrent(previous);
    }
    ConsoleTestBed(const ConsoleTestBed &) = delete;
    ConsoleTestBed &operator=(const ConsoleTestBed &) = delete;

    // Builds the windows, once the context has its services.
    void assemble() { assembly = std::make_unique<ConsoleAssembly>(ctx); }

    // Types the accounts into the login window and presses 登录 (status 在线);
    // true when the console window opened.
    bool logIn(const QString &site, const QString &agent, const QString &password) {
        LoginWindow &w = assembly->login();
        w.findChild<QLineEdit *>("bsSkinEdit1")->setText(site);
        w.findChild<QLineEdit *>("bsSkinEdit2")->setText(agent);
        w.findChild<QLineEdit *>("bsSkinPasswordEdit1")->setText(password);
        w.findChild<QComboBox *>("bsSkinComboBox1")->setCurrentIndex(0);
        w.onLoginClicked();
        settle();
        return assembly->console() != nullptr;
    }

    // Waits until no window has a call to the service on its way (the real
    // clients answer on their own threads; scripted ones at once).
    void settle() {
        const bool settled = QTest::qWaitFor(
            [this] {
                if (!assembly)
                    return true;
                if (assembly->login().busy() || assembly->chat().callsInFlight() ||
                    assembly->options().callsInFlight())
                    return false;
                return !assembly->console() || !assembly->console()->callsInFlight();
            },
            15000);
        EXPECT_TRUE(settled) << "calls to the service still on their way";
    }
};
