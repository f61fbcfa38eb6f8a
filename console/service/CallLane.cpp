/*
 * Runs a client's jobs either at once on the caller's thread (Inline) or on a one-thread
 * WorkerPool (Worker), and hands each job's delivery back through a queued call on the mailbox.
 * The outstanding count rises in post and falls in deliver.
 */
#include "console/service/CallLane.h"

#include <QMetaObject>

CallLane::CallLane(CallMode mode, std::function<void()> abort)
    : m_mode(mode)
    , m_abort(std::move(abort))
    , m_mailbox(std::make_unique<QObject>()) {
    if (m_mode == CallMode::Worker) {
        WorkerPool::Hooks hooks;
        // Dropping the lane ends the call in flight.
        hooks.interrupt = m_abort;
        m_worker = std::make_unique<WorkerPool>(1, WorkerPool::kUnbounded, std::move(hooks));
        m_worker->start();
    }
}

CallLane::~CallLane() {
    // The calls not started are dropped; results already posted to the mailbox
    // go with it.
    if (m_worker)
        m_worker->stop(WorkerPool::Pending::Drop);
}

void CallLane::post(QObject *receiver, Job job) {
    ++m_outstanding;
    const QPointer<QObject> target(receiver);
    if (m_mode == CallMode::Inline) {
        deliver(target, job());
        return;
    }
    QObject *mailbox = m_mailbox.get();
    // Queued on the mailbox, so deliver runs on the mailbox's thread; deleting the mailbox with
    // the lane discards deliveries not yet run.
    const bool queued = m_worker->submit([this, mailbox, target, job = std::move(job)](int) {
        Delivery delivery = job();
        QMetaObject::invokeMethod(
            mailbox, [this, target, delivery = std::move(delivery)] { deliver(target, delivery); },
            Qt::QueuedConnection);
    });
    // A job the pool refuses never reaches deliver, so its count is taken back here.
    if (!queued)
        --m_outstanding;
}

void CallLane::deliver(const QPointer<QObject> &receiver, const Delivery &delivery) {
    --m_outstanding;
    if (receiver && delivery)
        delivery();
}
