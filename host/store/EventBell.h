#pragma once

#include <QObject>

namespace host {

// The in-process wake-up of the event hubs when the store raised an event on a
// database without notifications of its own (an SQLite file, served by one
// host): a store worker rings after its commit, and every hub subscribed is
// woken on its own thread, where it reads the new events from the table as it
// does on a notification from PostgreSQL. A hub of another database in the same
// process only reads nothing new.
class EventBell {
public:
    // `hub`'s slot wake() is called, queued, at each ring until it unsubscribes
    // (at the latest in its destructor).
    static void subscribe(QObject *hub);
    static void unsubscribe(QObject *hub);
    static void ring();
};

} // namespace host
