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

QString uniqueKey() {
    return QStringLiteral("qorx-test-") + QUuid::createUuid().toString(QUuid::Id128);
}

QProcess *startProbe(const QString &key, int holdMs, QObject *owner) {
    auto *p = new QProcess(owner);
    p->start(QStringLiteral(INSTANCE_PROBE_PATH), {key, QString::number(holdMs)});
    return p;
}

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
    EXPECT_FALSE(first.RegisterInstance());
    EXPECT_EQ(first.state(), InstanceGuard::State::Registered);

    // The second start is another process, so this one can answer meanwhile.
    QObject owner;
    QProcess *second = startProbe(key, 0, &owner);
    QString line;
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
    EXPECT_EQ(winner->readAll().count("restore"), 5);
}

TEST(InstanceGuard, GuardLeftByACrashedConsoleDoesNotBlock) {
    const QString key = uniqueKey();
    QObject owner;
    QProcess *crashed = startProbe(key, 60000, &owner);
    ASSERT_EQ(firstLine(crashed), QStringLiteral("registered"));
    crashed->kill(); // no clean-up: its socket file stays behind
    crashed->waitForFinished(5000);

    InstanceGuard next(key);
    EXPECT_FALSE(next.RegisterInstance());
    EXPECT_EQ(next.state(), InstanceGuard::State::Registered);
}

TEST(WindowRaiser, RestoresMinimisedWindowsAndRaisesOnlyAVisibleEnabledOne) {
    WindowRaiser raiser;
    QWidget main;
    main.show();
    main.setWindowState(Qt::WindowMinimized);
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
