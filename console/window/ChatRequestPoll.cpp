/*
 * Runs the chat request poll on a PollSchedule. The schedule's timer calls ask, which sends
 * GetChatId over the service channel with the session's agent account and company code;
 * handleReply then feeds the outcome back into the schedule and turns it into signals. start,
 * stop, pause, resume, pollNow and retryNow only forward to the schedule. The busy reply uses the
 * same channel, and its failure is counted beside the poll's own failures.
 */
#include "console/window/ChatRequestPoll.h"

#include "console/session/Session.h"
#include "contract/Ports.h"

#include <utility>

ChatRequestPoll::ChatRequestPoll(ServiceChannel<ChatServicePort> channel, const Session &session,
                                 QObject *parent)
    : QObject(parent)
    , m_channel(std::move(channel))
    , m_session(session) {
    m_schedule.timer()->setObjectName(QStringLiteral("Timer2"));
    m_schedule.setAsk([this] { ask(); });
    m_schedule.follow(m_channel.watch());
}

void ChatRequestPoll::start() {
    m_schedule.start();
}

void ChatRequestPoll::stop() {
    m_schedule.stop();
}

void ChatRequestPoll::pause(std::function<void()> then) {
    m_schedule.pause(std::move(then));
}

void ChatRequestPoll::resume() {
    m_schedule.resume();
}

void ChatRequestPoll::pollNow() {
    m_schedule.askNow();
}

void ChatRequestPoll::retryNow() {
    m_schedule.retryNow();
}

void ChatRequestPoll::ask() {
    m_channel.call(
        this,
        [agent = m_session.agentAccount, company = m_session.companyCode](ChatServicePort &port) {
            // The agent account and company code are copied into the lambda when the poll asks, so
            // the call uses the session values of that moment.
            return replies::parseGetChatId(port.GetChatId(agent, company));
        },
        [this](const CallReply<std::optional<replies::ChatRequest>> &reply) { handleReply(reply); });
}

void ChatRequestPoll::handleReply(const CallReply<std::optional<replies::ChatRequest>> &reply) {
    // After stop, a late reply is only counted with dropped(), and the window gets no signal.
    if (m_schedule.stopped()) {
        m_schedule.dropped();
        return;
    }
    if (!reply.ok()) {
        // The poll goes on after growing pauses.
        const bool first = m_schedule.failed();
        // failed() reports whether this failure begins a run, so the window can say so once rather
        // than on every poll.
        Q_EMIT failed(first);
        return;
    }
    // A request the poll brings is handed over before the pause's `then`
    // runs (see pause): the round of ending chats sees it in a slot.
    if (reply.value())
        Q_EMIT requestArrived(*reply.value());
    // answered() is true when this answer ends a run of failures, so recovered is emitted only
    // then.
    if (m_schedule.answered())
        Q_EMIT recovered();
}

void ChatRequestPoll::sendBusyReply(const QString &chatCode, const QString &text) {
    m_channel.call(
        this,
        [company = m_session.companyCode, chatCode, text](ChatServicePort &port) {
            return port.WriteLog(company, chatCode, text);
        },
        [this](const CallReply<bool> &reply) {
            // The busy reply's own failure is counted as a failure beside the poll, and it is
            // ignored once the poll has stopped.
            if (!reply.ok() && !m_schedule.stopped())
                Q_EMIT failed(m_schedule.failedBeside());
        });
}
