#pragma once

#include "console/session/PersonalInfo.h"

#include <optional>

class AppFunPort;
class MailboxSync;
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
// skips every later step, without a message.
class SessionLoader {
public:
    SessionLoader(Session &session, AppFunPort *agentInfo, MailboxSync &mailbox);
    SessionLoad run();

private:
    Session &m_session;
    AppFunPort *m_agentInfo;
    MailboxSync &m_mailbox;
};
