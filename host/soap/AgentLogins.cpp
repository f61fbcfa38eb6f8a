#include "host/soap/AgentLogins.h"

#include "host/store/AccountKey.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

#include <algorithm>
#include <array>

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
    return accountKey(a) == accountKey(b);
}

bool isTrue(const QString &value) {
    const QString v = value.trimmed();
    return v.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || v == QLatin1String("1");
}

const QString kNotSignedIn = QStringLiteral("未登录或登录已超时，请重新登录。");
const QString kAdminOnly = QStringLiteral("此操作需要本公司的管理员登录。");
const QString kOwnOnly = QStringLiteral("只能修改自己的信息；修改其他客服的信息需要管理员登录。");
const QString kAdminFlag = QStringLiteral("只有管理员可以设置管理员权限。");
const QString kTooManyAttempts = QStringLiteral("登录尝试过多，请稍后再试。");

// 256 random bits in base64url without padding.
constexpr qsizetype kTokenLength = 43;

QByteArray randomToken() {
    std::array<quint32, 8> random;
    QRandomGenerator::system()->fillRange(random.data(), random.size());
    return QByteArray(reinterpret_cast<const char *>(random.data()), sizeof random)
        .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

bool isToken(const QByteArray &value) {
    if (value.size() != kTokenLength)
        return false;
    for (const char c : value)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
              c == '_'))
            return false;
    return true;
}

// A session or a device is kept in the store by this, never by its cookie: a
// copy of the store names no live session and no device.
QString storeKey(const QByteArray &token) {
    return QString::fromLatin1(QCryptographicHash::hash(token, QCryptographicHash::Sha256).toHex());
}

// The value of the cookie of that name in a Cookie header; null when absent.
QByteArray cookieValue(const QByteArray &header, const QByteArray &name) {
    for (const QByteArray &pair : header.split(';')) {
        const QByteArray p = pair.trimmed();
        const qsizetype eq = p.indexOf('=');
        if (eq > 0 && p.left(eq).trimmed() == name)
            return p.mid(eq + 1).trimmed();
    }
    return {};
}

// A name from outside as the log shows it: on one line, at most 64 characters.
QString printable(const QString &text) {
    QString out = text.trimmed().left(64);
    for (QChar &c : out)
        if (c.category() == QChar::Other_Control || c.category() == QChar::Separator_Line ||
            c.category() == QChar::Separator_Paragraph)
            c = QLatin1Char('?');
    return out;
}

} // namespace

std::chrono::milliseconds AgentLogins::pauseAfter(int failures) {
    if (failures < kFailuresBeforePause)
        return std::chrono::milliseconds(0);
    const int doublings = std::min(failures - kFailuresBeforePause, 16);
    return std::min<std::chrono::milliseconds>(kFirstPause * (1 << doublings), kLongestPause);
}

std::optional<AgentSession> AgentLogins::session(const QByteArray &cookieHeader) {
    const QByteArray token = cookieValue(cookieHeader, cookieName());
    // A token is 43 characters of base64url; anything else names no session.
    if (token.size() != kTokenLength)
        return std::nullopt;
    return m_store.session(storeKey(token), expiry());
}

std::optional<QString> AgentLogins::refusal(const std::optional<AgentSession> &session,
                                            const SoapCall &call) {
    const Rule *rule = ruleOf(call.operation);
    const Need need = rule ? rule->need : Need::Admin;
    if (need == Need::Nothing)
        return std::nullopt;
    const QString company = rule ? call.arg(QLatin1String(rule->company)).trimmed() : QString();
    if (!session || company.isEmpty() || session->company != company)
        return kNotSignedIn;

    switch (need) {
    case Need::Nothing:
    case Need::Agent:
        break;
    case Need::Admin:
        if (!session->admin)
            return kAdminOnly;
        break;
    case Need::SelfOrAdmin:
        if (!session->admin && !sameAccount(session->account, call.arg(QLatin1String(rule->account))))
            return kOwnOnly;
        // An agent editing his own data keeps the administrator flag he has.
        if (!session->admin && call.operation == QLatin1String("EditService") &&
            isTrue(call.arg(QStringLiteral("sys"))))
            return kAdminFlag;
        break;
    }
    // Seen now; written at most once a second, not at every poll.
    m_store.touchSession(session->key, now(), now() - 1000);
    return std::nullopt;
}

void AgentLogins::noteAnswer(const std::optional<AgentSession> &session, const SoapCall &call,
                             const QString &result) {
    if (!session || result != QLatin1String("true"))
        return;
    const Rule *rule = ruleOf(call.operation);
    if (call.operation == QLatin1String("SetState") &&
        call.arg(QStringLiteral("state")).trimmed() == QLatin1String("0")) {
        const QString agent = call.arg(QStringLiteral("u_name"));
        // The agent going offline ends his own session; an administrator setting
        // another agent offline ends all of that agent's.
        if (sameAccount(agent, session->account))
            m_store.removeSession(session->key);
        else if (const qint64 id = m_store.agentIdOf(session->company, agent))
            m_store.removeAgentSessions(id);
    } else if (call.operation == QLatin1String("EditService") && rule) {
        // A new password ends the agent's sessions, but for the one that set it
        // when it is his own (his console goes on).
        if (const qint64 id = m_store.agentIdOf(session->company, call.arg(QLatin1String(rule->account))))
            m_store.removeAgentSessions(id, id == session->agentId ? session->key : QString());
    }
}

