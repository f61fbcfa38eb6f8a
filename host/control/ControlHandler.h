#pragma once

#include "host/http/HttpServer.h"
#include "host/program/Pages.h"
#include "host/soap/CallLog.h"
#include "host/soap/ReplyScripts.h"

namespace host {

class HostStore;

// The control interface for tests and the demo, under "/control/": sets up chats,
// texts, notices and left messages in the store, scripts the SOAP ports' replies,
// lists the calls they received and sets the version page. The requests are
// listed at the top of ControlHandler.cpp.
class ControlHandler {
public:
    ControlHandler(HostStore &store, CallLog &calls, ReplyScripts &scripts, VersionPage &versionPage)
        : m_store(store)
        , m_calls(calls)
        , m_scripts(scripts)
        , m_versionPage(versionPage) {}

    static bool serves(const QString &path) { return path.startsWith(QLatin1String("/control/")); }
    HttpReply reply(const HttpRequest &request);

private:
    HostStore &m_store;
    CallLog &m_calls;
    ReplyScripts &m_scripts;
    VersionPage &m_versionPage;
};

} // namespace host
