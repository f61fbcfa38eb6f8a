#pragma once

#include <QString>

#include <optional>

// What the login window fills in from user.ini once the version check passed,
// in the order the fields are filled: a stored value that cannot be read stops
// the filling there.
struct RememberedLogin {
    enum Field { SiteAccount, AgentAccount, Password, Status, Remember };
    static constexpr int FieldCount = 5;

    // Whether the accounts are remembered at all ("是否记住密码" = "是"); when they
    // are not, the account fields and the password are emptied.
    bool remember = false;
    QString siteAccount;
    QString agentAccount;
    // From the credential store, never from the file.
    QString password;
    // The login status as it was chosen ("在线", "隐身"), as stored.
    QString status;
    // How many fields, in the order above, hold values.
    int filledFields = 0;
    // False when user.ini could not be read or a stored account is not the
    // scramble's hexadecimal: the login says its failure after filling what it has.
    bool readable = true;
};

// The console's own settings in user.ini (GBK) beside the programs: the
// remembered accounts (scrambled), whether to remember them, the login status,
// and the greeting and invitation the agent keeps on this computer. The
// password itself never goes into the file.
class UserSettings {
public:
    static constexpr const char *FileName = "user.ini";

    explicit UserSettings(const QString &programDir);

    const QString &path() const { return m_path; }

    // The remembered accounts and status.
    RememberedLogin remembered() const;
    // The login status chosen at the last login, as stored; empty when none.
    QString lastStatus() const;
    // Keeps the accounts, the remember flag and the status chosen at a login,
    // and drops an old scrambled password; other sections stay as they are.
    // False when the file cannot be read or written.
    bool keepLogin(const QString &siteAccount, const QString &agentAccount, bool remember,
                   const QString &status) const;

    // The greeting and the invitation as last kept here; empty when none.
    QString greeting() const;
    QString invitation() const;
    // Keeps the text; false when the file cannot be read or written.
    bool keepGreeting(const QString &text) const;
    bool keepInvitation(const QString &text) const;

    // Every how many seconds a waiting chat request rings again (0: once).
    int requestRepeatSeconds() const;
    bool keepRequestRepeatSeconds(int seconds) const;

private:
    bool keepTitle(const QString &section, const QString &text) const;

    QString m_path;
};
