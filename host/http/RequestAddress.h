#pragma once

#include "host/http/HttpServer.h"

#include <QString>

namespace host {

// The host and port the client addressed, as its Host header names them; for a
// client that sent none, the loopback address with the port the host listens on.
inline QString requestAddress(const HttpRequest &request, quint16 listeningPort) {
    const QByteArray host = request.header("Host");
    return host.isEmpty() ? QStringLiteral("127.0.0.1:%1").arg(listeningPort) : QString::fromLatin1(host);
}

} // namespace host
