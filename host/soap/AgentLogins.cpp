#include "host/soap/AgentLogins.h"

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
const QString kTooManyAttempts = QStringLiteral("登录尝试过多，请稍后再试。");

// 256 random bits in base64url without padding.
constexpr qsizetype kTokenLength = 43;

// A session is kept in the store by this, never by its cookie: a copy of the
// store names no live session.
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

// Sign-in failures are counted under these names.
QString accountSubject(const QString &site, const QString &account) {
    return QStringLiteral("account:") + site.trimmed().toLower() + QLatin1Char('/') +
           account.trimmed().toLower();
}

QString addressSubject(const QHostAddress &peer) {
    return QStringLiteral("address:") + peer.toString();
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
    if (session && call.operation == QLatin1String("SetState") && result == QLatin1String("true") &&
        call.arg(QStringLiteral("state")).trimmed() == QLatin1String("0") &&
        sameAccount(call.arg(QStringLiteral("u_name")), session->account))
        m_store.removeSession(session->key);
}

std::optional<QString> AgentLogins::signInPaused(const QString &site, const QString &account,
                                                 const QHostAddress &peer) {
    const qint64 until = m_store.signInPausedUntil(accountSubject(site, account), addressSubject(peer));
    if (until > now())
        return kTooManyAttempts;
    return std::nullopt;
}

QByteArray AgentLogins::startSession(const StoredLogin &login, const QString &site,
                                     const QHostAddress &peer) {
    m_store.clearSignInFailures(accountSubject(site, login.account));
    m_store.clearSignInFailures(addressSubject(peer));
    m_store.removeSessionsBefore(expiry());
    std::array<quint32, 8> random;
    QRandomGenerator::system()->fillRange(random.data(), random.size());
    const QByteArray token = QByteArray(reinterpret_cast<const char *>(random.data()), sizeof random)
                                 .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    m_store.saveSession(storeKey(token), login, peer.toString(), now());
    QByteArray cookie = cookieName() + '=' + token + "; Path=/; HttpOnly; SameSite=Strict";
    if (m_secure)
        cookie += "; Secure";
    return cookie;
}

void AgentLogins::noteFailure(const QString &site, const QString &account, const QHostAddress &peer) {
    const qint64 t = now();
    const qint64 forgotten = t - std::chrono::milliseconds(kFailuresForgotten).count();
    for (const QString &subject : {accountSubject(site, account), addressSubject(peer)}) {
        const int failures = m_store.addSignInFailure(subject, t, forgotten);
        const std::chrono::milliseconds pause = pauseAfter(failures);
        if (pause.count() == 0)
            continue;
        m_store.setSignInPause(subject, t + pause.count());
        qWarning("qorx-host: sign-ins paused for %lld s after %d failures in a row: %s (last: account "
                 "\"%s/%s\" from %s)",
                 static_cast<long long>(pause.count() / 1000), failures, qPrintable(printable(subject)),
                 qPrintable(printable(site)), qPrintable(printable(account)), qPrintable(peer.toString()));
    }
}

} // namespace host
