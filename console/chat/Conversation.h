#pragma once

#include "console/chat/Transcript.h"
#include "console/chat/VisitorIdentity.h"
#include "console/service/PollSchedule.h"
#include "console/service/ServiceChannel.h"
#include "contract/Ports.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

class Clock;
class SoundPlayer;
struct Session;

// The state of one chat slot.
enum class SlotState {
    Free,        // no chat; the slot's name is in the free list
    Active,      // a chat with a visitor, polled for the visitor's texts
    VisitorGone, // the visitor left; the slot waits for the agent to close it
    Stalled,     // a poll failed; the slot tries again after growing pauses
};

// What a conversation needs from the console around it.
struct ConversationContext {
    // The company code of the signed-in agent (read at each call).
    const Session *session = nullptr;
    // Times in the transcript lines; the system clock when none is given.
    const Clock *clock = nullptr;
    // "1.wav" for each visitor text; silence when none is given.
    SoundPlayer *sound = nullptr;
};

// One chat slot's conversation with a visitor: its chat code, visitor and
// state, its poll of the visitor's texts, the agent's messages and the end of
// the chat, all through the slot's own client of the chat port. It says what
// the transcript receives as fragments of markup (exactly as appended) and
// counts the texts that arrive while the slot is not on screen. It knows
// nothing of widgets: the chat window shows what it signals.
class Conversation : public QObject {
    Q_OBJECT
public:
    // The slot polls for its visitor's texts at this interval; after failures it
    // tries again after growing pauses, up to the ceiling.
    static constexpr int PollIntervalMs = 1800;
    static constexpr int RetryCeilingMs = 30000;

    // The transcript lines of a lost and a restored connection.
    static const QString DisconnectedLine;
    static const QString ReconnectedLine;
    static const QString VisitorLeftText;

    Conversation(int n, ServiceChannel<ChatServicePort> channel, const ConversationContext &context,
                 QObject *parent = nullptr);
    ~Conversation() override;

    // "访客一" … "访客五": the caption of slot n's tab as the hand-over sets it.
    static QString captionOf(int n);

    int number() const { return m_n; }
    SlotState state() const { return m_state; }
    // The chat code as the hand-over gave it; empty while the slot is free.
    QString chatCode() const { return m_chatCode; }
    QString visitorId() const { return m_visitorId; }
    // The caption the chat was started under; the service knows the agent of
    // the slot by it when the chat ends.
    QString caption() const { return m_caption; }
    QString companyCode() const;
    // The agent's display name, with which the slot signs its messages.
    void setSignature(const QString &name) { m_signature = name; }
    QString signature() const { return m_signature; }

    // The timer whose ticks poll; its interval grows while the service fails.
    QTimer *pollTimer() { return m_schedule.timer(); }
    // When the poll asks (its interval is changed while the service pushes).
    PollSchedule &schedule() { return m_schedule; }
    // Whether a call of the slot is still on its way.
    bool busy() const { return m_channel.busy(); }
    // The chat is being ended at the service.
    bool ending() const { return m_ending; }

    // Who the visitor is, when the service said so (empty otherwise).
    const VisitorIdentity &identity() const { return m_identity; }
    void setIdentity(const VisitorIdentity &identity);
    // What the visitor is typing, as the service passes it on; empty when he is
    // not typing. A report stands until the next, a text from him, or
    // TypingShownMs without a report.
    static constexpr int TypingShownMs = 5000;
    static constexpr int TypingMax = 200;
    QString typing() const { return m_typing; }
    void showTyping(const QString &text);

    // The lines of the chat in the slot, as they were appended; emptied with
    // the transcript.
    const Transcript &transcript() const { return m_transcript; }

    // Texts that arrived while the slot was not on screen.
    int unread() const { return m_unread; }
    // Whether the agent sees the slot: texts arriving then are read at once;
    // coming on screen reads those that waited.
    void setOnScreen(bool onScreen);
    bool onScreen() const { return m_onScreen; }

    // The slot takes a chat from the dispatcher: its chat code and visitor.
    void take(const QString &chatCode, const QString &visitorId);
    // A new chat in the slot: its caption and chat code, the transcript cleared
    // and given the opening line (unread while the slot is not on screen), the
    // poll started.
    void start(const QString &caption, const QString &chatCode, const QString &openingLine);
    // One poll of the visitor's texts (GetChatLog); one at a time.
    void poll();
    // Polls at once when the slot waits out a pause after failures (the
    // service is known to answer again).
    void retryNow();
    // Sends the agent's message (WriteLog); its echo follows once the service
    // has it, and sendFailed when it did not take it.
    void send(const QString &html);
    // A fragment written into the transcript by another part of the slot (the
    // file window's notice).
    void note(const QString &fragment);
    // Ends the chat at the service (RemoveChatId), then frees the slot; `done`
    // gets the service's error, or an empty text when the chat ended. On an
    // error the slot stays as it is. Several callers may wait for one end.
    void end(std::function<void(const QString &error)> done);
    // Frees the slot at once, without telling the service.
    void release();
    // Stops polling (the slot stays as it is).
    void stopPolling();

Q_SIGNALS:
    // The transcript starts afresh (a new chat, or the slot freed).
    void transcriptCleared();
    // A fragment for the transcript, exactly as it is to be appended.
    void appended(const QString &fragment);
    // The visitor wrote: the fragment has been appended.
    void visitorSpoke();
    // The visitor left: the slot takes no more messages.
    void visitorLeft();
    // The agent's message reached the service and its echo was appended.
    void echoed();
    // The agent's message did not reach the service; `stillOpen` when the
    // same chat is still in the slot (its transcript then says so).
    void sendFailed(const QString &html, const QString &error, bool stillOpen);
    // The poll's service stopped answering (first failure of a run) or
    // answers again.
    void connectionLost();
    void connectionRestored();
    void stateChanged(SlotState state);
    void unreadChanged(int count);
    void endingChanged(bool ending);
    // The slot is free again.
    void released();
    void identityChanged(const VisitorIdentity &identity);
    void typingChanged(const QString &text);

private:
    void setState(SlotState state);
    void ask();
    void handlePollReply(const QString &reply);
    void handlePollFailure();
    void setUnread(int count);
    void setTyping(const QString &text);
    QString timeText() const;
    // Keeps a line in the transcript and appends its fragment.
    void write(TranscriptEntry::Kind kind, const QString &who, const QString &time, const QString &fragment);
    void clearTranscript();

    const int m_n;
    ServiceChannel<ChatServicePort> m_channel;
    ConversationContext m_context;
    SlotState m_state = SlotState::Free;
    QString m_chatCode;
    QString m_visitorId;
    QString m_caption;
    QString m_signature;
    PollSchedule m_schedule{PollIntervalMs, RetryPause(PollIntervalMs, RetryCeilingMs), this};
    // Counts the chats the slot held: a reply for an earlier chat is dropped.
    int m_chat = 0;
    bool m_ending = false;
    QList<std::function<void(const QString &)>> m_endWaiters;
    int m_unread = 0;
    bool m_onScreen = false;
    Transcript m_transcript;
    VisitorIdentity m_identity;
    QString m_typing;
    QTimer m_typingTimeout;
};
