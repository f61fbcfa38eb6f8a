#pragma once

#include "console/mailbox/MailboxExport.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class DataModule;
class DataQuery;

// The leave-message mailbox over the local table 留言信箱: one listing, in the
// unreplied view or in a view by date; the message chosen, by its 编号;
// marking it replied, deleting it, and the listing written to a workbook.
//
// The choice is the agent's: only choosing, and the delete that uses it up,
// change it. Listing again (a view, a reply, new messages) keeps it by its
// number and puts the listing's current row on it where it is listed; a refresh
// after new messages arrived drops it only when the chosen message was listed
// and no longer is.
class Mailbox {
public:
    enum class Outcome {
        NoSelection, // no message chosen, or nothing listed
        Done,
        Failed,
    };
    enum class DateView {
        Refused, // a day missing, or the last before the first
        Empty,
        Listed,
    };

    // Without a data module nothing is listed and every action needs a choice.
    explicit Mailbox(DataModule *data);

    // The listing behind the page's grid; null without a data module.
    DataQuery *listing() const { return m_listing; }
    bool hasRows() const;
    int rowCount() const;

    // Lists the messages not yet replied to; the choice stays. Throws DataError.
    void showUnreplied();
    // Whether the listing is open in the unreplied view.
    bool showsUnreplied() const;
    // Lists the messages left from the first day to the last, both included,
    // replied or not; the choice stays. Throws DataError when the listing cannot
    // be opened.
    DateView listByDate(std::optional<QDate> first, std::optional<QDate> last);

    // Chooses the listing's current message: keeps its 编号; false when nothing
    // is listed. Throws DataError.
    bool chooseCurrent();
    // Chooses the message listed in that row and makes the row current; false
    // (the choice unchanged) when no message is listed there. Throws DataError.
    bool chooseRow(int row);
    // The 编号 of the message chosen, as it was read; empty when none.
    QString chosenNumber() const { return m_chosen; }
    // The listing's row of the chosen message; -1 when nothing is chosen or the
    // chosen message is not listed.
    int chosenRow() const;
    // A column of the chosen message as listed; empty when it is not listed.
    // Throws DataError when the listing has no such column.
    QString text(const QString &column) const;

    // Lists the unreplied view again after new messages were stored (a view by
    // date stays as the agent asked for it). The chosen message stays chosen by
    // its number; when it was listed before and is no longer, nothing is chosen.
    // Throws DataError.
    void showFetched();

    // Marks the chosen message replied and lists the unreplied ones again; the
    // choice stays. Failed leaves the view as it was.
    Outcome markReplied();
    // Deletes the chosen message; the choice goes, whether the delete worked or
    // not, and the unreplied view is opened again (a DataError from opening it
    // after a failed delete is thrown).
    Outcome deleteChosen();

    // Writes the listing to a workbook: `header` in row 1, then every column of
    // every listed row.
    mailbox::ExportResult exportListing(const QString &fileName, const QStringList &header,
                                        const std::function<void(int done, int total)> &progress = {});

private:
    // Makes the chosen message's row current where it is listed.
    void followChoice();

    DataQuery *m_listing = nullptr;
    DataQuery *m_update = nullptr;
    DataQuery *m_delete = nullptr;
    QString m_chosen;
};
