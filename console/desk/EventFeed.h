#pragma once

#include "console/service/EventPort.h"
#include "console/service/PollSchedule.h"
#include "console/service/ServiceChannel.h"

#include <QObject>
#include <QString>

// Follows the service's event channel: asks where "now" is, then holds one ask
// after another from its cursor, so that what happens reaches the console as
// it happens. While the channel answers it is live and the console's polls are
// only a safety net; when it fails the polls take over again and the channel
// is tried again after growing pauses, going on from its cursor. A service
// without the channel is polled as always.
class EventFeed : public QObject {
    Q_OBJECT
public:
    static constexpr int RetryMs = 2000;
    static constexpr int RetryCeilingMs = 30000;

    explicit EventFeed(ServiceChannel<EventPort> channel, QObject *parent = nullptr);

    // Starts following (again after stop).
    void start();
    // Stops for good; the ask on its way is ended.
    void stop();
    // Tries the channel at once when it waits out a pause after a failure.
    void retryNow();

    // Whether the service has answered that it offers the channel.
    bool offered() const { return m_offered; }
    // Whether the channel answers: the events arrive as they happen.
    bool live() const { return m_live; }
    QString cursor() const { return m_cursor; }
    bool busy() const { return m_channel.busy(); }
    // How many asks were made (the benchmarks count the console's requests).
    int asks() const { return m_asks; }

Q_SIGNALS:
    void liveChanged(bool live);
    void eventArrived(const ServiceEvent &event);
    // What happened before the channel went live, or while it was down, or
    // past what the service keeps, may not have been announced: everything is
    // to be asked for once.
    void catchUp();

private:
    void ask();
    void handle(const CallReply<EventBatch> &reply);
    void setLive(bool live);

    ServiceChannel<EventPort> m_channel;
    PollSchedule m_schedule{0, RetryPause(RetryMs, RetryCeilingMs), this};
    QString m_cursor;
    bool m_offered = false;
    bool m_live = false;
    int m_asks = 0;
};
