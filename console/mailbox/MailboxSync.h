#pragma once

#include "contract/Replies.h"

#include <QString>

class DataQuery;

// Brings the messages visitors left into the local mailbox: reads the service's
// reply into records and stores each record with its own commit (回复 "0": not
// yet replied).
class MailboxSync {
public:
    // `insert` is the data module's statement object for new mailbox rows.
    explicit MailboxSync(DataQuery *insert);
    // The records of a reply; a record cut short is reported beside the whole
    // records before it.
    static replies::LeaveMessages prepare(const QString &reply);
    // Stores every whole record, then throws the short record's error, if any.
    // Throws DataError when a row cannot be stored.
    void store(const replies::LeaveMessages &messages);

private:
    DataQuery *m_insert;
};
