#include "console/service/CallLane.h"

#include <QMetaObject>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

struct CallLane::Thread {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> jobs;
    bool stopping = false;
    std::thread thread;

    void run() {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(mutex);
                wake.wait(lock, [this] { return stopping || !jobs.empty(); });
                if (stopping)
                    return;
                job = std::move(jobs.front());
                jobs.pop_front();
            }
            job();
        }
    }
};

CallLane::CallLane(CallMode mode, std::function<void()> abort)
    : m_mode(mode)
    , m_abort(std::move(abort))
    , m_mailbox(std::make_unique<QObject>()) {
    if (m_mode == CallMode::Worker) {
        m_thread = std::make_unique<Thread>();
        m_thread->thread = std::thread([t = m_thread.get()] { t->run(); });
    }
}

CallLane::~CallLane() {
    if (!m_thread)
        return;
    {
        std::lock_guard lock(m_thread->mutex);
        m_thread->stopping = true;
        m_thread->jobs.clear();
    }
    m_thread->wake.notify_all();
    if (m_abort)
        m_abort();
    m_thread->thread.join();
    // Results already posted to the mailbox go with it.
}

void CallLane::post(QObject *receiver, Job job) {
    ++m_outstanding;
    const QPointer<QObject> target(receiver);
    if (m_mode == CallMode::Inline) {
        deliver(target, job());
        return;
    }
    QObject *mailbox = m_mailbox.get();
    {
        std::lock_guard lock(m_thread->mutex);
        m_thread->jobs.push_back([this, mailbox, target, job = std::move(job)] {
            Delivery delivery = job();
            QMetaObject::invokeMethod(
                mailbox, [this, target, delivery = std::move(delivery)] { deliver(target, delivery); },
                Qt::QueuedConnection);
        });
    }
    m_thread->wake.notify_one();
}

void CallLane::deliver(const QPointer<QObject> &receiver, const Delivery &delivery) {
    --m_outstanding;
    if (receiver && delivery)
        delivery();
}
