/*
 * Opens one SQLite connection under a unique name and hands it to named DataQuery objects. Each
 * query runs a prepared statement with text parameters: it either reads a whole listing into a
 * model that keeps a current row, or it executes the statement. A failed open, prepare or exec
 * throws DataError with the driver's message. The module owns its queries as children, and its
 * destructor deletes them before it closes and removes the connection.
 */
#include "console/data/DataModule.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlRecord>
#include <QUrl>
#include <QUuid>

namespace {

// Prefers the driver's own message and falls back to Qt's combined text when the driver gives
// none.
QString errorText(const QSqlError &e) {
    QString text = e.databaseText();
    if (text.isEmpty())
        text = e.text();
    return text;
}

} // namespace

DataQuery::DataQuery(const QSqlDatabase &connection, const QString &name, QObject *parent)
    : QObject(parent)
    , m_db(connection)
    , m_statement(connection) {
    setObjectName(name);
}

// Emits only when a row was current, so closing a query that is already closed stays silent.
void DataQuery::Close() {
    m_model.clear();
    m_active = false;
    if (m_row != -1) {
        m_row = -1;
        Q_EMIT currentRowChanged(m_row);
    }
}

// Because the parameters are cleared here, each Bind must come after SetSQL; values bound earlier
// are lost.
void DataQuery::SetSQL(const QString &text) {
    Close();
    m_text = text;
    m_params.clear();
}

void DataQuery::Bind(const QString &name, const QString &value) {
    m_params.insert(name, value);
}

// Prepares a new statement on the shared connection each time; a failed prepare throws instead of
// returning an unusable query.
QSqlQuery DataQuery::prepared(const QString &text) {
    QSqlQuery q(m_db);
    if (!q.prepare(text))
        throw DataError(errorText(q.lastError()));
    return q;
}

void DataQuery::Open() {
    Close();
    QSqlQuery q = prepared(m_text);
    for (auto it = m_params.cbegin(); it != m_params.cend(); ++it)
        q.bindValue(it.key(), it.value());
    if (!q.exec())
        throw DataError(errorText(q.lastError()));
    m_model.setQuery(std::move(q));
    // The model may record an error of its own while it takes over the executed query, so that
    // error is checked too.
    if (m_model.lastError().isValid())
        throw DataError(errorText(m_model.lastError()));
    // Reads every row now, so RecordCount is the full count and not just the first batch the model
    // fetches lazily.
    while (m_model.canFetchMore())
        m_model.fetchMore();
    m_active = true;
    // Close left the row at -1, so a non-empty listing emits currentRowChanged(0); an empty one
    // stays at -1 and emits nothing.
    SetCurrentRow(m_model.rowCount() > 0 ? 0 : -1);
}

void DataQuery::ExecSQL() {
    Close();
    // Prepares again only when the text has changed since the last prepare or the statement is
    // invalid; e.g. the same insert run for ten fetched messages is prepared once.
    if (m_statementText != m_text || !m_statement.isValid()) {
        m_statement = prepared(m_text);
        m_statementText = m_text;
    }
    for (auto it = m_params.cbegin(); it != m_params.cend(); ++it)
        m_statement.bindValue(it.key(), it.value());
    const bool ok = m_statement.exec();
    // The error is read before finish, which releases the statement's result set.
    const QSqlError error = m_statement.lastError();
    m_statement.finish();
    if (!ok) {
        // Prepare afresh next time: a failed statement may have been invalidated.
        m_statementText.clear();
        throw DataError(errorText(error));
    }
}

int DataQuery::RecordCount() const {
    return m_active ? m_model.rowCount() : 0;
}

void DataQuery::SetCurrentRow(int row) {
    // Any out-of-range row becomes -1, and while the query is closed RecordCount is 0, so every
    // row does.
    if (row < -1 || row >= RecordCount())
        row = -1;
    if (row == m_row)
        return;
    m_row = row;
    Q_EMIT currentRowChanged(m_row);
}

QVariant DataQuery::FieldByName(const QString &column) const {
    // With no current row the result is an invalid value, but a missing column on a current row
    // throws and names both the query and the column.
    if (m_row < 0)
        return {};
    const QSqlRecord rec = m_model.record(m_row);
    for (int i = 0; i < rec.count(); ++i)
        if (rec.fieldName(i).compare(column, Qt::CaseInsensitive) == 0)
            return rec.value(i);
    throw DataError(QStringLiteral("%1: 字段 %2 不存在").arg(objectName(), column));
}

QStringList DataQuery::FieldNames() const {
    QStringList names;
    // A record taken without a row still carries the column names, so an empty listing still
    // reports its fields.
    const QSqlRecord rec = m_model.record();
    for (int i = 0; i < rec.count(); ++i)
        names << rec.fieldName(i);
    return names;
}

