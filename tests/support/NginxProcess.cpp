/*
 * Starts nginx on loopback ports with a configuration generated into its own temporary folder, and
 * stops it on destruction. The constructor picks ports with freeLoopbackPort, writes nginx.conf
 * with one plain server, plus an HTTPS server when a certificate file is given (both share the
 * extra location text), runs nginx in the foreground and polls the plain port until it accepts a
 * connection. A failed start kills the process and tries again with new ports, up to five times.
 * accessLog reads back the custom log format so tests can check the requested paths, statuses and
 * ranges.
 */
#include "tests/support/NginxProcess.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <stdexcept>

#include <unistd.h>

// The port is released as soon as probe is destroyed, so another process may take it before nginx
// binds it; the constructor's retry loop is what copes with that.
quint16 freeLoopbackPort() {
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        throw std::runtime_error("no free loopback port");
    return probe.serverPort();
}

NginxProcess::NginxProcess(const QString &root, const Tls &tls) {
    if (!m_dir.isValid())
        throw std::runtime_error("no temporary folder for nginx");
    const QString d = m_dir.path();
    // Each attempt picks fresh ports; if a port was taken between probing and binding, nginx
    // exits, and that ends the wait below early.
    for (int attempt = 0; attempt < 5; ++attempt) {
        m_port = freeLoopbackPort();
        // An empty certFile means no HTTPS server, and tlsPort() then stays 0.
        m_tlsPort = tls.certFile.isEmpty() ? 0 : freeLoopbackPort();
        QByteArray tlsServer;
        if (m_tlsPort)
            tlsServer = "  server {\n    listen 127.0.0.1:" + QByteArray::number(m_tlsPort) +
                        " ssl;\n    ssl_certificate " + tls.certFile.toUtf8() +
                        ";\n    ssl_certificate_key " + tls.keyFile.toUtf8() + ";\n    root " +
                        root.toUtf8() + ";\n" + tls.locations + "  }\n";
        QFile conf(d + QStringLiteral("/nginx.conf"));
        if (!conf.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw std::runtime_error("cannot write nginx.conf");
        QByteArray text;
        // As root, nginx would hand its work to "nobody", who cannot read a
        // private temporary folder.
        if (::geteuid() == 0)
            text += "user root;\n";
        // daemon off and master_process off keep nginx as the single process QProcess started, so
        // terminate and kill reach the server itself; the pid, log and temp paths all point into
        // the private folder.
        text += "daemon off;\nmaster_process off;\nworker_processes 1;\n"
                "pid " +
                d.toUtf8() +
                "/nginx.pid;\n"
                "error_log " +
                d.toUtf8() +
                "/error.log warn;\n"
                "events { worker_connections 64; }\n"
                "http {\n"
                "  types { text/html htm html; }\n"
                "  default_type application/octet-stream;\n"
                "  log_format ranges '$request_method $uri $status $http_range';\n"
                "  access_log " +
                d.toUtf8() +
                "/access.log ranges;\n"
                "  client_body_temp_path " +
                d.toUtf8() +
                "/body;\n"
                "  proxy_temp_path " +
                d.toUtf8() +
                "/proxy;\n"
                "  fastcgi_temp_path " +
                d.toUtf8() +
                "/fastcgi;\n"
                "  uwsgi_temp_path " +
                d.toUtf8() +
                "/uwsgi;\n"
                "  scgi_temp_path " +
                d.toUtf8() +
                "/scgi;\n"
                "  sendfile on;\n"
                "  server {\n"
                "    listen 127.0.0.1:" +
                QByteArray::number(m_port) +
                ";\n"
                "    root " +
                root.toUtf8() + ";\n" + tls.locations + "  }\n" + tlsServer + "}\n";
        conf.write(text);
        conf.close();

        // Merged channels let the final exception carry whatever nginx printed to either stream.
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(QStringLiteral("/usr/sbin/nginx"),
                        {QStringLiteral("-p"), d, QStringLiteral("-e"), d + QStringLiteral("/error.log"),
                         QStringLiteral("-c"), d + QStringLiteral("/nginx.conf")});
        if (!m_process.waitForStarted(5000))
            throw std::runtime_error("nginx could not be started (is the package nginx installed?)");
        // Polls for up to 5 seconds with 200 ms connect attempts and 20 ms pauses, and gives up
        // early once nginx is no longer running.
        const QDeadlineTimer deadline(5000);
        while (!deadline.hasExpired() && m_process.state() == QProcess::Running) {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, m_port);
            if (probe.waitForConnected(200))
                return;
            QThread::msleep(20);
        }
        // The process is killed and reaped before the next attempt starts the same QProcess again.
        m_process.kill();
        m_process.waitForFinished(2000);
    }
    // Reached only after all five attempts failed; the output of the last nginx run goes into the
    // message.
    throw std::runtime_error("nginx did not start listening: " + m_process.readAll().toStdString());
}

NginxProcess::~NginxProcess() {
    // SIGTERM first, with 3 seconds to exit, then a kill with 2 more seconds to be reaped.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished(2000);
        }
    }
}

QString NginxProcess::tlsBaseUrl(const QString &host) const {
    return QStringLiteral("https://%1:%2").arg(host).arg(m_tlsPort);
}

QString NginxProcess::baseUrl() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

QString NginxProcess::accessLog() const {
    QFile f(m_dir.path() + QStringLiteral("/access.log"));
    // An empty string when the log file cannot be opened.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll());
}
