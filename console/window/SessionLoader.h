#pragma once

#include "console/service/ServiceChannel.h"
#include "console/session/PersonalInfo.h"

#include <functional>
#include <optional>

class AppFunPort;
class ChatServicePort;
class DataQuery;
class MailboxIntake;
class QObject;
struct Session;

// What the console loaded when its window first showed.
struct SessionLoad {
    // The agent's information, once GetServerInfo answered: filled up to the
    // first missing item of a reply cut short.
    std::optional<PersonalInfo> personal;
    // Every step went through: the left messages are stored and the session
    // has its display name. The console then shows the mailbox and starts its
    // polls.
    bool complete = false;
};

// The console's start-up steps, in order: fetch the agent's information and the
// messages visitors left, read the agent's information, store the messages,
// and give the session its display name (the name the chat slots sign with:
// the display name, or the agent account when it is blank). The first failure
// skips every later step, without a message. The messages go through the
// mailbox's intake, shared with its refresh: whatever fails, the messages
// received are stored, or kept and stored before the next ask, and the service
// is not asked while a fetch kept cannot be stored.
class SessionLoader {
public:
    // `agentInfo` answers GetServerInfo, `mailbox` GetLeaveMsg; `insert` is the
    // data module's statement object for new mailbox rows.
    SessionLoader(Session &session, ServiceChannel<AppFunPort> &agentInfo,
                  ServiceChannel<ChatServicePort> &mailbox, DataQuery *insert);

    // Fetches both replies, then takes the later steps; `done` gets what was
    // loaded, on this thread, unless `receiver` is gone by then.
    void start(QObject *receiver, std::function<void(const SessionLoad &)> done);
    // The steps after both replies arrived.
    SessionLoad finish(const QString &serverInfo, const QString &leaveMsg);

private:
    Session &m_session;
    ServiceChannel<AppFunPort> &m_agentInfo;
    ServiceChannel<ChatServicePort> &m_mailbox;
    MailboxIntake *m_intake; // null without a database
};
