#pragma once

#include "core/HttpClient.h"

#include <QString>

// The addresses of one installation: the service host, the maker's web site and
// the file server, with the time limits of calls to them. They are read from
// "deploy.ini" (UTF-8) in the program's folder; nothing is built into the code.
//
//   [service]
//   ; http:// or https://, no trailing path
//   base=http://127.0.0.1:8080
//   connect_timeout_ms=10000
//   timeout_ms=30000
//   ; the service's event channel, when it offers one (off: poll only)
//   events=on
//   [maker]
//   site=http://127.0.0.1:8080
//   [fileserver]
//   host=127.0.0.1
//   ftp_port=21
//   ; where its files are downloaded; default http://host
//   http_base=http://127.0.0.1:8080
//
// A comment stands on a line of its own: a ";" after a value is part of it.
struct DeploySettings {
    static constexpr const char *FileName = "deploy.ini";

    QString serviceBase;
    QString makerSite;
    QString fileServerHost;
    int ftpPort = 21;
    QString fileServerHttpBase;
    HttpTimeouts timeouts;
    // Whether the console follows the service's event channel (when the
    // service offers one) instead of relying on its polls alone.
    bool events = true;

    // Reads the file; missing keys keep their defaults (empty addresses).
    static DeploySettings load(const QString &path);
    // The file beside the running program.
    static DeploySettings loadBesideProgram();

    // The address the file server's files are downloaded from: http_base, or
    // "http://" + host when it is not set. No trailing slash.
    QString fileDownloadBase() const;

    // base + path, with exactly one slash between them.
    static QString join(const QString &base, const QString &path);
};
