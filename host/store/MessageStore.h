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

// The messages visitors left for a company and the notices for its agents, each
// handed out once, whichever host sharing the database is asked.
class MessageStore : private StorePart {
public:
    explicit MessageStore(StoreDatabase &db)
        : StorePart(db) {}

    // Left messages, oldest first. addLeftMessage answers with the new message's
    // number, or nullopt when the company is unknown. takeLeftMessages hands out the
    // company's messages not handed out before, once each: the console keeps them in
    // its mailbox.
    std::optional<qint64> addLeftMessage(const LeftMessage &m);
    QList<LeftMessage> takeLeftMessages(const QString &companyCode);

    // Notices for one agent, each handed out once, oldest first.
    bool addNotice(const QString &companyCode, const QString &agent, const QString &text);
    std::optional<QString> takeNotice(const QString &companyCode, const QString &account);
};

} // namespace host
