#pragma once

#include "console/service/PollSchedule.h"
#include "console/service/ServiceChannel.h"

#include <QObject>
#include <QString>

class ChatServicePort;
class DataQuery;
class MailboxIntake;
struct Session;

// Keeps the mailbox fresh while the console runs: asks the service for the
// messages visitors left since every minute and whenever asked, off the GUI
// thread, and takes them in through the mailbox's intake, as the start-up load
// does (a fetch the database refused is kept and stored before the next ask).
// Counts the new messages the agent has not looked at yet. A failed fetch, or
// one that could not be stored, is said once until a fetch works again, and
// tried again sooner.
class MailboxRefresh : public QObject {
    Q_OBJECT
public:
    static constexpr int IntervalMs = 60000;
    static constexpr int RetryMs = 15000;

    // `insert` is the data module's statement object for new mailbox rows.
    MailboxRefresh(const Session &session, ServiceChannel<ChatServicePort> &channel, DataQuery *insert,
                   QObject *parent = nullptr);

    // Starts fetching every minute; before, fetch() does nothing.
    void start();
    void stop();
    bool running() const { return !m_schedule.stopped(); }
    // Fetches now, unless a fetch is on its way.
    void fetch();
    bool fetching() const { return m_schedule.asking(); }

    // New messages stored since the agent last looked at the mailbox.
    int unseen() const { return m_unseen; }
    void markSeen();

    QTimer *timer() { return m_schedule.timer(); }

Q_SIGNALS:
    // Messages were stored (count > 0).
    void newMessages(int count);
    void unseenChanged(int count);
    // A fetch failed (or could not be stored) after the last one that worked.
    void fetchFailed(const QString &text);
    // A fetch worked after failing.
    void fetchRecovered();

private:
    void ask();
    void fetched(const CallReply<QString> &reply);
    void announce(int added);
    void failed(const QString &text);

    const Session &m_session;
    ServiceChannel<ChatServicePort> &m_channel;
    MailboxIntake &m_intake;
    PollSchedule m_schedule{IntervalMs, RetryPause(RetryMs, RetryMs), this};
    int m_unseen = 0;
};
