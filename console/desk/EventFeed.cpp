#include "console/desk/EventFeed.h"

#include <utility>

EventFeed::EventFeed(ServiceChannel<EventPort> channel, QObject *parent)
    : QObject(parent)
    , m_channel(std::move(channel)) {
    m_schedule.timer()->setObjectName(QStringLiteral("eventRetryTimer"));
    m_schedule.setAsk([this] { ask(); });
    m_schedule.follow(m_channel.watch());
    m_schedule.stop(); // until started
}

void EventFeed::start() {
    if (!m_channel)
        return;
    m_schedule.start();
    m_schedule.askNow();
}

void EventFeed::stop() {
    m_schedule.stop();
    setLive(false);
    // The held ask ends now, not when the service answers it.
    m_channel = ServiceChannel<EventPort>();
}

void EventFeed::retryNow() {
    m_schedule.retryNow();
}

void EventFeed::ask() {
    ++m_asks;
    const QString cursor = m_cursor;
    m_channel.call(
        this,
        [cursor](EventPort &port) {
            return port.next(cursor, cursor.isEmpty() ? 0 : EventPort::LongestWaitSeconds);
        },
        [this](const CallReply<EventBatch> &reply) { handle(reply); });
}

void EventFeed::handle(const CallReply<EventBatch> &reply) {
    if (m_schedule.stopped()) {
        m_schedule.dropped();
        return;
    }
    if (!reply.ok() || (!reply.value().offered && m_offered)) {
        // Down (or, behind a proxy, a host without it): the polls take over
        // until the channel answers again.
        setLive(false);
        m_schedule.failed();
        return;
    }
    const EventBatch &batch = reply.value();
    if (!batch.offered) {
        // This service has no channel: the console polls as always.
        m_schedule.dropped();
        m_schedule.stop();
        return;
    }
    m_offered = true;
    m_cursor = batch.cursor;
    const bool wasLive = m_live;
    setLive(true);
    if (!wasLive || batch.expired)
        Q_EMIT catchUp();
    for (const ServiceEvent &event : batch.events)
        Q_EMIT eventArrived(event);
    m_schedule.answered();
    // The next ask is held by the service until something happens.
    m_schedule.askNow();
}

void EventFeed::setLive(bool live) {
    if (m_live == live)
        return;
    m_live = live;
    Q_EMIT liveChanged(live);
}
