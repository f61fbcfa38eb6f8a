#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A real FTP server for tests and benchmarks: Debian's pyftpdlib through
// /usr/bin/python3 on a free loopback port, serving a fresh temporary folder
// that already holds "user/files". Ready when the constructor returns (the
// port answers with its greeting); killed on destruction. Throws
// std::runtime_error when it cannot be started.
class FtpServerProcess {
public:
    enum class Mode {
        Anonymous,     // anonymous users may upload
        NoAnonymous,   // only the user "agent" / "secret": anonymous logins are refused
        AbortsUploads, // anonymous, but every upload's data connection is cut after its first bytes
    };
    explicit FtpServerProcess(Mode mode = Mode::Anonymous);
    ~FtpServerProcess();
    FtpServerProcess(const FtpServerProcess &) = delete;
    FtpServerProcess &operator=(const FtpServerProcess &) = delete;

    quint16 port() const { return m_port; }
    // The served root; uploads to "/user/files" land in filesDir().
    QString root() const { return m_dir.path(); }
    QString filesDir() const { return m_dir.filePath(QStringLiteral("user/files")); }
    // Stops the server (the port then refuses connections).
    void stop();

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
};
