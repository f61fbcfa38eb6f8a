#pragma once

#include "host/http/HttpServer.h"

#include <QString>

namespace host {

// Whether a Host header is a plain host[:port]: a DNS name, an IPv4 address or a
// bracketed IPv6 address, and a port of up to five digits.
bool isPlainHostHeader(const QByteArray &host);

// The host and port the client addressed, as its Host header names them when that
// is a plain host[:port]; otherwise the address the host listens on (loopback for
// the wildcard address) with its port.
QString requestAddress(const HttpRequest &request, const HttpServer &server);

// A public address for the host, as --public-address gives it: "http://" or
// "https://", a host and an optional port, nothing else. The address without a
// trailing slash, or a null string when it is not one.
QString publicBaseAddress(const QString &text);

} // namespace host
