/*
 * Checks the single-instance guard with helper probe processes: the first start under a key
 * registers and serves it, and each later start is redirected to it, which makes the registered
 * guard emit restoreRequested. The tests also cover six probes started at once, a socket left
 * behind by a killed holder, and key derivation from user id and display environment. They also
 * check WindowRaiser, which un-minimises windows and returns the one to bring forward. Probes are
 * separate processes, so the guard in this process can answer while the test pumps its event loop.
 */
#include "console/session/InstanceGuard.h"
#include "tests/support/Printers.h"

#include <QCoreApplication>
#include <QDialog>
#include <QEvent>
#include <QLocalServer>
#include <QProcess>
#include <QUuid>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// A fresh UUID per test keeps the keys of concurrent tests and earlier crashed runs from meeting.
QString uniqueKey() {
    return QStringLiteral("qorx-test-") + QUuid::createUuid().toString(QUuid::Id128);
}

// The probe is parented to owner, so it is deleted with it. Its first output line is "registered"
// or "redirected".
QProcess *startProbe(const QString &key, int holdMs, QObject *owner,
                     const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment()) {
    auto *p = new QProcess(owner);
    p->setProcessEnvironment(environment);
    // Arguments are the key and how long, in ms, a registered probe keeps serving before it exits.
    p->start(QStringLiteral(INSTANCE_PROBE_PATH), {key, QString::number(holdMs)});
    return p;
}

// A desktop session's environment: a display of its own (made up, so that no
// console of the machine's own desktop can answer) and no Wayland.
QProcessEnvironment onDisplay(const QString &display) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("DISPLAY"), display);
    return env;
}

// Each wait is capped at 10 s. A probe that never prints yields a marker that fails the comparison
// instead of blocking the test.
QString firstLine(QProcess *p) {
    while (!p->canReadLine())
        if (!p->waitForReadyRead(10000))
            return QStringLiteral("<no answer>");
    return QString::fromLatin1(p->readLine()).trimmed();
}

} // namespace

TEST(InstanceGuard, SecondStartIsRedirectedAndTheFirstIsAsked) {
    const QString key = uniqueKey();
    InstanceGuard first(key);
    int restores = 0;
    QObject::connect(&first, &InstanceGuard::restoreRequested, &first, [&] { ++restores; });
    // false means no other instance answered, so this guard now serves the key.
    EXPECT_FALSE(first.RegisterInstance());
    EXPECT_EQ(first.state(), InstanceGuard::State::Registered);

    // The second start is another process, so this one can answer meanwhile.
    QObject owner;
    QProcess *second = startProbe(key, 0, &owner);
    QString line;
    // Loops until the probe has exited and its buffered output is drained, keeping only the last
    // line read.
    while (second->state() != QProcess::NotRunning || second->canReadLine()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        if (second->canReadLine())
            line = QString::fromLatin1(second->readLine()).trimmed();
    }
    EXPECT_EQ(line, QStringLiteral("redirected"));
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_EQ(restores, 1);
}

TEST(InstanceGuard, SimultaneousStartsLeaveExactlyOneRegistered) {
    const QString key = uniqueKey();
    QObject owner;
    QList<QProcess *> probes;
    // The 2500 ms hold keeps whichever probe wins alive while the other five connect to it.
    for (int i = 0; i < 6; ++i)
        probes << startProbe(key, 2500, &owner);
    int registered = 0, redirected = 0;
    QProcess *winner = nullptr;
    for (QProcess *p : probes) {
        const QString outcome = firstLine(p);
        if (outcome == QLatin1String("registered")) {
            ++registered;
            winner = p;
        } else if (outcome == QLatin1String("redirected")) {
            ++redirected;
        }
    }
    EXPECT_EQ(registered, 1);
    EXPECT_EQ(redirected, 5);
    ASSERT_TRUE(winner);
    winner->waitForFinished(10000);
    // The winner prints "restore" once per redirected start, so five losers give five.
    EXPECT_EQ(winner->readAll().count("restore"), 5);
}

TEST(InstanceGuard, GuardLeftByACrashedConsoleDoesNotBlock) {
    const QString key = uniqueKey();
    QObject owner;
    QProcess *crashed = startProbe(key, 60000, &owner);
    ASSERT_EQ(firstLine(crashed), QStringLiteral("registered"));
    crashed->kill(); // no clean-up: its socket file stays behind
    crashed->waitForFinished(5000);

    // The guard in this process must take over the key although the dead holder's socket file is
    // still there.
    InstanceGuard next(key);
    EXPECT_FALSE(next.RegisterInstance());
    EXPECT_EQ(next.state(), InstanceGuard::State::Registered);
}

