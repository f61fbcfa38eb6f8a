#include "console/chat/ChatDispatcher.h"

namespace {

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
    , m_free(allSlotNames()) {}

QString ChatDispatcher::slotName(int n) {
    return QStringLiteral("tabsheet%1").arg(n);
}

int ChatDispatcher::slotNumber(const QString &name) {
    for (int n = 1; n <= SlotCount; ++n) {
        if (name == slotName(n))
            return n;
    }
    return 0;
}

const ChatDispatcher::Slot &ChatDispatcher::slot(int n) const {
    static const Slot none;
    return valid(n) ? m_slots[size_t(n - 1)] : none;
}

SlotState ChatDispatcher::state(int n) const {
    return slot(n).state;
}

QString ChatDispatcher::chatCode(int n) const {
    return slot(n).chatCode;
}

QString ChatDispatcher::visitorId(int n) const {
    return slot(n).visitorId;
}

void ChatDispatcher::setState(int n, SlotState state) {
    Slot &s = m_slots[size_t(n - 1)];
    if (s.state == state)
        return;
    s.state = state;
    Q_EMIT slotStateChanged(n, state);
}

Dispatch ChatDispatcher::dispatch(const replies::ChatRequest &request, const QString &signature,
                                  const QString &time) {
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

void ChatDispatcher::take(int n, const QString &chatCode, const QString &visitorId) {
    if (!valid(n))
        return;
    m_latestChatCode = chatCode;
    m_latestVisitorId = visitorId;
    Slot &s = m_slots[size_t(n - 1)];
    s.chatCode = chatCode;
    s.visitorId = visitorId;
    s.retry.answered();
    if (m_free.removeOne(slotName(n)))
        Q_EMIT freeSlotsChanged(m_free);
    setState(n, SlotState::Active);
}

void ChatDispatcher::visitorLeft(int n) {
    if (valid(n) && slot(n).state != SlotState::Free)
        setState(n, SlotState::VisitorGone);
}

ChatDispatcher::Retry ChatDispatcher::pollFailed(int n) {
    Retry retry;
    if (!valid(n) || slot(n).state == SlotState::Free)
        return retry;
    Slot &s = m_slots[size_t(n - 1)];
    retry.first = !s.retry.failing();
    retry.pauseMs = s.retry.failed();
    setState(n, SlotState::Stalled);
    return retry;
}

bool ChatDispatcher::pollAnswered(int n) {
    if (!valid(n))
        return false;
    Slot &s = m_slots[size_t(n - 1)];
    const bool recovered = s.retry.answered();
    if (s.state == SlotState::Stalled)
        setState(n, SlotState::Active);
    return recovered;
}

void ChatDispatcher::release(int n) {
    if (!valid(n))
        return;
    Slot &s = m_slots[size_t(n - 1)];
    s.chatCode.clear();
    s.visitorId.clear();
    s.retry.answered();
    if (!m_free.contains(slotName(n))) {
        m_free << slotName(n);
        Q_EMIT freeSlotsChanged(m_free);
    }
    setState(n, SlotState::Free);
}

void ChatDispatcher::releaseAll() {
    for (int n = 1; n <= SlotCount; ++n) {
        Slot &s = m_slots[size_t(n - 1)];
        s.chatCode.clear();
        s.visitorId.clear();
        s.retry.answered();
        setState(n, SlotState::Free);
    }
    m_free = allSlotNames();
    Q_EMIT freeSlotsChanged(m_free);
}
