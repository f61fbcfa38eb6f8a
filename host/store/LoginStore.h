#pragma once

#include "host/store/StoreDatabase.h"

#include <QList>
#include <QString>

namespace host {

// Who is signed in from an address, as AgentLogins keeps it.
struct StoredLogin {
    QString company;
    QString account;
};

// The agents' logins by calling address, kept in the database so that every host
// sharing it honours them.
class LoginStore : private StorePart {
public:
    explicit LoginStore(StoreDatabase &db)
        : StorePart(db) {}

    // Agents' logins by calling address, the time of the last call from there in
    // milliseconds since 1970. A login seen at or before `expired` no longer counts.
    bool saveLogin(const QString &address, const StoredLogin &login, qint64 seen);
    bool removeLogin(const QString &address, const StoredLogin &login);
    // The address's logins (of one company unless it is null), oldest first.
    QList<StoredLogin> logins(const QString &address, const QString &company, qint64 expired);
    // Marks the address's live logins of the company as seen now.
    void touchLogins(const QString &address, const QString &company, qint64 expired, qint64 seen);
    void removeLoginsBefore(qint64 expired);
};

} // namespace host
