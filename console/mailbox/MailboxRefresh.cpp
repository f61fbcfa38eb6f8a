/*
 * Polls the chat service for the messages visitors left and hands each reply to the mailbox's
 * intake, with a PollSchedule deciding when to ask and when to retry. ask() goes to the service
 * only when the intake grants a turn, and the reply comes back in fetched(). Both pass the count
 * of stored rows to announce(), which adds to the unseen count until markSeen() clears it. Every
 * failure goes through failed(), so the schedule decides whether fetchFailed is emitted.
 */
#include "console/mailbox/MailboxRefresh.h"

#include "console/mailbox/MailboxIntake.h"
#include "console/session/Session.h"
#include "contract/Ports.h"

namespace {

const QString FetchFailed = QStringLiteral("留言获取失败，稍后自动重试");
const QString StoreFailed = QStringLiteral("留言保存失败，稍后自动重试");

} // namespace

MailboxRefresh::MailboxRefresh(const Session &session, ServiceChannel<ChatServicePort> &channel,
                               DataQuery *insert, QObject *parent)
    : QObject(parent)
    , m_session(session)
    , m_channel(channel)
    , m_intake(MailboxIntake::of(insert)) {
    m_schedule.timer()->setObjectName(QStringLiteral("mailRefreshTimer"));
    // The schedule makes every request by calling back into ask().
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

// Emits only when the count really changes, so looking again with nothing new sends no signal.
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
    // The service is asked only once the previous fetch is stored: asking
    // confirms what it handed out before.
    MailboxIntake::Result kept;
    switch (m_intake.beginAsk(this, &kept)) {
    case MailboxIntake::Turn::Busy:
        m_schedule.dropped();
        return;
    // The intake still holds a fetch the database refused, so this is reported as a store failure
    // and the service is not asked.
    case MailboxIntake::Turn::Unstored:
        failed(StoreFailed);
        return;
    case MailboxIntake::Turn::Ask:
        break;
    }
    // Rows stored from the kept fetch during beginAsk count as new before the service is asked
    // again.
    announce(kept.added);
    m_channel.call(
        this,
        [agent = m_session.agentAccountAsTyped, company = m_session.companyCode](ChatServicePort &port) {
            return port.GetLeaveMsg(agent, company);
        },
        [this](const CallReply<QString> &reply) { fetched(reply); });
}

void MailboxRefresh::fetched(const CallReply<QString> &reply) {
    if (!reply.ok()) {
        // The intake is told the ask ended with nothing received.
        m_intake.askEnded(this);
        // After stop() a failed reply is dropped without a report.
        if (m_schedule.stopped())
            m_schedule.dropped();
        else
            failed(FetchFailed);
        return;
    }
    // Taken in even when stopped: the service counts it as delivered once the
    // console asks again.
    const MailboxIntake::Result result = m_intake.received(this, reply.value());
    announce(result.added);
    if (m_schedule.stopped()) {
        m_schedule.dropped();
        return;
    }
    if (!result.stored) {
        failed(StoreFailed);
        return;
    }
    // A record cut short counts as a failed fetch even though the whole records before it were
    // stored.
    if (!result.shortRecord.isEmpty()) {
        failed(FetchFailed);
        return;
    }
    // fetchRecovered goes out only when the schedule answers that this success follows a failure.
    if (m_schedule.answered())
        Q_EMIT fetchRecovered();
}

void MailboxRefresh::announce(int added) {
    if (added <= 0)
        return;
    m_unseen += added;
    Q_EMIT newMessages(added);
    Q_EMIT unseenChanged(m_unseen);
}

void MailboxRefresh::failed(const QString &text) {
    // Tried again sooner than the minute; said only the first time.
    if (m_schedule.failed())
        Q_EMIT fetchFailed(text);
}
