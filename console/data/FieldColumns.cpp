/*
 * Projects a listing's model onto a fixed list of grid columns, finding each by field name in the
 * source's horizontal header. It also offers a proxy that shows chosen values as words.
 * FieldColumnsModel rebuilds its column map whenever the source resets or changes shape, and
 * passes each such change on as a full reset of its own. data reads through mapToSource and swaps
 * in text from per-column word maps. attach puts the model into a table view and keeps the view's
 * current row and the DataQuery's current row in step.
 */
#include "console/data/FieldColumns.h"

#include "console/data/DataModule.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QTableView>

FieldColumnsModel::FieldColumnsModel(QList<Column> columns, QObject *parent)
    : QAbstractProxyModel(parent)
    , m_columns(std::move(columns))
    , m_sourceColumn(m_columns.size(), -1) {}

void FieldColumnsModel::setSourceModel(QAbstractItemModel *source) {
    beginResetModel();
    // The previous source's connections are cut first, so a replaced listing can no longer reset
    // this model.
    for (const QMetaObject::Connection &c : std::as_const(m_sourceConnections))
        disconnect(c);
    m_sourceConnections.clear();
    QAbstractProxyModel::setSourceModel(source);
    if (source) {
        // The listings are reset as a whole whenever they are opened or closed;
        // any other change is passed on as a reset too.
        auto begin = [this] { beginResetModel(); };
        auto end = [this] {
            mapColumns();
            endResetModel();
        };
        // Each about-to signal is paired with its done signal, so every beginResetModel has a
        // matching endResetModel.
        m_sourceConnections = {
            connect(source, &QAbstractItemModel::modelAboutToBeReset, this, begin),
            connect(source, &QAbstractItemModel::modelReset, this, end),
            connect(source, &QAbstractItemModel::rowsAboutToBeInserted, this, begin),
            connect(source, &QAbstractItemModel::rowsInserted, this, end),
            connect(source, &QAbstractItemModel::rowsAboutToBeRemoved, this, begin),
            connect(source, &QAbstractItemModel::rowsRemoved, this, end),
            connect(source, &QAbstractItemModel::columnsAboutToBeInserted, this, begin),
            connect(source, &QAbstractItemModel::columnsInserted, this, end),
            connect(source, &QAbstractItemModel::columnsAboutToBeRemoved, this, begin),
            connect(source, &QAbstractItemModel::columnsRemoved, this, end),
            connect(source, &QAbstractItemModel::layoutAboutToBeChanged, this, begin),
            connect(source, &QAbstractItemModel::layoutChanged, this, end),
            connect(source, &QAbstractItemModel::dataChanged, this,
                    [this](const QModelIndex &, const QModelIndex &) {
                        // A change in any source cell is reported as a change of the whole table.
                        if (rowCount() > 0)
                            Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
                    }),
        };
    }
    mapColumns();
    endResetModel();
}

void FieldColumnsModel::mapColumns() {
    // Resizing and filling with -1 together also keep the map's size equal to the column count.
    m_sourceColumn.fill(-1, m_columns.size());
    const QAbstractItemModel *source = sourceModel();
    if (!source)
        return;
    const int count = source->columnCount();
    for (int c = 0; c < m_columns.size(); ++c) {
        for (int s = 0; s < count; ++s) {
            // Source columns are matched by header text, which for a QSqlQueryModel is the field
            // name; the first match wins, e.g. the field "id" matches the header "ID".
            const QString name = source->headerData(s, Qt::Horizontal, Qt::DisplayRole).toString();
            if (name.compare(m_columns[c].field, Qt::CaseInsensitive) == 0) {
                m_sourceColumn[c] = s;
                break;
            }
        }
    }
}

QStringList FieldColumnsModel::fieldNames() const {
    QStringList out;
    for (const Column &c : m_columns)
        out << c.field;
    return out;
}

void FieldColumnsModel::showInWords(int column, QMap<QString, QString> words) {
    // The word map belongs to a proxy column, and a second call for the same column replaces the
    // first map.
    m_words.insert(column, std::move(words));
    if (rowCount() > 0)
        Q_EMIT dataChanged(index(0, column), index(rowCount() - 1, column));
}

QModelIndex FieldColumnsModel::index(int row, int column, const QModelIndex &parent) const {
    // A flat table: rows follow the source's row count and columns follow the column list.
    if (parent.isValid() || row < 0 || column < 0 || row >= rowCount() || column >= columnCount())
        return {};
    return createIndex(row, column);
}

QModelIndex FieldColumnsModel::parent(const QModelIndex &) const {
    return {};
}

int FieldColumnsModel::rowCount(const QModelIndex &parent) const {
    if (parent.isValid() || !sourceModel())
        return 0;
    return sourceModel()->rowCount();
}

