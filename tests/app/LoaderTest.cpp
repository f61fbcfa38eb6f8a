// The console is loaded together with the data-access library and binds its
// imports at once: without the library, or with one that lacks a function it
// binds, it does not start.
#include "tests/support/Printers.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Starts a copy of the console in its own folder, with the given library beside
// it (or none), and returns its exit code and what it printed.
QPair<int, QString> startCopy(const QString &library) {
    QTemporaryDir dir;
    const QString program = dir.filePath(QStringLiteral("qorx"));
    EXPECT_TRUE(QFile::copy(QStringLiteral(QORX_PATH), program));
    if (!library.isEmpty()) {
        EXPECT_TRUE(QFile::copy(library, dir.filePath(QStringLiteral("libqorv.so"))));
    }
    QProcess p;
    p.setWorkingDirectory(dir.path());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.remove(QStringLiteral("LD_LIBRARY_PATH"));
    p.setProcessEnvironment(env);
    p.start(program, {});
    if (!p.waitForFinished(10000)) {
        p.kill();
        p.waitForFinished();
        return {-1, QStringLiteral("still running")};
    }
    return {p.exitCode(), QString::fromLocal8Bit(p.readAllStandardError())};
}

} // namespace

TEST(ConsoleLoader, DoesNotStartWithoutTheLibrary) {
    const auto [code, output] = startCopy({});
    EXPECT_NE(code, 0);
    EXPECT_TRUE(output.contains(QStringLiteral("libqorv.so"))) << output.toStdString();
}

TEST(ConsoleLoader, DoesNotStartWithALibraryLackingABoundFunction) {
    const auto [code, output] = startCopy(QStringLiteral(QORV_STUB_PATH));
    EXPECT_NE(code, 0);
    EXPECT_TRUE(output.contains(QStringLiteral("showycwj"))) << output.toStdString();
}

TEST(ConsoleLoader, BindsEveryImportAtLoadTime) {
    // The program is linked for immediate binding and names the library.
    QProcess readelf;
    readelf.start(QStringLiteral("readelf"), {QStringLiteral("-d"), QStringLiteral(QORX_PATH)});
    ASSERT_TRUE(readelf.waitForFinished(10000));
    const QString dynamic = QString::fromLocal8Bit(readelf.readAllStandardOutput());
    EXPECT_TRUE(dynamic.contains(QStringLiteral("[libqorv.so]"))) << dynamic.toStdString();
    EXPECT_TRUE(dynamic.contains(QStringLiteral("NOW"))) << dynamic.toStdString();
}
