#pragma once

#include "host/store/StoreDatabase.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace host {

// An agent of a company, as a session names him.
struct StoredLogin {
    QString company;
    QString account;
};

// A live session as the store gives it back: the agent it names, with his
// administrator flag as it is now.
struct AgentSession {
    QString key; // what the store knows the session by
    QString company;
    QString account;
    bool admin = false;
};

// The agents' sessions and the counts of failed sign-ins, kept in the database so
// that every host sharing it honours them. Times are milliseconds since 1970.
class LoginStore : private StorePart {
public:
    explicit LoginStore(StoreDatabase &db)
        : StorePart(db) {}

    // Sessions, by a key naming each (the hash of its cookie). A session seen at
    // or before `expired` no longer counts.
    bool saveSession(const QString &key, const StoredLogin &login, const QString &address, qint64 seen);
    // The live session of an agent still there; nullopt otherwise.
    std::optional<AgentSession> session(const QString &key, qint64 expired);
    // Marks the session as seen; written only when its last mark is before `staleBefore`.
    void touchSession(const QString &key, qint64 seen, qint64 staleBefore);
    bool removeSession(const QString &key);
    void removeSessionsBefore(qint64 expired);

    // Failed sign-ins, counted by subject (an account, an address). Counts one
    // more failure and answers how many there are now in a row; a run whose last
    // failure was at or before `forgotten` starts again.
    int addSignInFailure(const QString &subject, qint64 at, qint64 forgotten);
    void setSignInPause(const QString &subject, qint64 until);
    // The end of the longer pause of the two subjects (0 for none).
    qint64 signInPausedUntil(const QString &account, const QString &address);
    void clearSignInFailures(const QString &subject);
};

} // namespace host