int FieldColumnsModel::columnCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(m_columns.size());
}

QModelIndex FieldColumnsModel::mapToSource(const QModelIndex &proxyIndex) const {
    if (!proxyIndex.isValid() || !sourceModel() || proxyIndex.model() != this)
        return {};
    // value(…, -1) also covers a column past the end of the map.
    const int s = m_sourceColumn.value(proxyIndex.column(), -1);
    return s < 0 ? QModelIndex() : sourceModel()->index(proxyIndex.row(), s);
}

QModelIndex FieldColumnsModel::mapFromSource(const QModelIndex &sourceIndex) const {
    if (!sourceIndex.isValid())
        return {};
    // When one source field feeds two grid columns, it maps to the first of them.
    const int c = int(m_sourceColumn.indexOf(sourceIndex.column()));
    return c < 0 ? QModelIndex() : index(sourceIndex.row(), c);
}

QVariant FieldColumnsModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid())
        return {};
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(m_columns[index.column()].alignment | Qt::AlignVCenter);
    if (role != Qt::DisplayRole && role != Qt::EditRole && role != Qt::ToolTipRole)
        return {};
    const QModelIndex s = mapToSource(index);
    if (!s.isValid())
        return {};
    // A tooltip shows the cell's display text.
    const QVariant value = s.data(role == Qt::ToolTipRole ? Qt::DisplayRole : role);
    const auto words = m_words.constFind(index.column());
    // The edit role keeps the raw value; e.g. with {"1": "已回复"} the display shows 已回复 while the
    // edit role gives "1". Values that are not in the map pass through unchanged.
    if (role != Qt::EditRole && words != m_words.constEnd()) {
        const auto word = words->constFind(value.toString());
        if (word != words->constEnd())
            return *word;
    }
    return value;
}

QVariant FieldColumnsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= m_columns.size())
        return QAbstractProxyModel::headerData(section, orientation, role);
    if (role == Qt::DisplayRole) {
        const Column &c = m_columns[section];
        // An empty title falls back to the field name.
        return c.title.isEmpty() ? c.field : c.title;
    }
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(m_columns[section].alignment | Qt::AlignVCenter);
    return {};
}

Qt::ItemFlags FieldColumnsModel::flags(const QModelIndex &index) const {
    // Cells can be selected but never edited.
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

void FieldColumnsModel::attach(QTableView *grid, DataQuery *listing) {
    grid->setModel(this);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    for (int c = 0; c < m_columns.size(); ++c)
        if (m_columns[c].width >= 0)
            grid->setColumnWidth(c, m_columns[c].width);
    if (!listing)
        return;
    // The grid's cursor moves the listing's current row, as the data-aware
    // grids do; opening a listing puts the grid's cursor on its first row.
    connect(grid->selectionModel(), &QItemSelectionModel::currentRowChanged, listing,
            [listing](const QModelIndex &current) {
                // An invalid current index, as when the selection is cleared, leaves the listing's
                // row as it is.
                if (current.isValid())
                    listing->SetCurrentRow(current.row());
            });
    connect(listing, &DataQuery::currentRowChanged, grid, [grid](int row) {
        // The row check stops the loop: moving the grid sends the same row back, and SetCurrentRow
        // then returns without emitting. A row of -1 leaves the grid's cursor where it is.
        if (row >= 0 && grid->currentIndex().row() != row)
            grid->setCurrentIndex(grid->model()->index(row, 0));
    });
}

ShownValuesModel::ShownValuesModel(QMap<QString, QMap<QString, QString>> shownAs, QObject *parent)
    : QIdentityProxyModel(parent) {
    for (auto it = shownAs.constBegin(); it != shownAs.constEnd(); ++it)
        m_shownAs.insert(it.key().toLower(), it.value());
}

QVariant ShownValuesModel::data(const QModelIndex &index, int role) const {
    const QVariant value = QIdentityProxyModel::data(index, role);
    if (role != Qt::DisplayRole || !index.isValid())
        return value;
    // The column is found by its header text in lower case; only the display role is translated.
    const QString field = headerData(index.column(), Qt::Horizontal, Qt::DisplayRole).toString().toLower();
    const auto column = m_shownAs.constFind(field);
    if (column == m_shownAs.constEnd())
        return value;
    const auto word = column->constFind(value.toString());
    return word == column->constEnd() ? value : QVariant(*word);
}

QMap<QString, QString> yesNoWords() {
    // The keys match the text a boolean value converts to.
    return {{QStringLiteral("true"), QStringLiteral("是")}, {QStringLiteral("false"), QStringLiteral("否")}};
}
