#pragma once

#include "host/store/StoreDatabase.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace host {

// An agent of a company, as a session names him: his row, which the session
// belongs to.
struct StoredLogin {
    QString company;
    QString account;
    qint64 agentId = 0;
};

// A live session as the store gives it back: the agent it names, with his
// administrator flag as it is now.
struct AgentSession {
    QString key; // what the store knows the session by
    QString company;
    QString account;
    bool admin = false;
    qint64 agentId = 0;
};

// One sign-in attempt counted under a subject: the attempts in a row there now
// (this one included) and the end of the pause they started (0 for none).
struct SubjectCount {
    QString subject;
    int attempts = 0;
    qint64 pausedUntil = 0;
};

// What counting a sign-in attempt found: either a subject is paused (until then,
// and nothing was counted), or the attempt was counted under each subject.
struct AttemptCount {
    QString pausedSubject;
    qint64 pausedUntil = 0;
    QList<SubjectCount> counts;
    qint64 at = 0;      // when it was counted
    bool stored = true; // false: the store could not count it
    bool paused() const { return !pausedSubject.isEmpty(); }
};

// The agents' sessions, the devices they signed in from and the sign-in attempts
// not known to have succeeded, kept in the database so that every host sharing it
// honours them. Times are milliseconds since 1970.
class LoginStore : private StorePart {
public:
    explicit LoginStore(StoreDatabase &db)
        : StorePart(db) {}

    // Sessions, by a key naming each (the hash of its cookie), each belonging to
    // an agent's row. A session seen at or before `expired` no longer counts.
    bool saveSession(const QString &key, const StoredLogin &login, const QString &address, qint64 seen);
    // The live session of an agent still there; nullopt otherwise.
    std::optional<AgentSession> session(const QString &key, qint64 expired);
    // Marks the session as seen; written only when its last mark is before `staleBefore`.
    void touchSession(const QString &key, qint64 seen, qint64 staleBefore);
    bool removeSession(const QString &key);
    void removeSessionsBefore(qint64 expired);
    // Ends every session of the agent's row but the one named (none when empty).
    void removeAgentSessions(qint64 agentId, const QString &except = {});

    // Devices, by the hash of their cookie: the agent's row a device signed in as
    // when it was last used after `notBefore`, else 0.
    qint64 deviceAgent(const QString &deviceKey, qint64 notBefore);
    // The device signed in as the agent now; his devices beyond the newest `keep`
    // are forgotten.
    void saveDevice(const QString &deviceKey, qint64 agentId, qint64 at, int keep);

    // Sign-in attempts, counted by subject (an account, a device, an address)
    // before the password is checked, all subjects in one step: when one of them
    // is paused at `now` nothing is counted; otherwise each counts one attempt
    // more (a run whose last attempt was at or before `forgotten` starts again)
    // and a run of `pauseFrom` or more starts or lengthens its pause by
    // `pauseFor(attempts)` milliseconds. Simultaneous attempts see each other.
    AttemptCount countSignInAttempt(const QStringList &subjects, qint64 now, qint64 forgotten,
                                    qint64 (*pauseFor)(int attempts));
    // The attempt succeeded: the run of that subject ends.
    void endSignInRun(const QString &subject);
    // The attempt counted at `at` succeeded: it no longer counts under that
    // subject, whose run goes on for the others' attempts; the pause it started
    // ends (unless a later attempt was counted meanwhile), as does any when fewer
    // than `pauseFrom` are left. The pause the subject has now (0 for none).
    qint64 uncountSignInAttempt(const QString &subject, int pauseFrom, qint64 at);
};

} // namespace host
