/*
 * Keeps the console's five chat conversations and the ordered list of free slot names, and turns
 * each request from the service into either a hand-over to the first free slot or a busy reply.
 * Each conversation's signals are passed on with its slot number. A released conversation puts its
 * name back at the end of the free list, so slots that have never been used are given out before
 * freed ones. `dispatch` picks and takes the slot, and `startChat` must follow it to start that
 * slot's conversation. `endAll` counts down one callback per open chat and reports the first
 * failure once all have answered.
 */
#include "console/chat/ChatDispatcher.h"

#include "console/service/ServiceFactory.h"

#include <memory>

namespace {

// Lists the names in slot order, "tabsheet1" first; the free list starts in this order and
// `releaseAll` resets it to this order.
QStringList allSlotNames() {
    QStringList names;
    for (int n = 1; n <= ChatDispatcher::SlotCount; ++n)
        names << ChatDispatcher::slotName(n);
    return names;
}

bool valid(int n) {
    return n >= 1 && n <= ChatDispatcher::SlotCount;
}

} // namespace

ChatDispatcher::ChatDispatcher(QObject *parent)
    : QObject(parent)
    , m_free(allSlotNames()) {
    setUp(nullptr, {});
}

ChatDispatcher::ChatDispatcher(ServiceFactory *services, const ConversationContext &context, QObject *parent)
    : QObject(parent)
    , m_free(allSlotNames()) {
    setUp(services, context);
}

// Each conversation gets a channel of its own when a factory is given; without one, the channel
// stays default-constructed. The lambdas capture n, so every relayed signal carries the 1-based
// slot number.
void ChatDispatcher::setUp(ServiceFactory *services, const ConversationContext &context) {
    for (int n = 1; n <= SlotCount; ++n) {
        ServiceChannel<ChatServicePort> channel;
        if (services)
            channel = services->chatChannel(ServiceClient::ChatSlot);
        auto *c = new Conversation(n, std::move(channel), context, this);
        // `m_slots` is 0-based: slot n sits at index n-1.
        m_slots[size_t(n - 1)] = c;
        connect(c, &Conversation::stateChanged, this,
                [this, n](SlotState state) { Q_EMIT slotStateChanged(n, state); });
        connect(c, &Conversation::unreadChanged, this, [this] { Q_EMIT unreadChanged(unreadTexts()); });
        connect(c, &Conversation::released, this, [this, n] { onReleased(n); });
    }
}

QString ChatDispatcher::slotName(int n) {
    return QStringLiteral("tabsheet%1").arg(n);
}

// Compares case-sensitively against the five names, so any other text, "TabSheet1" included, gives
// 0.
int ChatDispatcher::slotNumber(const QString &name) {
    for (int n = 1; n <= SlotCount; ++n) {
        if (name == slotName(n))
            return n;
    }
    return 0;
}

// Only an assert guards the range. `state`, `chatCode` and `visitorId` check the range first and
// fall back to Free or an empty text.
Conversation &ChatDispatcher::conversation(int n) const {
    Q_ASSERT(valid(n));
    return *m_slots[size_t(n - 1)];
}

SlotState ChatDispatcher::state(int n) const {
    return valid(n) ? conversation(n).state() : SlotState::Free;
}

QString ChatDispatcher::chatCode(int n) const {
    return valid(n) ? conversation(n).chatCode() : QString();
}

QString ChatDispatcher::visitorId(int n) const {
    return valid(n) ? conversation(n).visitorId() : QString();
}

bool ChatDispatcher::hasOpenChats() const {
    for (const Conversation *c : m_slots) {
        if (c->state() != SlotState::Free)
            return true;
    }
    return false;
}

bool ChatDispatcher::callsInFlight() const {
    for (const Conversation *c : m_slots) {
        if (c->busy())
            return true;
    }
    return false;
}

int ChatDispatcher::unreadTexts() const {
    int total = 0;
    for (const Conversation *c : m_slots)
        total += c->unread();
    return total;
}

void ChatDispatcher::setAgentDisplayName(const QString &name) {
    m_signature = name;
    for (Conversation *c : m_slots)
        c->setSignature(name);
}

