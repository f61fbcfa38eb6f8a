#pragma once

#include "contract/Replies.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class DataQuery;

// The one way left messages come into the mailbox, for the start-up load and the
// refresh alike. The service hands a message out again until the console asks
// once more, which confirms what it was given; so the console asks only when the
// previous fetch is stored. A fetch the database refused is kept here and stored
// before the next ask; one ask is on its way at a time.
//
// There is one for the data module's insert statement (of()), so that every
// part of the console fetching messages shares the fetch kept.
class MailboxIntake : public QObject {
    Q_OBJECT
public:
    // Whether a part may ask the service now.
    enum class Turn {
        Ask,      // yes: the answer goes to received(), a failure to askEnded()
        Busy,     // another ask is on its way
        Unstored, // the fetch kept still cannot be stored
    };
    // What taking in a fetch (or storing the one kept) came to.
    struct Result {
        int added = 0;       // messages new to the mailbox, stored now
        bool stored = true;  // false: the database refused; the messages are kept
        QString shortRecord; // the reply's record cut short, if any (its whole records count)
        bool ok() const { return stored && shortRecord.isEmpty(); }
    };

    // The intake over that insert statement, made on first use (a child of it).
    static MailboxIntake &of(DataQuery *insert);
    explicit MailboxIntake(DataQuery *insert, QObject *parent = nullptr);

    // Before asking the service: stores the fetch kept, if any, then gives the
    // turn to `asker` unless another ask is on its way. A turn whose asker is
    // gone has ended.
    Turn beginAsk(QObject *asker, Result *storedFirst = nullptr);
    // The ask of `asker` ended without an answer.
    void askEnded(QObject *asker);
    // The service's answer to the ask of `asker` (or to an ask made without a
    // turn): its messages are stored, or kept when the database refuses.
    Result received(QObject *asker, const QString &reply);
    // Stores the fetch kept, if any.
    Result storeKept();

    // Messages received and not stored yet.
    int kept() const { return int(m_kept.size()); }
    bool asking() const { return !m_asker.isNull(); }

private:
    DataQuery *m_insert;
    QList<replies::LeaveMessage> m_kept;
    QPointer<QObject> m_asker;
};
