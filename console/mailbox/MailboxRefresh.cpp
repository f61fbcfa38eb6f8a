#include "console/mailbox/MailboxRefresh.h"

#include "console/mailbox/MailboxSync.h"
#include "console/session/Session.h"
#include "contract/Ports.h"

#include <QTimer>

namespace {

const QString FetchFailed = QStringLiteral("留言获取失败，稍后自动重试");

} // namespace

MailboxRefresh::MailboxRefresh(const Session &session, ServiceChannel<ChatServicePort> &channel,
                               DataQuery *insert, QObject *parent)
    : QObject(parent)
    , m_session(session)
    , m_channel(channel)
    , m_insert(insert)
    , m_timer(new QTimer(this)) {
    m_timer->setObjectName(QStringLiteral("mailRefreshTimer"));
    m_timer->setInterval(IntervalMs);
    connect(m_timer, &QTimer::timeout, this, &MailboxRefresh::fetch);
}

void MailboxRefresh::start() {
    m_running = true;
    m_timer->start(IntervalMs);
}

void MailboxRefresh::stop() {
    m_running = false;
    m_timer->stop();
}

void MailboxRefresh::markSeen() {
    if (m_unseen == 0)
        return;
    m_unseen = 0;
    Q_EMIT unseenChanged(0);
}

void MailboxRefresh::fetch() {
    if (!m_running || m_fetching)
        return;
    m_fetching = true;
    m_channel.call(
        this,
        [agent = m_session.agentAccountAsTyped, company = m_session.companyCode](ChatServicePort &port) {
            return port.GetLeaveMsg(agent, company);
        },
        [this](const CallReply<QString> &reply) { fetched(reply); });
}

void MailboxRefresh::fetched(const CallReply<QString> &reply) {
    m_fetching = false;
    if (!m_running)
        return;
    if (!reply.ok()) {
        failed();
        return;
    }
    const replies::LeaveMessages messages = MailboxSync::prepare(reply.value());
    int stored = 0;
    bool whole = true;
    try {
        // Whole records are stored one by one; a record cut short is not.
        MailboxSync sync(m_insert);
        for (const replies::LeaveMessage &m : messages.records) {
            replies::LeaveMessages one;
            one.records = {m};
            sync.store(one);
            ++stored;
        }
        messages.throwIfIncomplete();
    } catch (const std::exception &) {
        whole = false;
    }
    if (stored > 0) {
        m_unseen += stored;
        Q_EMIT newMessages(stored);
        Q_EMIT unseenChanged(m_unseen);
    }
    if (!whole) {
        failed();
        return;
    }
    m_timer->start(IntervalMs);
    if (m_failing) {
        m_failing = false;
        Q_EMIT fetchRecovered();
    }
}

void MailboxRefresh::failed() {
    // Tried again sooner than the minute; said only the first time.
    m_timer->start(RetryMs);
    if (m_failing)
        return;
    m_failing = true;
    Q_EMIT fetchFailed(FetchFailed);
}
