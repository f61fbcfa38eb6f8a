// The host's resident memory while it serves one large file under /user/files/:
// idle, then while one client downloads it at full speed and while twenty clients
// ask for it and read slowly.
//
// Prints the host's VmRSS when idle, the highest VmRSS seen (sampled every 20 ms)
// during each phase and the difference to idle, in MiB.
//
//   host_big_file [--host PATH] [--megabytes N]

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#ifndef QORX_HOST_PATH
#error "QORX_HOST_PATH must name the qorx-host program"
#endif

namespace {

// Reads the VmRSS line of /proc/PID/status, which is in kB, and returns MiB, so "VmRSS:   204800
// kB" gives 204800 / 1024 = 200.0; returns -1 when the file cannot be opened or has no such line.
double residentMiB(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return -1;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption hostPath(QStringLiteral("host"), QStringLiteral("qorx-host to run."),
                                      QStringLiteral("PATH"), QStringLiteral(QORX_HOST_PATH));
    const QCommandLineOption megabytes(QStringLiteral("megabytes"),
                                       QStringLiteral("File size (default 200)."), QStringLiteral("N"),
                                       QStringLiteral("200"));
    parser.addOptions({hostPath, megabytes});
    parser.addHelpOption();
    parser.process(app);

    QTemporaryDir dir;
    // The size is in decimal megabytes: the default 200 gives 200,000,000 bytes, written as 190
    // full 1 MiB blocks plus a last cut block of 770,560 bytes.
    const qint64 size = parser.value(megabytes).toLongLong() * 1000 * 1000;
    {
        // The file closes at the end of this block, so all its bytes are written before the host
        // is started.
        QFile f(dir.filePath(QStringLiteral("big.bin")));
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        const QByteArray block(1 << 20, 'q');
        for (qint64 left = size; left > 0; left -= block.size())
            f.write(block.constData(), std::min<qint64>(left, block.size()));
    }
    QProcess host;
    host.setProgram(parser.value(hostPath));
    host.setArguments({QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--db"),
                       dir.filePath(QStringLiteral("host.db")), QStringLiteral("--demo"),
                       QStringLiteral("--files"), dir.path()});
    host.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    host.start();
    // The host's first output line is expected to name its address, and waitForReadyRead waits for
    // that line.
    if (!host.waitForStarted(10000) || !host.waitForReadyRead(20000))
        return 1;
    // The port is the digits after the line's last colon, so "…:41237" gives 41237; with no match
    // the port is 0.
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral(":(\\d+)$")).match(QString::fromUtf8(host.readLine()).trimmed());
    const quint16 port = static_cast<quint16>(m.captured(1).toUInt());
    const qint64 pid = host.processId();
    const QByteArray get = "GET /user/files/big.bin HTTP/1.1\r\nHost: x\r\n\r\n";

    // Half a second for the host to settle before the idle figure is taken.
    QThread::msleep(500);
    const double idle = residentMiB(pid);
    std::printf("file %.0f MB, host idle VmRSS %.1f MiB\n", size / 1e6, idle);

    // One client at full speed.
    {
        QTcpSocket socket;
        socket.connectToHost(QStringLiteral("127.0.0.1"), port);
        socket.waitForConnected(5000);
        socket.write(get);
        qint64 received = 0;
        double peak = idle;
        QElapsedTimer sample;
        sample.start();
        QElapsedTimer took;
        took.start();
        // The loop ends once as many bytes as the file's size have arrived, counting the reply's
        // head, or after 10 s without data; memory is sampled only when data arrives, at most
        // every 20 ms.
        while (received < size && socket.waitForReadyRead(10000)) {
            received += socket.readAll().size();
            if (sample.elapsed() >= 20) {
                peak = std::max(peak, residentMiB(pid));
                sample.restart();
            }
        }
        std::printf("one fast client: %.0f MB in %.2f s, peak VmRSS %.1f MiB (+%.1f MiB over idle)\n",
                    received / 1e6, took.elapsed() / 1000.0, peak, peak - idle);
    }
    // Twenty clients reading 64 KiB every 50 ms, for 3 s.
    {
        std::vector<std::unique_ptr<QTcpSocket>> clients;
        for (int i = 0; i < 20; ++i) {
            auto socket = std::make_unique<QTcpSocket>();
            // A 64 KiB read buffer keeps each socket from taking in more than that, so the host's
            // sending backs up against these slow readers.
            socket->setReadBufferSize(64 * 1024);
            socket->connectToHost(QStringLiteral("127.0.0.1"), port);
            socket->waitForConnected(5000);
            socket->write(get);
            // flush writes the request now, since no event loop runs to write it later.
            socket->flush();
            clients.push_back(std::move(socket));
        }
        double peak = idle;
        QElapsedTimer took;
        took.start();
        while (took.elapsed() < 3000) {
            for (auto &socket : clients) {
                // Each pass reads at most 64 KiB per client and then sleeps 50 ms, so a client
                // reads at most about 64 KiB / 50 ms ≈ 1.25 MiB/s.
                socket->waitForReadyRead(1);
                socket->read(64 * 1024);
            }
            // Memory is sampled once per pass, about every 50 ms plus the time the reads took.
            peak = std::max(peak, residentMiB(pid));
            QThread::msleep(50);
        }
        std::printf("twenty slow clients: peak VmRSS %.1f MiB (+%.1f MiB over idle)\n", peak, peak - idle);
    }
    // kill ends the host at once, without a graceful stop.
    host.kill();
    host.waitForFinished(5000);
    return 0;
}
