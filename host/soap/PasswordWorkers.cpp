#include "host/soap/PasswordWorkers.h"

#include <QThread>

#include <algorithm>

#include <sys/resource.h>
#include <unistd.h>

namespace host {

int PasswordWorkers::defaultThreads() {
    return std::max(1, QThread::idealThreadCount() / 2);
}

PasswordWorkers::PasswordWorkers(int threads, int queueLimit)
    : m_threadCount(std::max(1, threads))
    , m_queueLimit(std::max(0, queueLimit)) {}

void PasswordWorkers::setSize(int threads, int queueLimit) {
    std::lock_guard lock(m_mutex);
    if (!m_threads.empty())
        return;
    m_threadCount = std::max(1, threads);
    m_queueLimit = std::max(0, queueLimit);
}

PasswordWorkers::~PasswordWorkers() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_jobs.clear();
    }
    m_wake.notify_all();
    for (std::thread &t : m_threads)
        t.join();
    // Results already posted go with the mailbox.
}

bool PasswordWorkers::enqueue(std::function<void()> job) {
    {
        std::lock_guard lock(m_mutex);
        // Jobs beyond the threads at work wait in the queue.
        if (m_stopping || m_waiting + m_running >= m_threadCount + m_queueLimit)
            return false;
        m_jobs.push_back(std::move(job));
        ++m_waiting;
        while (int(m_threads.size()) < m_threadCount)
            m_threads.emplace_back([this] { run(); });
    }
    m_wake.notify_one();
    return true;
}

void PasswordWorkers::run() {
    // Checking passwords gives way to the event loop and the store workers when
    // they want the processors too: a flood of sign-ins then slows the sign-ins,
    // not the chats. (On Linux a thread's nice value is its own.)
    if (setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kNice) != 0)
        qWarning("qorx-host: the password threads keep the normal priority");
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            if (m_stopping)
                return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
            --m_waiting;
            ++m_running;
        }
        job();
        std::lock_guard lock(m_mutex);
        --m_running;
    }
}

} // namespace host
