#pragma once

#include "host/store/EventStore.h"
#include "host/store/StoreWorkers.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <deque>
#include <functional>
#include <map>
#include <memory>

namespace host {

class EventListener;

// The events of the last minutes in memory, and the requests held until one
// of them is there: the agents' channels and the visitors' long polls. The hub
// reads the events table (on a store worker, never on the event loop) when it is
// woken, by PostgreSQL's notification through its listener or, on SQLite, by the
// store worker that raised an event, and every few seconds all the same; then
// answers each held request that one of the new events is for. A held request
// holds no worker and no thread: only its entry here and its suspended
// connection.
//
// The hub keeps every event the table holds: the events after a cursor it has
// are answered from memory, whoever asks. Old events are removed from the table
// every minute, all but the newest (where the table starts); the hub lets go of
// what the table no longer has.
class EventHub : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kKeptMs = 10 * 60 * 1000;
    static constexpr int kMaxEventsPerAnswer = 100;

    explicit EventHub(StoreWorkers &stores, QObject *parent = nullptr);
    ~EventHub() override;

    // Starts listening to the database's notifications when it is a PostgreSQL
    // server; for an SQLite file the store workers wake the hub in-process.
    void start(const QString &database);

    using Filter = std::function<bool(const StoredEvent &)>;
    // The events for the request after its cursor (at most kMaxEventsPerAnswer),
    // and its next cursor: the last of them when the answer is full, else the last
    // event the hub has read (none of those after the cursor is for the request).
    using Done = std::function<void(const QList<StoredEvent> &events, qint64 cursor)>;

    // Whether the hub still has every event after `after` (false: they went).
    bool covers(qint64 after) const { return !m_ready || after >= m_base; }
    // Holds a request until an event it is for (`filter`) is after `after`, or
    // `waitMs` passes: then `done` is called once, on this thread (at once when
    // there is one already). The events up to `known` (the newest the request's
    // own look at the table found) are all read first, so that the answer has
    // every event committed before the request. `group` counts the requests held
    // together (one session's). Answers with the held request's number, for cancel().
    quint64 hold(qint64 after, qint64 known, int waitMs, const QString &group, Filter filter, Done done);
    // Lets go of a held request without an answer (its client went).
    void cancel(quint64 id);
    int heldIn(const QString &group) const { return m_groups.value(group); }
    int held() const { return int(m_waiters.size()); }

    // What a visitor is typing (a "typing" event, no row of the table): answers
    // at once each held request it is for, with it after the events the request
    // has; the requests not held now never get it.
    void passTyping(const StoredEvent &typing);

public Q_SLOTS:
    // Something may have been raised: read the table.
    void wake();
    // A "typing" event another host (or this one) told on PostgreSQL, as its
    // JSON payload.
    void typingHeard(const QByteArray &payload);

private:
    struct Waiter {
        qint64 after = 0;
        qint64 known = 0;
        bool atOnce = false; // answered as soon as the hub read as far as `known`
        QString group;
        Filter filter;
        Done done;
        QTimer *timer = nullptr;
    };
    void fetch();
    void fetched(const EventBatch &batch);
    void prune();
    // Answers a held request with what it has (and `typing` after it), and lets it go.
    void finish(quint64 id, const StoredEvent *typing = nullptr);
    // The position of the first event after the id.
    std::deque<StoredEvent>::const_iterator after(qint64 id) const;
    bool hasEventFor(const Waiter &w, std::deque<StoredEvent>::const_iterator from) const;

    StoreWorkers &m_stores;
    std::deque<StoredEvent> m_events; // oldest first: every event after m_base up to m_tail
    qint64 m_base = 0;
    qint64 m_tail = 0;
    bool m_ready = false; // the table read once
    bool m_fetching = false;
    bool m_fetchAgain = false;
    qint64 m_fetchStarted = 0;
    std::map<quint64, Waiter> m_waiters;
    QHash<QString, int> m_groups;
    quint64 m_nextWaiter = 1;
    QTimer m_safetyNet;
    QTimer m_pruning;
    std::unique_ptr<EventListener> m_listener;
};

} // namespace host
