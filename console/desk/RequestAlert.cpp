/*
 * Keeps the chat requests waiting in the queue, rings once for each new one and again on a
 * repeating timer while any wait, and drops requests that ended or have waited longer than
 * ForgetAfterMs by the injected clock.
 */
#include "console/desk/RequestAlert.h"

#include <utility>

RequestAlert::RequestAlert(std::function<qint64()> nowMs, QObject *parent)
    : QObject(parent)
    , m_now(std::move(nowMs)) {
    m_repeat.setParent(this);
    m_repeat.setObjectName(QStringLiteral("requestRingTimer"));
    // The timer gets its default interval here but starts only with the first announcement.
    m_repeat.setInterval(DefaultRepeatSeconds * 1000);
    connect(&m_repeat, &QTimer::timeout, this, [this] {
        forgetOld();
        if (!m_waiting.isEmpty())
            Q_EMIT ring();
    });
}

void RequestAlert::setRepeatSeconds(int seconds) {
    // Negative seconds count as zero, which stops the repeat; a positive value changes the
    // interval without starting the timer.
    m_repeatSeconds = qMax(0, seconds);
    if (m_repeatSeconds > 0)
        m_repeat.setInterval(m_repeatSeconds * 1000);
    else
        m_repeat.stop();
}

void RequestAlert::announced(const WaitingRequest &request) {
    if (request.chatCode.trimmed().isEmpty())
        return;
    const qint64 nowMs = m_now();
    // A code already waiting is ignored without ringing; codes are compared untrimmed here.
    for (const WaitingRequest &w : m_waiting)
        if (w.chatCode == request.chatCode)
            return;
    WaitingRequest r = request;
    // A request without a positive queue time counts as waiting from now.
    if (r.sinceMs <= 0)
        r.sinceMs = nowMs;
    m_waiting << r;
    forgetOld();
    Q_EMIT waitingChanged(m_waiting);
    Q_EMIT ring();
    if (m_repeatSeconds > 0 && !m_repeat.isActive())
        m_repeat.start();
}

void RequestAlert::ended(const QString &chatCode) {
    const QString code = chatCode.trimmed();
    const qsizetype before = m_waiting.size();
    m_waiting.removeIf([&code](const WaitingRequest &w) { return w.chatCode.trimmed() == code; });
    if (m_waiting.size() == before)
        return;
    if (m_waiting.isEmpty())
        m_repeat.stop();
    Q_EMIT waitingChanged(m_waiting);
}

void RequestAlert::clear() {
    m_repeat.stop();
    if (m_waiting.isEmpty())
        return;
    m_waiting.clear();
    Q_EMIT waitingChanged(m_waiting);
}

void RequestAlert::forgetOld() {
    const qint64 nowMs = m_now();
    const qsizetype before = m_waiting.size();
    // A request is forgotten once more than ForgetAfterMs has passed since its sinceMs.
    m_waiting.removeIf([nowMs](const WaitingRequest &w) { return nowMs - w.sinceMs > ForgetAfterMs; });
    if (m_waiting.size() == before)
        return;
    if (m_waiting.isEmpty())
        m_repeat.stop();
    Q_EMIT waitingChanged(m_waiting);
}
