/*
 * Runs the pool's jobs on its threads through one shared block guarded by a single mutex and
 * condition variable. submit() files a job as ready, or holds it behind its key when that key is
 * busy. Each worker takes the ready job with the lowest hand-over number and runs it. When the job
 * ends, the worker moves the next held job of that key into ready under its original number.
 * start() moves the state from Idle to Running and waits for every worker's set-up; stop() moves
 * it to Dropping or Finishing, wakes and joins the workers and ends in Stopped, so a pool runs
 * once.
 */
#include "core/WorkerPool.h"

#include <QtGlobal>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

// What the workers share. A key is busy while one of its jobs is ready or
// running; its later jobs are held behind it and the next becomes ready, with its
// place in the order it was handed over, when the one before it ends.
struct WorkerPool::Shared {
    // Idle before start(), Running while jobs are accepted, Finishing or Dropping while stop()
    // waits for the workers, Stopped after; no state leads back to an earlier one.
    enum class State { Idle, Running, Finishing, Dropping, Stopped };
    struct Entry {
        QString key;
        Job job;
    };

    Hooks hooks;
    std::mutex mutex;
    std::condition_variable wake;
    State state = State::Idle;
    // The next hand-over number; it rises with every accepted job, held or not, so the numbers
    // give the order of submission.
    quint64 handedOver = 0;
    // The jobs that may run now, by the order they were handed over.
    std::map<quint64, Entry> ready;
    // Jobs of a busy key waiting their turn, oldest first, each with the number it got when handed
    // over.
    std::map<QString, std::deque<std::pair<quint64, Job>>> held;
    // Keys with a job ready or running; an empty key is never entered, so keyless jobs never wait
    // on each other.
    std::set<QString> busy;
    // Jobs accepted and not yet ended or dropped.
    int unfinished = 0;
    std::vector<std::thread> workers;

    void work(int worker, std::promise<QString> setUp);
    void run(const Entry &entry, int worker);
    // A job of `key` has ended: the next one held behind it may run (true when
    // there is one). Under the lock.
    bool ended(const QString &key);
    // Drops the jobs not started. Under the lock.
    void dropPending();
};

void WorkerPool::Shared::work(int worker, std::promise<QString> setUp) {
    if (hooks.setUp) {
        QString why;
        if (!hooks.setUp(worker, &why)) {
            // start() reads a non-empty value as failure, so an empty reason is replaced; the
            // worker returns without running its tear-down.
            setUp.set_value(why.isEmpty() ? QStringLiteral("a worker could not be set up") : why);
            return;
        }
    }
    // An empty value tells start() this worker is ready.
    setUp.set_value(QString());
    for (;;) {
        Entry entry;
        {
            std::unique_lock lock(mutex);
            // While finishing with jobs still running or held, a worker keeps waiting, since a
            // held job may yet become ready.
            wake.wait(lock, [this] {
                return !ready.empty() || state == State::Dropping ||
                       (state == State::Finishing && unfinished == 0);
            });
            // Nothing is ready only when dropping, or when finishing with no accepted job left:
            // the worker leaves the loop.
            if (ready.empty())
                break;
            // The map's first entry has the lowest number, the job handed over first among those
            // that may run.
            auto first = ready.begin();
            entry = std::move(first->second);
            ready.erase(first);
        }
        // Run outside the lock, so other workers and submit() go on meanwhile.
        run(entry, worker);
        bool another = false, allDone = false;
        {
            std::lock_guard lock(mutex);
            // The count drops before the check, so the worker ending the last job while finishing
            // sees zero and wakes every other worker to leave.
            --unfinished;
            another = ended(entry.key);
            allDone = state == State::Finishing && unfinished == 0;
        }
        // A free worker may take the job that became ready; when finishing, the
        // last job's end ends them all.
        if (allDone)
            wake.notify_all();
        else if (another)
            wake.notify_one();
    }
    if (hooks.tearDown)
        hooks.tearDown(worker);
}

// Catches whatever a job throws, so a failing job neither ends the worker thread nor skips the
// bookkeeping that frees its key.
void WorkerPool::Shared::run(const Entry &entry, int worker) {
    try {
        entry.job(worker);
    } catch (const std::exception &e) {
        if (hooks.failed)
            hooks.failed(e.what());
        else
            qWarning("a worker's job failed: %s", e.what());
    } catch (...) {
        if (hooks.failed)
            hooks.failed("an unknown exception");
        else
            qWarning("a worker's job failed with an unknown exception");
    }
}

