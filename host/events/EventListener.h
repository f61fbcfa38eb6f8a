#pragma once

#include <QObject>
#include <QString>

#include <atomic>
#include <thread>

namespace host {

// The host's ear on PostgreSQL: a connection of its own (libpq, on a thread of
// its own, so that connecting never holds up the event loop) that LISTENs on
// the channel qorx_events, on which every host NOTIFYs the events it raises.
// Each notification, and each time the connection is made again after it was
// lost, calls the hub's slot wake() (queued), and the hub reads the table: what
// was raised while the connection was down is read then, never missed. It
// LISTENs on qorx_typing too, where a host tells what a visitor is typing (a
// JSON payload, no row of any table): each is handed to the hub's slot
// typingHeard() (queued); what is told while the connection is down is gone.
class EventListener {
public:
    // Starts listening on the database (a postgresql:// connection string).
    EventListener(const QString &database, QObject *hub);
    // Stops the thread, closing its connection.
    ~EventListener();
    EventListener(const EventListener &) = delete;
    EventListener &operator=(const EventListener &) = delete;

private:
    void run();
    // Waits up to `ms` for the stop; true when stopped.
    bool pause(int ms);

    QByteArray m_database;
    QObject *m_hub; // outlives the listener
    int m_stopPipe[2] = {-1, -1};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

} // namespace host
