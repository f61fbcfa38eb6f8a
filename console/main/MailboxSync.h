#pragma once

#include "contract/Replies.h"

#include <QString>

class ChatServicePort;
class DataQuery;
struct Session;

// Brings the messages visitors left into the local mailbox: fetches them from
// the service, reads the reply into records and stores each record with its own
// commit (回复 "0": not yet replied).
class MailboxSync {
public:
    // `service` answers GetLeaveMsg; `insert` is the data module's statement
    // object for new mailbox rows.
    MailboxSync(ChatServicePort *service, DataQuery *insert);

    // GetLeaveMsg for the session's agent (as typed) and company. Throws the
    // service's error.
    QString fetch(const Session &session);
    // The records of a reply; a record cut short is reported beside the whole
    // records before it.
    static replies::LeaveMessages prepare(const QString &reply);
    // Stores every whole record, then throws the short record's error, if any.
    // Throws DataError when a row cannot be stored.
    void store(const replies::LeaveMessages &messages);

private:
    ChatServicePort *m_service;
    DataQuery *m_insert;
};
