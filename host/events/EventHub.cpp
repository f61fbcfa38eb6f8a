/*
 * Keeps an in-memory window of the events table and answers held requests from it. fetch() reads a
 * batch after m_tail on a store worker, and fetched() appends it, lets go of what the table or the
 * memory cap dropped (raising m_base), then finishes each waiter that now has its events. Only one
 * read runs at a time: a wake during a read sets m_fetchAgain, and fetched() reads again then, or
 * when the batch was full. hold() answers at once when the hub is caught up, else parks the
 * request with a timer; finish() builds the answer and cancel() erases the entry, so done runs at
 * most once.
 */
#include "host/events/EventHub.h"

#include "host/events/EventListener.h"
#include "host/store/EventBell.h"
#include "host/store/HostStore.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace host {

namespace {

// Events read from the table at a time.
constexpr int kBatch = 5000;
// Events kept in memory at most, whatever the table holds.
constexpr size_t kMaxInMemory = 500000;
// The table is read this often even when nothing woke the hub.
constexpr int kSafetyNetMs = 10000;
// Old rows are pruned from the table this often; a prune that removed any is followed by a read,
// so that m_base follows the table's new start.
constexpr int kPruneMs = 60000;
// A read that never came back (its job failed) is given up after this.
constexpr int kFetchGivenUpMs = 30000;

qint64 monotonicMs() {
    return QDateTime::currentMSecsSinceEpoch();
}

} // namespace

EventHub::EventHub(StoreWorkers &stores, QObject *parent)
    : QObject(parent)
    , m_stores(stores) {
    EventBell::subscribe(this);
    m_safetyNet.setInterval(kSafetyNetMs);
    connect(&m_safetyNet, &QTimer::timeout, this, [this] {
        // A read still marked running after kFetchGivenUpMs is taken as lost, so that the flag
        // does not turn every later read into a mere m_fetchAgain.
        if (m_fetching && monotonicMs() - m_fetchStarted > kFetchGivenUpMs)
            m_fetching = false;
        fetch();
    });
    m_safetyNet.start();
    m_pruning.setInterval(kPruneMs);
    connect(&m_pruning, &QTimer::timeout, this, &EventHub::prune);
    m_pruning.start();
}

EventHub::~EventHub() {
    // Unsubscribed first so the bell no longer wakes a hub that is going; the listener's thread is
    // joined next, before the waiters' timers are deleted.
    EventBell::unsubscribe(this);
    m_listener.reset();
    for (auto &[id, w] : m_waiters)
        delete w.timer;
}

void EventHub::start(const QString &database) {
    // Until this first read returns, m_ready is false and covers() accepts any cursor.
    if (HostStore::isServerAddress(database))
        m_listener = std::make_unique<EventListener>(database, this);
    fetch();
}

void EventHub::wake() {
    fetch();
}

void EventHub::fetch() {
    // A wake during a read is not lost: the flag makes fetched() read once more.
    if (m_fetching) {
        m_fetchAgain = true;
        return;
    }
    m_fetching = true;
    m_fetchAgain = false;
    m_fetchStarted = monotonicMs();
    // The job gets the tail as it was when the read began, not the member, since it runs on a
    // worker.
    m_stores.run(
        {}, this, [tail = m_tail](HostStore &store) { return store.eventsAfter(tail, kBatch); },
        [this](const EventBatch &batch) { fetched(batch); });
}

void EventHub::fetched(const EventBatch &batch) {
    m_fetching = false;
    const bool wasReady = m_ready;
    const qint64 oldTail = m_tail;
    for (const StoredEvent &e : batch.events) {
        // Ids at or below the tail are already held, so a batch overlapping an earlier one adds no
        // duplicates and the deque stays in ascending id order.
        if (e.id <= m_tail)
            continue;
        m_events.push_back(e);
        m_tail = e.id;
    }
    // What the table no longer has goes here too; clients before it are told
    // that their cursor expired.
    const qint64 first = batch.bounds.first;
    // Example: memory holds 100..150 and the table now starts at 120; events 100..119 are dropped
    // and m_base becomes 119, so a cursor of 118 is no longer covered while 119 still is.
    if (first > 0) {
        while (!m_events.empty() && m_events.front().id < first)
            m_events.pop_front();
        m_base = std::max(m_base, first - 1);
    }
    while (m_events.size() > kMaxInMemory) {
        // The cap moves m_base past each event dropped, so a client whose cursor is before it is
        // told that the cursor expired.
        m_base = m_events.front().id;
        m_events.pop_front();
    }
    m_ready = true;

    QList<quint64> due;
    for (const auto &[id, w] : m_waiters) {
        // A waiter whose `known` is still ahead of the tail waits for more reads before it may be
        // answered.
        if (w.known > m_tail)
            continue;
        // Those that could be answered before looked at the new events only.
        const bool looked = wasReady && w.known <= oldTail;
        if (w.atOnce || hasEventFor(w, after(looked ? std::max(w.after, oldTail) : w.after)))
            due.append(id);
    }
    // Finished after the loop, because finish() erases entries from m_waiters.
    for (quint64 id : due)
        finish(id);
    // A full batch means the table may hold more, so it is read again at once.
    if (batch.events.size() >= kBatch || m_fetchAgain)
        fetch();
}

