#pragma once

#include "console/service/PollSchedule.h"
#include "console/service/ServiceChannel.h"
#include "contract/Ports.h"

#include <QObject>

struct Session;

// The console's poll for visitor notices: CheckViewer every five seconds through
// the console's visitor client, one call at a time, with the agent account as
// typed; while the service does not answer, after growing pauses. No Widgets:
// the console window shows the notices.
class VisitorNoticePoll : public QObject {
    Q_OBJECT
public:
    static constexpr int IntervalMs = 5000;
    static constexpr int RetryCeilingMs = 30000;

    VisitorNoticePoll(ServiceChannel<NewViewerPort> channel, const Session &session,
                      QObject *parent = nullptr);

    // The poll's timer (object name "Timer1").
    QTimer *timer() { return m_schedule.timer(); }
    // When the poll asks (its interval is changed while the service pushes).
    PollSchedule &schedule() { return m_schedule; }
    void start();
    // Polls once, unless a poll is on its way.
    void pollNow();
    // Stops for good; replies still on their way are dropped.
    void stop();
    bool busy() const { return m_channel.busy(); }
    bool failing() const { return m_schedule.failing(); }

Q_SIGNALS:
    // A notice for the agent, as the service wrote it.
    void noticeArrived(const QString &text);
    // A poll failed; the poll goes on after a pause.
    void failed();

private:
    void ask();

    ServiceChannel<NewViewerPort> m_channel;
    const Session &m_session;
    PollSchedule m_schedule{IntervalMs, RetryPause(IntervalMs, RetryCeilingMs), this};
};
