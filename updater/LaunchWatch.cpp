/*
 * Polls the callback on a timer from start() and emits settled once per start, then stops polling.
 */
#include "updater/LaunchWatch.h"

#include <utility>

LaunchWatch::LaunchWatch(std::function<bool()> running, int settleMs, QObject *parent)
    : QObject(parent)
    , m_running(std::move(running))
    , m_settleMs(settleMs) {
    m_look.setParent(this);
    m_look.setInterval(LookMs);
    connect(&m_look, &QTimer::timeout, this, [this] {
        const bool running = m_running();
        // While still running before settleMs have passed, it keeps polling; a program found gone
        // settles false at once, even before that.
        if (running && !m_since.hasExpired(m_settleMs))
            return;
        m_look.stop();
        Q_EMIT settled(running);
    });
}

void LaunchWatch::start() {
    m_since.start();
    m_look.start();
}
