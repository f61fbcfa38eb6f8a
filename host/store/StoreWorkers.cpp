#include "host/store/StoreWorkers.h"

#include <QHash>
#include <QMetaObject>

#include <exception>
#include <future>

namespace host {

struct StoreWorkers::Lane {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Job> jobs;
    bool stopping = false;
    std::thread thread;

    // The lane's own connection is made, used and closed on its thread; `opened`
    // says whether it could be opened (the error when not).
    void run(const QString &database, std::shared_ptr<const Clock> clock, std::promise<QString> opened) {
        HostStore store(std::move(clock));
        if (!store.open(database)) {
            QString error = store.errorString();
            opened.set_value(error.isEmpty() ? QStringLiteral("cannot open the database") : error);
            return;
        }
        opened.set_value(QString());
        for (;;) {
            Job job;
            {
                std::unique_lock lock(mutex);
                wake.wait(lock, [this] { return stopping || !jobs.empty(); });
                if (stopping)
                    return;
                job = std::move(jobs.front());
                jobs.pop_front();
            }
            try {
                job(store);
            } catch (const std::exception &e) {
                // Nothing is handed back: the request waits for its deadline.
                qWarning("qorx-host: a store worker's job failed: %s", e.what());
            }
        }
    }

    void stop() {
        {
            std::lock_guard lock(mutex);
            stopping = true;
            jobs.clear();
        }
        wake.notify_all();
        if (thread.joinable())
            thread.join();
    }
};

StoreWorkers::StoreWorkers(HostStore &store)
    : m_store(store)
    , m_mailbox(std::make_unique<QObject>()) {}

StoreWorkers::~StoreWorkers() {
    stop();
}

int StoreWorkers::defaultLanes(const QString &database) {
    return HostStore::isServerAddress(database) ? 4 : 1;
}

bool StoreWorkers::start(const QString &database, int lanes, std::shared_ptr<const Clock> clock,
                         QString *error) {
    stop();
    std::vector<std::future<QString>> opened;
    for (int i = 0; i < std::clamp(lanes, 1, kMaxLanes); ++i) {
        auto lane = std::make_unique<Lane>();
        std::promise<QString> promise;
        opened.push_back(promise.get_future());
        lane->thread =
            std::thread([lane = lane.get(), database, clock, promise = std::move(promise)]() mutable {
                lane->run(database, clock, std::move(promise));
            });
        m_lanes.push_back(std::move(lane));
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
    for (auto &lane : m_lanes)
        lane->stop();
    m_lanes.clear();
    // Results already posted go with the mailbox.
    m_mailbox = std::make_unique<QObject>();
}

void StoreWorkers::enqueue(const QString &key, Job job) {
    Lane &lane = *m_lanes[qHash(key) % m_lanes.size()];
    {
        std::lock_guard lock(lane.mutex);
        if (lane.stopping)
            return;
        lane.jobs.push_back(std::move(job));
    }
    lane.wake.notify_one();
}

void StoreWorkers::post(std::function<void()> delivery) {
    // Called on a lane's thread while the mailbox is there: stop() joins the
    // lanes before it replaces the mailbox.
    QMetaObject::invokeMethod(m_mailbox.get(), std::move(delivery), Qt::QueuedConnection);
}

} // namespace host
