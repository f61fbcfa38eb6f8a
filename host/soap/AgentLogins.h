#pragma once

#include "core/Clock.h"
#include "host/soap/SoapMessage.h"
#include "host/store/HostStore.h"

#include <QByteArray>
#include <QHostAddress>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace host {

// Who is signed in: a sign-in is a session named by a cookie. A successful
// CheckUser answers with a cookie naming a new session (256 random bits, HttpOnly,
// SameSite=Strict, Secure when the clients reach the host over TLS) of that agent
// of that company; each later call is made within the session its cookie names,
// until SetState "0" for the session's own agent ends it or it goes unused for
// the idle time. The calling address is never who is signed in (a company's
// consoles share one behind their router); it only counts failed sign-ins and
// appears in the log. Sessions are kept in the store, by a hash of their cookie,
// so that every host sharing a database honours them.
//
// What each operation needs of the session its cookie names:
//  - CheckUser: nothing;
//  - SetState: a session of that agent, or of an administrator of his company;
//  - the chat, notice and read-only company operations (GetChatId, RemoveChatId,
//    GetChatLog, WriteLog, GetLeaveMsg, CheckViewer, GetServerInfo, GetCompany,
//    GetDepart): a session of any agent of the company named;
//  - the greeting, the invitation and an agent's own data (UpdateHelloTitle,
//    UpdateInviteTitle, EditService), which the personal options window changes
//    for the agent himself: a session of that agent, or of an administrator of the
//    company; only an administrator may give the administrator flag;
//  - everything else that changes the company's departments, agents or data
//    (AddDepart, EditDepart, DelDepart, AddService, DelService, UpdateCompany): a
//    session of an administrator of the company.
// A call without a live session of the company named (no cookie, an unknown,
// forged or expired one, one of another company) is refused as not signed in.
// Whether an agent is an administrator (or still there) is read from the store at
// each call, so a change takes effect at once.
//
// Failed sign-ins are counted per account and per calling address (in the store,
// for every host): after five failures in a row, each further attempt within a
// pause of one second, doubling with each further failure up to a minute, is
// refused at once, without checking any password, with the fault "登录尝试过多，
// 请稍后再试。". A success ends the runs of its account and of its address; a run
// also ends after a quarter of an hour without a failure. Each failure that starts
// or lengthens a pause is logged (one line on standard error: "qorx-host: sign-ins
// paused for N s after M failures in a row: account:SITE/ACCOUNT ...").
class AgentLogins {
public:
    static constexpr std::chrono::minutes kDefaultIdle{30};
    static constexpr int kFailuresBeforePause = 5;
    static constexpr std::chrono::seconds kFirstPause{1};
    static constexpr std::chrono::seconds kLongestPause{60};
    static constexpr std::chrono::minutes kFailuresForgotten{15};

    explicit AgentLogins(HostStore &store,
                         std::shared_ptr<const Clock> clock = std::make_shared<SystemClock>())
        : m_store(store)
        , m_clock(std::move(clock)) {}
    // The same settings over another connection to the store (a store worker's).
    AgentLogins(const AgentLogins &settings, HostStore &store)
        : m_store(store)
        , m_clock(settings.m_clock)
        , m_idle(settings.m_idle)
        , m_secure(settings.m_secure) {}
    AgentLogins(const AgentLogins &) = default;
    AgentLogins &operator=(const AgentLogins &) = delete;

    void setIdleTimeout(std::chrono::milliseconds idle) { m_idle = idle; }
    std::chrono::milliseconds idleTimeout() const { return m_idle; }
    // The clients reach the host over TLS (from a proxy in front): cookies are Secure.
    void setSecureCookies(bool secure) { m_secure = secure; }

    // The name of the session cookie.
    static QByteArray cookieName() { return QByteArrayLiteral("qorx_session"); }

    // The live session named by the cookie of a request's Cookie header; nullopt
    // without one.
    std::optional<AgentSession> session(const QByteArray &cookieHeader);
    // Nothing when the call may go ahead within the session; otherwise the text
    // of the fault that refuses it. A call let through keeps the session alive.
    std::optional<QString> refusal(const std::optional<AgentSession> &session, const SoapCall &call);
    // Takes note of an operation's answer: SetState "0" for the session's own
    // agent ends the session.
    void noteAnswer(const std::optional<AgentSession> &session, const SoapCall &call, const QString &result);

    // The text of the fault that refuses a sign-in now, without checking the
    // password: sign-ins of the account or from the address are paused.
    std::optional<QString> signInPaused(const QString &site, const QString &account,
                                        const QHostAddress &peer);
    // A sign-in succeeded: the account's run of failures ends and a new session
    // starts. The value of the Set-Cookie header naming it.
    QByteArray startSession(const StoredLogin &login, const QString &site, const QHostAddress &peer);
    // A sign-in failed: counted for the account and for the address. A pause that
    // starts is logged, once for each failure that starts or lengthens it.
    void noteFailure(const QString &site, const QString &account, const QHostAddress &peer);

    // The pause after this many failures in a row (zero before the fifth).
    static std::chrono::milliseconds pauseAfter(int failures);

private:
    qint64 now() const { return m_clock->now().toMSecsSinceEpoch(); }
    // Sessions last seen at or before this time have expired.
    qint64 expiry() const { return now() - m_idle.count(); }

    HostStore &m_store;
    std::shared_ptr<const Clock> m_clock;
    std::chrono::milliseconds m_idle = kDefaultIdle;
    bool m_secure = false;
};

} // namespace host
