/*
 * Gates asks to the service and holds any fetch that could not be stored. beginAsk first tries to
 * store what is kept, then grants the turn only when that works and no ask is on its way. The turn
 * is held in a QPointer, so an asker deleted during its ask frees the turn.
 */
#include "console/mailbox/MailboxIntake.h"

#include "console/data/DataModule.h"
#include "console/mailbox/MailboxSync.h"

#include <exception>

// Only direct children are searched, so each insert statement gets one intake, owned by it and
// deleted with it.
MailboxIntake &MailboxIntake::of(DataQuery *insert) {
    if (auto *intake = insert->findChild<MailboxIntake *>(QString(), Qt::FindDirectChildrenOnly))
        return *intake;
    return *new MailboxIntake(insert, insert);
}

MailboxIntake::MailboxIntake(DataQuery *insert, QObject *parent)
    : QObject(parent)
    , m_insert(insert) {}

MailboxIntake::Turn MailboxIntake::beginAsk(QObject *asker, Result *storedFirst) {
    if (asking())
        return Turn::Busy;
    const Result first = storeKept();
    if (storedFirst)
        *storedFirst = first;
    if (!first.stored)
        return Turn::Unstored;
    m_asker = asker;
    return Turn::Ask;
}

void MailboxIntake::askEnded(QObject *asker) {
    if (m_asker == asker)
        m_asker.clear();
}

MailboxIntake::Result MailboxIntake::received(QObject *asker, const QString &reply) {
    askEnded(asker);
    const replies::LeaveMessages messages = MailboxSync::prepare(reply);
    // New records are appended to any already kept, so a fetch refused earlier is stored together
    // with this one.
    m_kept += messages.records;
    Result result = storeKept();
    result.shortRecord = messages.failure;
    return result;
}

MailboxIntake::Result MailboxIntake::storeKept() {
    Result result;
    if (m_kept.isEmpty())
        return result;
    try {
        result.added = MailboxSync(m_insert).store(m_kept);
        // The kept messages are cleared only after store returns, so a throw keeps every message
        // for the next try.
        m_kept.clear();
    } catch (const std::exception &) {
        result.stored = false;
    }
    return result;
}
