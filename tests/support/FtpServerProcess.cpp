/*
 * Starts a pyftpdlib FTP server as a child python3 process on a free loopback port, serving a
 * temporary folder in which "user/files" is created first. The constructor picks the port, chooses
 * the server's arguments by mode, starts the process and then polls the port until it sends an FTP
 * greeting, throwing std::runtime_error on any failure. stop() kills the process, and the
 * destructor calls it.
 */
#include "tests/support/FtpServerProcess.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QTcpServer>
#include <QTcpSocket>

#include <stdexcept>

namespace {

constexpr int kStartTimeoutMs = 20000;

[[noreturn]] void fail(const QString &message) {
    throw std::runtime_error(message.toStdString());
}

// Listening on port 0 lets the system choose a port. The probe stops listening when it goes out of
// scope on return, which leaves the port for the server.
quint16 freePort() {
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        fail(QStringLiteral("no free port for the FTP server"));
    return probe.serverPort();
}

// pyftpdlib with a data channel that cuts every upload after its first chunk,
// as a server or network failing mid-transfer does.
const char *AbortingServer = R"py(
import sys
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, DTPHandler
from pyftpdlib.servers import FTPServer

class CuttingDTP(DTPHandler):
    def handle_read_event(self):
        DTPHandler.handle_read(self)
        if self.receive and self.tot_bytes_received > 0 and not self._closed:
            self._resp = ("426 Connection closed; transfer aborted.", lambda *a, **k: None)
            self.close()

auth = DummyAuthorizer()
auth.add_anonymous(sys.argv[2], perm="elradfmwMT")
handler = FTPHandler
handler.authorizer = auth
handler.dtp_handler = CuttingDTP
FTPServer(("127.0.0.1", int(sys.argv[1])), handler).serve_forever()
)py";

} // namespace

FtpServerProcess::FtpServerProcess(Mode mode) {
    if (!m_dir.isValid() || !QDir(m_dir.path()).mkpath(QStringLiteral("user/files")))
        fail(QStringLiteral("no temporary folder for the FTP server"));
    m_port = freePort();
    const QString port = QString::number(m_port);
    m_process.setProgram(QStringLiteral("/usr/bin/python3"));
    switch (mode) {
    case Mode::Anonymous:
        // pyftpdlib's -w gives the anonymous user write access, and -d sets the served folder.
        m_process.setArguments({"-m", "pyftpdlib", "-i", "127.0.0.1", "-p", port, "-w", "-d", m_dir.path()});
        break;
    case Mode::NoAnonymous:
        // -u and -P define the only account, so an anonymous login is refused.
        m_process.setArguments({"-m", "pyftpdlib", "-i", "127.0.0.1", "-p", port, "-w", "-d", m_dir.path(),
                                "-u", "agent", "-P", "secret"});
        break;
    case Mode::AbortsUploads:
        // With -c the script runs from the command line, and the port and folder after it become
        // sys.argv[1] and sys.argv[2], which it reads as its port and the anonymous user's home.
        m_process.setArguments({"-c", QString::fromLatin1(AbortingServer), port, m_dir.path()});
        break;
    }
    // The merged output is discarded, so a chatty server never blocks on a full pipe.
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.setStandardOutputFile(QProcess::nullDevice());
    m_process.start();
    if (!m_process.waitForStarted(kStartTimeoutMs))
        fail(QStringLiteral("pyftpdlib did not start: %1").arg(m_process.errorString()));

    // Ready once the port greets a client.
    const QDeadlineTimer deadline(kStartTimeoutMs);
    // Each try gets up to 1 s to connect and 2 s to read; an FTP server greets with a line
    // starting "220" as soon as a client connects.
    while (true) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, m_port);
        if (socket.waitForConnected(1000) && socket.waitForReadyRead(2000) &&
            socket.readAll().startsWith("220"))
            break;
        // A server that has exited fails at once instead of waiting out the 20 s deadline.
        if (m_process.state() != QProcess::Running)
            fail(QStringLiteral("pyftpdlib ended (is python3-pyftpdlib installed?)"));
        if (deadline.hasExpired())
            fail(QStringLiteral("pyftpdlib did not answer on port %1").arg(m_port));
        m_process.waitForFinished(100); // a pause that ends early if the server dies
    }
}

FtpServerProcess::~FtpServerProcess() {
    stop();
}

// It kills only a running process, so the destructor's call after a test's own stop() does
// nothing.
void FtpServerProcess::stop() {
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}
