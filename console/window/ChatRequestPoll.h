#pragma once

#include "console/service/PollSchedule.h"
#include "console/service/ServiceChannel.h"
#include "contract/Ports.h"
#include "contract/Replies.h"

#include <QObject>

#include <functional>
#include <optional>

struct Session;

// The console's poll for chat requests: GetChatId every five seconds through the
// console's request client, one call at a time. While the service does not
// answer the poll goes on after growing pauses up to a ceiling, and the first
// answer brings the interval back. The busy reply for a request no slot can take
// goes out on the same client after the poll. No Widgets: the console window
// shows what it signals.
class ChatRequestPoll : public QObject {
    Q_OBJECT
public:
    static constexpr int IntervalMs = 5000;
    static constexpr int RetryCeilingMs = 30000;

    ChatRequestPoll(ServiceChannel<ChatServicePort> channel, const Session &session,
                    QObject *parent = nullptr);

    // The poll's timer (object name "Timer2"); its interval is the pause before
    // the next poll.
    QTimer *timer() { return m_schedule.timer(); }
    // When the poll asks (its interval is changed while the service pushes).
    PollSchedule &schedule() { return m_schedule; }
    // Starts polling at the usual interval.
    void start();
    // Polls once, unless a poll is on its way.
    void pollNow();
    // Polls at once when the poll waits out a pause after failures (the
    // service is known to answer again).
    void retryNow();
    // Writes the busy reply into a request's chat; a failure counts as the poll's.
    void sendBusyReply(const QString &chatCode, const QString &text);
    // Stops asking (the chats are being ended): the timer stops and a poll asks
    // nothing; `then` runs once the poll on its way, if any, has been handled
    // (a request it brings is handed over as usual).
    void pause(std::function<void()> then);
    // Goes on polling after a pause (the timer again when it ran before).
    void resume();
    bool paused() const { return m_schedule.paused(); }
    // Stops for good: nothing more is asked, and replies still on their way are
    // dropped.
    void stop();
    // Whether a call of the poll is on its way.
    bool busy() const { return m_channel.busy(); }
    // Whether the service failed to answer the last poll.
    bool failing() const { return m_schedule.failing(); }

Q_SIGNALS:
    // A request to hand to a slot (or to answer busy).
    void requestArrived(const replies::ChatRequest &request);
    // A poll failed; `first` when it begins a run of failures.
    void failed(bool first);
    // The service answers again after a run of failures.
    void recovered();

private:
    void ask();
    void handleReply(const CallReply<std::optional<replies::ChatRequest>> &reply);

    ServiceChannel<ChatServicePort> m_channel;
    const Session &m_session;
    PollSchedule m_schedule{IntervalMs, RetryPause(IntervalMs, RetryCeilingMs), this};
};