void EventHub::prune() {
    m_stores.run(
        {}, this, [](HostStore &store) { return store.pruneEvents(kKeptMs); },
        [this](int removed) {
            if (removed > 0)
                fetch();
        });
}

std::deque<StoredEvent>::const_iterator EventHub::after(qint64 id) const {
    // The binary search needs m_events in ascending id order, which fetched() keeps by appending
    // only ids above m_tail.
    return std::upper_bound(m_events.cbegin(), m_events.cend(), id,
                            [](qint64 value, const StoredEvent &e) { return value < e.id; });
}

bool EventHub::hasEventFor(const Waiter &w, std::deque<StoredEvent>::const_iterator from) const {
    return std::any_of(from, m_events.cend(), [&](const StoredEvent &e) { return w.filter(e); });
}

quint64 EventHub::hold(qint64 after, qint64 known, int waitMs, const QString &group, Filter filter,
                       Done done) {
    const quint64 id = m_nextWaiter++;
    Waiter &w = m_waiters[id];
    w.after = after;
    w.known = known;
    w.group = group;
    w.filter = std::move(filter);
    w.done = std::move(done);
    m_groups[group]++;
    const bool caughtUp = m_ready && m_tail >= known;
    // Caught up, and either no wait or a matching event already in memory: answered before the
    // entry gets a timer.
    if (caughtUp && (waitMs <= 0 || hasEventFor(w, this->after(after)))) {
        finish(id);
        return id;
    }
    w.timer = new QTimer(this);
    w.timer->setSingleShot(true);
    connect(w.timer, &QTimer::timeout, this, [this, id] { finish(id); });
    // Without a wait, only the read is waited for, and not for ever.
    w.atOnce = waitMs <= 0;
    w.timer->start(w.atOnce ? kFetchGivenUpMs : waitMs);
    // The hub has not read as far as the request: it reads now.
    if (!caughtUp || after > m_tail)
        fetch();
    return id;
}

void EventHub::cancel(quint64 id) {
    const auto it = m_waiters.find(id);
    if (it == m_waiters.end())
        return;
    if (it->second.timer) {
        it->second.timer->stop();
        // deleteLater rather than delete: cancel() may run inside this very timer's timeout,
        // through finish().
        it->second.timer->deleteLater();
    }
    // The group's count is removed at zero, so heldIn() reads 0 for it and the hash does not grow
    // with every session.
    if (--m_groups[it->second.group] <= 0)
        m_groups.remove(it->second.group);
    m_waiters.erase(it);
}

void EventHub::passTyping(const StoredEvent &typing) {
    QList<quint64> due;
    // Collected first, because finish() erases from m_waiters.
    for (const auto &[id, w] : m_waiters)
        if (w.filter(typing))
            due.append(id);
    for (quint64 id : due)
        finish(id, &typing);
}

void EventHub::typingHeard(const QByteArray &payload) {
    const QJsonObject o = QJsonDocument::fromJson(payload).object();
    StoredEvent typing;
    typing.type = QStringLiteral("typing");
    typing.company = o.value(QLatin1String("company")).toString();
    typing.agent = o.value(QLatin1String("agent")).toString();
    typing.chat = o.value(QLatin1String("chat")).toString();
    typing.text = o.value(QLatin1String("text")).toString();
    // A payload that is not JSON gives an empty object; it and any payload lacking company, agent
    // or chat are dropped.
    if (!typing.company.isEmpty() && !typing.agent.isEmpty() && !typing.chat.isEmpty())
        passTyping(typing);
}

void EventHub::finish(quint64 id, const StoredEvent *typing) {
    const auto it = m_waiters.find(id);
    if (it == m_waiters.end())
        return;
    const Waiter &w = it->second;
    QList<StoredEvent> events;
    qint64 cursor = w.after;
    // Before the first read, or when events after the cursor were already let go, the answer has
    // no events and the cursor stays where the client had it.
    if (m_ready && w.after >= m_base) {
        for (auto e = after(w.after); e != m_events.cend() && events.size() < kMaxEventsPerAnswer; ++e)
            if (w.filter(*e))
                events.append(*e);
        // Example: with 100 matches the cursor is the 100th's id, so the next request continues
        // right after it; with fewer it is the tail, as every later event failed the filter.
        cursor = events.size() >= kMaxEventsPerAnswer ? events.last().id : std::max(w.after, m_tail);
    }
    // It takes the cursor of the answer: it moves no client's cursor.
    if (typing) {
        events.append(*typing);
        events.last().id = cursor;
    }
    // done is copied out because cancel() erases the waiter that holds it.
    const Done done = w.done;
    cancel(id);
    done(events, cursor);
}

} // namespace host
