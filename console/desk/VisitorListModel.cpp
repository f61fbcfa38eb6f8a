/*
 * Serves the visitor list as a flat table of strings. A static column table gives each column's
 * caption, width and centring. Rows are string lists that append keeps exactly ColumnCount long,
 * so every later lookup by column stays inside the row. setValue and value check the row and
 * column before touching a row. data answers the display, tooltip and alignment roles from the
 * same value lookup.
 */
#include "console/desk/VisitorListModel.h"

#include "core/PlainToolTip.h"

#include <iterator>

namespace {

struct ColumnInfo {
    const char *title;
    int width;
    bool centred;
};
// One entry per Column, in the enum's order; the array is sized by ColumnCount, so each enum value
// indexes it directly.
constexpr ColumnInfo Columns[VisitorListModel::ColumnCount] = {
    {"访客ID", 100, false},  {"IP", 120, true},        {"所在地区", 150, true}, {"搜索引擎", 110, true},
    {"来源网页", 120, true}, {"关键词", 80, true},     {"浏览器", 100, true},   {"分辨率", 100, true},
    {"访客姓名", 100, true}, {"来访页面", 160, false}, {"等待时间", 80, true}};

bool valid(int column) {
    return column >= 0 && column < VisitorListModel::ColumnCount;
}

} // namespace

QString VisitorListModel::title(int column) {
    return valid(column) ? QString::fromUtf8(Columns[column].title) : QString();
}

int VisitorListModel::width(int column) {
    return valid(column) ? Columns[column].width : 0;
}

bool VisitorListModel::centred(int column) {
    return valid(column) && Columns[column].centred;
}

int VisitorListModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

int VisitorListModel::columnCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant VisitorListModel::data(const QModelIndex &index, int role) const {
    // A stale index, such as a row past the end or a column out of range, answers an empty variant
    // instead of reading outside m_rows.
    if (!index.isValid() || index.row() >= m_rows.size() || !valid(index.column()))
        return {};
    if (role == Qt::DisplayRole)
        return value(index.row(), Column(index.column()));
    if (role == Qt::ToolTipRole) {
        // Outside text: escaped, so that the tooltip never reads it as markup.
        return plainToolTip(value(index.row(), Column(index.column())));
    }
    if (role == Qt::TextAlignmentRole && centred(index.column()))
        return int(Qt::AlignCenter);
    return {};
}

QVariant VisitorListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return title(section);
    return {};
}

void VisitorListModel::append(const QStringList &row) {
    const int at = int(m_rows.size());
    beginInsertRows({}, at, at);
    // mid keeps at most ColumnCount values and the loop pads the rest. For example, a 9-value row
    // gains empty Referrer and Waited cells, and a 12-value row loses its last value.
    QStringList values = row.mid(0, ColumnCount);
    while (values.size() < ColumnCount)
        values.append(QString());
    m_rows.append(values);
    endInsertRows();
}

void VisitorListModel::setValue(int row, Column column, const QString &value) {
    // An unchanged value emits no dataChanged, so repeating the same value does not repaint the
    // cell.
    if (row < 0 || row >= m_rows.size() || !valid(column) || m_rows[row][column] == value)
        return;
    m_rows[row][column] = value;
    Q_EMIT dataChanged(index(row, column), index(row, column));
}

QStringList VisitorListModel::row(int row) const {
    return row >= 0 && row < m_rows.size() ? m_rows[row] : QStringList();
}

QString VisitorListModel::value(int row, Column column) const {
    return row >= 0 && row < m_rows.size() && valid(column) ? m_rows[row][column] : QString();
}
