#include "console/window/SessionLoader.h"

#include "console/data/DataModule.h"
#include "console/mailbox/MailboxIntake.h"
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
    , m_intake(insert ? &MailboxIntake::of(insert) : nullptr) {}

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
            // The service is asked only once the previous fetch is stored (asking
            // confirms what it handed out before), and by one part at a time.
            if (loader.m_intake && loader.m_intake->beginAsk(receiver) != MailboxIntake::Turn::Ask) {
                done(SessionLoad{});
                return;
            }
            loader.m_mailbox.call(
                receiver,
                [agent = loader.m_session.agentAccountAsTyped, company = loader.m_session.companyCode](
                    ChatServicePort &port) { return port.GetLeaveMsg(agent, company); },
                [loader, receiver, done,
                 info = serverInfo.value()](const CallReply<QString> &leaveMsg) mutable {
                    if (loader.m_intake)
                        loader.m_intake->askEnded(receiver);
                    done(leaveMsg.ok() ? loader.finish(info, leaveMsg.value()) : SessionLoad{});
                });
        });
}

SessionLoad SessionLoader::finish(const QString &serverInfo, const QString &leaveMsg) {
    SessionLoad load;
    // The messages are taken in first, whatever the later steps come to: once
    // the console asks again, the service counts them as delivered. The ones
    // the database refuses are kept for the next fetch.
    MailboxIntake::Result messages;
    if (m_intake)
        messages = m_intake->received(nullptr, leaveMsg);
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

        if (!messages.stored)
            throw DataError(QStringLiteral("留言信箱: not stored"));
        if (!messages.shortRecord.isEmpty())
            throw ServiceError(ServiceError::Kind::ShortReply, messages.shortRecord);

        m_session.displayName =
            personal.displayName.trimmed().isEmpty() ? m_session.agentAccount : personal.displayName;
        load.complete = true;
    } catch (const std::exception &) {
        // The remaining steps are skipped without a message.
    }
    return load;
}
