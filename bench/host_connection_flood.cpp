// One client address opening connections faster than its share allows, against
// a started qorx-host on loopback: how long another client's request takes
// meanwhile. The flooder (127.0.0.2) opens --rate connections a second, sends
// nothing on them and keeps each open to the end; the other client (127.0.0.3) asks
// for /bbh.html on a fresh connection every 20 ms, before and during the flood.
//
// Prints p50/p99/max of the other client's request without and with the flood,
// and how many of the flood's connections were answered 503.
//
//   host_connection_flood [--host PATH] [--rate N] [--seconds N] [--per-address N] [--max-connections N]
//
// A refused connection that held its slot for a while would fill the host's
// --max-connections (rate x that while), and the other client would wait in
// the listen queue.

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

namespace {

int connectFrom(const char *from, quint16 port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, from, &local.sin_addr);
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(port);
    ::inet_pton(AF_INET, "127.0.0.1", &remote.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr *>(&remote), sizeof remote) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// One request on a fresh connection; its time in ms, or -1.
double timedRequest(quint16 port) {
    QElapsedTimer t;
    t.start();
    const int fd = connectFrom("127.0.0.3", port);
    if (fd < 0)
        return -1;
    const char request[] = "GET /bbh.html HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    if (::send(fd, request, sizeof request - 1, MSG_NOSIGNAL) < 0) {
        ::close(fd);
        return -1;
    }
    char buffer[4096];
    QByteArray reply;
    while (!reply.contains("\r\n\r\n")) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        reply.append(buffer, n);
    }
    ::close(fd);
    return reply.startsWith("HTTP/1.1 200") ? double(t.nsecsElapsed()) / 1e6 : -1;
}

struct Figures {
    double p50 = 0, p99 = 0, max = 0;
    int failed = 0;
};

Figures figures(std::vector<double> ms) {
    Figures f;
    f.failed = int(std::count(ms.begin(), ms.end(), -1.0));
    ms.erase(std::remove(ms.begin(), ms.end(), -1.0), ms.end());
    if (ms.empty())
        return f;
    std::sort(ms.begin(), ms.end());
    f.p50 = ms[ms.size() / 2];
    f.p99 = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
    f.max = ms.back();
    return f;
}

std::vector<double> probe(quint16 port, int seconds) {
    std::vector<double> ms;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
        ms.push_back(timedRequest(port));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return ms;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption hostOption(QStringLiteral("host"), QStringLiteral("The qorx-host to run."),
                                        QStringLiteral("path"), QStringLiteral(QORX_HOST_PATH));
    const QCommandLineOption rateOption(QStringLiteral("rate"), QStringLiteral("Connections a second."),
                                        QStringLiteral("n"), QStringLiteral("200"));
    const QCommandLineOption secondsOption(QStringLiteral("seconds"), QStringLiteral("Length of each run."),
                                           QStringLiteral("n"), QStringLiteral("10"));
    const QCommandLineOption capOption(QStringLiteral("per-address"),
                                       QStringLiteral("The host's --max-connections-per-address."),
                                       QStringLiteral("n"), QStringLiteral("64"));
    const QCommandLineOption maxOption(QStringLiteral("max-connections"),
                                       QStringLiteral("The host's --max-connections."), QStringLiteral("n"),
                                       QStringLiteral("1000"));
    parser.addOptions({hostOption, rateOption, secondsOption, capOption, maxOption});
    parser.process(app);
    const int rate = std::max(1, parser.value(rateOption).toInt());
    const int seconds = std::max(1, parser.value(secondsOption).toInt());

    // Every flood connection stays open on this side until the end.
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0) {
        files.rlim_cur = files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
    QTemporaryDir dir;
    QProcess host;
    host.setProgram(parser.value(hostOption));
    host.setArguments({QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--db"),
                       dir.filePath(QStringLiteral("host.db")), QStringLiteral("--demo"),
                       QStringLiteral("--max-connections-per-address"), parser.value(capOption),
                       QStringLiteral("--max-connections"), parser.value(maxOption)});
    host.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    host.start();
    if (!host.waitForStarted(10000) || !host.waitForReadyRead(30000)) {
        std::fprintf(stderr, "qorx-host did not start\n");
        return 1;
    }
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("listening on http://127\\.0\\.0\\.1:(\\d+)"))
            .match(QString::fromUtf8(host.readLine()));
    if (!m.hasMatch()) {
        std::fprintf(stderr, "qorx-host did not say its port\n");
        return 1;
    }
    const auto port = quint16(m.captured(1).toUInt());

    const Figures quiet = figures(probe(port, seconds));

    // The flood: connections opened at the rate, each kept until the host ends it.
    std::atomic<bool> stop{false};
    std::atomic<int> opened{0}, refused{0};
    std::thread flooder([&] {
        std::vector<int> open;    // every connection, closed at the end
        std::vector<int> pending; // not answered yet
        const auto step = std::chrono::microseconds(1000000 / rate);
        auto next = std::chrono::steady_clock::now();
        while (!stop) {
            const int fd = connectFrom("127.0.0.2", port);
            if (fd >= 0) {
                open.push_back(fd);
                pending.push_back(fd);
                ++opened;
            }
            // The flooder never closes a connection itself, as a client that
            // means harm would not: it only notes how each was answered.
            for (auto it = pending.begin(); it != pending.end();) {
                char buffer[1024];
                const ssize_t n = ::recv(*it, buffer, sizeof buffer, MSG_DONTWAIT);
                if (n > 0 && std::strncmp(buffer, "HTTP/1.1 503", 12) == 0)
                    ++refused;
                if (n >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
                    it = pending.erase(it);
                } else {
                    ++it;
                }
            }
            next += step;
            std::this_thread::sleep_until(next);
        }
        for (int fd : open)
            ::close(fd);
    });
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const Figures flooded = figures(probe(port, seconds));
    stop = true;
    flooder.join();
    host.terminate();
    host.waitForFinished(10000);

    std::printf("other client's request, ms   p50     p99     max   failed\n");
    std::printf("  without the flood        %7.2f %7.2f %7.2f   %d\n", quiet.p50, quiet.p99, quiet.max,
                quiet.failed);
    std::printf("  with %4d connections/s   %7.2f %7.2f %7.2f   %d\n", rate, flooded.p50, flooded.p99,
                flooded.max, flooded.failed);
    std::printf("flood: %d connections opened (and held), %d answered 503\n", opened.load(), refused.load());
    return 0;
}
