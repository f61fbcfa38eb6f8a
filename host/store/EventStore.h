#pragma once

#include "host/store/StoreDatabase.h"

#include <QList>
#include <QString>

namespace host {

// One event as the table keeps it. Its id is the cursor of the clients that
// have it. `agent` is empty for what the whole company is told.
//
// A request carries the identity of its chat, read with it from the chats
// table. A "typing" event (what a visitor is typing, for the agent who has the
// chat) is no row of the table: it has no id of its own and carries the text.
struct StoredEvent {
    qint64 id = 0;
    QString company;
    QString agent;
    QString type;
    QString chat;
    QString name;      // request: the name the visitor gave
    QString referrer;  // request: the page he came from
    QString browser;   // request: his browser's User-Agent
    qint64 queued = 0; // request: when the chat was queued, in ms since 1970
    QString text;      // typing: the end of what he is typing; request: the start of what he wrote first
};

// The ids the table holds: the oldest and the newest (0 and 0 when empty).
// Everything before `first` has been removed.
struct EventBounds {
    qint64 first = 0;
    qint64 last = 0;
};

// Events after a cursor, oldest first, and the bounds the table had just after
// they were read: an event before `bounds.first` may have gone before it was read.
struct EventBatch {
    QList<StoredEvent> events;
    EventBounds bounds;
};

// The events table: what the agents' channels and the visitors' long polls wait
// for. Events are raised by the parts that make what they announce, in the same
// transaction (StoreDatabase::raiseEvent); here they are read and, once old,
// removed. Ids grow in the order the events became visible, on every host
// sharing the database.
class EventStore : private StorePart {
public:
    explicit EventStore(StoreDatabase &db)
        : StorePart(db) {}

    EventBounds eventBounds();
    // At most `limit` events after the id `after`, oldest first.
    EventBatch eventsAfter(qint64 after, int limit);
    // Removes the events raised more than `keptMs` ago, all but the newest of
    // them, which marks where the table starts. Answers how many went.
    int pruneEvents(qint64 keptMs);
    // Tells every host listening on the PostgreSQL database what a visitor is
    // typing (NOTIFY qorx_typing, the JSON `payload`), writing nothing.
    bool notifyTyping(const QByteArray &payload);
};

} // namespace host
