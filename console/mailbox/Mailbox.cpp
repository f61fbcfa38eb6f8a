/*
 * Drives three statements from the data module. The listing query is closed, given a view's SQL
 * text and bound values, then reopened for each view; the update and delete statements act on the
 * chosen message. The choice is kept as the 编号 text rather than as a row, so after every reopen
 * followChoice and chosenRow search the listing's model for that number to find where it now lies.
 * Only the reply and the delete catch std::exception; the other DataQuery calls let their errors
 * reach the caller.
 */
#include "console/mailbox/Mailbox.h"

#include "console/data/DataModule.h"
#include "console/data/Statements.h"

#include <QSqlRecord>

namespace {

const QString DateFormat = QStringLiteral("yyyy-MM-dd");
// The key of 留言信箱, which the reply mark and the delete name.
const QString NumberColumn = QStringLiteral("编号");

} // namespace

// A null data module leaves all three pointers null. hasRows and rowCount then report nothing, and
// every action stops at its hasRows check before reaching a statement.
Mailbox::Mailbox(DataModule *data) {
    if (data) {
        m_listing = data->mailListing;
        m_update = data->mailReplyMark;
        m_delete = data->mailDelete;
    }
}

bool Mailbox::hasRows() const {
    return m_listing && m_listing->Active() && !m_listing->IsEmpty();
}

int Mailbox::rowCount() const {
    return m_listing ? m_listing->RecordCount() : 0;
}

void Mailbox::showUnreplied() {
    if (!m_listing)
        return;
    m_listing->Close();
    m_listing->SetSQL(statements::SelectMailByReplied);
    // A replied status of 0 is the unreplied view; markReplied binds 1 to move a message out of
    // it.
    m_listing->Bind(QStringLiteral(":a"), QStringLiteral("0"));
    m_listing->Open();
    followChoice();
}

bool Mailbox::showsUnreplied() const {
    return m_listing && m_listing->Active() && m_listing->SQL() == statements::SelectMailByReplied;
}

Mailbox::DateView Mailbox::listByDate(std::optional<QDate> first, std::optional<QDate> last) {
    // This is checked before the listing is touched, so a missing day, or a last day before the
    // first, returns Refused with the current view unchanged.
    if (!first || !last || *last < *first)
        return DateView::Refused;
    if (!m_listing)
        return DateView::Empty;
    m_listing->Close();
    m_listing->SetSQL(statements::SelectMailByDate);
    m_listing->Bind(QStringLiteral(":a"), first->toString(DateFormat));
    m_listing->Bind(QStringLiteral(":b"), last->toString(DateFormat));
    m_listing->Open();
    followChoice();
    // The result is taken after the reopen, so Empty means the open worked and found no rows.
    return m_listing->IsEmpty() ? DateView::Empty : DateView::Listed;
}

bool Mailbox::chooseCurrent() {
    if (!hasRows() || m_listing->CurrentRow() < 0)
        return false;
    m_chosen = m_listing->FieldText(NumberColumn);
    return true;
}

bool Mailbox::chooseRow(int row) {
    if (!hasRows() || row < 0 || row >= rowCount())
        return false;
    m_listing->SetCurrentRow(row);
    return chooseCurrent();
}

int Mailbox::chosenRow() const {
    if (m_chosen.isEmpty() || !hasRows())
        return -1;
    const QSqlQueryModel *model = m_listing->model();
    // The number column is looked up by name because column positions follow the SQL text. Without
    // that column no row can be found. The search is linear over every listed row and compares the
    // number text exactly as it was read, untrimmed.
    const int column = model->record().indexOf(NumberColumn);
    if (column < 0)
        return -1;
    for (int row = 0; row < model->rowCount(); ++row)
        if (model->index(row, column).data().toString() == m_chosen)
            return row;
    return -1;
}

QString Mailbox::text(const QString &column) const {
    const int row = chosenRow();
    if (row < 0)
        return QString();
    const QSqlRecord record = m_listing->model()->record(row);
    for (int i = 0; i < record.count(); ++i)
        if (record.fieldName(i).compare(column, Qt::CaseInsensitive) == 0)
            return record.value(i).toString();
    // Field names match without regard to case. A missing column is an error, unlike a missing
    // choice, which gives an empty text.
    throw DataError(QStringLiteral("%1: 字段 %2 不存在").arg(m_listing->objectName(), column));
}

void Mailbox::showFetched() {
    if (!showsUnreplied())
        return;
    // Whether the choice was listed is recorded before the refresh. A choice already off the list,
    // such as a message just replied to, therefore survives the refresh; only one that drops out
    // during it is cleared.
    const bool wasListed = chosenRow() >= 0;
    showUnreplied();
    if (wasListed && chosenRow() < 0)
        m_chosen.clear();
}

void Mailbox::followChoice() {
    const int row = chosenRow();
    if (row >= 0)
        m_listing->SetCurrentRow(row);
}

Mailbox::Outcome Mailbox::markReplied() {
    if (m_chosen.isEmpty() || !hasRows())
        return Outcome::NoSelection;
    try {
        m_update->Close();
        m_update->SetSQL(statements::MarkMailReplied);
        m_update->Bind(QStringLiteral(":a"), QStringLiteral("1"));
        // The number as it was read; the delete trims it.
        m_update->Bind(QStringLiteral(":b"), m_chosen);
        m_update->ExecSQL();
        showUnreplied();
    } catch (const std::exception &) {
        return Outcome::Failed;
    }
    return Outcome::Done;
}

Mailbox::Outcome Mailbox::deleteChosen() {
    if (m_chosen.isEmpty() || !hasRows())
        return Outcome::NoSelection;
    // The number is trimmed for the delete and the choice is cleared before the statement runs, so
    // the choice is gone even when the delete throws.
    const QString number = m_chosen.trimmed();
    m_chosen.clear();
    try {
        m_delete->Close();
        m_delete->SetSQL(statements::DeleteMail);
        m_delete->Bind(QStringLiteral(":a"), number);
        m_delete->ExecSQL();
        showUnreplied();
    } catch (const std::exception &) {
        // The view is reopened after a failure too; if that reopen throws, the error leaves this
        // method instead of Failed being returned.
        showUnreplied();
        return Outcome::Failed;
    }
    return Outcome::Done;
}

mailbox::ExportResult Mailbox::exportListing(const QString &fileName, const QStringList &header,
                                             const std::function<void(int, int)> &progress) {
    return mailbox::exportListing(*m_listing->model(), header, fileName, progress);
}
