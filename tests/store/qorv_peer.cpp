// A second process on the database in a folder, for the store tests. It talks on
// its standard streams, one line at a time.
//
//   qorv_peer hold DIR [MS]
//     Takes the write lock on DIR/qorv.mdb with a connection of its own, adds the
//     row ("peer", "held") to 注册页面名称 and says "locked". It commits when a line
//     arrives on its input or, given MS, MS milliseconds after saying "locked".
//   qorv_peer agents DIR PREFIX COUNT
//     Says "ready" and waits for a line; then adds the agents PREFIX1 to PREFIXCOUNT
//     through the library's inskfsz, with the password "pw-" and the identifier,
//     and says for each "ID RESULT ERROR" (ERROR "-" when there was none).
#include "store/qorv.h"

#include <QCoreApplication>
#include <QDir>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>

#include <cstdio>
#include <iostream>
#include <string>

namespace {

void say(const QByteArray &line) {
    std::fputs(line.constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

int fail(const QString &message) {
    std::fprintf(stderr, "qorv_peer: %s\n", qPrintable(message));
    return 2;
}

int hold(int ms) {
    int code = 0;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("peer"));
        db.setDatabaseName(QDir::current().absoluteFilePath(QStringLiteral("qorv.mdb")));
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
        if (!db.open())
            return fail(db.lastError().text());
        QSqlQuery query(db);
        if (!query.exec(QStringLiteral("BEGIN IMMEDIATE")) ||
            !query.exec(QStringLiteral("insert into 注册页面名称(网址,页面名称) values('peer','held')")))
            return fail(query.lastError().text());
        say("locked");
        if (ms > 0) {
            QThread::msleep(static_cast<unsigned long>(ms));
        } else {
            std::string line;
            std::getline(std::cin, line);
        }
        if (!query.exec(QStringLiteral("COMMIT")))
            code = fail(query.lastError().text());
    }
    QSqlDatabase::removeDatabase(QStringLiteral("peer"));
    return code;
}

int agents(const QByteArray &prefix, int count) {
    say("ready");
    std::string line;
    std::getline(std::cin, line);
    for (int i = 1; i <= count; ++i) {
        const QByteArray id = prefix + QByteArray::number(i);
        const QByteArray password = "pw-" + id;
        const qorv_bool result = inskfsz(id.constData(), "", "", "false", "", password.constData(), "", "");
        const char *error = qorv_last_error();
        say(id + ' ' + QByteArray::number(result) + ' ' + (error ? QByteArray(error) : QByteArray("-")));
    }
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() < 2 || !QDir::setCurrent(args[1]))
        return fail(QStringLiteral("usage: qorv_peer hold|agents DIR ..."));
    if (args[0] == QStringLiteral("hold"))
        return hold(args.size() > 2 ? args[2].toInt() : 0);
    if (args[0] == QStringLiteral("agents") && args.size() == 4)
        return agents(args[2].toUtf8(), args[3].toInt());
    return fail(QStringLiteral("unknown command"));
}
