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
    if (m_pool)
        return;
    m_threadCount = std::max(1, threads);
    m_queueLimit = std::max(0, queueLimit);
}

// The jobs not started are dropped with the pool, and those running are waited
// for; results already posted go with the mailbox after it.
PasswordWorkers::~PasswordWorkers() = default;

bool PasswordWorkers::enqueue(std::function<void()> job) {
    if (!m_pool) {
        WorkerPool::Hooks hooks;
        // Checking passwords gives way to the event loop and the store workers when
        // they want the processors too: a flood of sign-ins then slows the sign-ins,
        // not the chats. (On Linux a thread's nice value is its own.)
        hooks.setUp = [](int, QString *) {
            if (setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kNice) != 0)
                qWarning("qorx-host: the password threads keep the normal priority");
            return true;
        };
        m_pool = std::make_unique<WorkerPool>(m_threadCount, m_queueLimit, std::move(hooks));
        m_pool->start();
    }
    // Jobs beyond the threads at work wait in the queue, up to its limit.
    return m_pool->submit([job = std::move(job)](int) { job(); });
}

} // namespace host