QString AgentLogins::accountSubject(const QString &site, const QString &account) {
    return QStringLiteral("account:") + accountKey(site) + QLatin1Char('/') + accountKey(account);
}

QString AgentLogins::addressSubject(const QHostAddress &peer) {
    return QStringLiteral("address:") + peer.toString();
}

QString AgentLogins::deviceSubject(const QString &deviceKey) {
    return QStringLiteral("device:") + deviceKey;
}

QByteArray AgentLogins::deviceCookieName(const QString &site, const QString &account) {
    // One cookie per account, so that a client keeps those of several side by side.
    const QByteArray identity = (accountKey(site) + QLatin1Char('/') + accountKey(account)).toUtf8();
    return "qorx_device_" + QCryptographicHash::hash(identity, QCryptographicHash::Sha256).toHex().left(16);
}

QByteArray AgentLogins::deviceToken(const QByteArray &cookieHeader, const QString &site,
                                    const QString &account) {
    const QByteArray token = cookieValue(cookieHeader, deviceCookieName(site, account));
    return isToken(token) ? token : QByteArray();
}

QString AgentLogins::deviceKey(const QByteArray &token) {
    return token.isEmpty() ? QString() : storeKey(token);
}

QString AgentLogins::tooManyAttempts() {
    return kTooManyAttempts;
}

namespace {

qint64 pauseMs(int attempts) {
    return AgentLogins::pauseAfter(attempts).count();
}

} // namespace

AgentLogins::Counted AgentLogins::countAttempt(const QString &site, const QString &account,
                                               const QHostAddress &peer, const QByteArray &deviceToken) {
    Counted counted;
    const qint64 t = now();
    counted.record = m_store.signInRecord(site, account);
    const QString device = deviceKey(deviceToken);
    counted.trustedDevice = counted.record && !device.isEmpty() &&
                            m_store.deviceAgent(device, t - std::chrono::milliseconds(kDeviceLife).count()) ==
                                counted.record->agentId;
    // A device of the agent is held back by its own attempts only; everyone else
    // by the account's and the address's.
    const QStringList subjects = counted.trustedDevice
                                     ? QStringList{deviceSubject(device)}
                                     : QStringList{accountSubject(site, account), addressSubject(peer)};
    counted.count = m_store.countSignInAttempt(
        subjects, t, t - std::chrono::milliseconds(kFailuresForgotten).count(), &pauseMs);
    if (counted.count.paused() || !counted.count.stored)
        counted.record.reset();
    return counted;
}

AgentLogins::Started AgentLogins::startSession(const SignInRecord &record, const QString &site,
                                               const Counted &counted, const QHostAddress &peer,
                                               const QByteArray &deviceToken) {
    Started started;
    const qint64 t = now();
    for (const SubjectCount &c : counted.count.counts) {
        if (counted.trustedDevice)
            m_store.endSignInRun(c.subject);
        else
            started.pauses.append(
                {c.subject, 0,
                 m_store.uncountSignInAttempt(c.subject, kFailuresBeforePause, counted.count.at)});
    }
    m_store.removeSessionsBefore(expiry());
    const QByteArray token = randomToken();
    m_store.saveSession(storeKey(token), StoredLogin{record.companyCode, record.account, record.agentId},
                        peer.toString(), t);
    const QByteArray attributes =
        m_secure ? "; HttpOnly; SameSite=Strict; Secure" : "; HttpOnly; SameSite=Strict";
    started.cookies.append(cookieName() + '=' + token + "; Path=/" + attributes);
    // The device the agent signed in from: the one he came with, else a new one.
    const QByteArray device = counted.trustedDevice ? deviceToken : randomToken();
    m_store.saveDevice(storeKey(device), record.agentId, t, kDevicesKept);
    started.cookies.append(deviceCookieName(site, record.account) + '=' + device + "; Path=/; Max-Age=" +
                           QByteArray::number(qint64(std::chrono::seconds(kDeviceLife).count())) +
                           attributes);
    return started;
}

void AgentLogins::noteFailure(const Counted &counted, const QString &site, const QString &account,
                              const QHostAddress &peer) {
    for (const SubjectCount &c : counted.count.counts) {
        const std::chrono::milliseconds pause = pauseAfter(c.attempts);
        if (pause.count() == 0)
            continue;
        // A device is named by the start of its key only.
        const QString subject =
            c.subject.startsWith(QLatin1String("device:"))
                ? c.subject.left(19) + QStringLiteral("… of ") + accountSubject(site, account)
                : c.subject;
        qWarning("qorx-host: sign-ins paused for %lld s after %d failures in a row: %s (last: account "
                 "\"%s/%s\" from %s)",
                 static_cast<long long>(pause.count() / 1000), c.attempts, qPrintable(printable(subject)),
                 qPrintable(printable(site)), qPrintable(printable(account)), qPrintable(peer.toString()));
    }
}

} // namespace host
