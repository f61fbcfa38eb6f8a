/*
 * Runs a libpq connection on a thread of its own that LISTENs for the hosts' notifications and
 * forwards them to the hub by queued calls, so the hub's slots run on the hub's thread. The thread
 * loops: connect, listen, poll the socket, and after any failure reconnect with a backoff that
 * starts at 250 ms and doubles up to 5 s. The destructor sets m_stop and writes a byte to the stop
 * pipe, which ends both the poll on the socket and the backoff pause, then joins the thread.
 */
#include "host/events/EventListener.h"

#include <libpq-fe.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace host {

namespace {

// The hub stops the listener before it goes, so the pointer stays good here.
void wakeHub(QObject *hub) {
    QMetaObject::invokeMethod(hub, "wake", Qt::QueuedConnection);
}

void tellTyping(QObject *hub, const char *payload) {
    // The payload is copied into the QByteArray at once, since the notification is freed right
    // after this call.
    QMetaObject::invokeMethod(hub, "typingHeard", Qt::QueuedConnection,
                              Q_ARG(QByteArray, QByteArray(payload)));
}

} // namespace

EventListener::EventListener(const QString &database, QObject *hub)
    : m_database(database.toUtf8())
    , m_hub(hub) {
    // When the pipe cannot be made both ends stay -1: the polls then watch no stop descriptor, and
    // the stop is seen only when the socket or the backoff wait returns.
    if (::pipe2(m_stopPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        m_stopPipe[0] = m_stopPipe[1] = -1;
    m_thread = std::thread([this] { run(); });
}

EventListener::~EventListener() {
    m_stop = true;
    if (m_stopPipe[1] >= 0) {
        const char byte = 0;
        (void)::write(m_stopPipe[1], &byte, 1);
    }
    // Joined before the pipe is closed, so the thread never polls a closed descriptor.
    m_thread.join();
    for (int fd : m_stopPipe)
        if (fd >= 0)
            ::close(fd);
}

bool EventListener::pause(int ms) {
    pollfd stop{m_stopPipe[0], POLLIN, 0};
    ::poll(&stop, m_stopPipe[0] >= 0 ? 1 : 0, ms);
    return m_stop;
}

void EventListener::run() {
    // The connection string as the store's; a silent broken connection is found
    // by TCP keepalives within half a minute.
    const char *keys[] = {
        "dbname",           "connect_timeout",  "keepalives", "keepalives_idle", "keepalives_interval",
        "keepalives_count", "application_name", nullptr};
    const char *values[] = {m_database.constData(), "10", "1", "10", "5", "3", "qorx-host events", nullptr};
    int backoff = 250;
    bool lostOnce = false;
    while (!m_stop) {
        PGconn *conn = PQconnectdbParams(keys, values, 1);
        if (PQstatus(conn) == CONNECTION_OK) {
            // Both channels in one call; a failure in either leaves a status other than
            // PGRES_COMMAND_OK and the connection is dropped.
            PGresult *listen = PQexec(conn, "LISTEN qorx_events; LISTEN qorx_typing");
            const bool listening = PQresultStatus(listen) == PGRES_COMMAND_OK;
            PQclear(listen);
            if (listening) {
                if (lostOnce)
                    qWarning("qorx-host: listening for the hosts' events again");
                backoff = 250;
                // What came while nobody listened is in the table.
                wakeHub(m_hub);
                while (!m_stop) {
                    pollfd fds[2] = {{PQsocket(conn), POLLIN, 0}, {m_stopPipe[0], POLLIN, 0}};
                    // An interrupted or failed poll is simply retried.
                    if (::poll(fds, m_stopPipe[0] >= 0 ? 2 : 1, -1) < 0)
                        continue;
                    if (m_stop)
                        break;
                    if (!PQconsumeInput(conn) || PQstatus(conn) != CONNECTION_OK)
                        break;
                    bool told = false;
                    // Every pending notification is drained; several event notifications in one
                    // pass wake the hub only once.
                    while (PGnotify *n = PQnotifies(conn)) {
                        if (std::strcmp(n->relname, "qorx_typing") == 0)
                            tellTyping(m_hub, n->extra);
                        else
                            told = true;
                        PQfreemem(n);
                    }
                    if (told)
                        wakeHub(m_hub);
                }
            }
        }
        // Warned only before the first loss, so a database that stays down does not log on every
        // retry.
        if (!m_stop && !lostOnce)
            qWarning("qorx-host: cannot listen for the hosts' events: %s",
                     PQerrorMessage(conn) ? PQerrorMessage(conn) : "");
        lostOnce = true;
        PQfinish(conn);
        if (pause(backoff))
            break;
        // Example: 250, 500, 1000, 2000, 4000, then 5000 ms between tries, back to 250 once
        // listening succeeds.
        backoff = std::min(backoff * 2, 5000);
    }
}

} // namespace host
