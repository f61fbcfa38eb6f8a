#pragma once

#include <QAbstractProxyModel>
#include <QIdentityProxyModel>
#include <QList>
#include <QMap>
#include <QString>

class DataQuery;
class QTableView;

// A grid's columns over a listing: each column shows one field of the listing,
// found by name (without regard to case), with its own title, width and
// alignment. Fields the listing does not have show as empty columns.
class FieldColumnsModel final : public QAbstractProxyModel {
    Q_OBJECT
public:
    struct Column {
        QString field;
        QString title;  // empty: the field name
        int width = -1; // -1: the grid's default
        Qt::Alignment alignment = Qt::AlignCenter;
    };

    explicit FieldColumnsModel(QList<Column> columns, QObject *parent = nullptr);

    void setSourceModel(QAbstractItemModel *source) override;
    const QList<Column> &columns() const { return m_columns; }
    // The field name each column shows, in grid order.
    QStringList fieldNames() const;
    // Shows values of that column in words ("1" as "已回复"); other values are
    // shown as they are.
    void showInWords(int column, QMap<QString, QString> words);

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QModelIndex mapToSource(const QModelIndex &proxyIndex) const override;
    QModelIndex mapFromSource(const QModelIndex &sourceIndex) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // Shows the model in a read-only grid that selects whole rows, with the
    // columns' widths, and keeps the grid's cursor and the listing's current row
    // together in both directions.
    void attach(QTableView *grid, DataQuery *listing);

private:
    void mapColumns();

    QList<Column> m_columns;
    QList<int> m_sourceColumn; // per column; -1 when the listing lacks the field
    QMap<int, QMap<QString, QString>> m_words;
    QList<QMetaObject::Connection> m_sourceConnections;
};

// A listing shown with some of its columns' values in words ("true" as "是"),
// the columns found by field name (without regard to case); every other value
// and role as the listing has it.
class ShownValuesModel final : public QIdentityProxyModel {
    Q_OBJECT
public:
    ShownValuesModel(QMap<QString, QMap<QString, QString>> shownAs, QObject *parent = nullptr);
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    QMap<QString, QMap<QString, QString>> m_shownAs; // field name, lower case
};

// Yes/no columns as the console shows them: "true" as "是", "false" as "否".
QMap<QString, QString> yesNoWords();
