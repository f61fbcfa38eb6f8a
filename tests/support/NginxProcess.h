#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// Debian's nginx on a free loopback port, serving the files of a folder (byte
// ranges included), with its configuration, logs and temporary files in a
// folder of its own. Stopped on destruction. Throws std::runtime_error when it
// does not start.
class NginxProcess {
public:
    explicit NginxProcess(const QString &root);
    ~NginxProcess();
    NginxProcess(const NginxProcess &) = delete;
    NginxProcess &operator=(const NginxProcess &) = delete;

    quint16 port() const { return m_port; }
    // "http://127.0.0.1:PORT", no trailing slash.
    QString baseUrl() const;
    // The access log: one line per request, "METHOD PATH STATUS RANGE".
    QString accessLog() const;

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
};

// A loopback port nothing listens on at the moment of asking.
quint16 freeLoopbackPort();
