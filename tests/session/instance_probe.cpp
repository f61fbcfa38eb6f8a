// Test helper: registers with the single-instance guard under a given key and
// reports the outcome, then serves restore requests for a while.
//   instance_probe KEY HOLD_MS
// KEY "default" is the console's own key for the environment the probe runs in.
// prints "registered", "redirected" or "unguarded", then one "restore" line per
// request received.
#include "console/session/InstanceGuard.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    if (argc < 3)
        return 2;
    const QString key = QString::fromLocal8Bit(argv[1]);
    InstanceGuard guard(key == QLatin1String("default") ? InstanceGuard::defaultKey() : key);
    const bool redirected = guard.RegisterInstance();
    std::puts(redirected                                          ? "redirected"
              : guard.state() == InstanceGuard::State::Registered ? "registered"
                                                                  : "unguarded");
    std::fflush(stdout);
    if (redirected)
        return 0;
    QObject::connect(&guard, &InstanceGuard::restoreRequested, &app, [] {
        std::puts("restore");
        std::fflush(stdout);
    });
    QTimer::singleShot(QString::fromLocal8Bit(argv[2]).toInt(), &app, &QCoreApplication::quit);
    return app.exec();
}
