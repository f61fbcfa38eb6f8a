#pragma once

#include "host/HttpServer.h"
#include "host/Pages.h"

#include <QHostAddress>
#include <QString>
#include <QStringList>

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
};

// Reads the command line (the program name first); nullopt with *error set when
// it cannot be used.
std::optional<HostOptions> parseHostArguments(const QStringList &arguments, QString *error);

// The whole program: reads the command line, opens the database, listens and
// runs the event loop of the application already created.
int runHost(const QStringList &arguments);

} // namespace host
