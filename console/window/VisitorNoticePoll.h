#pragma once

#include "console/service/ServiceChannel.h"
#include "contract/Ports.h"

#include <QObject>
#include <QTimer>

struct Session;

// The console's poll for visitor notices: CheckViewer every five seconds through
// the console's visitor client, one call at a time, with the agent account as
// typed. No Widgets: the console window shows the notices.
class VisitorNoticePoll : public QObject {
    Q_OBJECT
public:
    static constexpr int IntervalMs = 5000;

    VisitorNoticePoll(ServiceChannel<NewViewerPort> channel, const Session &session,
                      QObject *parent = nullptr);

    // The poll's timer (object name "Timer1").
    QTimer *timer() { return &m_timer; }
    void start();
    // Polls once, unless a poll is on its way.
    void pollNow();
    // Stops for good; replies still on their way are dropped.
    void stop();
    bool busy() const { return m_channel.busy(); }

Q_SIGNALS:
    // A notice for the agent, as the service wrote it.
    void noticeArrived(const QString &text);
    // A poll failed; the timer goes on.
    void failed();

private:
    ServiceChannel<NewViewerPort> m_channel;
    const Session &m_session;
    QTimer m_timer;
    bool m_polling = false;
    bool m_stopped = false;
};
