#pragma once

#include <QIdentityProxyModel>
#include <QMap>
#include <QObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QString>
#include <QVariant>

#include <stdexcept>

// A statement or listing that failed, with the database's own message.
class DataError : public std::runtime_error {
public:
    explicit DataError(const QString &message)
        : std::runtime_error(message.toStdString())
        , m_message(message) {}
    QString message() const { return m_message; }

private:
    QString m_message;
};

// One named statement object of the data module: its text is replaced before
// each use, its parameters are bound by name as text, and it is then opened (a
// listing, read in full and kept with a current row) or executed.
class DataQuery : public QObject {
    Q_OBJECT
public:
    DataQuery(const QSqlDatabase &connection, const QString &name, QObject *parent = nullptr);

    // Drops the listing; the text stays.
    void Close();
    // Replaces the text; the query is closed and its parameters cleared.
    void SetSQL(const QString &text);
    QString SQL() const { return m_text; }
    // Binds ":name" (written with its colon) as text.
    void Bind(const QString &name, const QString &value);
    // Runs a select and keeps all its rows; the first row becomes current.
    void Open();
    // Runs any other statement. The prepared statement is kept while the text
    // stays the same, so a statement run again and again is prepared once.
    void ExecSQL();

    bool Active() const { return m_active; }
    int RecordCount() const;
    int CurrentRow() const { return m_row; }
    void SetCurrentRow(int row);
    bool IsEmpty() const { return RecordCount() == 0; }
    // The value of a column of the current row (column names compare without
    // regard to case); an invalid QVariant when there is no current row.
    QVariant FieldByName(const QString &column) const;
    QString FieldText(const QString &column) const { return FieldByName(column).toString(); }
    QStringList FieldNames() const;
    // Deletes the current row of the listing from its table by its key, then
    // closes the listing; the caller lists the table again.
    void DeleteCurrent();

    // The listing, for a data source and a grid to show.
    QSqlQueryModel *model() { return &m_model; }
    // The connection it runs on, e.g. to make several statements one transaction.
    QSqlDatabase connection() const { return m_db; }

Q_SIGNALS:
    void currentRowChanged(int row);

private:
    QSqlQuery prepared(const QString &text);

    QSqlDatabase m_db;
    QString m_text;
    QMap<QString, QString> m_params;
    QSqlQuery m_statement;
    QString m_statementText;
    QSqlQueryModel m_model;
    bool m_active = false;
    int m_row = -1;
};

// The console's data module: one connection "con" to "qorv.mdb", shared with
// the data-access library's connections, and the console's named queries on it.
class DataModule : public QObject {
    Q_OBJECT
public:
    static constexpr const char *DatabaseFile = "qorv.mdb";

    // Opens the database file, resolved against the current working directory.
    // Throws DataError with the database's message when the file is missing,
    // locked or not a database; the file is never created or altered here.
    explicit DataModule(const QString &file = QLatin1String(DatabaseFile), int busyTimeoutMs = 5000,
                        QObject *parent = nullptr);
    ~DataModule() override;

    QSqlDatabase con;

    // The named statement objects (their object names are the data module's own).
    DataQuery *departments;                 // ADDLB: 类别设置
    DataQuery *agents;                      // ADDKF: 客服设置
    DataQuery *prestoredMessages;           // ADDXX: 预存消息
    DataQuery *prestoredMessageEdit;        // EDIXX: 预存消息, update
    DataQuery *prestoredPages;              // ADDWY: 预存网页
    DataQuery *prestoredPageEdit;           // EDIWY: 预存网页, update
    DataQuery *mailListing;                 // selmsg: 留言信箱, the mailbox listing
    DataQuery *mailInsert;                  // addmsg: 留言信箱, fetched messages
    DataQuery *mailDelete;                  // delmsg: 留言信箱, delete
    DataQuery *mailReplyMark;               // UPDmsg: 留言信箱, mark as replied
    QIdentityProxyModel *mailListingSource; // selmsgg: data source of the mailbox grid, on mailListing

    // A further query of its own on con, for a window that lists by itself.
    DataQuery *newQuery(const QString &name, QObject *owner);

private:
    QString m_connectionName;
};
