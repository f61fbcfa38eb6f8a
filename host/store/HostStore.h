/*
 * Owns one StoreDatabase and builds every part on a reference to it, so all calls go through the
 * same database. Each public call passes its arguments unchanged to the part that keeps that data
 * and returns its answer. agentIdOf alone asks the database directly, and it resolves the company
 * first. The static helpers work without an open database, while the other calls read and write
 * through the one that open opens.
 */
#pragma once

#include "core/Clock.h"
#include "host/store/ChatStore.h"
#include "host/store/DirectoryStore.h"
#include "host/store/EventStore.h"
#include "host/store/LoginStore.h"
#include "host/store/MessageStore.h"
#include "host/store/StoreDatabase.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace host {

// The service's whole state, in an SQLite file or a PostgreSQL database:
// companies, agents, departments, the chat queue with its logs, left messages,
// notices, the visitor page's sessions, the agents' sessions and the failed
// sign-ins. Several hosts may share one PostgreSQL database: whatever one host
// may hand out only once (a queued chat, a visitor's text, a left message, a
// notice) is taken by a single statement, so exactly one of them gets it. It
// takes and returns plain data; how a port or an interface words it is up to
// the caller.
//
// One front over the parts that keep each kind of data on one connection: the
// directory (companies, agents, departments), the chats (queue, texts, visitor
// sessions), the messages (left messages, notices) and the logins (sessions,
// failed sign-ins). Each call is documented where its part declares it.
class HostStore {
public:
    using Engine = StoreDatabase::Engine;

    // The clock is moved into the database; it is the system clock by default, and a caller may
    // give another.
    explicit HostStore(std::shared_ptr<const Clock> clock = std::make_shared<SystemClock>());
    // Copying is deleted because the parts are constructed from this object's own m_db, so a
    // memberwise copy could leave them bound to the original's database.
    HostStore(const HostStore &) = delete;
    HostStore &operator=(const HostStore &) = delete;

    // The database (see StoreDatabase::open).
    bool open(const QString &database) { return m_db.open(database); }
    // What the database reports as its error, for a caller whose open returned false.
    QString errorString() const { return m_db.errorString(); }
    Engine engine() const { return m_db.engine(); }
    // Static, like displayName, so they can be called before any store exists.
    static bool isServerAddress(const QString &database) { return StoreDatabase::isServerAddress(database); }
    static QString displayName(const QString &database) { return StoreDatabase::displayName(database); }

    // A fresh database has no company, and that is what this checks.
    bool isEmpty() { return m_directory.isEmpty(); }
    void seedDemo();
    // The company the demo data brings.
    static QString demoCompanyCode() { return QStringLiteral("C1001"); }

