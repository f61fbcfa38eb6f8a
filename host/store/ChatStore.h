#pragma once

#include "host/store/StoreDatabase.h"

#include <QList>
#include <QString>
#include <QStringList>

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

// Who the visitor of a chat says he is, for the agents' channels (plain text,
// each bounded by the visitor interface): the name he gave, the page he came
// from and his browser's User-Agent.
struct VisitorIdentity {
    QString name;
    QString referrer;
    QString userAgent;
};

// A visitor's chat request, as queued and as handed to the agent who takes it.
struct ChatRequest {
    QString companyCode;
    QString chatCode;  // empty: the store makes one
    QString visitorId; // empty: the store makes one
    QString opening;
    VisitorDetails details;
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

// What the visitor sent since the agent last looked: his texts not delivered yet,
// oldest first, and whether he has left the chat.
struct VisitorTexts {
    QStringList texts;
    bool visitorLeft = false;
};

// A visitor's hold on his chat: a random token the visitor page keeps, standing
// for the chat without telling its (guessable) chat code.
struct VisitorSession {
    QString token;
    QString chatCode;
    QString visitorId;
    QString state; // as ChatInfo::state
    bool visitorLeft = false;
    QString companyCode;
    QString agent;             // the account of the agent who has the chat, or had it last
    QString agentName;         // that agent's display name (his account when he has none)
    QString greeting;          // that agent's greeting
    bool refused = false;      // an agent gave it the busy reply and it waits in the queue again
    bool typingPreview = true; // the company's agents see what the visitor is typing
};

// A message the agent wrote into a chat; ids grow, so the last one seen is the
// visitor page's cursor.
struct AgentMessage {
    qint64 id = 0;
    QString html;
    QString time; // "hh:mm:ss"
};

// The chat queue, the chats' texts both ways and the visitor page's sessions.
// Whatever may go out only once (a queued chat, a visitor's text) is taken by a
// single statement, so of several hosts on one database exactly one gets it.
// Chat codes are compared with surrounding blanks trimmed.
class ChatStore : private StorePart {
public:
    explicit ChatStore(StoreDatabase &db)
        : StorePart(db) {}

    // The chat queue. queueChat answers with the chat code of the queued request, or
    // empty when the company is unknown or the chat code is taken.
    // The visitor's identity is kept with it for the request's event.
    QString queueChat(const ChatRequest &request, const VisitorIdentity &identity = {});
    // The oldest queued request of the company that the agent has not turned away,
    // now taken by him.
    std::optional<ChatRequest> takeNextChat(const QString &companyCode, const QString &account);
    // Closes the chat; when the agent who had it closes it, the chats he turned away
    // are offered to him again.
    bool closeChat(const QString &companyCode, const QString &chatCode);
    // The agent who took the chat had no free slot: it goes back to the queue for
    // the other agents, and for him once he closes a chat or signs in again.
    bool returnToQueue(const QString &companyCode, const QString &chatCode);
    std::optional<ChatInfo> chat(const QString &chatCode);

    // A chat's texts. The visitor's go to the agent once each; the agent's stay for
    // the visitor page to read from its cursor on.
    bool addVisitorText(const QString &chatCode, const QString &text);
    bool markVisitorLeft(const QString &chatCode);
    // The visitor's texts not delivered yet, now counted as delivered; nullopt when
    // the company has no such chat.
    std::optional<VisitorTexts> takeVisitorTexts(const QString &companyCode, const QString &chatCode);
    bool addAgentMessage(const QString &companyCode, const QString &chatCode, const QString &html);
    // The agent's messages in the chat after the one numbered `after`, oldest first.
    QList<AgentMessage> agentMessagesAfter(const QString &chatCode, qint64 after, int limit);

    // The visitor page: queues the request and hands out the visitor's token.
    std::optional<VisitorSession> startVisitorChat(const ChatRequest &request,
                                                   const VisitorIdentity &identity = {});
    std::optional<VisitorSession> visitorSession(const QString &token);
};

} // namespace host
