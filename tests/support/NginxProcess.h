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
    // An HTTPS server beside the plain one, on a port of its own, serving the
    // same files; `locations` is added to both servers' configuration.
    struct Tls {
        QString certFile; // PEM, the chain the server sends
        QString keyFile;
        QByteArray locations;
    };

    explicit NginxProcess(const QString &root, const Tls &tls = {});
    ~NginxProcess();
    NginxProcess(const NginxProcess &) = delete;
    NginxProcess &operator=(const NginxProcess &) = delete;

    quint16 port() const { return m_port; }
    // "http://127.0.0.1:PORT", no trailing slash.
    QString baseUrl() const;
    // The HTTPS port (0 without Tls) and "https://HOST:PORT", no trailing slash.
    quint16 tlsPort() const { return m_tlsPort; }
    QString tlsBaseUrl(const QString &host = QStringLiteral("localhost")) const;
    // The access log: one line per request, "METHOD PATH STATUS RANGE".
    QString accessLog() const;

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
    quint16 m_tlsPort = 0;
};

// A loopback port nothing listens on at the moment of asking.
quint16 freeLoopbackPort();
