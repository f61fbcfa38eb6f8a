#pragma once

#include "contract/Replies.h"
#include "core/RetryPause.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <array>

// The state of one chat slot.
enum class SlotState {
    Free,        // no chat; the slot's name is in the free list
    Active,      // a chat with a visitor, polled for the visitor's texts
    VisitorGone, // the visitor left; the slot waits for the agent to close it
    Stalled,     // a poll failed and polling stopped
};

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

// The chat slots of the console: which are free and in which order they are
// given out, each slot's state and visitor, and what becomes of a new request.
// The chat window and the console window show it; it knows nothing of widgets.
class ChatDispatcher : public QObject {
    Q_OBJECT
public:
    static constexpr int SlotCount = 5;
    // A slot polls for its visitor's texts at this interval; after failures it
    // tries again after growing pauses, up to the ceiling.
    static constexpr int PollIntervalMs = 1800;
    static constexpr int RetryCeilingMs = 30000;

    explicit ChatDispatcher(QObject *parent = nullptr);

    // "tabsheet1" … "tabsheet5"; the slot number of a name, 0 when it is none.
    static QString slotName(int n);
    static int slotNumber(const QString &name);

    // The names of the free slots, in the order they are given out.
    QStringList freeSlots() const { return m_free; }
    bool allFree() const { return m_free.size() >= SlotCount; }

    SlotState state(int n) const;
    QString chatCode(int n) const;
    QString visitorId(int n) const;

    // The visitor and chat code of the latest request taken from the service,
    // whether a slot took it or it was turned away.
    QString latestVisitorId() const { return m_latestVisitorId; }
    QString latestChatCode() const { return m_latestChatCode; }

    // A new request: the first free slot takes it, or with none free the
    // visitor gets the busy reply. `signature` (the agent's display name) and
    // `time` ("hh:mm:ss") go into the lines written.
    Dispatch dispatch(const replies::ChatRequest &request, const QString &signature, const QString &time);

    // Slot n takes a chat directly: the slot leaves the free list and its
    // visitor is the latest.
    void take(int n, const QString &chatCode, const QString &visitorId);
    void visitorLeft(int n);
    // A poll of slot n failed: the slot is stalled until its service answers
    // again. The pause before the next try; `first` when this failure begins a
    // run of them (the one the agent is told of).
    struct Retry {
        bool first = false;
        int pauseMs = PollIntervalMs;
    };
    Retry pollFailed(int n);
    // A poll of slot n was answered: true when it had been stalled (it is
    // active again and polls at its interval).
    bool pollAnswered(int n);
    // The agent closed slot n: its name goes to the end of the free list.
    void release(int n);
    // Every slot free again, the names in their first order.
    void releaseAll();

Q_SIGNALS:
    void freeSlotsChanged(const QStringList &names);
    void slotStateChanged(int n, SlotState state);

private:
    struct Slot {
        SlotState state = SlotState::Free;
        QString chatCode;
        QString visitorId;
        RetryPause retry{PollIntervalMs, RetryCeilingMs};
    };
    const Slot &slot(int n) const;
    void setState(int n, SlotState state);

    std::array<Slot, SlotCount> m_slots;
    QStringList m_free;
    QString m_latestVisitorId;
    QString m_latestChatCode;
};
