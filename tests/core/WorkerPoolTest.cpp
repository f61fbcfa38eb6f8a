// The worker pool on real threads: a key's jobs one at a time in the order they
// were handed over while other keys go on beside them, each worker's set-up and
// tear-down on its own thread, the bound, a job that throws, and both ways of
// stopping.

#include "core/WorkerPool.h"

#include "tests/support/Printers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// A gate a job waits at until the test opens it.
class Gate {
public:
    // A std::promise can be fulfilled only once, so each Gate is opened a single time; a second
    // open would throw std::future_error.
    void open() { m_promise.set_value(); }
    void wait() const { m_future.wait(); }

private:
    std::promise<void> m_promise;
    // Initialised from m_promise, which is declared first and so is already constructed here.
    // Reordering the two members would read an unconstructed promise.
    std::shared_future<void> m_future = m_promise.get_future().share();
};

// Waits for a future the pool's jobs fulfil, never for longer than a deadline.
template <typename T> bool arrives(std::future<T> &f) {
    // A hung pool then fails the assertion after thirty seconds instead of blocking the test run
    // forever.
    return f.wait_for(30s) == std::future_status::ready;
}

TEST(WorkerPool, AKeysJobsRunOneAtATimeInOrderWhileOtherKeysGoOn) {
    constexpr int kThreads = 4;
    std::mutex mutex;
    std::map<int, std::thread::id> setUpOn, tornDownOn;
    std::set<int> workersSeen;
    bool jobOffItsWorkersThread = false;
    WorkerPool::Hooks hooks;
    hooks.setUp = [&](int worker, QString *) {
        std::lock_guard lock(mutex);
        setUpOn[worker] = std::this_thread::get_id();
        return true;
    };
    hooks.tearDown = [&](int worker) {
        std::lock_guard lock(mutex);
        tornDownOn[worker] = std::this_thread::get_id();
    };
    WorkerPool pool(kThreads, WorkerPool::kUnbounded, hooks);
    ASSERT_TRUE(pool.start());
    ASSERT_EQ(setUpOn.size(), size_t(kThreads)) << "start() waits for every set-up";

    // Key "a" held up: its next job waits, another key's and an unkeyed one do not.
    Gate gate;
    std::atomic<int> aSecondRan = 0;
    std::promise<void> othersRan;
    std::atomic<int> others = 0;
    // This job holds a worker at the gate, so the second job of key "a" has to wait while the
    // others still find free workers.
    ASSERT_TRUE(pool.submit(QStringLiteral("a"), [&](int) { gate.wait(); }));
    ASSERT_TRUE(pool.submit(QStringLiteral("a"), [&](int) { ++aSecondRan; }));
    // Shared by the keyed job and the unkeyed job: whichever finishes second fulfils the promise.
    // The counter is atomic because the two may run at once.
    const auto other = [&](int) {
        if (++others == 2)
            othersRan.set_value();
    };
    ASSERT_TRUE(pool.submit(QStringLiteral("b"), other));
    ASSERT_TRUE(pool.submit(other));
    auto othersDone = othersRan.get_future();
    ASSERT_TRUE(arrives(othersDone));
    EXPECT_EQ(aSecondRan, 0) << "a's second job waits for its first";
    // Opened only after the check, so the held-up second job of "a" cannot have run before it.
    gate.open();

    // Many keys' jobs handed over at once from several threads, interleaved.
    constexpr int kKeys = 6, kJobs = 200, kSubmitters = 3;
    std::map<QString, std::vector<int>> ran;
    std::map<QString, int> runningNow, mostAtOnce;
    std::atomic<int> left = kKeys * kJobs;
    std::promise<void> allRan;
    std::vector<std::thread> submitters;
    // Submitter s hands over each key k with k % 3 == s: 0 takes k0 and k3, 1 takes k1 and k4, and
    // 2 takes k2 and k5. Each key thus has one submitting thread, so its hand-over order is j =
    // 0..199 and the run order can be checked against it.
    for (int s = 0; s < kSubmitters; ++s)
        submitters.emplace_back([&, s] {
            for (int j = 0; j < kJobs; ++j)
                for (int k = s; k < kKeys; k += kSubmitters) {
                    const QString key = QStringLiteral("k%1").arg(k);
                    // key and j are copied because they change on the next loop. Everything else
                    // is captured by reference and outlives the jobs, which all run before allRan
                    // is fulfilled.
                    const bool taken = pool.submit(key, [&, key, j](int worker) {
                        {
                            std::lock_guard lock(mutex);
                            workersSeen.insert(worker);
                            jobOffItsWorkersThread |= setUpOn[worker] != std::this_thread::get_id();
                            // runningNow counts this key's jobs in flight, and mostAtOnce keeps
                            // its peak, which must stay 1 if the key's jobs never overlap.
                            mostAtOnce[key] = std::max(mostAtOnce[key], ++runningNow[key]);
                        }
                        // Yielding inside the counted span widens the window in which a second job
                        // of the same key could overlap.
                        std::this_thread::yield();
                        std::lock_guard lock(mutex);
                        --runningNow[key];
                        ran[key].push_back(j);
                        // left starts at 6 * 200 = 1200, and the job that brings it to zero
                        // fulfils allRan exactly once.
                        if (--left == 0)
                            allRan.set_value();
                    });
                    EXPECT_TRUE(taken);
                }
        });
    for (std::thread &t : submitters)
        t.join();
    auto done = allRan.get_future();
    ASSERT_TRUE(arrives(done));
    EXPECT_EQ(aSecondRan, 1);

    std::vector<int> inOrder(kJobs);
    for (int j = 0; j < kJobs; ++j)
        inOrder[size_t(j)] = j;
    for (int k = 0; k < kKeys; ++k) {
        const QString key = QStringLiteral("k%1").arg(k);
        EXPECT_EQ(ran[key], inOrder) << key.toStdString();
        EXPECT_EQ(mostAtOnce[key], 1) << key.toStdString();
    }
    EXPECT_FALSE(jobOffItsWorkersThread) << "a job runs on the worker it is told of";
    EXPECT_GT(workersSeen.size(), 1u) << "keys spread over the workers";

    pool.stop();
    EXPECT_EQ(tornDownOn, setUpOn) << "each torn down on its own thread";
}

