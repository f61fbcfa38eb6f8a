#pragma once

#include "console/chat/Conversation.h"
#include "contract/Replies.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>

class ServiceFactory;

// What became of a chat request taken from the service.
struct Dispatch {
    enum class Kind { Busy, HandedOver };
    Kind kind = Kind::Busy;
    // The slot that took the chat, 1..5 (HandedOver).
    int slot = 0;
    // The chat code as the service gave it, without surrounding blanks.
    QString chatCode;
    // The line written to the visitor when every slot is busy (Busy).
    QString busyText;
    // The first line of the slot's transcript (HandedOver).
    QString openingLine;
    // The visitor as the slot shows it: IP and region.
    QString visitorLabel;
    // The row of the visitor list: ID, IP, region, search engine, source page,
    // keyword, browser, resolution.
    QStringList visitorRow;
};

// The chat slots of the console: the five conversations, which slots are free
// and in which order they are given out, what becomes of a new request, and the
// round of ending every open chat. The chat window and the console window show
// it; it knows nothing of widgets.
class ChatDispatcher : public QObject {
    Q_OBJECT
public:
    static constexpr int SlotCount = 5;
    static constexpr int PollIntervalMs = Conversation::PollIntervalMs;
    static constexpr int RetryCeilingMs = Conversation::RetryCeilingMs;

    // Conversations without a service client (their calls fail at once).
    explicit ChatDispatcher(QObject *parent = nullptr);
    // Each conversation with a client of its own from `services`.
    ChatDispatcher(ServiceFactory *services, const ConversationContext &context, QObject *parent = nullptr);

    // "tabsheet1" … "tabsheet5"; the slot number of a name, 0 when it is none.
    static QString slotName(int n);
    static int slotNumber(const QString &name);

    // Slot n's conversation, 1..5.
    Conversation &conversation(int n) const;

    // The names of the free slots, in the order they are given out.
    QStringList freeSlots() const { return m_free; }
    bool allFree() const { return m_free.size() >= SlotCount; }
    // Whether any slot holds a chat.
    bool hasOpenChats() const;
    // Whether any slot's call to the service is still on its way.
    bool callsInFlight() const;
    // The visitor texts that arrived while their slot was not on screen.
    int unreadTexts() const;

    SlotState state(int n) const;
    QString chatCode(int n) const;
    QString visitorId(int n) const;

    // The agent's display name, with which every slot signs.
    void setAgentDisplayName(const QString &name);
    QString agentDisplayName() const { return m_signature; }

    // The visitor and chat code of the latest request taken from the service,
    // whether a slot took it or it was turned away.
    QString latestVisitorId() const { return m_latestVisitorId; }
    QString latestChatCode() const { return m_latestChatCode; }

    // A new request: the first free slot takes it, or with none free the
    // visitor gets the busy reply. `signature` (the agent's display name) and
    // `time` ("hh:mm:ss") go into the lines written.
    Dispatch dispatch(const replies::ChatRequest &request, const QString &signature, const QString &time);

    // Starts the chat slot n took (dispatch): its conversation with the caption,
    // chat code and opening line; chatStarted says so, with the visitor as the
    // slot shows him.
    void startChat(int n, const QString &caption, const QString &chatCode, const QString &openingLine,
                   const QString &visitorLabel);

    // Slot n takes a chat directly: the slot leaves the free list and its
    // visitor is the latest.
    void take(int n, const QString &chatCode, const QString &visitorId);
    // Slot n is free again without telling the service: its name goes to the
    // end of the free list.
    void release(int n);
    // Every slot free again, the names in their first order.
    void releaseAll();
    // Stops every slot's poll.
    void stopPolling();

    // Ends every open chat at the service; `done` gets the first error once
    // each has answered (the chats the service ended are freed, the others
    // stay), or an empty text when all ended. At once when none is open.
    void endAll(std::function<void(const QString &error)> done);
    // A round of ending every chat is on its way.
    bool endingAll() const { return m_endingAll; }

Q_SIGNALS:
    void freeSlotsChanged(const QStringList &names);
    // Slot n's conversation started a new chat.
    void chatStarted(int n, const QString &visitorLabel);
    void slotStateChanged(int n, SlotState state);
    // The number of unread texts of all slots changed.
    void unreadChanged(int total);

private:
    void setUp(ServiceFactory *services, const ConversationContext &context);
    void onReleased(int n);

    std::array<Conversation *, SlotCount> m_slots{};
    QStringList m_free;
    QString m_latestVisitorId;
    QString m_latestChatCode;
    QString m_signature;
    bool m_endingAll = false;
    bool m_releasingAll = false;
};
