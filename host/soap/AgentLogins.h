#pragma once

#include "core/Clock.h"
#include "host/soap/SoapMessage.h"
#include "host/store/HostStore.h"

#include <QHostAddress>
#include <QList>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace host {

// Who is signed in from where. The operations carry no session of their own, so
// the host remembers each successful CheckUser by the address it came from: the
// company and the agent, until SetState "0" for that agent from that address or
// until no call from there named the company for the idle time. An address may
// hold several logins (agents behind one router).
//
// What each operation needs from the calling address:
//  - CheckUser: nothing;
//  - SetState: a login of that agent, or of an administrator of his company;
//  - the chat, notice and read-only company operations (GetChatId, RemoveChatId,
//    GetChatLog, WriteLog, GetLeaveMsg, CheckViewer, GetServerInfo, GetCompany,
//    GetDepart): a login of any agent of the company named;
//  - the greeting, the invitation and an agent's own data (UpdateHelloTitle,
//    UpdateInviteTitle, EditService), which the personal options window changes
//    for the agent himself: a login of that agent, or of an administrator of the
//    company; only an administrator may give the administrator flag;
//  - everything else that changes the company's departments, agents or data
//    (AddDepart, EditDepart, DelDepart, AddService, DelService, UpdateCompany): a
//    login of an administrator of the company.
// Whether an agent is an administrator (or still there) is read from the store at
// each call, so a change takes effect at once. The logins themselves are kept in
// the store too, so that every host sharing a database honours them.
class AgentLogins {
public:
    static constexpr std::chrono::minutes kDefaultIdle{30};

    explicit AgentLogins(HostStore &store,
                         std::shared_ptr<const Clock> clock = std::make_shared<SystemClock>())
        : m_store(store)
        , m_clock(std::move(clock)) {}

    void setIdleTimeout(std::chrono::milliseconds idle) { m_idle = idle; }
    std::chrono::milliseconds idleTimeout() const { return m_idle; }

    // Nothing when the call from `peer` may go ahead; otherwise the text of the
    // fault that refuses it. A call let through keeps the address's logins of the
    // company named alive.
    std::optional<QString> refusal(const QHostAddress &peer, const SoapCall &call);
    // Takes note of an operation's answer: a successful CheckUser signs the agent
    // in from `peer`, SetState "0" signs him out there.
    void noteAnswer(const QHostAddress &peer, const SoapCall &call, const QString &result);

    // The live logins of an address, as "COMPANY/account".
    QStringList loginsOf(const QHostAddress &peer);

private:
    static QString key(const QHostAddress &peer);
    // The live logins of the address for the company whose agent is still there.
    QList<StoredLogin> liveLogins(const QHostAddress &peer, const QString &company);
    // Logins last seen at or before this time (ms since 1970) have expired.
    qint64 expiry() const;
    bool isAdmin(const StoredLogin &login);

    HostStore &m_store;
    std::shared_ptr<const Clock> m_clock;
    std::chrono::milliseconds m_idle = kDefaultIdle;
};

} // namespace host
