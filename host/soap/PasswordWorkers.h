#pragma once

#include "core/ResultMailbox.h"
#include "core/WorkerPool.h"

#include <QObject>

#include <functional>
#include <memory>

namespace host {

// Deliberately slow work (hashing and checking passwords) kept off the event
// loop: a few threads take jobs from a bounded queue, and each result is handed
// back on the thread that made the pool, in a later turn of its event loop. A job that finds the queue full
// is refused at once, so a flood of sign-ins costs the host at most the pool's threads and never an unbounded
// wait.
class PasswordWorkers {
public:
    // Half the processors (the rest stay with the event loop), at least one
    // thread; a queue of this many jobs waiting besides those running. The
    // threads start with the first job.
    explicit PasswordWorkers(int threads = defaultThreads(), int queueLimit = kDefaultQueue);
    // Drops the jobs not started and waits for those running; their results are
    // not handed over.
    ~PasswordWorkers();
    PasswordWorkers(const PasswordWorkers &) = delete;
    PasswordWorkers &operator=(const PasswordWorkers &) = delete;

    static constexpr int kDefaultQueue = 16;
    // The threads' nice value: below the rest of the host.
    static constexpr int kNice = 10;
    static int defaultThreads();
    // Another size, before the first job.
    void setSize(int threads, int queueLimit);
    int threads() const { return m_threadCount; }
    int queueLimit() const { return m_queueLimit; }

    // Runs `work` on a worker, then `done(result)` on this pool's thread unless
    // `receiver` is gone by then. False, with nothing run, when the queue is full.
    // Called on the pool's thread.
    template <typename Work, typename Done> bool submit(QObject *receiver, Work work, Done done) {
        return enqueue(
            [work = std::move(work), deliver = m_mailbox.deliverTo(receiver, std::move(done))]() mutable {
                deliver(work());
            });
    }

private:
    bool enqueue(std::function<void()> job);

    int m_threadCount;
    int m_queueLimit;
    // Results are posted to it, so none arrives once the pool is gone.
    ResultMailbox m_mailbox;
    // Made with the first job; goes before the mailbox.
    std::unique_ptr<WorkerPool> m_pool;
};

} // namespace host
