/*
 * Gives TLS tests a certificate authority and server certificate made on the spot, and a server
 * that accepts connections but never replies. TestCa runs the openssl tool in its constructor and
 * keeps its files in a temporary directory that lives as long as the object. SilentServer holds
 * every accepted connection open on a background thread until it is destroyed, so a client waits
 * until its own timeout.
 */
#pragma once

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace updater_test {

// A certificate authority made for the test with the openssl tool, and a
// server certificate it issued for the name "localhost" only.
class TestCa {
public:
    TestCa() {
        const QString ec = QStringLiteral("ec_paramgen_curve:prime256v1");
        // A self-signed CA on a P-256 EC key; -nodes writes the keys unencrypted so no password is
        // asked for.
        run({"req", "-x509", "-newkey", "ec", "-pkeyopt", ec, "-nodes", "-keyout", path("ca.key"), "-out",
             caFile(), "-days", "30", "-subj", "/CN=qorx test CA"});
        run({"req", "-newkey", "ec", "-pkeyopt", ec, "-nodes", "-keyout", keyFile(), "-out",
             path("server.csr"), "-subj", "/CN=localhost"});
        QFile ext(path("server.ext"));
        EXPECT_TRUE(ext.open(QIODevice::WriteOnly));
        // The extension file puts localhost into subjectAltName as well as the CN.
        ext.write("subjectAltName=DNS:localhost\n");
        ext.close();
        // -CAcreateserial lets openssl create the serial number file it needs.
        run({"x509", "-req", "-in", path("server.csr"), "-CA", caFile(), "-CAkey", path("ca.key"),
             "-CAcreateserial", "-out", certFile(), "-days", "30", "-extfile", path("server.ext")});
    }
    QString caFile() const { return path("ca.pem"); }
    QString certFile() const { return path("server.pem"); }
    QString keyFile() const { return path("server.key"); }

private:
    QString path(const char *name) const { return m_dir.filePath(QLatin1String(name)); }
    static void run(const QStringList &args) {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QStringLiteral("openssl"), args);
        // An ASSERT here returns only from run, so the constructor goes on after a failed command.
        ASSERT_TRUE(p.waitForFinished(30000));
        ASSERT_EQ(p.exitCode(), 0) << p.readAll().toStdString();
    }
    QTemporaryDir m_dir;
};

// A loopback TCP server that accepts connections and never says anything: a
// client waits on it in its TLS handshake or for the reply header.
class SilentServer {
public:
    SilentServer() {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The zeroed address leaves port 0, so the system picks a free port, which getsockname
        // then reads back.
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listen, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
        ::listen(m_listen, 8);
        socklen_t len = sizeof addr;
        ::getsockname(m_listen, reinterpret_cast<sockaddr *>(&addr), &len);
        m_port = ntohs(addr.sin_port);
        m_thread = std::thread([this] {
            QList<int> held;
            while (!m_stop) {
                pollfd p{m_listen, POLLIN, 0};
                // The short poll timeout makes the thread check the stop flag every 20 ms.
                if (::poll(&p, 1, 20) <= 0)
                    continue;
                const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd >= 0) {
                    // Accepted sockets stay open and unread until the thread ends, so a client
                    // never gets a byte.
                    held << fd;
                    ++m_accepted;
                }
            }
            for (int fd : held)
                ::close(fd);
        });
    }
    ~SilentServer() {
        m_stop = true;
        m_thread.join();
        ::close(m_listen);
    }
    quint16 port() const { return m_port; }
    // Atomic because the test thread reads it while the server thread counts.
    int accepted() const { return m_accepted; }

private:
    int m_listen = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_accepted{0};
    std::thread m_thread;
};

} // namespace updater_test
