#include "host/store/LoginStore.h"

namespace host {

bool LoginStore::saveSession(const QString &key, const StoredLogin &login, const QString &address,
                             qint64 seen) {
    bool ok = false;
    run("INSERT INTO agent_sessions(session_key, company, account, address, started, last_seen) "
        "VALUES(:key, :company, :account, :address, :seen, :seen)",
        {{":key", key},
         {":company", login.company.trimmed()},
         {":account", login.account.trimmed()},
         {":address", address},
         {":seen", seen}},
        &ok);
    return ok;
}

std::optional<AgentSession> LoginStore::session(const QString &key, qint64 expired) {
    Rows q = run("SELECT s.company, agents.account, agents.is_admin FROM agent_sessions s JOIN companies ON "
                 "companies.code = s.company JOIN agents ON agents.company_id = companies.id AND "
                 "agents.account = s.account WHERE s.session_key = :key AND s.last_seen > :expired",
                 {{":key", key}, {":expired", expired}});
    if (!q.next())
        return std::nullopt;
    return AgentSession{key, q.value(0).toString(), q.value(1).toString(), q.value(2).toInt() != 0};
}

void LoginStore::touchSession(const QString &key, qint64 seen, qint64 staleBefore) {
    run("UPDATE agent_sessions SET last_seen = :seen WHERE session_key = :key AND last_seen < :stale",
        {{":seen", seen}, {":key", key}, {":stale", staleBefore}});
}

bool LoginStore::removeSession(const QString &key) {
    return run("DELETE FROM agent_sessions WHERE session_key = :key", {{":key", key}}).numRowsAffected() > 0;
}

void LoginStore::removeSessionsBefore(qint64 expired) {
    run("DELETE FROM agent_sessions WHERE last_seen <= :expired", {{":expired", expired}});
}

int LoginStore::addSignInFailure(const QString &subject, qint64 at, qint64 forgotten) {
    // One statement: hosts counting at once each add theirs.
    Rows q = run("INSERT INTO sign_in_failures(subject, failures, last_failure, paused_until) "
                 "VALUES(:subject, 1, :at, 0) ON CONFLICT(subject) DO UPDATE SET failures = CASE WHEN "
                 "sign_in_failures.last_failure <= :forgotten THEN 1 ELSE sign_in_failures.failures + 1 END, "
                 "last_failure = excluded.last_failure RETURNING failures",
                 {{":subject", subject}, {":at", at}, {":forgotten", forgotten}});
    return q.next() ? q.value(0).toInt() : 0;
}

void LoginStore::setSignInPause(const QString &subject, qint64 until) {
    run("UPDATE sign_in_failures SET paused_until = :until WHERE subject = :subject AND paused_until < "
        ":until",
        {{":until", until}, {":subject", subject}});
}

qint64 LoginStore::signInPausedUntil(const QString &account, const QString &address) {
    Rows q =
        run("SELECT MAX(paused_until) FROM sign_in_failures WHERE subject = :account OR subject = :address",
            {{":account", account}, {":address", address}});
    return q.next() ? q.value(0).toLongLong() : 0;
}

void LoginStore::clearSignInFailures(const QString &subject) {
    run("DELETE FROM sign_in_failures WHERE subject = :subject", {{":subject", subject}});
}

} // namespace host
