/*
 * Reads and writes the console's keys in user.ini beside the programs. UserSettings keeps only the
 * path: each call builds its own IniFile or uses IniFile::read. Writers load the whole file first
 * and save it back, keeping sections they do not touch, and write nothing when the load fails.
 * Only the two accounts pass through the scramble of LoginText; the status, the flags and the
 * texts are stored as they are.
 */
#include "console/session/UserSettings.h"

#include "console/session/LoginText.h"
#include "core/IniFile.h"

#include <QDir>

namespace {

const QString SectionType = QStringLiteral("type");
const QString KeySite = QStringLiteral("公司ID");
const QString KeyAgent = QStringLiteral("用户ID");
const QString KeyPassword = QStringLiteral("密码");
const QString KeyRemember = QStringLiteral("是否记住密码");
const QString KeyStatus = QStringLiteral("状态");
const QString SectionGreeting = QStringLiteral("问候语");
const QString SectionInvitation = QStringLiteral("邀请语");
const QString Yes = QStringLiteral("是");
const QString No = QStringLiteral("否");

} // namespace

UserSettings::UserSettings(const QString &programDir)
    : m_path(QDir(programDir).filePath(QLatin1String(FileName))) {}

RememberedLogin UserSettings::remembered() const {
    RememberedLogin r;
    IniFile ini(m_path);
    if (!ini.load()) {
        r.readable = false;
        return r;
    }
    // When the flag is missing or is not "是", the result stays readable with nothing filled, and
    // the login window takes that as a reason to empty its fields.
    if (ini.value(SectionType, KeyRemember) != Yes)
        return r;
    const std::optional<QString> site = DecodeIniValue(ini.value(SectionType, KeySite));
    if (!site) {
        r.readable = false;
        return r;
    }
    r.siteAccount = *site;
    // This is set before the agent account is decoded, so a bad agent value still leaves the site
    // account counted as filled.
    r.filledFields = RememberedLogin::AgentAccount;
    const std::optional<QString> agent = DecodeIniValue(ini.value(SectionType, KeyAgent));
    if (!agent) {
        r.readable = false;
        return r;
    }
    r.agentAccount = *agent;
    // The status is stored as it is, not scrambled, and the password is never read from here.
    r.status = ini.value(SectionType, KeyStatus);
    r.remember = true;
    r.filledFields = RememberedLogin::FieldCount;
    return r;
}

QString UserSettings::lastStatus() const {
    return IniFile::read(m_path, SectionType, KeyStatus);
}

bool UserSettings::keepLogin(const QString &siteAccount, const QString &agentAccount, bool remember,
                             const QString &status) const {
    IniFile ini(m_path);
    if (!ini.load())
        return false;
    ini.setValue(SectionType, KeySite, EncodeIniValue(siteAccount));
    ini.setValue(SectionType, KeyAgent, EncodeIniValue(agentAccount));
    // The password is a secret: it goes to the credential store, and an old
    // scrambled copy is dropped from the file.
    ini.remove(SectionType, KeyPassword);
    ini.setValue(SectionType, KeyRemember, remember ? Yes : No);
    ini.setValue(SectionType, KeyStatus, status);
    return ini.save();
}

QString UserSettings::greeting() const {
    // The greeting and the invitation each use their section name as the key too.
    return IniFile::read(m_path, SectionGreeting, SectionGreeting);
}

QString UserSettings::invitation() const {
    return IniFile::read(m_path, SectionInvitation, SectionInvitation);
}

bool UserSettings::keepGreeting(const QString &text) const {
    return keepTitle(SectionGreeting, text);
}

bool UserSettings::keepInvitation(const QString &text) const {
    return keepTitle(SectionInvitation, text);
}

bool UserSettings::keepTitle(const QString &section, const QString &text) const {
    IniFile ini(m_path, IniFile::Encoding::Gbk);
    if (!ini.load())
        return false;
    ini.setValue(section, section, text);
    return ini.save();
}

namespace {
const QString SectionAlert = QStringLiteral("提醒");
const QString KeyRepeat = QStringLiteral("repeat");
constexpr int DefaultRepeatSeconds = 10;
} // namespace

int UserSettings::requestRepeatSeconds() const {
    bool ok = false;
    const int seconds = IniFile::read(m_path, SectionAlert, KeyRepeat).trimmed().toInt(&ok);
    // Anything unreadable or outside 0 to 3600 falls back to 10 seconds, so "7200" and "abc" both
    // give 10.
    return ok && seconds >= 0 && seconds <= 3600 ? seconds : DefaultRepeatSeconds;
}

bool UserSettings::keepRequestRepeatSeconds(int seconds) const {
    IniFile ini(m_path, IniFile::Encoding::Gbk);
    if (!ini.load())
        return false;
    // Writing clamps instead, so 7200 is stored as 3600.
    ini.setValue(SectionAlert, KeyRepeat, QString::number(qBound(0, seconds, 3600)));
    return ini.save();
}