void DataQuery::DeleteCurrent() {
    // Takes the table name as the first run of non-space characters after "from"; e.g. "select *
    // from 预存消息 where …" gives 预存消息. The regex is static, so it is built only once.
    static const QRegularExpression fromTable(QStringLiteral("\\bfrom\\s+(\\S+)"),
                                              QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = fromTable.match(m_text);
    if (!m_active || m_row < 0 || !m.hasMatch())
        throw DataError(QStringLiteral("%1: 没有当前记录").arg(objectName()));
    // The row is deleted by its 编号 value; the statement is built from the listing's own table
    // name.
    const QVariant key = FieldByName(QStringLiteral("编号"));
    QSqlQuery q = prepared(QStringLiteral("delete from %1 where 编号=:key").arg(m.captured(1)));
    q.bindValue(QStringLiteral(":key"), key);
    if (!q.exec())
        throw DataError(errorText(q.lastError()));
    // Closes the listing, because it still holds the deleted row.
    Close();
}

DataModule::DataModule(const QString &file, int busyTimeoutMs, QObject *parent)
    : QObject(parent)
    , m_connectionName(QStringLiteral("qorx-con-") + QUuid::createUuid().toString(QUuid::Id128)) {
    setObjectName(QStringLiteral("dm1"));
    const QString path = QDir::current().absoluteFilePath(file);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
        // Read and write an existing file only: a missing file is an error, not a
        // new empty database.
        QUrl uri = QUrl::fromLocalFile(path);
        uri.setQuery(QStringLiteral("mode=rw"));
        db.setDatabaseName(uri.toString(QUrl::FullyEncoded));
        // The options enable URI file names, which mode=rw depends on, and make SQLite wait up to
        // busyTimeoutMs when another connection holds a lock.
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=%1").arg(busyTimeoutMs));
        if (!db.open()) {
            const QString message = errorText(db.lastError());
            // The local handle is dropped before removeDatabase, which expects no copies of the
            // connection to remain.
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(m_connectionName);
            throw DataError(QStringLiteral("%1: %2").arg(path, message));
        }
        // SQLite reads the file lazily: make it show now whether it is a database
        // and whether it can be read.
        QSqlQuery probe(db);
        if (!probe.exec(QStringLiteral("select count(*) from sqlite_master")) ||
            !probe.exec(QStringLiteral("PRAGMA synchronous=NORMAL"))) {
            const QString message = errorText(probe.lastError());
            // The probe and the handle are released before the connection is removed, for the same
            // reason as on a failed open.
            probe = QSqlQuery();
            db.close();
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(m_connectionName);
            throw DataError(QStringLiteral("%1: %2").arg(path, message));
        }
    }
    // The false argument reuses the connection that is already open and does not open it again.
    con = QSqlDatabase::database(m_connectionName, false);

    departments = newQuery(QStringLiteral("ADDLB"), this);
    agents = newQuery(QStringLiteral("ADDKF"), this);
    prestoredMessages = newQuery(QStringLiteral("ADDXX"), this);
    prestoredMessageEdit = newQuery(QStringLiteral("EDIXX"), this);
    prestoredPages = newQuery(QStringLiteral("ADDWY"), this);
    prestoredPageEdit = newQuery(QStringLiteral("EDIWY"), this);
    mailListing = newQuery(QStringLiteral("selmsg"), this);
    mailInsert = newQuery(QStringLiteral("addmsg"), this);
    mailDelete = newQuery(QStringLiteral("delmsg"), this);
    mailReplyMark = newQuery(QStringLiteral("UPDmsg"), this);
    // Declared on the connection and never used.
    for (const char *unused : {"GRXX", "ADOQuery1", "selename"})
        newQuery(QLatin1String(unused), this);
    mailListingSource = new QIdentityProxyModel(this);
    mailListingSource->setObjectName(QStringLiteral("selmsgg"));
    // The proxy follows mailListing's model, so a view on the proxy shows each new opening of the
    // listing.
    mailListingSource->setSourceModel(mailListing->model());
}

DataModule::~DataModule() {
    // The queries hold statements on the connection: they go first.
    const QList<DataQuery *> queries = findChildren<DataQuery *>(Qt::FindDirectChildrenOnly);
    // Only direct DataQuery children are deleted here; the proxy is left to normal QObject
    // cleanup.
    qDeleteAll(queries);
    con.close();
    con = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_connectionName);
}

DataQuery *DataModule::newQuery(const QString &name, QObject *owner) {
    return new DataQuery(con, name, owner);
}
