#include "console/window/SessionLoader.h"

#include "console/mailbox/MailboxSync.h"
#include "console/session/Session.h"
#include "contract/ListSplit.h"
#include "contract/Ports.h"
#include "contract/ServiceError.h"

#include <exception>

SessionLoader::SessionLoader(Session &session, ServiceChannel<AppFunPort> &agentInfo,
                             ServiceChannel<ChatServicePort> &mailbox, DataQuery *insert)
    : m_session(session)
    , m_agentInfo(agentInfo)
    , m_mailbox(mailbox)
    , m_insert(insert) {}

void SessionLoader::start(QObject *receiver, std::function<void(const SessionLoad &)> done) {
    // Both replies are fetched, one after the other, before either is read.
    SessionLoader loader = *this;
    m_agentInfo.call(
        receiver,
        [company = m_session.companyCode, agent = m_session.agentAccountAsTyped](AppFunPort &port) {
            return port.GetServerInfo(company, agent);
        },
        [loader, receiver, done](const CallReply<QString> &serverInfo) mutable {
            if (!serverInfo.ok()) {
                done(SessionLoad{});
                return;
            }
            loader.m_mailbox.call(
                receiver,
                [agent = loader.m_session.agentAccountAsTyped, company = loader.m_session.companyCode](
                    ChatServicePort &port) { return port.GetLeaveMsg(agent, company); },
                [loader, done, info = serverInfo.value()](const CallReply<QString> &leaveMsg) mutable {
                    done(leaveMsg.ok() ? loader.finish(info, leaveMsg.value()) : SessionLoad{});
                });
        });
}

SessionLoad SessionLoader::finish(const QString &serverInfo, const QString &leaveMsg) {
    SessionLoad load;
    try {
        // The agent's information, field by field in order: a reply cut short
        // fills the fields before the missing item and ends the start-up there.
        const PersonalInfo personal =
            PersonalInfo::fromItems(splitList(serverInfo, QLatin1Char(',')), m_session);
        load.personal = personal;
        m_session.administrator = personal.adminFlag == QLatin1String("true");
        if (!personal.complete())
            throw ServiceError(ServiceError::Kind::ShortReply,
                               QStringLiteral("GetServerInfo: too few fields"));

        MailboxSync(m_insert).store(MailboxSync::prepare(leaveMsg));

        m_session.displayName =
            personal.displayName.trimmed().isEmpty() ? m_session.agentAccount : personal.displayName;
        load.complete = true;
    } catch (const std::exception &) {
        // The remaining steps are skipped without a message.
    }
    return load;
}
