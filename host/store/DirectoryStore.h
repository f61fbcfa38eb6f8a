#pragma once

#include "core/PasswordHash.h"
#include "host/store/StoreDatabase.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace host {

struct Company {
    QString siteAccount;
    QString code;
    QString name;
    QString website;
    QString contact;
    QString email;
    QString mobile;
    QString telephone;
    QString fax;
    QString address;
    QString postCode;
    QString qq;
};

struct Agent {
    QString account;
    QString password; // clear text, hashed on the way in; never read back
    QString displayName;
    QString department;
    QString email;
    QString mobile;
    bool admin = false;
};

// An agent as a sign-in finds him.
struct SignInRecord {
    qint64 agentId = 0;
    QString companyCode;
    QString account;
    PasswordHash hash;
};

// The companies, their agents and their departments. Companies are named by their
// code and agents by their account within the company; accounts and department
// names are compared with surrounding blanks trimmed.
class DirectoryStore : private StorePart {
public:
    explicit DirectoryStore(StoreDatabase &db)
        : StorePart(db) {}

    // Whether there is no company yet.
    bool isEmpty();

    // Companies.
    bool addCompany(const Company &c);
    // The company's name, or nullopt when there is no such company.
    std::optional<QString> companyName(const QString &companyCode);
    std::optional<Company> company(const QString &companyCode);
    // Changes the contact data (not the site account, code or name).
    bool updateCompany(const QString &companyCode, const Company &c);
    // Whether the company's agents see what a visitor is typing before he sends
    // it (on unless turned off); nullopt when there is no such company.
    std::optional<bool> typingPreview(const QString &companyCode);
    bool setTypingPreview(const QString &companyCode, bool on);

    // Agents. The password of an added agent is stored as a hash; updating with an
    // empty password keeps the old one. A caller that hashed the password already
    // (off the event loop) gives that hash, which is stored as it is.
    bool addAgent(const QString &companyCode, const Agent &a, const PasswordHash &hashed = {});
    bool updateAgent(const QString &companyCode, const Agent &a, const PasswordHash &hashed = {});
    bool removeAgent(const QString &companyCode, const QString &account);
    // The agent without his password.
    std::optional<Agent> agent(const QString &companyCode, const QString &account);
    // The code of the company whose site account and agent match the password, the
    // agent's state set to `state`; nullopt when they do not match. An older password
    // hash is replaced by a current one, and the chats the agent turned away are
    // offered to him again. In two steps for a caller that checks the password
    // elsewhere: the agent's record, then the sign-in completed.
    std::optional<QString> signIn(const QString &siteAccount, const QString &account, const QString &password,
                                  int state);
    // The agent of the site account, with his company and stored hash; nullopt when
    // there is none.
    std::optional<SignInRecord> signInRecord(const QString &siteAccount, const QString &account);
    // The password matched: the agent's state set, a hash to replace the stored
    // one written (when given), his turned-away chats offered again. The company code.
    QString completeSignIn(const SignInRecord &record, int state, const PasswordHash &freshHash = {});
    bool setAgentState(const QString &companyCode, const QString &account, int state);
    // The agent's state, or -1 when there is no such agent.
    int agentState(const QString &companyCode, const QString &account);
    QString greeting(const QString &companyCode, const QString &account);
    QString invitation(const QString &companyCode, const QString &account);
    bool setGreeting(const QString &companyCode, const QString &account, const QString &text);
    bool setInvitation(const QString &companyCode, const QString &account, const QString &text);
    // The invitation the company's visitor page shows: that of an agent who is online
    // (then invisible, then any), administrators first; empty when no agent set one.
    QString companyInvitation(const QString &companyCode);

    // Departments, in the order they were added.
    QStringList departments(const QString &companyCode);
    bool addDepartment(const QString &companyCode, const QString &name);
    // Renames the department and moves its agents along.
    bool renameDepartment(const QString &companyCode, const QString &oldName, const QString &newName);
    bool removeDepartment(const QString &companyCode, const QString &name);

private:
    bool updateAgentText(const char *column, const QString &value, const QString &account,
                         const QString &companyCode);
};

} // namespace host
