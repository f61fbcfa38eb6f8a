#include "console/window/ChatRequestPoll.h"

#include "console/session/Session.h"
#include "contract/Ports.h"

#include <utility>

ChatRequestPoll::ChatRequestPoll(ServiceChannel<ChatServicePort> channel, const Session &session,
                                 QObject *parent)
    : QObject(parent)
    , m_channel(std::move(channel))
    , m_session(session) {
    m_timer.setObjectName(QStringLiteral("Timer2"));
    m_timer.setParent(this);
    connect(&m_timer, &QTimer::timeout, this, &ChatRequestPoll::pollNow);
}

void ChatRequestPoll::start() {
    m_stopped = false;
    m_timer.start(IntervalMs);
}

void ChatRequestPoll::stop() {
    m_stopped = true;
    m_timer.stop();
}

void ChatRequestPoll::pause(std::function<void()> then) {
    m_paused = true;
    m_resumeTimer = m_timer.isActive();
    m_timer.stop();
    if (m_polling)
        m_afterPoll = std::move(then);
    else
        then();
}

void ChatRequestPoll::resume() {
    if (!m_paused || m_stopped)
        return;
    m_paused = false;
    if (m_resumeTimer)
        m_timer.start(IntervalMs);
}

void ChatRequestPoll::pollNow() {
    if (m_polling || m_paused || m_stopped)
        return;
    m_polling = true;
    m_channel.call(
        this,
        [agent = m_session.agentAccount, company = m_session.companyCode](ChatServicePort &port) {
            return replies::parseGetChatId(port.GetChatId(agent, company));
        },
        [this](const CallReply<std::optional<replies::ChatRequest>> &reply) {
            m_polling = false;
            if (!m_stopped)
                handleReply(reply);
            if (m_afterPoll)
                std::exchange(m_afterPoll, nullptr)();
        });
}

void ChatRequestPoll::retryNow() {
    if (m_retry.failing())
        pollNow();
}

void ChatRequestPoll::handleReply(const CallReply<std::optional<replies::ChatRequest>> &reply) {
    if (!reply.ok()) {
        handleFailure();
        return;
    }
    if (m_retry.answered()) {
        if (!m_paused)
            m_timer.start(IntervalMs);
        Q_EMIT recovered();
    }
    if (reply.value())
        Q_EMIT requestArrived(*reply.value());
}

void ChatRequestPoll::handleFailure() {
    // The poll goes on after growing pauses.
    const bool first = !m_retry.failing();
    const int pause = m_retry.failed();
    if (!m_paused)
        m_timer.start(pause);
    Q_EMIT failed(first);
}

void ChatRequestPoll::sendBusyReply(const QString &chatCode, const QString &text) {
    m_channel.call(
        this,
        [company = m_session.companyCode, chatCode, text](ChatServicePort &port) {
            return port.WriteLog(company, chatCode, text);
        },
        [this](const CallReply<bool> &reply) {
            if (!reply.ok() && !m_stopped)
                handleFailure();
        });
}
