#include "host/store/EventBell.h"

#include <QList>

#include <mutex>

namespace host {

namespace {

std::mutex g_mutex;
QList<QObject *> g_hubs;

} // namespace

void EventBell::subscribe(QObject *hub) {
    std::lock_guard lock(g_mutex);
    if (!g_hubs.contains(hub))
        g_hubs.append(hub);
}

void EventBell::unsubscribe(QObject *hub) {
    std::lock_guard lock(g_mutex);
    g_hubs.removeAll(hub);
}

void EventBell::ring() {
    std::lock_guard lock(g_mutex);
    // Posted under the lock: a hub unsubscribes before it is destroyed, so none
    // is posted to once it is going.
    for (QObject *hub : std::as_const(g_hubs))
        QMetaObject::invokeMethod(hub, "wake", Qt::QueuedConnection);
}

} // namespace host