    // The directory.
    bool addCompany(const Company &c) { return m_directory.addCompany(c); }
    // nullopt tells an unknown company code apart from a company whose name is stored empty.
    std::optional<QString> companyName(const QString &companyCode) {
        return m_directory.companyName(companyCode);
    }
    std::optional<Company> company(const QString &companyCode) { return m_directory.company(companyCode); }
    bool updateCompany(const QString &companyCode, const Company &c) {
        return m_directory.updateCompany(companyCode, c);
    }
    // When hashed is left empty, the directory hashes a.password on this thread; a caller that
    // hashed it elsewhere passes the hash instead.
    bool addAgent(const QString &companyCode, const Agent &a, const PasswordHash &hashed = {}) {
        return m_directory.addAgent(companyCode, a, hashed);
    }
    bool updateAgent(const QString &companyCode, const Agent &a, const PasswordHash &hashed = {}) {
        return m_directory.updateAgent(companyCode, a, hashed);
    }
    bool removeAgent(const QString &companyCode, const QString &account) {
        return m_directory.removeAgent(companyCode, account);
    }
    std::optional<Agent> agent(const QString &companyCode, const QString &account) {
        return m_directory.agent(companyCode, account);
    }
    // signIn checks and completes in one call; signInRecord followed by completeSignIn splits it,
    // so the password can be checked elsewhere in between.
    std::optional<QString> signIn(const QString &siteAccount, const QString &account, const QString &password,
                                  int state) {
        return m_directory.signIn(siteAccount, account, password, state);
    }
    std::optional<SignInRecord> signInRecord(const QString &siteAccount, const QString &account) {
        return m_directory.signInRecord(siteAccount, account);
    }
    // The record is the one signInRecord returned; an empty freshHash leaves the stored hash as it
    // is.
    QString completeSignIn(const SignInRecord &record, int state, const PasswordHash &freshHash = {}) {
        return m_directory.completeSignIn(record, state, freshHash);
    }
    bool setAgentState(const QString &companyCode, const QString &account, int state) {
        return m_directory.setAgentState(companyCode, account, state);
    }
    // -1 marks a missing agent.
    int agentState(const QString &companyCode, const QString &account) {
        return m_directory.agentState(companyCode, account);
    }
    QString greeting(const QString &companyCode, const QString &account) {
        return m_directory.greeting(companyCode, account);
    }
    QString invitation(const QString &companyCode, const QString &account) {
        return m_directory.invitation(companyCode, account);
    }
    bool setGreeting(const QString &companyCode, const QString &account, const QString &text) {
        return m_directory.setGreeting(companyCode, account, text);
    }
    bool setInvitation(const QString &companyCode, const QString &account, const QString &text) {
        return m_directory.setInvitation(companyCode, account, text);
    }
    // The invitation shown to visitors is chosen from all of the company's agents, not from one
    // account.
    QString companyInvitation(const QString &companyCode) {
        return m_directory.companyInvitation(companyCode);
    }
    // nullopt for an unknown company; a company that never turned the preview off answers true.
    std::optional<bool> typingPreview(const QString &companyCode) {
        return m_directory.typingPreview(companyCode);
    }
    bool setTypingPreview(const QString &companyCode, bool on) {
        return m_directory.setTypingPreview(companyCode, on);
    }
    QStringList departments(const QString &companyCode) { return m_directory.departments(companyCode); }
    bool addDepartment(const QString &companyCode, const QString &name) {
        return m_directory.addDepartment(companyCode, name);
    }
    bool renameDepartment(const QString &companyCode, const QString &oldName, const QString &newName) {
        return m_directory.renameDepartment(companyCode, oldName, newName);
    }
    bool removeDepartment(const QString &companyCode, const QString &name) {
        return m_directory.removeDepartment(companyCode, name);
    }

    // The chats.
    QString queueChat(const ChatRequest &request, const VisitorIdentity &identity = {}) {
        return m_chats.queueChat(request, identity);
    }
    std::optional<ChatRequest> takeNextChat(const QString &companyCode, const QString &account) {
        return m_chats.takeNextChat(companyCode, account);
    }
    bool closeChat(const QString &companyCode, const QString &chatCode) {
        return m_chats.closeChat(companyCode, chatCode);
    }
    bool returnToQueue(const QString &companyCode, const QString &chatCode) {
        return m_chats.returnToQueue(companyCode, chatCode);
    }
    std::optional<ChatInfo> chat(const QString &chatCode) { return m_chats.chat(chatCode); }
    bool addVisitorText(const QString &chatCode, const QString &text) {
        return m_chats.addVisitorText(chatCode, text);
    }
    bool markVisitorLeft(const QString &chatCode) { return m_chats.markVisitorLeft(chatCode); }
    // takeVisitorTexts, like takeNextChat, takeLeftMessages and takeNotice, hands out what it
    // takes only once, even to other hosts sharing the database.
    std::optional<VisitorTexts> takeVisitorTexts(const QString &companyCode, const QString &chatCode) {
        return m_chats.takeVisitorTexts(companyCode, chatCode);
    }
    bool addAgentMessage(const QString &companyCode, const QString &chatCode, const QString &html) {
        return m_chats.addAgentMessage(companyCode, chatCode, html);
    }
    QList<AgentMessage> agentMessagesAfter(const QString &chatCode, qint64 after, int limit) {
        return m_chats.agentMessagesAfter(chatCode, after, limit);
    }
    std::optional<VisitorSession> startVisitorChat(const ChatRequest &request,
                                                   const VisitorIdentity &identity = {}) {
        return m_chats.startVisitorChat(request, identity);
    }
    std::optional<VisitorSession> visitorSession(const QString &token) {
        return m_chats.visitorSession(token);
    }

