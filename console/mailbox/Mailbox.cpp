#include "console/mailbox/Mailbox.h"

#include "console/data/DataModule.h"
#include "console/data/Statements.h"

namespace {

const QString DateFormat = QStringLiteral("yyyy-MM-dd");

} // namespace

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
    m_listing->Bind(QStringLiteral(":a"), QStringLiteral("0"));
    m_listing->Open();
}

bool Mailbox::showsUnreplied() const {
    return m_listing && m_listing->Active() && m_listing->SQL() == statements::SelectMailByReplied;
}

Mailbox::DateView Mailbox::listByDate(std::optional<QDate> first, std::optional<QDate> last) {
    if (!first || !last || *last < *first)
        return DateView::Refused;
    if (!m_listing)
        return DateView::Empty;
    m_listing->Close();
    m_listing->SetSQL(statements::SelectMailByDate);
    m_listing->Bind(QStringLiteral(":a"), first->toString(DateFormat));
    m_listing->Bind(QStringLiteral(":b"), last->toString(DateFormat));
    m_listing->Open();
    return m_listing->IsEmpty() ? DateView::Empty : DateView::Listed;
}

bool Mailbox::chooseCurrent() {
    if (!hasRows())
        return false;
    m_chosen = m_listing->FieldText(QStringLiteral("编号"));
    return true;
}

QString Mailbox::text(const QString &column) const {
    return m_listing ? m_listing->FieldText(column) : QString();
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
    const QString number = m_chosen.trimmed();
    m_chosen.clear();
    try {
        m_delete->Close();
        m_delete->SetSQL(statements::DeleteMail);
        m_delete->Bind(QStringLiteral(":a"), number);
        m_delete->ExecSQL();
        showUnreplied();
    } catch (const std::exception &) {
        showUnreplied();
        return Outcome::Failed;
    }
    return Outcome::Done;
}

mailbox::ExportResult Mailbox::exportListing(const QString &fileName, const QStringList &header,
                                             const std::function<void(int, int)> &progress) {
    return mailbox::exportListing(*m_listing->model(), header, fileName, progress);
}
