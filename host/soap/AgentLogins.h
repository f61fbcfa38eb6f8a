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
// Sign-in attempts are counted before their password is checked, in one step in
// the store, so that attempts made at once (on any host) see each other: after
// five in a row not known to have succeeded, each further attempt within a pause
// of one second, doubling with each further one up to a minute, is refused at
// once, without checking any password, with the fault "登录尝试过多，请稍后再试。".
// An account is known by its key (see accountKey), whatever variant of its name
// is typed. A successful sign-in gives the client a device cookie for that
// account (256 random bits, HttpOnly, a year long; the store keeps its hash). An
// attempt that brings a valid one is counted for that device only: others'
// failures never hold it back. Attempts without one are counted for the account,
// shared by all such clients, and for the calling address, so that one address
// trying many accounts is paused too. A success from a device ends the device's
// run; one without a device only no longer counts for the account and the
// address, whose runs go on for everyone else's attempts: a success never ends
// another client's run. A run also ends after a quarter of an
// hour without an attempt. Each failure that starts or lengthens a pause is logged
// (one line on standard error: "qorx-host: sign-ins paused for N s after M
// failures in a row: account:SITE/ACCOUNT ...").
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
    // agent ends the session, for another agent (by an administrator) all of his;
    // a password set with EditService ends all of that agent's sessions but the
    // caller's own.
    void noteAnswer(const std::optional<AgentSession> &session, const SoapCall &call, const QString &result);

    // The names sign-in attempts are counted under.
    static QString accountSubject(const QString &site, const QString &account);
    static QString addressSubject(const QHostAddress &peer);
    static QString deviceSubject(const QString &deviceKey);
    // The name of the device cookie of that account.
    static QByteArray deviceCookieName(const QString &site, const QString &account);
    // The device cookie a request's Cookie header carries for that account; null
    // when none of the right form.
    static QByteArray deviceToken(const QByteArray &cookieHeader, const QString &site,
                                  const QString &account);
    // What the store knows a device by.
    static QString deviceKey(const QByteArray &token);

    // A sign-in attempt counted, before its password is checked: the agent the
    // store finds (unless the attempt is refused), whether the attempt came from
    // one of his devices, and the counts.
    struct Counted {
        std::optional<SignInRecord> record;
        bool trustedDevice = false;
        AttemptCount count;
    };
    Counted countAttempt(const QString &site, const QString &account, const QHostAddress &peer,
                         const QByteArray &deviceToken);
    // The password matched: the device's run ends, or, for a client without a
    // device of the agent, the attempt no longer counts for the account and the
    // address (their runs go on for the others' attempts); the device is kept, a
    // new session starts.
    struct Started {
        QList<QByteArray> cookies;  // values of Set-Cookie headers: the session, the device
        QList<SubjectCount> pauses; // the pauses of the subjects uncounted, as they are now
    };
    Started startSession(const SignInRecord &record, const QString &site, const Counted &counted,
                         const QHostAddress &peer, const QByteArray &deviceToken);
    // The password did not match: each pause the attempt started or lengthened is
    // logged. Nothing more is written: the attempt was counted already.
    static void noteFailure(const Counted &counted, const QString &site, const QString &account,
                            const QHostAddress &peer);
    // The fault text of a refused sign-in.
    static QString tooManyAttempts();
    qint64 nowMs() const { return now(); }

    // The pause after this many failures in a row (zero before the fifth).
    static std::chrono::milliseconds pauseAfter(int failures);
    // A device is forgotten a year after it was last used, or when its agent has
    // signed in from this many newer ones.
    static constexpr std::chrono::days kDeviceLife{365};
    static constexpr int kDevicesKept = 20;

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
