#include "host/soap/AgentLogins.h"

#include "host/store/HostStore.h"

#include <algorithm>

namespace host {

namespace {

enum class Need { Nothing, Agent, SelfOrAdmin, Admin };

struct Rule {
    const char *operation;
    Need need;
    const char *company; // the argument naming the company
    const char *account; // SelfOrAdmin: the argument naming the agent concerned
};

// Operations not listed need an administrator.
const Rule kRules[] = {
    {"CheckUser", Need::Nothing, nullptr, nullptr},
    {"SetState", Need::SelfOrAdmin, "c_code", "u_name"},
    {"GetChatId", Need::Agent, "c_id", nullptr},
    {"RemoveChatId", Need::Agent, "c_id", nullptr},
    {"GetChatLog", Need::Agent, "c_id", nullptr},
    {"WriteLog", Need::Agent, "c_id", nullptr},
    {"GetLeaveMsg", Need::Agent, "c_code", nullptr},
    {"CheckViewer", Need::Agent, "c_code", nullptr},
    {"GetServerInfo", Need::Agent, "cid", nullptr},
    {"GetCompany", Need::Agent, "cid", nullptr},
    {"GetDepart", Need::Agent, "cid", nullptr},
    {"UpdateHelloTitle", Need::SelfOrAdmin, "cid", "sid"},
    {"UpdateInviteTitle", Need::SelfOrAdmin, "cid", "sid"},
    {"EditService", Need::SelfOrAdmin, "cid", "s_name"},
    {"AddDepart", Need::Admin, "cid", nullptr},
    {"EditDepart", Need::Admin, "cid", nullptr},
    {"DelDepart", Need::Admin, "cid", nullptr},
    {"AddService", Need::Admin, "cid", nullptr},
    {"DelService", Need::Admin, "cid", nullptr},
    {"UpdateCompany", Need::Admin, "cid", nullptr},
};

const Rule *ruleOf(const QString &operation) {
    for (const Rule &r : kRules)
        if (operation == QLatin1String(r.operation))
            return &r;
    return nullptr;
}

bool sameAccount(const QString &a, const QString &b) {
    return a.trimmed().compare(b.trimmed(), Qt::CaseInsensitive) == 0;
}

bool isTrue(const QString &value) {
    const QString v = value.trimmed();
    return v.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || v == QLatin1String("1");
}

const QString kNotSignedIn = QStringLiteral("未登录或登录已超时，请重新登录。");
const QString kAdminOnly = QStringLiteral("此操作需要本公司的管理员登录。");
const QString kOwnOnly = QStringLiteral("只能修改自己的信息；修改其他客服的信息需要管理员登录。");
const QString kAdminFlag = QStringLiteral("只有管理员可以设置管理员权限。");

} // namespace

QString AgentLogins::key(const QHostAddress &peer) {
    return peer.toString();
}

qint64 AgentLogins::expiry() const {
    return m_clock->now().toMSecsSinceEpoch() - m_idle.count();
}

QList<StoredLogin> AgentLogins::liveLogins(const QHostAddress &peer, const QString &company) {
    QList<StoredLogin> live =
        m_store.logins(key(peer), company.isNull() ? QStringLiteral("") : company, expiry());
    live.removeIf([this](const StoredLogin &l) { return !m_store.agent(l.company, l.account); });
    return live;
}

bool AgentLogins::isAdmin(const StoredLogin &login) {
    const std::optional<Agent> agent = m_store.agent(login.company, login.account);
    return agent && agent->admin;
}

std::optional<QString> AgentLogins::refusal(const QHostAddress &peer, const SoapCall &call) {
    const Rule *rule = ruleOf(call.operation);
    const Need need = rule ? rule->need : Need::Admin;
    if (need == Need::Nothing)
        return std::nullopt;
    const QString company = rule ? call.arg(QLatin1String(rule->company)) : QString();
    const QList<StoredLogin> live = liveLogins(peer, company);
    if (live.isEmpty())
        return kNotSignedIn;

    bool allowed = false;
    switch (need) {
    case Need::Nothing:
    case Need::Agent:
        allowed = true;
        break;
    case Need::Admin:
        allowed =
            std::any_of(live.cbegin(), live.cend(), [this](const StoredLogin &l) { return isAdmin(l); });
        if (!allowed)
            return kAdminOnly;
        break;
    case Need::SelfOrAdmin: {
        const QString account = call.arg(QLatin1String(rule->account));
        const bool admin =
            std::any_of(live.cbegin(), live.cend(), [this](const StoredLogin &l) { return isAdmin(l); });
        const bool self = std::any_of(live.cbegin(), live.cend(),
                                      [&](const StoredLogin &l) { return sameAccount(l.account, account); });
        if (!admin && !self)
            return kOwnOnly;
        // An agent editing his own data keeps the administrator flag he has.
        if (!admin && call.operation == QLatin1String("EditService") &&
            isTrue(call.arg(QStringLiteral("sys"))))
            return kAdminFlag;
        allowed = true;
        break;
    }
    }
    if (allowed)
        m_store.touchLogins(key(peer), company, expiry(), m_clock->now().toMSecsSinceEpoch());
    return std::nullopt;
}

void AgentLogins::noteAnswer(const QHostAddress &peer, const SoapCall &call, const QString &result) {
    if (call.operation == QLatin1String("CheckUser")) {
        // The console takes an empty reply or "logined" as a refusal.
        if (result.isEmpty() || result == QLatin1String("logined"))
            return;
        m_store.removeLoginsBefore(expiry());
        const StoredLogin login{result, call.arg(QStringLiteral("u_name")).trimmed()};
        // Signing in again counts as the address's newest login.
        m_store.removeLogin(key(peer), login);
        m_store.saveLogin(key(peer), login, m_clock->now().toMSecsSinceEpoch());
        return;
    }
    if (call.operation == QLatin1String("SetState") &&
        call.arg(QStringLiteral("state")).trimmed() == QLatin1String("0"))
        m_store.removeLogin(key(peer),
                            {call.arg(QStringLiteral("c_code")), call.arg(QStringLiteral("u_name"))});
}

QStringList AgentLogins::loginsOf(const QHostAddress &peer) {
    QStringList out;
    for (const StoredLogin &l : m_store.logins(key(peer), QString(), expiry()))
        out.append(l.company + QLatin1Char('/') + l.account);
    return out;
}

} // namespace host
