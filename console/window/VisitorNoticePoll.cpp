#include "console/window/VisitorNoticePoll.h"

#include "console/session/Session.h"
#include "contract/Ports.h"
#include "contract/Replies.h"

VisitorNoticePoll::VisitorNoticePoll(ServiceChannel<NewViewerPort> channel, const Session &session,
                                     QObject *parent)
    : QObject(parent)
    , m_channel(std::move(channel))
    , m_session(session) {
    m_timer.setObjectName(QStringLiteral("Timer1"));
    m_timer.setParent(this);
    connect(&m_timer, &QTimer::timeout, this, &VisitorNoticePoll::pollNow);
}

void VisitorNoticePoll::start() {
    m_stopped = false;
    m_timer.start(IntervalMs);
}

void VisitorNoticePoll::stop() {
    m_stopped = true;
    m_timer.stop();
}

void VisitorNoticePoll::pollNow() {
    if (m_polling)
        return;
    m_polling = true;
    m_channel.call(
        this,
        [agent = m_session.agentAccountAsTyped, company = m_session.companyCode](NewViewerPort &port) {
            return replies::parseCheckViewer(port.CheckViewer(agent, company));
        },
        [this](const CallReply<std::optional<QString>> &reply) {
            m_polling = false;
            if (m_stopped)
                return;
            if (!reply.ok()) {
                Q_EMIT failed();
                return;
            }
            if (reply.value())
                Q_EMIT noticeArrived(*reply.value());
        });
}
