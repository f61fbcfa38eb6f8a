// One row through the data-access library, which opens a connection of its own for
// every call, against the same insert on one connection kept open with its
// statement prepared once, in the same run. Prints the median time of each and
// the ratio.
//   qorv_insert [calls]
#include "store/qorv.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Microseconds per call through the library's inszcym.
std::vector<double> throughLibrary(int calls) {
    std::vector<double> times;
    QElapsedTimer clock;
    for (int i = 0; i < calls; ++i) {
        const QByteArray address = "http://example.com/page" + QByteArray::number(i);
        clock.start();
        const qorv_bool ok = inszcym(address.constData(), "\xCA\xD7\xD2\xB3"); // 首页 in GBK
        times.push_back(double(clock.nsecsElapsed()) / 1e3);
        if (ok != 1) {
            std::fprintf(stderr, "inszcym failed: %s\n",
                         qorv_last_error() ? qorv_last_error() : "statement error");
            std::exit(1);
        }
    }
    return times;
}

// Microseconds per row through one open connection and one prepared statement.
std::vector<double> keptOpen(int calls) {
    std::vector<double> times;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("kept"));
        db.setDatabaseName(QDir::current().absoluteFilePath(QStringLiteral("qorv.mdb")));
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
        if (!db.open()) {
            std::fprintf(stderr, "%s\n", qPrintable(db.lastError().text()));
            std::exit(1);
        }
        QSqlQuery query(db);
        query.exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
        query.prepare(QStringLiteral("insert into 注册页面名称(网址,页面名称)values(:a1,:a2)"));
        QElapsedTimer clock;
        for (int i = 0; i < calls; ++i) {
            const QString address = QStringLiteral("http://example.com/kept") + QString::number(i);
            clock.start();
            query.bindValue(QStringLiteral(":a1"), address);
            query.bindValue(QStringLiteral(":a2"), QStringLiteral("首页"));
            const bool ok = query.exec();
            times.push_back(double(clock.nsecsElapsed()) / 1e3);
            if (!ok) {
                std::fprintf(stderr, "%s\n", qPrintable(query.lastError().text()));
                std::exit(1);
            }
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("kept"));
    return times;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const int calls = argc > 1 ? std::max(20, std::atoi(argv[1])) : 2000;
    QTemporaryDir folder;
    QFile::copy(QStringLiteral(QORV_MDB), folder.filePath(QStringLiteral("qorv.mdb")));
    QFile::setPermissions(folder.filePath(QStringLiteral("qorv.mdb")), QFile::ReadOwner | QFile::WriteOwner);
    QDir::setCurrent(folder.path());

    throughLibrary(20); // load the driver and warm the file cache
    const double alone = median(throughLibrary(calls));
    double beside = 0;
    {
        // As in the console, whose own connection stays open: the library's
        // connection is then never the last one, whose close checkpoints the log.
        QSqlDatabase console =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("console"));
        console.setDatabaseName(QDir::current().absoluteFilePath(QStringLiteral("qorv.mdb")));
        console.open();
        QSqlQuery(QStringLiteral("select count(*) from sqlite_master"), console);
        beside = median(throughLibrary(calls));
        console.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("console"));
    keptOpen(20);
    const double kept = median(keptOpen(calls));
    std::printf("%d rows into 注册页面名称, median time per row\n", calls);
    std::printf("  library call, no other connection   : %9.1f us\n", alone);
    std::printf("  library call, console's connection  : %9.1f us\n", beside);
    std::printf("  kept-open connection, prepared once : %9.1f us\n", kept);
    std::printf("  ratio library / kept-open           : %9.1fx alone, %.1fx beside the console\n",
                alone / kept, beside / kept);
    return 0;
}
