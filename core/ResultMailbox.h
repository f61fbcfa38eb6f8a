#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <memory>
#include <utility>

// Where work done on other threads hands its results back: on the thread that
// made the mailbox, in a later turn of its event loop, to a receiver that is still
// there by then. What was posted and not yet handed over goes with clear() or
// with the mailbox.
class ResultMailbox {
public:
    ResultMailbox()
        : m_box(std::make_unique<QObject>()) {}

    // A function to call once, on any thread, with the result: `done(result)` then
    // runs on the mailbox's thread unless `receiver` is gone. Made on the
    // mailbox's thread; called while the mailbox is there.
    template <typename Done> auto deliverTo(QObject *receiver, Done done) {
        return [box = m_box.get(), target = QPointer<QObject>(receiver),
                done = std::move(done)](auto result) mutable {
            QMetaObject::invokeMethod(
                box,
                [target, done = std::move(done), result = std::move(result)]() mutable {
                    if (target)
                        done(std::move(result));
                },
                Qt::QueuedConnection);
        };
    }

    // Drops what was posted and not yet handed over.
    void clear() { m_box = std::make_unique<QObject>(); }

private:
    std::unique_ptr<QObject> m_box;
};
