#pragma once

// A fresh copy of the delivered qorv.mdb (QORV_MDB, defined by the test's
// build) in a temporary working folder made current, as the console's is, and
// the console's data module opened on it; for the tests of the cores that work
// on the local database.

#include "console/data/DataModule.h"
#include "tests/support/Printers.h"

#include <QDir>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

struct DatabaseCopy {
    QTemporaryDir dir;
    QString previous = QDir::currentPath();
    std::unique_ptr<DataModule> dm;

    DatabaseCopy() {
        const QString file = dir.filePath(QStringLiteral("qorv.mdb"));
        QFile::copy(QStringLiteral(QORV_MDB), file);
        QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
        QDir::setCurrent(dir.path());
        dm = std::make_unique<DataModule>();
    }
    ~DatabaseCopy() {
        dm.reset();
        QDir::setCurrent(previous);
    }
    DatabaseCopy(const DatabaseCopy &) = delete;
    DatabaseCopy &operator=(const DatabaseCopy &) = delete;

    // A statement straight on the file, outside the console's queries.
    QSqlQuery sql(const QString &text) {
        QSqlQuery q(dm->con);
        if (!q.exec(text))
            ADD_FAILURE() << text.toStdString() << ": " << q.lastError().text().toStdString();
        return q;
    }
    // The first column of every row a select gives.
    QStringList column(const QString &text) {
        QSqlQuery q = sql(text);
        QStringList out;
        while (q.next())
            out << q.value(0).toString();
        return out;
    }
    // Makes every change of that kind to the table fail, as a locked or damaged
    // file would.
    void refuse(const QString &table, const char *change) {
        sql(QStringLiteral(
                "create trigger refuse_%1 before %1 on %2 begin select raise(abort, 'refused'); end")
                .arg(QLatin1String(change), table));
    }
};
