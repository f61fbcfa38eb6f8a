#pragma once

#include <QAbstractTableModel>
#include <QList>
#include <QStringList>

// The visitors whose chat requests reached the console this session, one row
// each in the order they came: ID, IP, region, search engine, source page,
// keyword, browser and resolution, as the service gave them, then the name
// the visitor gave, the page he came from and how long he waited, when the
// service's event channel said so. The visitor list
// shows it and the detail panel reads a row from it; every value is outside
// text, shown as plain text.
class VisitorListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column {
        VisitorId,
        Ip,
        Region,
        SearchEngine,
        SourcePage,
        Keyword,
        Browser,
        Resolution,
        // Announced on the service's event channel, when it has one.
        Name,
        Referrer,
        Waited,
        ColumnCount
    };

    using QAbstractTableModel::QAbstractTableModel;

    // The column's caption and width in the list, and whether it is centred.
    static QString title(int column);
    static int width(int column);
    static bool centred(int column);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // Adds a visitor at the end; missing values stay empty.
    void append(const QStringList &row);
    // Changes one value of a row that is there.
    void setValue(int row, Column column, const QString &value);
    // Row `row`'s values, all columns; empty for a row that is not there.
    QStringList row(int row) const;
    QString value(int row, Column column) const;

private:
    QList<QStringList> m_rows;
};
