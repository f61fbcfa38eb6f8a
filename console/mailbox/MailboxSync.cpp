#include "console/mailbox/MailboxSync.h"

#include "console/data/DataModule.h"
#include "console/data/Statements.h"
#include "contract/ServiceError.h"

MailboxSync::MailboxSync(DataQuery *insert)
    : m_insert(insert) {}

replies::LeaveMessages MailboxSync::prepare(const QString &reply) {
    return replies::parseGetLeaveMsg(reply);
}

void MailboxSync::store(const replies::LeaveMessages &messages) {
    for (const replies::LeaveMessage &m : messages.records) {
        m_insert->Close();
        m_insert->SetSQL(statements::InsertMail);
        const QStringList values = {m.id,      m.visitorId,    m.date,       m.name,  m.phone,
                                    m.email,   m.subject,      m.content,    m.ip,    m.keyword,
                                    m.browser, m.searchEngine, m.resolution, m.region};
        m_insert->Bind(QStringLiteral(":a"), values[0]);
        for (int i = 1; i < values.size(); ++i)
            m_insert->Bind(QStringLiteral(":a%1").arg(i), values[i]);
        m_insert->Bind(QStringLiteral(":a14"), QStringLiteral("0"));
        m_insert->ExecSQL(); // each record commits on its own
    }
    messages.throwIfIncomplete();
}
