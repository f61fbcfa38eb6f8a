/*
 * Drives CheckViewer calls with a PollSchedule. The schedule calls ask, and each reply reports
 * back to it as answered, failed or dropped after a stop; the poll then emits the notice or the
 * failure.
 */
#include "console/window/VisitorNoticePoll.h"

#include "console/session/Session.h"
#include "contract/Ports.h"
#include "contract/Replies.h"

VisitorNoticePoll::VisitorNoticePoll(ServiceChannel<NewViewerPort> channel, const Session &session,
                                     QObject *parent)
    : QObject(parent)
    , m_channel(std::move(channel))
    , m_session(session) {
    m_schedule.timer()->setObjectName(QStringLiteral("Timer1"));
    m_schedule.setAsk([this] { ask(); });
    m_schedule.follow(m_channel.watch());
}

void VisitorNoticePoll::start() {
    m_schedule.start();
}

void VisitorNoticePoll::stop() {
    m_schedule.stop();
}

void VisitorNoticePoll::pollNow() {
    m_schedule.askNow();
}

void VisitorNoticePoll::ask() {
    m_channel.call(
        this,
        [agent = m_session.agentAccountAsTyped, company = m_session.companyCode](NewViewerPort &port) {
            return replies::parseCheckViewer(port.CheckViewer(agent, company));
        },
        [this](const CallReply<std::optional<QString>> &reply) {
            // A reply that arrives after stop emits nothing and is only reported to the schedule
            // as dropped.
            if (m_schedule.stopped()) {
                m_schedule.dropped();
                return;
            }
            if (!reply.ok()) {
                m_schedule.failed();
                Q_EMIT failed();
                return;
            }
            m_schedule.answered();
            // An empty optional means there is no notice this round; only a present one is
            // emitted.
            if (reply.value())
                Q_EMIT noticeArrived(*reply.value());
        });
}
