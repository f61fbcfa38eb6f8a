#pragma once

#include "console/service/ServiceChannel.h"
#include "console/session/SignInValues.h"
#include "contract/Ports.h"
#include "core/RetryPause.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

struct Session;

// Keeps the console signed in: when a call is refused because the sign-in
// session has ended (the host's idle limit passed while the laptop slept, an
// outage longer than that), it signs in again with the values of the agent's
// own sign-in, at most once per minimum gap, and the console carries on. A
// renewal the network does not carry is tried again after growing pauses; one
// the service refuses (the password changed, the account removed) is said
// once, and nothing more is tried until the agent signs in again. No Widgets.
class SessionKeeper : public QObject {
    Q_OBJECT
public:
    static constexpr int DefaultGapMs = 30000;
    static constexpr int RetryIntervalMs = 5000;
    static constexpr int RetryCeilingMs = 60000;

    SessionKeeper(ServiceChannel<LoginPort> channel, Session &session, QObject *parent = nullptr);

    // The values of the agent's sign-in (a new sign-in replaces them and ends
    // a refusal).
    void keep(const SignInValues &values);
    // The least time between two sign-ins made here.
    void setMinimumGap(int ms) { m_gapMs = ms; }

    // The session is gone: sign in again, now or once the gap since the last
    // renewal has passed. Nothing happens while one is on its way or waiting,
    // after a refusal, or without values.
    void renew();

    bool renewing() const { return m_calling || m_timer.isActive(); }
    bool refused() const { return m_refused; }

Q_SIGNALS:
    // A renewal is on its way (or waits for the gap).
    void renewalStarted();
    // Signed in again: calls go through once more.
    void renewed();
    // The network did not carry the renewal; it is tried again after `pauseMs`.
    void renewalFailed(int pauseMs);
    // The service refused the values; `reason` says why, for the agent.
    void refusedWith(const QString &reason);

private:
    void signIn();

    ServiceChannel<LoginPort> m_channel;
    Session &m_session;
    SignInValues m_values;
    QTimer m_timer;
    QElapsedTimer m_sinceLast;
    RetryPause m_retry{RetryIntervalMs, RetryCeilingMs};
    int m_gapMs = DefaultGapMs;
    bool m_calling = false;
    bool m_refused = false;
};
