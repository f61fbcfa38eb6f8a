/*
 * Keeps the agents' sessions, their remembered devices and the counts of sign-in attempts in
 * tables that every host on the database shares. A session is found through the agent row it
 * belongs to, so it is no longer returned once that row is gone. Counting attempts runs as one
 * transaction across all subjects, and it is kept only when every statement succeeded and no
 * subject was paused.
 */
#include "host/store/LoginStore.h"

namespace host {

bool LoginStore::saveSession(const QString &key, const StoredLogin &login, const QString &address,
                             qint64 seen) {
    bool ok = false;
    // Company and account are trimmed before they are stored; started and last_seen both begin at
    // seen.
    run("INSERT INTO agent_sessions(session_key, company, account, agent_id, address, started, last_seen) "
        "VALUES(:key, :company, :account, :agent, :address, :seen, :seen)",
        {{":key", key},
         {":company", login.company.trimmed()},
         {":account", login.account.trimmed()},
         {":agent", login.agentId},
         {":address", address},
         {":seen", seen}},
        &ok);
    return ok;
}

std::optional<AgentSession> LoginStore::session(const QString &key, qint64 expired) {
    // The session belongs to the agent's row: removed, he has none; a new agent of
    // the same name is another row.
    Rows q = run("SELECT companies.code, agents.account, agents.is_admin, agents.id FROM agent_sessions s "
                 "JOIN agents ON agents.id = s.agent_id JOIN companies ON companies.id = agents.company_id "
                 "WHERE s.session_key = :key AND s.last_seen > :expired",
                 {{":key", key}, {":expired", expired}});
    if (!q.next())
        return std::nullopt;
    // The admin flag is read from the agent row at each lookup, so a change to it shows in live
    // sessions.
    return AgentSession{key, q.value(0).toString(), q.value(1).toString(), q.value(2).toInt() != 0,
                        q.value(3).toLongLong()};
}

void LoginStore::touchSession(const QString &key, qint64 seen, qint64 staleBefore) {
    // With staleBefore one minute before seen, a session marked 30 seconds ago is left alone, and
    // one marked 90 seconds ago is rewritten.
    run("UPDATE agent_sessions SET last_seen = :seen WHERE session_key = :key AND last_seen < :stale",
        {{":seen", seen}, {":key", key}, {":stale", staleBefore}});
}

bool LoginStore::removeSession(const QString &key) {
    return run("DELETE FROM agent_sessions WHERE session_key = :key", {{":key", key}}).numRowsAffected() > 0;
}

void LoginStore::removeSessionsBefore(qint64 expired) {
    // The <= pairs with the strict > in session, so a session last seen exactly at expired is
    // neither returned there nor kept here.
    run("DELETE FROM agent_sessions WHERE last_seen <= :expired", {{":expired", expired}});
}

void LoginStore::removeAgentSessions(qint64 agentId, const QString &except) {
    run("DELETE FROM agent_sessions WHERE agent_id = :agent AND session_key <> :except",
        {{":agent", agentId}, {":except", except}});
}

qint64 LoginStore::deviceAgent(const QString &deviceKey, qint64 notBefore) {
    Rows q = run("SELECT agent_id FROM agent_devices WHERE device_key = :key AND last_used > :since",
                 {{":key", deviceKey}, {":since", notBefore}});
    return q.next() ? q.value(0).toLongLong() : 0;
}

void LoginStore::saveDevice(const QString &deviceKey, qint64 agentId, qint64 at, int keep) {
    run("INSERT INTO agent_devices(device_key, agent_id, created, last_used) VALUES(:key, :agent, :at, :at) "
        "ON CONFLICT(device_key) DO UPDATE SET last_used = excluded.last_used",
        {{":key", deviceKey}, {":agent", agentId}, {":at", at}});
    // With keep at 3 and five devices for this agent, the three used most recently stay and the
    // other two are deleted; other agents' devices are untouched.
    run("DELETE FROM agent_devices WHERE agent_id = :agent AND device_key NOT IN (SELECT device_key FROM "
        "agent_devices WHERE agent_id = :agent ORDER BY last_used DESC LIMIT :keep)",
        {{":agent", agentId}, {":keep", keep}});
}

AttemptCount LoginStore::countSignInAttempt(const QStringList &subjects, qint64 now, qint64 forgotten,
                                            qint64 (*pauseFor)(int attempts)) {
    AttemptCount out;
    out.at = now;
    if (!begin()) {
        out.stored = false;
        return out;
    }
    bool ok = true;
    // A row whose last_failure is at or before forgotten restarts at 1, and any other unpaused row
    // grows by one; for example, failures 3 with last_failure 900 and forgotten 1000 becomes 1.
    for (const QString &subject : subjects) {
        // One statement per subject: its row is held until the end, so that an
        // attempt made meanwhile (on this host or another) counts after this one.
        // A paused subject keeps its run as it is.
        Rows q = run("INSERT INTO sign_in_failures(subject, failures, last_failure, paused_until) "
                     "VALUES(:subject, 1, :now, 0) ON CONFLICT(subject) DO UPDATE SET failures = CASE WHEN "
                     "sign_in_failures.paused_until > :now THEN sign_in_failures.failures WHEN "
                     "sign_in_failures.last_failure <= :forgotten THEN 1 ELSE sign_in_failures.failures + 1 "
                     "END, last_failure = CASE WHEN sign_in_failures.paused_until > :now THEN "
                     "sign_in_failures.last_failure ELSE excluded.last_failure END "
                     "RETURNING failures, paused_until",
                     {{":subject", subject}, {":now", now}, {":forgotten", forgotten}}, &ok);
        if (!ok || !q.next()) {
            ok = false;
            break;
        }
        SubjectCount count{subject, q.value(0).toInt(), q.value(1).toLongLong()};
        q.finish();
        // A paused subject stops the loop, and the counts made for earlier subjects are discarded
        // below with end(false).
        if (count.pausedUntil > now) {
            out.pausedSubject = subject;
            out.pausedUntil = count.pausedUntil;
            break;
        }
        // For example, pauseFor(5) returning 60000 at now 1000000 stores 1060000; with no pause,
        // the stored end, already past, is left as it is and 0 is reported.
        const qint64 pause = pauseFor(count.attempts);
        if (pause > 0) {
            count.pausedUntil = now + pause;
            run("UPDATE sign_in_failures SET paused_until = :until WHERE subject = :subject",
                {{":until", count.pausedUntil}, {":subject", subject}}, &ok);
            if (!ok)
                break;
        } else {
            count.pausedUntil = 0;
        }
        out.counts.append(count);
    }
    // A paused subject: nothing counted under the others either.
    if (!ok || out.paused()) {
        out.counts.clear();
        end(false);
        // stored stays true for a pause, which is a valid answer, and is false when a statement
        // failed.
        out.stored = ok;
        return out;
    }
    out.stored = end(true);
    return out;
}

void LoginStore::endSignInRun(const QString &subject) {
    run("DELETE FROM sign_in_failures WHERE subject = :subject", {{":subject", subject}});
}

qint64 LoginStore::uncountSignInAttempt(const QString &subject, int pauseFrom, qint64 at) {
    // SET expressions see the old values, so failures - 1 is the new count. With failures 5,
    // pauseFrom 5 and last_failure equal to at, the count becomes 4 with no pause; failures > 0
    // keeps it from going below zero.
    Rows q =
        run("UPDATE sign_in_failures SET failures = failures - 1, paused_until = CASE WHEN failures - 1 < "
            ":from OR last_failure = :at THEN 0 ELSE paused_until END WHERE subject = :subject AND "
            "failures > 0 RETURNING paused_until",
            {{":from", pauseFrom}, {":at", at}, {":subject", subject}});
    return q.next() ? q.value(0).toLongLong() : 0;
}

} // namespace host
