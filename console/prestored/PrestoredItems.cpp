/*
 * Wraps one pre-stored table of the local database behind two queries. The listing query lists
 * rows, holds the cursor the grid moves, and runs the title test, the insert and the delete; the
 * update query runs only the edit. The number kept by chooseCurrent links a click to a later edit,
 * and both edit and removeCurrent clear it.
 */
#include "console/prestored/PrestoredItems.h"

#include "console/data/DataModule.h"
#include "console/data/Statements.h"

namespace {

const QString PersonalKind = QStringLiteral("个人预存");

bool isMessages(PrestoredKind kind) {
    return kind == PrestoredKind::Messages;
}

} // namespace

PrestoredItems::PrestoredItems(PrestoredKind kind, DataQuery *listing, DataQuery *update)
    : m_kind(kind)
    , m_listing(listing)
    , m_update(update) {}

QString PrestoredItems::titleColumn(PrestoredKind kind) {
    return isMessages(kind) ? QStringLiteral("消息标题") : QStringLiteral("网页标题");
}

QString PrestoredItems::contentColumn(PrestoredKind kind) {
    return isMessages(kind) ? QStringLiteral("内容") : QStringLiteral("网址");
}

// A picker inserts the content column: the message text or the page address.
QString PrestoredItems::insertedColumn(PrestoredKind kind) {
    return contentColumn(kind);
}

const QString &PrestoredItems::listStatement(PrestoredKind kind) {
    return isMessages(kind) ? statements::SelectPrestoredMessages : statements::SelectPrestoredPages;
}

// Closing first lets the same query run the list statement again after a title test or insert left
// another statement in it.
void PrestoredItems::list() {
    if (!m_listing)
        return;
    m_listing->Close();
    m_listing->SetSQL(listStatement(m_kind));
    m_listing->Open();
}

bool PrestoredItems::hasRows() const {
    return m_listing && m_listing->Active() && !m_listing->IsEmpty();
}

// Rows may be listed with no current row; then this is false and valueToInsert gives an empty
// text.
bool PrestoredItems::hasCurrent() const {
    return hasRows() && m_listing->CurrentRow() >= 0;
}

// Tests only for listed rows, not for a current one, and keeps the 编号 of the listing's current
// row.
bool PrestoredItems::chooseCurrent() {
    if (!hasRows())
        return false;
    m_chosen = m_listing->FieldText(QStringLiteral("编号"));
    return true;
}

QString PrestoredItems::text(const QString &column) const {
    return m_listing ? m_listing->FieldText(column) : QString();
}

QString PrestoredItems::valueToInsert() const {
    return hasCurrent() ? m_listing->FieldText(insertedColumn(m_kind)) : QString();
}

PrestoredItems::Outcome PrestoredItems::add(const QString &title, const QString &content) {
    const QString t = title.trimmed();
    const QString c = content.trimmed();
    // Empty texts are Refused before the listing is checked, so a blank form reads as Refused even
    // with no listing.
    if (t.isEmpty() || c.isEmpty())
        return Outcome::Refused;
    if (!m_listing)
        return Outcome::Failed;
    // The title test runs on the listing, which then shows the items of that title.
    m_listing->Close();
    m_listing->SetSQL(isMessages(m_kind) ? statements::SelectPrestoredMessageByTitle
                                         : statements::SelectPrestoredPageByTitle);
    m_listing->Bind(QStringLiteral(":a"), t);
    m_listing->Open();
    // Any row with the trimmed title counts as taken; an input " Hi " is tested as "Hi".
    if (m_listing->RecordCount() >= 1)
        return Outcome::TitleTaken;
    // Only the insert is guarded; a DataError from the title test above reaches the caller.
    try {
        m_listing->Close();
        m_listing->SetSQL(isMessages(m_kind) ? statements::InsertPrestoredMessage
                                             : statements::InsertPrestoredPage);
        m_listing->Bind(QStringLiteral(":a"), t);
        m_listing->Bind(QStringLiteral(":b"), c);
        m_listing->Bind(QStringLiteral(":c"), PersonalKind);
        m_listing->ExecSQL();
    } catch (const DataError &) {
        return Outcome::Failed;
    }
    return Outcome::Done;
}

PrestoredItems::Outcome PrestoredItems::edit(const QString &title, const QString &content) {
    const QString t = title.trimmed();
    const QString c = content.trimmed();
    // A missing choice and an empty field give the same NoSelection.
    if (m_chosen.isEmpty() || t.isEmpty() || c.isEmpty())
        return Outcome::NoSelection;
    if (!m_update)
        return Outcome::Failed;
    try {
        m_update->Close();
        m_update->SetSQL(isMessages(m_kind) ? statements::UpdatePrestoredMessage
                                            : statements::UpdatePrestoredPage);
        m_update->Bind(QStringLiteral(":a"), t);
        m_update->Bind(QStringLiteral(":b"), c);
        m_update->Bind(QStringLiteral(":c"), PersonalKind);
        m_update->Bind(QStringLiteral(":d"), m_chosen);
        m_update->ExecSQL();
        // Relisting runs inside the guard, so its DataError also gives Failed and keeps the choice
        // although the update ran.
        list();
    } catch (const DataError &) {
        return Outcome::Failed;
    }
    m_chosen.clear();
    return Outcome::Done;
}

PrestoredItems::Outcome PrestoredItems::removeCurrent() {
    if (!hasRows())
        return Outcome::NoSelection;
    // The row under the grid's cursor, whatever was chosen last.
    m_listing->DeleteCurrent();
    // A DataError from the delete or the relisting reaches the caller and leaves the choice in
    // place.
    list();
    m_chosen.clear();
    return Outcome::Done;
}
