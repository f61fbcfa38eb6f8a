#include "host/store/EventStore.h"

namespace host {

EventBounds EventStore::eventBounds() {
    Rows q = run("SELECT COALESCE(MIN(id), 0), COALESCE(MAX(id), 0) FROM events", {});
    if (!q.next())
        return {};
    return {q.value(0).toLongLong(), q.value(1).toLongLong()};
}

EventBatch EventStore::eventsAfter(qint64 after, int limit) {
    EventBatch batch;
    Rows q =
        run("SELECT id, company, agent, type, chat FROM events WHERE id > :after ORDER BY id LIMIT :limit",
            {{":after", after}, {":limit", limit}});
    while (q.next())
        batch.events.append({q.value(0).toLongLong(), q.value(1).toString(), q.value(2).toString(),
                             q.value(3).toString(), q.value(4).toString()});
    q.finish();
    // The bounds after the rows: when older rows went meanwhile, the start shows it.
    batch.bounds = eventBounds();
    return batch;
}

int EventStore::pruneEvents(qint64 keptMs) {
    return run("DELETE FROM events WHERE id < (SELECT MAX(id) FROM events WHERE created < :before)",
               {{":before", m_db.nowMs() - keptMs}})
        .numRowsAffected();
}

} // namespace host
