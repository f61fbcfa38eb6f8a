/*
 * Starts and stops the pool of store workers: start() sizes the connection list, then the pool's
 * set-up hook opens one connection per worker thread and keeps it at that worker's index. stop()
 * drops the pool, then the connections, then any posted results.
 */
#include "host/store/StoreWorkers.h"

#include <algorithm>

namespace host {

StoreWorkers::StoreWorkers(HostStore &store)
    : m_store(store) {}

StoreWorkers::~StoreWorkers() {
    stop();
}

int StoreWorkers::defaultWorkers(const QString &database) {
    return HostStore::isServerAddress(database) ? 4 : 1;
}

bool StoreWorkers::start(const QString &database, int count, std::shared_ptr<const Clock> clock,
                         QString *error) {
    stop();
    // A count of 0 becomes 1, and 100 becomes kMaxWorkers.
    const int workers = std::clamp(count, 1, kMaxWorkers);
    // Sized before the pool starts, so each set-up and tear-down hook writes only its own slot.
    m_connections.resize(size_t(workers));
    WorkerPool::Hooks hooks;
    hooks.setUp = [this, database, clock](int worker, QString *why) {
        auto store = std::make_unique<HostStore>(clock);
        if (!store->open(database)) {
            *why = store->errorString();
            if (why->isEmpty())
                *why = QStringLiteral("cannot open the database");
            return false;
        }
        m_connections[size_t(worker)] = std::move(store);
        return true;
    };
    hooks.tearDown = [this](int worker) { m_connections[size_t(worker)].reset(); };
    // Nothing is handed back: the request waits for its deadline.
    hooks.failed = [](const char *what) { qWarning("qorx-host: a store worker's job failed: %s", what); };
    m_pool = std::make_unique<WorkerPool>(workers, WorkerPool::kUnbounded, std::move(hooks));
    if (m_pool->start(error))
        return true;
    // Closes the connections that did open when another failed.
    stop();
    return false;
}

void StoreWorkers::stop() {
    // The pool goes first, since its running jobs and tear-down hooks still use m_connections.
    m_pool.reset();
    m_connections.clear();
    // Results already posted go with them.
    m_mailbox.clear();
}

} // namespace host
