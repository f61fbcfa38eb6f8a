#include "console/main/SessionLoader.h"

#include "console/main/MailboxSync.h"
#include "console/session/Session.h"
#include "contract/ListSplit.h"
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

        // The agent's information, field by field in order: a reply cut short
        // fills the fields before the missing item and ends the start-up there.
        const PersonalInfo personal =
            PersonalInfo::fromItems(splitList(serverInfo, QLatin1Char(',')), m_session);
        load.personal = personal;
        m_session.administrator = personal.adminFlag == QLatin1String("true");
        if (!personal.complete())
            throw ServiceError(ServiceError::Kind::ShortReply,
                               QStringLiteral("GetServerInfo: too few fields"));

        m_mailbox.store(MailboxSync::prepare(leaveMsg));

        m_session.displayName =
            personal.displayName.trimmed().isEmpty() ? m_session.agentAccount : personal.displayName;
        load.complete = true;
    } catch (const std::exception &) {
        // The remaining steps are skipped without a message.
    }
    return load;
}
