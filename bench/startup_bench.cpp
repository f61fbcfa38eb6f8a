// Start-up time of the console to its login window on screen (offscreen), against
// an empty Qt window started the same way, in the same run. Prints the medians
// and their ratio.
//   startup_bench [runs]
#include "console/app/ConsoleStartup.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Prints the one line the parent waits for, then queues a quit. Because it is queued, the quit
// runs once exec() is running, even when this is called before exec() starts.
void reportShown() {
    std::puts("shown");
    std::fflush(stdout);
    QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}

int emptyWindow(int &argc, char **argv) {
    QApplication app(argc, argv);
    QWidget w;
    w.resize(360, 270);
    w.show();
    reportShown();
    return app.exec();
}

int console(int &argc, char **argv) {
    StartupOptions options;
    // A new key for every child run, so no two children share one.
    options.instanceKey = QStringLiteral("qorx-bench-") + QUuid::createUuid().toString(QUuid::Id128);
    options.loginShown = [](QWidget *) { reportShown(); };
    return runConsole(argc, argv, options);
}

// Milliseconds from starting the child to its first full line on standard output, or -1 when no
// line comes within 20 s. Waiting for the child to finish keeps it from overlapping the next run.
double timeToShown(const QString &self, const QString &mode) {
    QProcess p;
    p.setWorkingDirectory(QDir::currentPath());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    QElapsedTimer clock;
    clock.start();
    p.start(self, {QStringLiteral("--child"), mode});
    // canReadLine needs a whole line, so partial reads loop until one arrives.
    while (!p.canReadLine())
        if (!p.waitForReadyRead(20000))
            return -1;
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    p.waitForFinished(20000);
    return ms;
}

// Sorts a copy and returns the element at size/2, which is the upper middle for an even count. For
// example, {3,1,2,4} gives 3; an empty list gives 0.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv) {
    // In the child, mode "login" runs the console and any other mode the empty window.
    if (argc >= 3 && std::strcmp(argv[1], "--child") == 0)
        return std::strcmp(argv[2], "login") == 0 ? console(argc, argv) : emptyWindow(argc, argv);

    QCoreApplication app(argc, argv);
    // At least three runs; a non-number reads as 0 and so gives 3. Without an argument, 15.
    const int runs = argc > 1 ? std::max(3, std::atoi(argv[1])) : 15;
    const QString self = QCoreApplication::applicationFilePath();
    // The console opens qorv.mdb in its working folder.
    QTemporaryDir folder;
    // The database at QORV_MDB is copied into a temporary folder that is removed when main
    // returns. Children inherit that folder as their working directory.
    QFile::copy(QStringLiteral(QORV_MDB), folder.filePath(QStringLiteral("qorv.mdb")));
    QDir::setCurrent(folder.path());
    std::vector<double> login, empty;
    timeToShown(self, QStringLiteral("empty")); // warm the file cache
    timeToShown(self, QStringLiteral("login"));
    // Empty and login runs alternate, so any drift in the machine touches both series alike.
    for (int i = 0; i < runs; ++i) {
        empty.push_back(timeToShown(self, QStringLiteral("empty")));
        login.push_back(timeToShown(self, QStringLiteral("login")));
    }
    const double e = median(empty), l = median(login);
    std::printf("start-up to window shown, offscreen, median of %d runs\n", runs);
    std::printf("  empty Qt window : %8.1f ms\n", e);
    std::printf("  console login   : %8.1f ms\n", l);
    // The ratio prints 0 when the empty median is 0.
    std::printf("  ratio           : %8.2fx (aim: within 1.5x)\n", e > 0 ? l / e : 0.0);
    return 0;
}
