// The bodies the host's routes receive, and so the most each may be sent:
//
//   SOAP ports      an envelope of a few arguments; the largest is WriteLog's
//                   message, a chat text as HTML from the console's editor, which
//                   stays in the tens of kilobytes even with faces and styles
//   /visitor/api/   the visitor page's JSON (the handler allows 64 KiB)
//   /control/       test and demo set-up; a raw version page is the largest
//   /reg.asp        the registration form
//   /events         GET only, its errors in JSON like the visitor interface's
//   anything else   GET and HEAD only: a body is never needed
#include "host/http/HostLimits.h"

#include "contract/Contract.h"

namespace host {

HttpLimits hostHttpLimits() {
    HttpLimits limits;
    limits.maxBodyBytes = 4 * 1024;
    for (const contract::Port &port : contract::ports())
        limits.routes.append({port.endpointPath, 256 * 1024, false});
    limits.routes.append({QStringLiteral("/visitor/api/"), 64 * 1024, true});
    limits.routes.append({QStringLiteral("/control/"), 1024 * 1024, false});
    limits.routes.append({QStringLiteral("/reg.asp"), 16 * 1024, false});
    limits.routes.append({QStringLiteral("/events"), 4 * 1024, true});
    return limits;
}

} // namespace host