// A keyless job holds nothing. Otherwise the key stays busy while its next held job moves to
// ready, and leaves busy only when none is held. The moved job keeps its number: key A's job 3
// running, its job 4 held, keyless job 6 ready; when 3 ends, 4 enters ready ahead of 6.
bool WorkerPool::Shared::ended(const QString &key) {
    if (key.isEmpty())
        return false;
    const auto behind = held.find(key);
    if (behind == held.end()) {
        busy.erase(key);
        return false;
    }
    auto [order, job] = std::move(behind->second.front());
    behind->second.pop_front();
    if (behind->second.empty())
        held.erase(behind);
    ready.emplace(order, Entry{key, std::move(job)});
    return true;
}

// Counts the ready and held jobs before clearing them, so unfinished afterwards counts only the
// jobs still running; with busy emptied, a running job's ended() finds nothing held and its erase
// does nothing.
void WorkerPool::Shared::dropPending() {
    int dropped = int(ready.size());
    for (const auto &[key, jobs] : held)
        dropped += int(jobs.size());
    ready.clear();
    held.clear();
    busy.clear();
    unfinished -= dropped;
}

// At least one thread; any negative limit means unbounded.
WorkerPool::WorkerPool(int threads, int queueLimit, Hooks hooks)
    : m_threads(std::max(1, threads))
    , m_queueLimit(queueLimit < 0 ? kUnbounded : queueLimit)
    , m_shared(std::make_unique<Shared>()) {
    m_shared->hooks = std::move(hooks);
}

WorkerPool::~WorkerPool() {
    stop(Pending::Drop);
}

bool WorkerPool::start(QString *error) {
    {
        std::lock_guard lock(m_shared->mutex);
        // Only an Idle pool starts; a stopped one stays stopped.
        if (m_shared->state != Shared::State::Idle) {
            if (error)
                *error = QStringLiteral("the pool was started already");
            return false;
        }
        m_shared->state = Shared::State::Running;
    }
    std::vector<std::future<QString>> setUp;
    for (int i = 0; i < m_threads; ++i) {
        std::promise<QString> promise;
        setUp.push_back(promise.get_future());
        // The thread gets the raw shared block; stop(), also run by the destructor, joins every
        // thread before the block goes.
        m_shared->workers.emplace_back([shared = m_shared.get(), i, promise = std::move(promise)]() mutable {
            shared->work(i, std::move(promise));
        });
    }
    QString failure;
    // get() blocks until each worker has run its set-up; the failure kept is the first in worker
    // order, not the first in time.
    for (auto &f : setUp) {
        const QString why = f.get();
        if (failure.isEmpty())
            failure = why;
    }
    if (failure.isEmpty())
        return true;
    if (error)
        *error = failure;
    // Workers whose set-up succeeded are waiting; the drop wakes them to leave and run their
    // tear-down, while the failed ones have already returned.
    stop(Pending::Drop);
    return false;
}

bool WorkerPool::submit(const QString &key, Job job) {
    Shared &s = *m_shared;
    {
        std::lock_guard lock(s.mutex);
        if (s.state != Shared::State::Running)
            return false;
        // unfinished counts running, ready and held jobs: with 2 threads and a limit of 3, the job
        // that would be the sixth is refused.
        if (m_queueLimit != kUnbounded && s.unfinished >= m_threads + m_queueLimit)
            return false;
        const quint64 order = s.handedOver++;
        ++s.unfinished;
        // insert fails when the key is already busy; the job then waits behind it with the number
        // taken now.
        if (!key.isEmpty() && !s.busy.insert(key).second) {
            s.held[key].emplace_back(order, std::move(job));
            return true;
        }
        s.ready.emplace(order, Shared::Entry{key, std::move(job)});
    }
    // Notified after the lock is released; a held job wakes no one, as it cannot run yet.
    s.wake.notify_one();
    return true;
}

void WorkerPool::stop(Pending pending) {
    Shared &s = *m_shared;
    {
        std::lock_guard lock(s.mutex);
        // A pool never started has no threads to end; a second stop does nothing.
        if (s.state == Shared::State::Idle || s.state == Shared::State::Stopped) {
            s.state = Shared::State::Stopped;
            return;
        }
        if (s.state == Shared::State::Running) {
            // Dropping clears the pending jobs at once; finishing leaves them to the workers, who
            // leave only when no accepted job remains.
            if (pending == Pending::Drop) {
                s.state = Shared::State::Dropping;
                s.dropPending();
            } else {
                s.state = Shared::State::Finishing;
            }
        }
    }
    // Wakes every waiting worker to check the new state.
    s.wake.notify_all();
    // Run only when dropping, on the calling thread, while jobs may still be running.
    if (pending == Pending::Drop && s.hooks.interrupt)
        s.hooks.interrupt();
    // Joined outside the lock, since the workers need it to end their jobs.
    for (std::thread &t : s.workers)
        t.join();
    s.workers.clear();
    std::lock_guard lock(s.mutex);
    s.state = Shared::State::Stopped;
}

bool WorkerPool::running() const {
    std::lock_guard lock(m_shared->mutex);
    return m_shared->state == Shared::State::Running;
}
