#pragma once

#include "contract/Replies.h"

#include <QList>
#include <QString>

class DataQuery;

// Brings the messages visitors left into the local mailbox: reads the service's
// reply into records and stores a fetch as one transaction (回复 "0": not yet
// replied), skipping every message the mailbox has already by its 留言编号, so
// that a fetch stored again, or a message the service hands out again, is
// listed once.
class MailboxSync {
public:
    // `insert` is the data module's statement object for new mailbox rows.
    explicit MailboxSync(DataQuery *insert);
    // The records of a reply; a record cut short is reported beside the whole
    // records before it.
    static replies::LeaveMessages prepare(const QString &reply);
    // Stores the records not in the mailbox yet, all or none; answers how many
    // were added. Throws DataError, with nothing stored, when the database
    // refuses any step.
    int store(const QList<replies::LeaveMessage> &records);

private:
    bool known(DataQuery &lookup, const QString &number);
    void insert(const replies::LeaveMessage &m);

    DataQuery *m_insert;
};
