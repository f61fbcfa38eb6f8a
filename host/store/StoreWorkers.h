#pragma once

#include "core/Clock.h"
#include "core/ResultMailbox.h"
#include "core/WorkerPool.h"
#include "host/store/HostStore.h"

#include <QObject>
#include <QString>

#include <memory>
#include <vector>

namespace host {

// The store's statements kept off the event loop: a few threads, each with a
// connection of its own to the database, take the jobs handed to them, and each
// result is handed back on the thread that made the workers, in a later turn of
// its event loop. A job may name a key (a chat, a visitor's token): jobs of one key
// run one at a time, in the order they came, each seeing what the one before it
// wrote, so whatever one chat does is done in the order it was asked, as on one
// connection; other jobs go to whichever worker is free. A job without a key waits
// for nothing but a free worker: what it takes or adds the store does in single
// statements, which several hosts may run at once as well. An SQLite
// file is written by one writer at a time, so it gets one worker by default; a
// PostgreSQL server is given several.
//
// Until start(), jobs run at once on the store the workers were made with, on the
// calling thread, and their results are handed over before run() returns.
class StoreWorkers {
public:
    explicit StoreWorkers(HostStore &store);
    // Stops the workers (see stop()).
    ~StoreWorkers();
    StoreWorkers(const StoreWorkers &) = delete;
    StoreWorkers &operator=(const StoreWorkers &) = delete;

    static constexpr int kMaxWorkers = 64;
    // One worker for an SQLite file, four for a PostgreSQL server.
    static int defaultWorkers(const QString &database);

    // Opens `count` connections to the database, each on a worker thread of its
    // own, and waits until they are open. False, with *error set and no worker left running,
    // when one cannot be opened.
    bool start(const QString &database, int count, std::shared_ptr<const Clock> clock, QString *error);
    // Drops the jobs not started, waits for those running and closes the
    // connections; their results are not handed over. Later jobs run at once, as
    // before start().
    void stop();
    // The workers running; 0 before start().
    int workers() const { return m_pool ? m_pool->threads() : 0; }

    // Runs `work(store)` on a worker, after the jobs of `key` asked before it (a
    // null or empty key: whenever a worker is free), then
    // `done(result)` on this object's thread unless `receiver` is gone by then.
    template <typename Work, typename Done>
    void run(const QString &key, QObject *receiver, Work work, Done done) {
        if (!m_pool) {
            auto result = work(m_store);
            if (receiver)
                done(std::move(result));
            return;
        }
        // Unbounded: a request waits for its statements however many there are.
        (void)m_pool->submit(
            key, [this, work = std::move(work), deliver = m_mailbox.deliverTo(receiver, std::move(done))](
                     int worker) mutable { deliver(work(*m_connections[worker])); });
    }

private:
    HostStore &m_store;
    // Each worker's connection, made, used and closed on its thread.
    std::vector<std::unique_ptr<HostStore>> m_connections;
    // Results are posted to it, so none arrives once the workers are stopped.
    ResultMailbox m_mailbox;
    std::unique_ptr<WorkerPool> m_pool;
};

} // namespace host
