/*
 * Keeps the agent's own profile for the personal options window and sends its changes to the
 * service. Reads go through the console's channel set by setReadChannel and end in fill, which
 * merges the reply into the held PersonalInfo and emits personalChanged. Saves use the window's
 * own channel and pair the edited fields with the held account, department and administrator flag.
 * Greeting and invitation texts are kept in the user settings before they are sent, and every
 * outcome for the agent is reported through said.
 */
#include "console/options/PersonalProfile.h"

#include "contract/ListSplit.h"
#include "contract/Ports.h"
#include "core/IniFile.h"

#include <QRegularExpression>

#include <algorithm>

namespace {

const QString MsgNoPassword = QStringLiteral("请输入密码!");
const QString MsgSaveFailed = QStringLiteral("修改个人信息失败！");
const QString MsgSaved = QStringLiteral("修改个人信息成功！");
const QString MsgNetwork = QStringLiteral("网络连接错误！");

} // namespace

// The session is held by reference, so it must outlive the profile; the moved-in channel carries
// every save.
PersonalProfile::PersonalProfile(const Session &session, const QString &programDir,
                                 ServiceChannel<AppFunPort> channel, QObject *parent)
    : QObject(parent)
    , m_session(session)
    , m_settings(programDir)
    , m_channel(std::move(channel)) {}

PersonalProfile::~PersonalProfile() = default;

// Trims first, then tries the two words and lastly a plain decimal number: " TRUE " gives true,
// "0.0" and "-0" give false, "1.5e3" gives true, while "0x1", "nan" or an empty text give nothing.
std::optional<bool> PersonalProfile::readFlag(const QString &text) {
    const QString t = text.trimmed();
    if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return true;
    if (t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
        return false;
    // A number: any value but zero is true. Only plain decimal notation counts,
    // so that "nan", "inf" or hexadecimal are not taken for a flag.
    static const QRegularExpression number(QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?$"));
    if (number.match(t).hasMatch()) {
        bool ok = false;
        const double value = t.toDouble(&ok);
        if (ok)
            return value != 0.0;
    }
    return std::nullopt;
}

// Both tables list the fields in the same order, so only the first filledFields entries of info
// are copied and the rest of m_info keeps its earlier values.
void PersonalProfile::fill(const PersonalInfo &info) {
    QString *const held[PersonalInfo::FieldCount] = {
        &m_info.siteAccount, &m_info.agentAccount, &m_info.adminFlag, &m_info.roleText,
        &m_info.displayName, &m_info.department,   &m_info.email,     &m_info.mobile};
    const QString *const given[PersonalInfo::FieldCount] = {
        &info.siteAccount, &info.agentAccount, &info.adminFlag, &info.roleText,
        &info.displayName, &info.department,   &info.email,     &info.mobile};
    // A negative count copies nothing and one above FieldCount copies FieldCount fields;
    // filledFields 3 copies the site account, agent account and administrator flag only.
    const int filled = std::clamp(info.filledFields, 0, PersonalInfo::FieldCount);
    for (int i = 0; i < filled; ++i)
        *held[i] = *given[i];
    // The held count never shrinks, so a later, shorter reply does not mark earlier values as
    // unfilled.
    m_info.filledFields = std::max(m_info.filledFields, filled);
    // The signal carries the given info, not the merged m_info.
    Q_EMIT personalChanged(info);
}

void PersonalProfile::load() {
    // Without a read channel or a logged-in session nothing is sent and neither signal follows.
    if (!m_readChannel || !m_session.loggedIn())
        return;
    m_readChannel->call(
        this,
        [company = m_session.companyCode, agent = m_session.agentAccountAsTyped](AppFunPort &port) {
            return port.GetServerInfo(company, agent);
        },
        [this](const CallReply<QString> &reply) {
            if (!reply.ok()) {
                Q_EMIT readFailed(reply.message());
                return;
            }
            const QStringList items = splitList(reply.value(), QLatin1Char(','));
            // A reply of fewer than five comma-separated items is refused whole and reported as a
            // read failure.
            if (items.size() < 5) {
                Q_EMIT readFailed(QStringLiteral("GetServerInfo: 返回的字段不足"));
                return;
            }
            // The whole reply is read before anything is taken, so a short one
            // leaves every field as it was.
            fill(PersonalInfo::fromItems(items, m_session));
        });
}

void PersonalProfile::save(const PersonalEdit &edit) {
    const QString password = edit.password.trimmed();
    if (password.isEmpty()) {
        Q_EMIT said(MsgNoPassword);
        return;
    }
    const std::optional<bool> admin = administrator();
    // Refused when the held flag does not read as a flag, as before any data was filled (an empty
    // text gives nothing), or when the channel tests false.
    if (!admin || !m_channel) {
        Q_EMIT said(MsgSaveFailed);
        return;
    }
    // Account, department and flag come from the held data, not from the page; name, email and
    // mobile are the edited values, trimmed.
    m_channel.call(
        this,
        [account = m_info.agentAccount, name = edit.displayName.trimmed(), password,
         department = m_info.department, email = edit.email.trimmed(), mobile = edit.mobile.trimmed(),
         admin = *admin, company = m_session.companyCode](AppFunPort &port) {
            return port.EditService(account, name, password, department, email, mobile, admin, company);
        },
        [this](const CallReply<bool> &reply) {
            if (!reply.ok()) {
                Q_EMIT said(MsgSaveFailed);
                return;
            }
            Q_EMIT personalSaved();
            Q_EMIT said(MsgSaved);
        });
}

QString PersonalProfile::greeting() const {
    return m_settings.greeting();
}

QString PersonalProfile::invitation() const {
    return m_settings.invitation();
}

void PersonalProfile::saveGreeting(const QString &text) {
    saveTitle(text, true);
}

void PersonalProfile::saveInvitation(const QString &text) {
    saveTitle(text, false);
}

void PersonalProfile::saveTitle(const QString &text, bool greeting) {
    // A single-line field: a pasted line break is a blank.
    const QString title = IniFile::singleLine(text).trimmed();
    if (title.isEmpty()) {
        Q_EMIT said(greeting ? QStringLiteral("请输入问候语!") : QStringLiteral("请输入邀请语!"));
        return;
    }
    // The text is kept on this computer first; it stays there when the call fails.
    const bool kept = greeting ? m_settings.keepGreeting(title) : m_settings.keepInvitation(title);
    // A failed local keep reports the network message and sends nothing.
    if (!kept) {
        Q_EMIT said(MsgNetwork);
        return;
    }
    m_channel.call(
        this,
        [title, greeting, agent = m_session.agentAccount, company = m_session.companyCode](AppFunPort &port) {
            return greeting ? port.UpdateHelloTitle(title, agent, company)
                            : port.UpdateInviteTitle(title, agent, company);
        },
        [this, greeting](const CallReply<bool> &reply) {
            if (!reply.ok())
                Q_EMIT said(MsgNetwork);
            else
                Q_EMIT said(greeting ? QStringLiteral("添加问候语成功!") : QStringLiteral("添加邀请语成功!"));
        });
}
