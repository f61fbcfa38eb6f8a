#include "console/main/SessionLoader.h"

#include "console/main/MailboxSync.h"
#include "console/session/Session.h"
#include "contract/Ports.h"
#include "contract/ServiceError.h"

#include <exception>

SessionLoader::SessionLoader(Session &session, AppFunPort *agentInfo, MailboxSync &mailbox)
    : m_session(session)
    , m_agentInfo(agentInfo)
    , m_mailbox(mailbox) {}

SessionLoad SessionLoader::run() {
    SessionLoad load;
    try {
        if (!m_agentInfo)
            throw ServiceError(ServiceError::Kind::Transport,
                               QStringLiteral("GetServerInfo: no service client"));
        // Both replies are fetched before either is read.
        const QString serverInfo =
            m_agentInfo->GetServerInfo(m_session.companyCode, m_session.agentAccountAsTyped);
        const QString leaveMsg = m_mailbox.fetch(m_session);

        const replies::ServerInfo info = replies::parseGetServerInfo(serverInfo);
        load.personal = PersonalInfo::from(info, m_session);
        m_session.administrator = info.isAdmin();

        m_mailbox.store(MailboxSync::prepare(leaveMsg));

        m_session.displayName =
            info.displayName.trimmed().isEmpty() ? m_session.agentAccount : info.displayName;
        load.complete = true;
    } catch (const std::exception &) {
        // The remaining steps are skipped without a message.
    }
    return load;
}
