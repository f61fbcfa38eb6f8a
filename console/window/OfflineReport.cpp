/*
 * Sends the agent's offline state once through the login channel and then runs a completion
 * callback, whether the call succeeded or not; sent() turns true when sending starts and done()
 * when it ends.
 */
#include "console/window/OfflineReport.h"

#include "console/session/Session.h"
#include "contract/Ports.h"

OfflineReport::OfflineReport(ServiceChannel<LoginPort> channel, const Session &session, QObject *parent)
    : QObject(parent)
    , m_channel(std::move(channel))
    , m_session(session) {}

void OfflineReport::send(std::function<void()> done) {
    if (m_sent)
        return;
    // Set before the call, so a second send made while the reply is still on its way also returns
    // at once.
    m_sent = true;
    // m_done is set before the callback runs, so done() already reads true inside it.
    auto finish = [this, done = std::move(done)] {
        m_done = true;
        done();
    };
    if (!m_channel) {
        finish();
        return;
    }
    m_channel.call(
        this,
        [agent = m_session.agentAccount, company = m_session.companyCode](LoginPort &port) {
            return port.SetState(agent, QStringLiteral("0"), company);
        },
        [finish](const CallReply<bool> &) { finish(); });
}
