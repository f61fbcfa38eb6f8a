#pragma once

#include "core/Clock.h"

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace host {

// What a visitor tells about himself when he opens a chat or leaves a message.
struct VisitorDetails {
    QString ip;
    QString keyword;
    QString browser;
    QString engine;
    QString resolution;
    QString region;
};

struct ChatRequest {
    QString companyCode;
    QString chatCode;  // empty: the store makes one
    QString visitorId; // empty: the store makes one
    QString opening;
    VisitorDetails details;
};

struct LeftMessage {
    QString companyCode;
    QString visitorId;
    QString time; // "yyyy-MM-dd hh:mm:ss"; empty: now
    QString name;
    QString phone;
    QString email;
    QString subject;
    QString content;
    VisitorDetails details;
    QString unused;
};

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
    QString password; // clear text, hashed on the way in
    QString displayName;
    QString department;
    QString email;
    QString mobile;
    bool admin = false;
};

struct ChatInfo {
    QString chatCode;
    QString companyCode;
    QString visitorId;
    QString state; // "queued", "taken" or "closed"
    QString agent;
    bool visitorLeft = false;
    QStringList agentMessages;
};

// A visitor's hold on his chat: a random token the visitor page keeps, standing
// for the chat without telling its (guessable) chat code.
struct VisitorSession {
    QString token;
    QString chatCode;
    QString visitorId;
    QString state; // as ChatInfo::state
    bool visitorLeft = false;
};

// A message the agent wrote into a chat; ids grow, so the last one seen is the
// visitor page's cursor.
struct AgentMessage {
    qint64 id = 0;
    QString html;
    QString time; // "hh:mm:ss"
};

// The service's state in an SQLite file: companies, agents, departments, the chat
// queue with its logs, left messages and notices. Every operation of the four
// ports has a method here answering with the reply text the port sends.
class HostStore {
public:
    explicit HostStore(std::shared_ptr<const Clock> clock = std::make_shared<SystemClock>());
    ~HostStore();
    HostStore(const HostStore &) = delete;
    HostStore &operator=(const HostStore &) = delete;

    // Opens (creating when needed) the database file; false with errorString() set.
    bool open(const QString &file);
    QString errorString() const { return m_error; }

    bool isEmpty();
    void seedDemo();
    // The company the demo data brings.
    static QString demoCompanyCode() { return QStringLiteral("C1001"); }

    // Set-up, used by the demo data and the control interface.
    bool addCompany(const Company &c);
    bool addAgent(const QString &companyCode, const Agent &a);
    // The chat code of the queued request, or empty when the company is unknown or
    // the chat code is taken.
    QString queueChat(const ChatRequest &request);
    bool addVisitorText(const QString &chatCode, const QString &text);
    bool markVisitorLeft(const QString &chatCode);
    bool addNotice(const QString &companyCode, const QString &agent, const QString &text);
    // The new message's number, or empty when the company is unknown.
    QString addLeftMessage(const LeftMessage &m);
    std::optional<ChatInfo> chat(const QString &chatCode);
    int agentState(const QString &companyCode, const QString &account);
    QString greeting(const QString &companyCode, const QString &account);
    // The company's name, or nullopt when there is no such company.
    std::optional<QString> companyName(const QString &companyCode);

    // The visitor page: queues the request and hands out the visitor's token.
    std::optional<VisitorSession> startVisitorChat(const ChatRequest &request);
    std::optional<VisitorSession> visitorSession(const QString &token);
    // The display name of the agent who took the chat (his account when he has none).
    QString agentName(const QString &chatCode);
    // The agent's messages in the chat after the one numbered `after`, oldest first.
    QList<AgentMessage> agentMessagesAfter(const QString &chatCode, qint64 after, int limit);
    QString invitation(const QString &companyCode, const QString &account);

    // LoginSoap
    QString checkUser(const QString &siteAccount, const QString &account, const QString &password,
                      const QString &state);
    bool setState(const QString &account, const QString &state, const QString &companyCode);
    // ChatServiceSoap
    QString getChatId(const QString &account, const QString &companyCode);
    bool removeChatId(const QString &caption, const QString &chatCode, const QString &companyCode);
    QString getChatLog(const QString &companyCode, const QString &chatCode);
    bool writeLog(const QString &companyCode, const QString &chatCode, const QString &message);
    QString getLeaveMsg(const QString &account, const QString &companyCode);
    // NewViewerSoap
    QString checkViewer(const QString &account, const QString &companyCode);
    // AppFunSoap
    bool addDepart(const QString &name, const QString &companyCode);
    bool editDepart(const QString &name, const QString &oldName, const QString &companyCode);
    bool delDepart(const QString &name, const QString &companyCode);
    bool addService(const QString &companyCode, const Agent &a);
    bool editService(const QString &companyCode, const Agent &a);
    bool delService(const QString &account, const QString &companyCode);
    bool updateHelloTitle(const QString &title, const QString &account, const QString &companyCode);
    bool updateInviteTitle(const QString &title, const QString &account, const QString &companyCode);
    bool updateCompany(const QString &companyCode, const Company &c);
    QString getCompany(const QString &companyCode);
    QString getServerInfo(const QString &companyCode, const QString &account);
    QString getDepart(const QString &companyCode);

private:
    qint64 companyId(const QString &code);
    qint64 agentId(qint64 company, const QString &account);
    bool updateAgentText(const char *column, const QString &value, const QString &account,
                         const QString &companyCode);
    QString now() const;

    std::shared_ptr<const Clock> m_clock;
    QString m_connection;
    QString m_error;
};

// Password hashing for agent accounts: PBKDF2-SHA256 with a random salt, stored as
// "pbkdf2-sha256$iterations$salt$hash" (salt and hash in hexadecimal).
QString hashPassword(const QString &password);
bool verifyPassword(const QString &password, const QString &stored);

} // namespace host
