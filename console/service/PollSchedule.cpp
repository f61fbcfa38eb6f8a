/*
 * Drives one poll with a single QTimer, whose interval is either the regular interval or the
 * current RetryPause wait. Asks are guarded by the asking, paused and stopped flags. Each reported
 * end (answered, failed, dropped) passes through settle, which clears asking, runs a deferred
 * pause callback and replays an askAgain. m_resumeTimer records whether resume should restart the
 * timer.
 */
#include "console/service/PollSchedule.h"

#include "console/service/CallWatch.h"

#include <utility>

PollSchedule::PollSchedule(int intervalMs, RetryPause pause, QObject *parent)
    : QObject(parent)
    , m_interval(intervalMs)
    , m_pause(pause) {
    m_timer.setParent(this);
    // With no regular interval the timer still carries the pause wait, so a retry after a failure
    // has a value to run with.
    m_timer.setInterval(intervalMs > 0 ? intervalMs : pause.interval());
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // Without regular asks the timer only waits out a pause, once.
        if (m_interval <= 0)
            m_timer.stop();
        askNow();
    });
}

void PollSchedule::follow(CallWatch *watch) {
    if (watch)
        connect(watch, &CallWatch::serviceBack, this, &PollSchedule::retryNow);
}

void PollSchedule::start() {
    m_stopped = false;
    if (m_paused) {
        // While paused, start only records whether resume should restart the timer.
        m_resumeTimer = m_interval > 0;
        return;
    }
    if (m_interval > 0)
        m_timer.start(m_interval);
}

void PollSchedule::stop() {
    m_stopped = true;
    m_resumeTimer = false;
    m_timer.stop();
}

void PollSchedule::askNow() {
    if (m_asking || m_paused || m_stopped || !m_ask)
        return;
    m_asking = true;
    m_ask();
}

void PollSchedule::askAgain() {
    if (m_asking)
        m_again = true;
    else
        askNow();
}

void PollSchedule::setInterval(int intervalMs) {
    if (m_interval == intervalMs)
        return;
    m_interval = intervalMs;
    // A failing poll keeps its pause wait as the timer interval; the new interval takes over when
    // answered ends the failures.
    if (m_pause.failing())
        return;
    m_timer.setInterval(intervalMs > 0 ? intervalMs : m_pause.interval());
    if (intervalMs <= 0)
        m_timer.stop();
}

void PollSchedule::retryNow() {
    if (m_pause.failing())
        askNow();
}

void PollSchedule::pause(std::function<void()> then) {
    if (!m_paused) {
        m_paused = true;
        // Whether the timer ran is noted only on the first pause, so a second pause does not
        // overwrite it with false.
        m_resumeTimer = m_timer.isActive();
        m_timer.stop();
    }
    if (m_asking)
        m_afterAsk = std::move(then);
    else if (then)
        then();
}

void PollSchedule::resume() {
    if (!m_paused)
        return;
    m_paused = false;
    if (m_resumeTimer && !m_stopped)
        m_timer.start();
}

void PollSchedule::forgetFailures() {
    if (!m_pause.answered())
        return;
    m_timer.setInterval(m_interval > 0 ? m_interval : m_pause.interval());
    if (m_interval <= 0)
        m_timer.stop();
}

bool PollSchedule::answered() {
    const bool recovered = m_pause.answered();
    if (recovered && !m_stopped) {
        // Back to the interval (or, asking only when told, to no timer).
        const bool run = m_interval > 0;
        m_timer.setInterval(run ? m_interval : m_pause.interval());
        if (m_paused)
            m_resumeTimer = run;
        else if (run)
            m_timer.start();
        else
            m_timer.stop();
    } else if (m_interval > 0 && m_timer.isActive()) {
        // The next ask an interval after this answer.
        m_timer.start(m_interval);
    }
    settle();
    return recovered;
}

bool PollSchedule::failed() {
    const bool first = countFailure();
    settle();
    return first;
}

void PollSchedule::dropped() {
    settle();
}

bool PollSchedule::failedBeside() {
    return countFailure();
}

bool PollSchedule::countFailure() {
    const bool first = !m_pause.failing();
    const int wait = m_pause.failed();
    if (m_stopped)
        return first;
    // The timer now waits the pause RetryPause returned; while paused, resume starts it instead.
    m_timer.setInterval(wait);
    if (m_paused)
        m_resumeTimer = true;
    else
        m_timer.start();
    return first;
}

void PollSchedule::settle() {
    m_asking = false;
    // The callback is cleared before it runs, so a pause it makes can store a new one.
    if (m_afterAsk)
        std::exchange(m_afterAsk, nullptr)();
    if (std::exchange(m_again, false))
        askNow();
}
