#pragma once

#include <QString>

class DataQuery;

// The two tables of pre-stored items: messages (a title and a text) and web
// pages (a title and an address).
enum class PrestoredKind { Messages, Pages };

// The agent's pre-stored items of one table, over a listing of the local
// database: listed, one chosen, added, edited and deleted. The console page
// keeps one for each table; a chat slot's picker lists one and takes the value
// of the chosen item.
class PrestoredItems {
public:
    enum class Outcome {
        Done,
        Refused,     // a field empty after trimming
        TitleTaken,  // an item with that title exists (the listing shows those items)
        NoSelection, // no item chosen, or nothing listed
        Failed,
    };

    // `listing` lists the table and runs its title test and insert; `update`
    // (not needed by a picker) runs the edit.
    PrestoredItems(PrestoredKind kind, DataQuery *listing, DataQuery *update = nullptr);

    PrestoredKind kind() const { return m_kind; }
    DataQuery *listing() const { return m_listing; }
    // The table's columns: the title, the content (the text or the address),
    // and the column a picker inserts.
    static QString titleColumn(PrestoredKind kind);
    static QString contentColumn(PrestoredKind kind);
    static QString insertedColumn(PrestoredKind kind);
    // The listing's statement, run each time the table is listed.
    static const QString &listStatement(PrestoredKind kind);

    // Lists the whole table. Throws DataError.
    void list();
    bool hasRows() const;

    // Chooses the listing's current item: keeps its 编号; false when nothing is
    // listed. Throws DataError.
    bool chooseCurrent();
    QString chosenNumber() const { return m_chosen; }
    // A column of the listing's current row, as text. Throws DataError.
    QString text(const QString &column) const;
    // What a picker inserts: the current row's value, or nothing when no row
    // is current. Throws DataError.
    QString valueToInsert() const;
    bool hasCurrent() const;

    // Adds an item of the kind "个人预存" with the trimmed texts, once no item
    // carries that title; the caller lists the table again after Done. A
    // DataError of the title test is thrown; a failed insert is Failed.
    Outcome add(const QString &title, const QString &content);
    // Rewrites the chosen item with the trimmed texts as "个人预存" and lists the
    // table again; the choice goes.
    Outcome edit(const QString &title, const QString &content);
    // Deletes the listing's current row (whatever was chosen) and lists the
    // table again; the choice goes. NoSelection when nothing is listed. Throws
    // DataError.
    Outcome removeCurrent();

private:
    PrestoredKind m_kind;
    DataQuery *m_listing;
    DataQuery *m_update;
    QString m_chosen;
};