Dispatch ChatDispatcher::dispatch(const replies::ChatRequest &request, const QString &signature,
                                  const QString &time) {
    // The latest ids are recorded before the busy check, so a visitor who is turned away still
    // counts as the latest. On a hand-over, `take` overwrites them, this time with the trimmed
    // chat code.
    m_latestChatCode = request.chatCode;
    m_latestVisitorId = request.visitorId;
    const replies::VisitorDetails &d = request.details;

    Dispatch out;
    out.chatCode = request.chatCode.trimmed();
    out.visitorRow = {request.visitorId, d.ip,      d.region,  d.searchEngine,
                      QString(),         d.keyword, d.browser, d.resolution};
    out.visitorLabel = d.ip + QLatin1Char(' ') + d.region;
    if (m_free.isEmpty()) {
        out.kind = Dispatch::Kind::Busy;
        out.busyText = QStringLiteral("<span style=font-size:12px>客服正忙请稍后...") + time +
                       QStringLiteral("</span><br>");
        return out;
    }
    // The first name in the list wins. For example, with the list [tabsheet3, tabsheet4,
    // tabsheet5, tabsheet1] after slot 1 was released, slot 3 is given out next.
    const int n = slotNumber(m_free.first());
    out.kind = Dispatch::Kind::HandedOver;
    out.slot = n;
    // The first slot's opening line carries no time.
    out.openingLine = QStringLiteral("<span style=font-size:12px>[") + signature + QStringLiteral("]") +
                      (n == 1 ? QString() : time) + QStringLiteral("<br>") + request.openingText +
                      QStringLiteral("</span><br>");
    take(n, out.chatCode, request.visitorId);
    return out;
}

void ChatDispatcher::startChat(int n, const QString &caption, const QString &chatCode,
                               const QString &openingLine, const QString &visitorLabel) {
    if (!valid(n))
        return;
    conversation(n).start(caption, chatCode, openingLine);
    Q_EMIT chatStarted(n, visitorLabel);
}

void ChatDispatcher::take(int n, const QString &chatCode, const QString &visitorId) {
    if (!valid(n))
        return;
    m_latestChatCode = chatCode;
    m_latestVisitorId = visitorId;
    // `removeOne` is false when the name is already gone, so taking a slot twice emits no second
    // `freeSlotsChanged`.
    if (m_free.removeOne(slotName(n)))
        Q_EMIT freeSlotsChanged(m_free);
    conversation(n).take(chatCode, visitorId);
}

void ChatDispatcher::release(int n) {
    if (valid(n))
        conversation(n).release();
}

void ChatDispatcher::onReleased(int n) {
    // Skipped while `releaseAll` runs, because it rebuilds the whole list afterwards. A name that
    // is already free is skipped too, so the list never holds duplicates.
    if (m_releasingAll || m_free.contains(slotName(n)))
        return;
    m_free << slotName(n);
    Q_EMIT freeSlotsChanged(m_free);
}

void ChatDispatcher::releaseAll() {
    // The flag keeps any released signal that arrives during the loop from appending names in
    // release order.
    m_releasingAll = true;
    for (Conversation *c : m_slots)
        c->release();
    m_releasingAll = false;
    m_free = allSlotNames();
    Q_EMIT freeSlotsChanged(m_free);
}

void ChatDispatcher::stopPolling() {
    for (Conversation *c : m_slots)
        c->stopPolling();
}

void ChatDispatcher::endAll(std::function<void(const QString &)> done) {
    QList<Conversation *> open;
    for (Conversation *c : m_slots) {
        if (c->state() != SlotState::Free)
            open.append(c);
    }
    // With no open chat, `done` gets an empty text at once, and `m_endingAll` is never set.
    if (open.isEmpty()) {
        done(QString());
        return;
    }
    m_endingAll = true;
    struct Round {
        int pending = 0;
        QString failure;
        std::function<void(const QString &)> done;
    };
    // The counter and the first error are shared by all callbacks, so they outlive this call. For
    // example, with three open chats where the second fails with "x", pending goes 3, 2, 1, 0, and
    // `done` gets "x".
    auto round = std::make_shared<Round>();
    round->pending = int(open.size());
    round->done = std::move(done);
    for (Conversation *c : open) {
        c->end([this, round](const QString &error) {
            // A chat that could not be ended stays open; the others are ended.
            if (!error.isEmpty() && round->failure.isEmpty())
                round->failure = error;
            if (--round->pending > 0)
                return;
            m_endingAll = false;
            round->done(round->failure);
        });
    }
}