    // The messages.
    std::optional<qint64> addLeftMessage(const LeftMessage &m) { return m_messages.addLeftMessage(m); }
    QList<LeftMessage> takeLeftMessages(const QString &companyCode, const QString &session) {
        return m_messages.takeLeftMessages(companyCode, session);
    }
    bool addNotice(const QString &companyCode, const QString &agent, const QString &text) {
        return m_messages.addNotice(companyCode, agent, text);
    }
    std::optional<QString> takeNotice(const QString &companyCode, const QString &account) {
        return m_messages.takeNotice(companyCode, account);
    }

    // The events (raised by the calls above that announce something).
    EventBounds eventBounds() { return m_events.eventBounds(); }
    // The batch carries the bounds read after its rows, so a client whose cursor lies below
    // bounds.first may have missed events that were pruned.
    EventBatch eventsAfter(qint64 after, int limit) { return m_events.eventsAfter(after, limit); }
    int pruneEvents(qint64 keptMs) { return m_events.pruneEvents(keptMs); }
    // Writes no row, so the typing text reaches other hosts only while they are listening.
    bool notifyTyping(const QByteArray &payload) { return m_events.notifyTyping(payload); }

    // The sessions and the failed sign-ins.
    bool saveSession(const QString &key, const StoredLogin &login, const QString &address, qint64 seen) {
        return m_logins.saveSession(key, login, address, seen);
    }
    std::optional<AgentSession> session(const QString &key, qint64 expired) {
        return m_logins.session(key, expired);
    }
    // Most calls write nothing, because the row is updated only once its mark is older than
    // staleBefore.
    void touchSession(const QString &key, qint64 seen, qint64 staleBefore) {
        m_logins.touchSession(key, seen, staleBefore);
    }
    bool removeSession(const QString &key) { return m_logins.removeSession(key); }
    void removeSessionsBefore(qint64 expired) { m_logins.removeSessionsBefore(expired); }
    // Ends the agent's other sessions and keeps only the one keyed by except.
    void removeAgentSessions(qint64 agentId, const QString &except = {}) {
        m_logins.removeAgentSessions(agentId, except);
    }
    // 0 when the device is unknown or was last used at or before notBefore.
    qint64 deviceAgent(const QString &deviceKey, qint64 notBefore) {
        return m_logins.deviceAgent(deviceKey, notBefore);
    }
    void saveDevice(const QString &deviceKey, qint64 agentId, qint64 at, int keep) {
        m_logins.saveDevice(deviceKey, agentId, at, keep);
    }
    // pauseFor receives each subject's run length and returns the pause in milliseconds, 0 for
    // none; the whole count is one transaction.
    AttemptCount countSignInAttempt(const QStringList &subjects, qint64 now, qint64 forgotten,
                                    qint64 (*pauseFor)(int attempts)) {
        return m_logins.countSignInAttempt(subjects, now, forgotten, pauseFor);
    }
    void endSignInRun(const QString &subject) { m_logins.endSignInRun(subject); }
    // Takes back one counted attempt after a sign-in succeeds; pauseFrom is the run length at
    // which pauses begin.
    qint64 uncountSignInAttempt(const QString &subject, int pauseFrom, qint64 at) {
        return m_logins.uncountSignInAttempt(subject, pauseFrom, at);
    }
    // The agent's row (0 for none), for the sessions that belong to it.
    qint64 agentIdOf(const QString &companyCode, const QString &account) {
        // Resolves the company's row from its code first, then the agent's row by account within
        // that company.
        return m_db.agentId(m_db.companyId(companyCode), account);
    }

private:
    // Declared first: members are built in declaration order, so m_db exists before the parts
    // built on it and is destroyed after them.
    StoreDatabase m_db;
    DirectoryStore m_directory{m_db};
    ChatStore m_chats{m_db};
    MessageStore m_messages{m_db};
    LoginStore m_logins{m_db};
    EventStore m_events{m_db};
};

} // namespace host
