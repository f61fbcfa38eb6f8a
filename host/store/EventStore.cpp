/*
 * Reads the events table and trims it. eventsAfter reads the rows past a cursor before it reads
 * the bounds, so a client can tell when rows it had not yet read were pruned. pruneEvents keeps
 * the newest old row as the table's start. notifyTyping writes no row, only a PostgreSQL
 * notification.
 */
#include "host/store/EventStore.h"

namespace host {

EventBounds EventStore::eventBounds() {
    Rows q = run("SELECT COALESCE(MIN(id), 0), COALESCE(MAX(id), 0) FROM events", {});
    if (!q.next())
        return {};
    return {q.value(0).toLongLong(), q.value(1).toLongLong()};
}

EventBatch EventStore::eventsAfter(qint64 after, int limit) {
    // The join matches only request rows, so every other type gets the COALESCE defaults of empty
    // strings and 0.
    EventBatch batch;
    // A request with its chat's identity (the chat stays: only events are removed).
    Rows q =
        run("SELECT events.id, company, events.agent, type, chat, COALESCE(chats.visitor_name, ''), "
            "COALESCE(chats.referrer, ''), COALESCE(chats.user_agent, ''), COALESCE(chats.queued_ms, 0), "
            "SUBSTR(COALESCE(chats.opening, ''), 1, 100) "
            "FROM events LEFT JOIN chats ON events.type = 'request' AND chats.chat_code = events.chat "
            "WHERE events.id > :after ORDER BY events.id LIMIT :limit",
            {{":after", after}, {":limit", limit}});
    while (q.next()) {
        StoredEvent e;
        e.id = q.value(0).toLongLong();
        e.company = q.value(1).toString();
        e.agent = q.value(2).toString();
        e.type = q.value(3).toString();
        e.chat = q.value(4).toString();
        e.name = q.value(5).toString();
        e.referrer = q.value(6).toString();
        e.browser = q.value(7).toString();
        e.queued = q.value(8).toLongLong();
        if (e.type == QLatin1String("request"))
            e.text = q.value(9).toString();
        batch.events.append(e);
    }
    q.finish();
    // The bounds after the rows: when older rows went meanwhile, the start shows it.
    batch.bounds = eventBounds();
    return batch;
}

int EventStore::pruneEvents(qint64 keptMs) {
    // With keptMs 60000 and now at 1000000, the cutoff is 940000; if id 50 is the newest row
    // created before it, the ids below 50 go. When no row is that old, MAX is null and nothing is
    // deleted.
    return run("DELETE FROM events WHERE id < (SELECT MAX(id) FROM events WHERE created < :before)",
               {{":before", m_db.nowMs() - keptMs}})
        .numRowsAffected();
}

bool EventStore::notifyTyping(const QByteArray &payload) {
    bool ok = false;
    run("SELECT pg_notify('qorx_typing', CAST(:payload AS TEXT))", {{":payload", QString::fromUtf8(payload)}},
        &ok);
    return ok;
}

} // namespace host
