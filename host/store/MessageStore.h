#pragma once

#include "host/store/ChatStore.h"
#include "host/store/StoreDatabase.h"

#include <QList>
#include <QString>

#include <optional>

namespace host {

struct LeftMessage {
    qint64 id = 0; // the store's number for it; 0 for one not stored yet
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

// The messages visitors left for a company and the notices for its agents,
// whichever host sharing the database is asked.
class MessageStore : private StorePart {
public:
    explicit MessageStore(StoreDatabase &db)
        : StorePart(db) {}

    // Left messages, oldest first. addLeftMessage answers with the new message's
    // number, or nullopt when the company is unknown.
    //
    // takeLeftMessages hands the company's messages to the agent session named (by
    // its key in agent_sessions) until that session confirms them, which its next
    // call does: the console asks again only once it has stored what it was given.
    // A message is held by one session at a time; one handed to a session that
    // has ended unconfirmed (signed out, expired, its agent removed) is handed out
    // again. Nothing when the store fails: what was held stays held.
    std::optional<qint64> addLeftMessage(const LeftMessage &m);
    QList<LeftMessage> takeLeftMessages(const QString &companyCode, const QString &session);

    // Notices for one agent, each handed out once, oldest first.
    bool addNotice(const QString &companyCode, const QString &agent, const QString &text);
    std::optional<QString> takeNotice(const QString &companyCode, const QString &account);
};

} // namespace host