TEST(WorkerPool, BoundedQueueRefusesWhatItCannotHold) {
    // One worker and at most two waiting jobs. With the first job held at the gate, the next two
    // fill the bound, keyed or not.
    WorkerPool pool(1, 2);
    ASSERT_TRUE(pool.start());
    Gate gate;
    std::atomic<int> ran = 0;
    ASSERT_TRUE(pool.submit([&](int) { gate.wait(); }));
    EXPECT_TRUE(pool.submit(QStringLiteral("k"), [&](int) { ++ran; }));
    EXPECT_TRUE(pool.submit(QStringLiteral("k"), [&](int) { ++ran; })) << "two may wait";
    EXPECT_FALSE(pool.submit([&](int) { ++ran; })) << "the third is refused";
    EXPECT_FALSE(pool.submit(QStringLiteral("other"), [&](int) { ++ran; }));
    gate.open();
    std::promise<void> lastRan;
    // Room again once the queue has drained: the last job runs after the two.
    bool taken = false;
    // Retries every millisecond for up to 30000 tries, about thirty seconds, until the drained
    // queue has room.
    for (int tries = 0; !taken && tries < 30000; ++tries) {
        taken = pool.submit(QStringLiteral("k"), [&](int) { lastRan.set_value(); });
        if (!taken)
            std::this_thread::sleep_for(1ms);
    }
    ASSERT_TRUE(taken);
    auto last = lastRan.get_future();
    ASSERT_TRUE(arrives(last));
    // The last job is keyed "k", so it runs after the two earlier "k" jobs; by the time it fulfils
    // lastRan, both have counted.
    EXPECT_EQ(ran, 2);
}

