/*
 * Signs the console in again with the values kept from the agent's own sign-in. renew waits on a
 * single-shot timer until the minimum gap since the last attempt has passed. The timer's timeout
 * runs signIn, which sends CheckUser through the login channel and sorts the reply into retry,
 * refusal or success. Retry pauses run on the same timer, so renewing() stays true while one is
 * pending.
 */
#include "console/session/SessionKeeper.h"

#include "console/session/Session.h"
#include "contract/Replies.h"

#include <algorithm>
#include <optional>

namespace {

// Faults that say "not now" rather than "not you": the renewal waits and tries
// again.
bool passing(const ServiceError &error) {
    // Transport, time-out and HTTP status errors count as passing; a service fault counts only for
    // the two listed texts, compared exactly.
    switch (error.kind()) {
    case ServiceError::Kind::Transport:
    case ServiceError::Kind::TimedOut:
    case ServiceError::Kind::HttpStatus:
        return true;
    case ServiceError::Kind::Fault:
        return error.faultString() == QStringLiteral("服务器忙，请稍后再试。") ||
               error.faultString() == QStringLiteral("登录尝试过多，请稍后再试。");
    default:
        return false;
    }
}

const QString RefusedText =
    QStringLiteral("登录已超时，自动重新登录未被接受（密码可能已更改或账号已停用），请重新登录。");

} // namespace

SessionKeeper::SessionKeeper(ServiceChannel<LoginPort> channel, Session &session, QObject *parent)
    : QObject(parent)
    , m_channel(std::move(channel))
    , m_session(session) {
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &SessionKeeper::signIn);
}

void SessionKeeper::keep(const SignInValues &values) {
    m_values = values;
    m_refused = false;
    m_retry.answered();
}

void SessionKeeper::renew() {
    if (renewing() || m_refused || m_values.empty())
        return;
    Q_EMIT renewalStarted();
    const qint64 since = m_sinceLast.isValid() ? m_sinceLast.elapsed() : m_gapMs;
    // With a 30000 ms gap and the last attempt 12000 ms ago, the timer waits 18000 ms. With no
    // attempt yet, since counts as the full gap, so the timer fires at once.
    m_timer.start(int(std::max<qint64>(0, m_gapMs - since)));
}

void SessionKeeper::signIn() {
    if (m_calling || m_refused)
        return;
    m_calling = true;
    // The gap is measured from the start of each call, not from its reply.
    m_sinceLast.start();
    // The worker lambda captures its own copy of the values, so a keep() during the call does not
    // change what is sent.
    const SignInValues v = m_values;
    m_channel.call(
        this,
        [v](LoginPort &port) {
            return replies::parseCheckUser(port.CheckUser(v.site, v.agent, v.password, v.status));
        },
        [this](const CallReply<std::optional<QString>> &reply) {
            m_calling = false;
            if (!reply.ok() && passing(reply.error())) {
                const int pause = m_retry.failed();
                m_timer.start(pause);
                Q_EMIT renewalFailed(pause);
                return;
            }
            // A success must name the session's own company code; an answer naming another code,
            // or none, counts as a refusal.
            if (!reply.ok() || !reply.value() || *reply.value() != m_session.companyCode) {
                m_refused = true;
                const QString reason = reply.ok() ? QString() : reply.error().faultString();
                Q_EMIT refusedWith(reason.isEmpty() ? RefusedText : reason);
                return;
            }
            m_retry.answered();
            Q_EMIT renewed();
        });
}