TEST(WindowRaiser, RestoresMinimisedWindowsAndRaisesOnlyAVisibleEnabledOne) {
    WindowRaiser raiser;
    QWidget main;
    main.show();
    main.setWindowState(Qt::WindowMinimized);
    // No window has been activated yet, so there is nothing to raise, yet the minimised window is
    // still restored.
    EXPECT_EQ(raiser.restoreAndRaise(), nullptr); // nothing active yet
    EXPECT_FALSE(main.windowState() & Qt::WindowMinimized);

    // A modal dialog is the window to bring forward.
    QDialog dialog(&main);
    dialog.setModal(true);
    dialog.show();
    EXPECT_EQ(raiser.restoreAndRaise(), &dialog);
    dialog.hide();

    // The last active window hidden or disabled: restored, but not forced forward.
    QWidget other;
    other.show();
    // Sending WindowActivate by hand lets the raiser record the last active window without a real
    // window manager activating it.
    QEvent activate(QEvent::WindowActivate);
    QCoreApplication::sendEvent(&other, &activate);
    EXPECT_EQ(raiser.lastActive(), &other);
    other.setEnabled(false);
    EXPECT_EQ(raiser.restoreAndRaise(), nullptr);
    other.setEnabled(true);
    other.hide();
    EXPECT_EQ(raiser.restoreAndRaise(), nullptr);
    other.show();
    EXPECT_EQ(raiser.restoreAndRaise(), &other);
}

// One console per desktop session: the key follows the session's display.
TEST(InstanceGuard, KeyIsPerUserAndDesktopSession) {
    auto env = [](std::initializer_list<std::pair<const char *, const char *>> vars) {
        QProcessEnvironment e;
        for (const auto &[name, value] : vars)
            e.insert(QString::fromLatin1(name), QString::fromLatin1(value));
        return e;
    };
    const QString x0 = InstanceGuard::keyFor(1000, env({{"DISPLAY", ":0"}}));
    EXPECT_EQ(InstanceGuard::keyFor(1000, env({{"DISPLAY", ":0.1"}})), x0) << "another screen of the display";
    EXPECT_EQ(InstanceGuard::keyFor(1000, env({{"DISPLAY", ":0"}, {"XDG_SESSION_ID", "7"}})), x0);
    EXPECT_NE(InstanceGuard::keyFor(1000, env({{"DISPLAY", ":1"}})), x0) << "another display";
    EXPECT_NE(InstanceGuard::keyFor(1001, env({{"DISPLAY", ":0"}})), x0) << "another user";
    EXPECT_NE(InstanceGuard::keyFor(1000, env({{"DISPLAY", ":0"}, {"WAYLAND_DISPLAY", "wayland-0"}})), x0);
    EXPECT_NE(InstanceGuard::keyFor(1000, env({{"XDG_SESSION_ID", "3"}})),
              InstanceGuard::keyFor(1000, env({{"XDG_SESSION_ID", "4"}})));
    // Qt on Unix treats a local server name containing a slash as a path, so the key must not
    // contain one.
    EXPECT_FALSE(x0.contains(QLatin1Char('/')));
}

// Real starts with the console's own key: a second start on the same display is
// sent to the first; a start on another display runs on its own.
TEST(InstanceGuard, AConsoleOnAnotherDisplayStartsOnItsOwn) {
    // Picks a display number from 900 to 9899. The second display is the next number, e.g. ":1234"
    // and ":1235".
    const QString display = QStringLiteral(":%1").arg(900 + QUuid::createUuid().data1 % 9000);
    const QString other = QStringLiteral(":%1").arg(display.mid(1).toInt() + 1);
    QObject owner;
    QProcess *first = startProbe(QStringLiteral("default"), 20000, &owner, onDisplay(display));
    ASSERT_EQ(firstLine(first), QStringLiteral("registered"));

    // Appending ".0" names screen 0 of the same display, which keyFor maps to the same key.
    QProcess *sameSession = startProbe(QStringLiteral("default"), 0, &owner, onDisplay(display + ".0"));
    EXPECT_EQ(firstLine(sameSession), QStringLiteral("redirected"));
    QProcess *otherDisplay = startProbe(QStringLiteral("default"), 0, &owner, onDisplay(other));
    EXPECT_EQ(firstLine(otherDisplay), QStringLiteral("registered"));

    // The first probe would otherwise keep serving for 20 s, so every probe is killed here.
    for (QProcess *p : {first, sameSession, otherDisplay}) {
        p->kill();
        p->waitForFinished(5000);
    }
}
