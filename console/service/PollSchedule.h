#pragma once

#include "core/RetryPause.h"

#include <QObject>
#include <QTimer>

#include <functional>

class CallWatch;

// When one of the console's polls asks its service. It asks every interval (or
// only when told to, for an interval of 0), one ask at a time. After a failure
// the next ask waits out a growing pause, and the first answer brings the
// interval back; when the console learns that the service answers again (the
// watch it follows), a poll waiting out a pause asks at once, so every poll
// comes back together. It can be paused around work that must not meet one of
// its asks, and stopped.
//
// The owner gives the ask and reports how each ask ended (answered, failed or
// dropped); the schedule knows nothing of the call itself.
class PollSchedule : public QObject {
    Q_OBJECT
public:
    // `intervalMs` 0: no regular asks, only those the owner makes and the
    // retries after a failure. A schedule held as a member is given its owner
    // as parent, so that its timer is found among the owner's children.
    PollSchedule(int intervalMs, RetryPause pause, QObject *parent = nullptr);

    // What an ask does; it reports its end through answered, failed or dropped.
    void setAsk(std::function<void()> ask) { m_ask = std::move(ask); }
    // Asks at once while waiting out a pause when the watch says the service
    // answers again.
    void follow(CallWatch *watch);

    // The timer whose ticks ask; its interval is the wait before the next ask.
    QTimer *timer() { return &m_timer; }
    int interval() const { return m_interval; }
    // A new interval between regular asks, from now on (a poll waiting out a
    // pause after failures keeps its pause).
    void setInterval(int intervalMs);

    // Asks every interval from now on (and allows asks again after stop).
    void start();
    // No more regular asks; those the owner makes still go, and a failure
    // still schedules its retry.
    void halt() { m_timer.stop(); }
    // No more asks until started again; an ask on its way still reports its end.
    void stop();
    bool stopped() const { return m_stopped; }
    // Asks now, unless an ask is on its way, or the poll is paused or stopped.
    void askNow();
    // Asks now, or once the ask on its way has ended: something new is known
    // to be there, which that ask may have missed.
    void askAgain();
    // Asks now when waiting out a pause after failures.
    void retryNow();
    // Asks nothing until resumed; `then` runs once the ask on its way, if any,
    // has reported its end.
    void pause(std::function<void()> then = {});
    // Goes on after a pause: the timer again when it ran before.
    void resume();
    bool paused() const { return m_paused; }

    bool asking() const { return m_asking; }
    bool failing() const { return m_pause.failing(); }
    // A new start: the run of failures is forgotten.
    void forgetFailures();

    // The end of an ask. `answered` is true when it ends a run of failures,
    // `failed` when it begins one; `dropped` counts nothing (the reply belongs
    // to nothing any more).
    bool answered();
    bool failed();
    void dropped();
    // Another call to the same service failed: counted as the poll's, without
    // ending the ask on its way.
    bool failedBeside();

private:
    bool countFailure();
    void settle();

    int m_interval;
    RetryPause m_pause;
    QTimer m_timer;
    std::function<void()> m_ask;
    std::function<void()> m_afterAsk;
    bool m_asking = false;
    bool m_again = false;
    bool m_paused = false;
    bool m_resumeTimer = false;
    bool m_stopped = false;
};
