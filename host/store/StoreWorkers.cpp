#include "host/store/StoreWorkers.h"

#include <algorithm>
#include <exception>
#include <future>

namespace host {

// What the workers share: the jobs not started, in the order they came, and the
// keys of those running.
struct StoreWorkers::Queue {
    struct Pending {
        QString key;
        Job job;
    };
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Pending> jobs;
    std::set<QString> running;
    bool stopping = false;

    // The first job without a key or whose key has none running; jobs.end() when
    // there is none.
    std::deque<Pending>::iterator next() {
        return std::find_if(jobs.begin(), jobs.end(),
                            [this](const Pending &p) { return p.key.isEmpty() || !running.count(p.key); });
    }

    // A worker's connection is made, used and closed on its thread; `opened` says
    // whether it could be opened (the error when not).
    void work(const QString &database, std::shared_ptr<const Clock> clock, std::promise<QString> opened) {
        HostStore store(std::move(clock));
        if (!store.open(database)) {
            const QString error = store.errorString();
            opened.set_value(error.isEmpty() ? QStringLiteral("cannot open the database") : error);
            return;
        }
        opened.set_value(QString());
        for (;;) {
            Pending pending;
            {
                std::unique_lock lock(mutex);
                auto found = jobs.end();
                wake.wait(lock, [&] { return stopping || (found = next()) != jobs.end(); });
                if (stopping)
                    return;
                pending = std::move(*found);
                jobs.erase(found);
                if (!pending.key.isEmpty())
                    running.insert(pending.key);
            }
            try {
                pending.job(store);
            } catch (const std::exception &e) {
                // Nothing is handed back: the request waits for its deadline.
                qWarning("qorx-host: a store worker's job failed: %s", e.what());
            }
            {
                std::lock_guard lock(mutex);
                running.erase(pending.key);
            }
            // A job of that key may be waiting for it, with any worker free.
            wake.notify_all();
        }
    }
};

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
    m_queue = std::make_unique<Queue>();
    std::vector<std::future<QString>> opened;
    for (int i = 0; i < std::clamp(count, 1, kMaxWorkers); ++i) {
        std::promise<QString> promise;
        opened.push_back(promise.get_future());
        m_threads.emplace_back(
            [queue = m_queue.get(), database, clock, promise = std::move(promise)]() mutable {
                queue->work(database, clock, std::move(promise));
            });
    }
    QString failure;
    for (auto &f : opened) {
        const QString why = f.get();
        if (failure.isEmpty())
            failure = why;
    }
    if (failure.isEmpty())
        return true;
    if (error)
        *error = failure;
    stop();
    return false;
}

void StoreWorkers::stop() {
    if (m_queue) {
        {
            std::lock_guard lock(m_queue->mutex);
            m_queue->stopping = true;
            m_queue->jobs.clear();
        }
        m_queue->wake.notify_all();
    }
    for (std::thread &t : m_threads)
        t.join();
    m_threads.clear();
    m_queue.reset();
    // Results already posted go with them.
    m_mailbox.clear();
}

void StoreWorkers::enqueue(const QString &key, Job job) {
    {
        std::lock_guard lock(m_queue->mutex);
        if (m_queue->stopping)
            return;
        m_queue->jobs.push_back({key, std::move(job)});
    }
    m_queue->wake.notify_one();
}

} // namespace host
