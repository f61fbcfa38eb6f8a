/*
 * Parses GetLeaveMsg replies and stores their records in the local mailbox as one database
 * transaction. Each record is looked up by its number first, and only the unknown ones are
 * inserted through the shared insert statement. Any failure rolls the whole batch back and is
 * thrown on.
 */
#include "console/mailbox/MailboxSync.h"

#include "console/data/DataModule.h"
#include "console/data/Statements.h"

#include <QSqlError>

namespace {

// For example, a refused commit gives "留言信箱: commit: " followed by the connection's last error
// text.
QString failureOf(const QSqlDatabase &db, const char *step) {
    return QStringLiteral("留言信箱: %1: %2").arg(QLatin1String(step), db.lastError().text());
}

} // namespace

MailboxSync::MailboxSync(DataQuery *insert)
    : m_insert(insert) {}

replies::LeaveMessages MailboxSync::prepare(const QString &reply) {
    return replies::parseGetLeaveMsg(reply);
}

int MailboxSync::store(const QList<replies::LeaveMessage> &records) {
    if (records.isEmpty())
        return 0;
    QSqlDatabase db = m_insert->connection();
    if (!db.transaction())
        throw DataError(failureOf(db, "begin"));
    int added = 0;
    try {
        // The lookup uses the insert's connection, so it also sees rows inserted earlier in this
        // same transaction, and a number repeated within one fetch is stored once.
        DataQuery lookup(db, QStringLiteral("mailKnown"));
        for (const replies::LeaveMessage &m : records) {
            if (known(lookup, m.id))
                continue;
            insert(m);
            ++added;
        }
        if (!db.commit())
            throw DataError(failureOf(db, "commit"));
    } catch (...) {
        // Undoes every insert of the batch, whatever was thrown.
        db.rollback();
        throw;
    }
    return added;
}

bool MailboxSync::known(DataQuery &lookup, const QString &number) {
    // A message without a number cannot be told from another: it is kept.
    if (number.isEmpty())
        return false;
    lookup.SetSQL(statements::SelectMailNumber);
    lookup.Bind(QStringLiteral(":a"), number);
    lookup.Open();
    const bool found = !lookup.IsEmpty();
    lookup.Close();
    return found;
}

void MailboxSync::insert(const replies::LeaveMessage &m) {
    // The shared statement is closed and given its SQL again for every row.
    m_insert->Close();
    m_insert->SetSQL(statements::InsertMail);
    const QStringList values = {m.id,      m.visitorId,    m.date,       m.name,  m.phone,
                                m.email,   m.subject,      m.content,    m.ip,    m.keyword,
                                m.browser, m.searchEngine, m.resolution, m.region};
    // The fourteen values bind in order to :a, :a1 … :a13, and :a14 sets the reply mark to "0".
    m_insert->Bind(QStringLiteral(":a"), values[0]);
    for (int i = 1; i < values.size(); ++i)
        m_insert->Bind(QStringLiteral(":a%1").arg(i), values[i]);
    m_insert->Bind(QStringLiteral(":a14"), QStringLiteral("0"));
    m_insert->ExecSQL();
}
