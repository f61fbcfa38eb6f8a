#pragma once

#include "host/http/HttpServer.h"
#include "host/program/Pages.h"
#include "host/soap/PasswordWorkers.h"

#include <QHostAddress>
#include <QString>
#include <QStringList>

#include <chrono>

#include <optional>

namespace host {

struct HostOptions {
    quint16 port = 0;
    QString database;
    bool demo = false;
    QHostAddress bind = QHostAddress(QHostAddress::LocalHost);
    VersionPage versionPage;
    // The folder served at "/user/files/" (the file server's upload folder);
    // empty: none.
    QString filesDir;
    // Connections, body sizes and deadlines; the deadlines can be shortened from
    // the command line (tests do).
    HttpLimits limits;
    // Whether "/control/" is served (to loopback clients): for tests and the demo.
    bool control = false;
    // Take the client's address from X-Real-IP for requests from loopback.
    bool behindProxy = false;
    QString publicAddress; // "http[s]://host[:port]" for the WSDL documents; empty: as each client asked
    // The clients reach the host over TLS (ended by the proxy): cookies are Secure.
    bool behindTls = false;
    // How long a session lasts without a call within it.
    std::chrono::minutes loginIdle{30};
    // The threads checking and hashing passwords, and how many more may wait.
    int passwordWorkers = PasswordWorkers::defaultThreads();
    int passwordQueue = PasswordWorkers::kDefaultQueue;
    // The store workers, each with a connection of its own; 0: as suits the
    // database (StoreWorkers::defaultWorkers).
    int storeWorkers = 0;
    // DOMPurify for the visitor page, as Debian's node-dompurify installs it.
    QString sanitiser = QString::fromLatin1(kDebianPurifyPath);

    // Set up a company instead of serving: site account, code and name, and the
    // account of its first administrator, whose password is read from standard input.
    QStringList newCompany;
    QString newAdmin;

    static constexpr const char *kDebianPurifyPath = "/usr/share/nodejs/dompurify/dist/purify.min.js";
};

// Reads the command line (the program name first); nullopt with *error set when
// it cannot be used.
std::optional<HostOptions> parseHostArguments(const QStringList &arguments, QString *error);

// The whole program: reads the command line, opens the database, listens and
// runs the event loop of the application already created.
int runHost(const QStringList &arguments);

} // namespace host
