#pragma once

#include "core/WorkerPool.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

// Where a client's calls run: on a thread of the client's own, so that the GUI
// thread never waits for the network, or at once on the caller's thread (for
// scripted ports, whose answers are ready).
enum class CallMode { Worker, Inline };

// Runs one client's calls one at a time, in the order they were made, and hands
// each result to its receiver on the thread that made the call, in the same
// order. A result whose receiver is gone is dropped. Dropping the lane abandons
// the calls not started yet and ends the one in flight through `abort`.
class CallLane {
public:
    // What to do with a result, run on the caller's thread.
    using Delivery = std::function<void()>;
    // The call itself, run on the lane's thread; gives back what to do with its
    // result. It must not throw.
    using Job = std::function<Delivery()>;

    CallLane(CallMode mode, std::function<void()> abort);
    ~CallLane();
    CallLane(const CallLane &) = delete;
    CallLane &operator=(const CallLane &) = delete;

    void post(QObject *receiver, Job job);
    // Calls made whose results have not been handed over yet.
    int outstanding() const { return m_outstanding; }
    CallMode mode() const { return m_mode; }

private:
    void deliver(const QPointer<QObject> &receiver, const Delivery &delivery);

    CallMode m_mode;
    std::function<void()> m_abort;
    int m_outstanding = 0;
    // Lives on the caller's thread: results are posted to it, so none arrives
    // after the lane is gone.
    std::unique_ptr<QObject> m_mailbox;
    // One worker in Worker mode; none in Inline mode.
    std::unique_ptr<WorkerPool> m_worker;
};
