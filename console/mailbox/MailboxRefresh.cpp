#include "console/mailbox/MailboxRefresh.h"

#include "console/mailbox/MailboxSync.h"
#include "console/session/Session.h"
#include "contract/Ports.h"

namespace {

const QString FetchFailed = QStringLiteral("留言获取失败，稍后自动重试");

} // namespace

MailboxRefresh::MailboxRefresh(const Session &session, ServiceChannel<ChatServicePort> &channel,
                               DataQuery *insert, QObject *parent)
    : QObject(parent)
    , m_session(session)
    , m_channel(channel)
    , m_insert(insert) {
    m_schedule.timer()->setObjectName(QStringLiteral("mailRefreshTimer"));
    m_schedule.setAsk([this] { ask(); });
    m_schedule.follow(m_channel.watch());
    m_schedule.stop(); // until started
}

void MailboxRefresh::start() {
    m_schedule.start();
}

void MailboxRefresh::stop() {
    m_schedule.stop();
}

void MailboxRefresh::markSeen() {
    if (m_unseen == 0)
        return;
    m_unseen = 0;
    Q_EMIT unseenChanged(0);
}

void MailboxRefresh::fetch() {
    m_schedule.askNow();
}

void MailboxRefresh::ask() {
    m_channel.call(
        this,
        [agent = m_session.agentAccountAsTyped, company = m_session.companyCode](ChatServicePort &port) {
            return port.GetLeaveMsg(agent, company);
        },
        [this](const CallReply<QString> &reply) { fetched(reply); });
}

void MailboxRefresh::fetched(const CallReply<QString> &reply) {
    if (m_schedule.stopped()) {
        m_schedule.dropped();
        return;
    }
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
    if (m_schedule.answered())
        Q_EMIT fetchRecovered();
}

void MailboxRefresh::failed() {
    // Tried again sooner than the minute; said only the first time.
    if (m_schedule.failed())
        Q_EMIT fetchFailed(FetchFailed);
}
