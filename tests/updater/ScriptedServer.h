#pragma once

#include <QByteArray>
#include <QList>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

// A loopback HTTP server that answers each request with a scripted reply, for
// the servers that misbehave. Connections are served one after another; the
// requests are recorded byte for byte.
class ScriptedServer {
public:
    enum class After { Close, KeepOpen };
    // Writes the reply to a request on the socket; KeepOpen leaves the
    // connection open (and silent) until the server stops.
    using Handler = std::function<After(int fd, const QByteArray &request)>;

    ScriptedServer(Handler head, Handler get)
        : m_head(std::move(head))
        , m_get(std::move(get)) {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listen, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
        ::listen(m_listen, 8);
        socklen_t len = sizeof addr;
        ::getsockname(m_listen, reinterpret_cast<sockaddr *>(&addr), &len);
        m_port = ntohs(addr.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~ScriptedServer() {
        m_stop = true;
        m_thread.join();
        for (int fd : m_held)
            ::close(fd);
        ::close(m_listen);
    }

    quint16 port() const { return m_port; }
    QList<QByteArray> requests() const {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }

    static void send(int fd, const QByteArray &data) {
        qsizetype sent = 0;
        while (sent < data.size()) {
            const ssize_t n = ::send(fd, data.constData() + sent, size_t(data.size() - sent), MSG_NOSIGNAL);
            if (n <= 0)
                return;
            sent += n;
        }
    }
    // A handler that sends a fixed reply and closes.
    static Handler reply(QByteArray data, After after = After::Close) {
        return [data, after](int fd, const QByteArray &) {
            send(fd, data);
            return after;
        };
    }

private:
    void serve() {
        while (!m_stop) {
            pollfd p{m_listen, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            QByteArray request;
            char c;
            while (!request.endsWith("\r\n\r\n") && ::recv(fd, &c, 1, 0) == 1)
                request.append(c);
            {
                std::lock_guard lock(m_mutex);
                m_requests << request;
            }
            const Handler &handler = request.startsWith("HEAD ") ? m_head : m_get;
            if (handler && handler(fd, request) == After::KeepOpen)
                m_held << fd;
            else
                ::close(fd);
        }
    }

    Handler m_head;
    Handler m_get;
    int m_listen = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    mutable std::mutex m_mutex;
    QList<QByteArray> m_requests;
    QList<int> m_held;
};
