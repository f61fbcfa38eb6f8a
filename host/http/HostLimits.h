#pragma once

#include "host/http/HttpServer.h"

namespace host {

// What one client may take of the host: the body each route receives at most,
// the head, the deadlines and the number of open connections.
HttpLimits hostHttpLimits();

} // namespace host