TEST(WorkerPool, AJobThatThrowsIsReportedAndItsKeyGoesOn) {
    std::mutex mutex;
    QStringList failures;
    WorkerPool::Hooks hooks;
    // Receives what() for a std::exception and a fixed text for anything else thrown, as the
    // expected list shows. Reports may come from worker threads, hence the mutex.
    hooks.failed = [&](const char *what) {
        std::lock_guard lock(mutex);
        failures << QString::fromUtf8(what);
    };
    WorkerPool pool(2, WorkerPool::kUnbounded, hooks);
    ASSERT_TRUE(pool.start());
    std::promise<void> after;
    ASSERT_TRUE(pool.submit(QStringLiteral("k"), [](int) -> void { throw std::runtime_error("disk full"); }));
    ASSERT_TRUE(pool.submit(QStringLiteral("k"), [](int) -> void { throw 42; }));
    // Runs only if key "k" goes on after its two throwing jobs. Because a key's jobs keep their
    // order, both failures were reported before this one ran.
    ASSERT_TRUE(pool.submit(QStringLiteral("k"), [&](int) { after.set_value(); }));
    auto next = after.get_future();
    ASSERT_TRUE(arrives(next));
    std::lock_guard lock(mutex);
    EXPECT_EQ(failures, (QStringList{QStringLiteral("disk full"), QStringLiteral("an unknown exception")}));
}

// Dropping: what has not started never runs, the interrupt ends the job in
// flight, and nothing is taken afterwards. Finishing: every job handed over runs,
// those held behind their key too.
TEST(WorkerPool, StopDropsOrFinishesTheJobsNotStarted) {
    {
        Gate inFlight;
        std::promise<void> startedPromise;
        WorkerPool::Hooks hooks;
        hooks.interrupt = [&] { inFlight.open(); };
        WorkerPool pool(1, WorkerPool::kUnbounded, hooks);
        ASSERT_TRUE(pool.start());
        std::atomic<int> ran = 0;
        ASSERT_TRUE(pool.submit([&](int) {
            startedPromise.set_value();
            inFlight.wait();
            ++ran;
        }));
        for (int i = 0; i < 5; ++i)
            ASSERT_TRUE(pool.submit(QStringLiteral("k"), [&](int) { ++ran; }));
        auto started = startedPromise.get_future();
        ASSERT_TRUE(arrives(started));
        pool.stop(WorkerPool::Pending::Drop); // returns only because the interrupt opened the gate
        // Only the job in flight counted: the five "k" jobs queued behind it were dropped.
        EXPECT_EQ(ran, 1);
        EXPECT_FALSE(pool.running());
        EXPECT_FALSE(pool.submit([&](int) { ++ran; }));
    }
    {
        WorkerPool pool(3);
        ASSERT_TRUE(pool.start());
        std::atomic<int> ran = 0;
        for (int i = 0; i < 50; ++i)
            ASSERT_TRUE(pool.submit(i % 2 ? QStringLiteral("k") : QString(), [&](int) { ++ran; }));
        pool.stop(WorkerPool::Pending::Finish);
        EXPECT_EQ(ran, 50);
        EXPECT_FALSE(pool.submit([&](int) { ++ran; }));
    }
}

TEST(WorkerPool, AWorkerThatCannotBeSetUpFailsTheStart) {
    std::atomic<int> tornDown = 0;
    WorkerPool::Hooks hooks;
    // Only worker 2 fails, writing its reason through the out-parameter whose text start() hands
    // back to its caller.
    hooks.setUp = [](int worker, QString *error) {
        if (worker != 2)
            return true;
        *error = QStringLiteral("no connection");
        return false;
    };
    hooks.tearDown = [&](int) { ++tornDown; };
    WorkerPool pool(3, WorkerPool::kUnbounded, hooks);
    QString error;
    EXPECT_FALSE(pool.start(&error));
    EXPECT_EQ(error, QStringLiteral("no connection"));
    EXPECT_EQ(tornDown, 2) << "only the workers set up are torn down";
    EXPECT_FALSE(pool.running());
    EXPECT_FALSE(pool.submit([](int) {}));
}

} // namespace
