#pragma once

#include <QString>

#include <functional>
#include <memory>

// A fixed number of threads working through the jobs handed to them. A job may
// name a key: jobs of one key run one at a time, in the order they were handed
// over, each after the one before it has finished (on whichever worker is free);
// a job without a key waits for nothing but a free worker. Among the jobs that
// may run, the one handed over first runs first.
//
// Each worker runs a set-up hook on its thread before its first job and a
// tear-down hook after its last one, for what belongs to the thread (a database
// connection, the thread's priority). The pool may be bounded: a job that would
// leave more than `queueLimit` jobs waiting besides one on each worker is
// refused. A job that throws is reported and the pool, and its key, go on.
//
// Jobs may be handed over from any thread; start() and stop() belong to the
// thread that owns the pool, never to one of its workers.
class WorkerPool {
public:
    static constexpr int kUnbounded = -1;

    struct Hooks {
        // Run on each worker's thread before its first job (`worker` counts from
        // 0); false, with *error said, when the worker cannot work: start() then
        // fails.
        std::function<bool(int worker, QString *error)> setUp;
        // Run on each worker's thread after its last job, when its set-up succeeded.
        std::function<void(int worker)> tearDown;
        // Run by stop() on its thread, after the jobs not started were dropped and
        // before it waits for those running: ends their work sooner.
        std::function<void()> interrupt;
        // A job threw: what it said. Run on the worker's thread; by default the
        // text goes to the log.
        std::function<void(const char *what)> failed;
    };

    // A job is told which worker runs it, so that it may use what that worker's
    // set-up made.
    using Job = std::function<void(int worker)>;

    // What stop() does with the jobs not started.
    enum class Pending { Drop, Finish };

    // No thread runs until start().
    explicit WorkerPool(int threads, int queueLimit = kUnbounded, Hooks hooks = {});
    // Stops the pool, dropping the jobs not started.
    ~WorkerPool();
    WorkerPool(const WorkerPool &) = delete;
    WorkerPool &operator=(const WorkerPool &) = delete;

    // Starts the threads and waits until each has run its set-up. False, with
    // *error set to the first worker's failure and the pool stopped, when one
    // failed. Once only.
    bool start(QString *error = nullptr);
    // Hands a job over, after the jobs of `key` handed over before it (an empty
    // key: none). False, with nothing run, when the pool is full, not started or
    // stopped.
    [[nodiscard]] bool submit(const QString &key, Job job);
    [[nodiscard]] bool submit(Job job) { return submit(QString(), std::move(job)); }
    // Refuses further jobs, drops or finishes those not started, waits for the
    // rest and ends the threads (their tear-down run). Later jobs are refused.
    void stop(Pending pending = Pending::Drop);

    int threads() const { return m_threads; }
    int queueLimit() const { return m_queueLimit; }
    // Started and not stopped.
    bool running() const;

private:
    struct Shared;

    int m_threads;
    int m_queueLimit;
    std::unique_ptr<Shared> m_shared;
};
