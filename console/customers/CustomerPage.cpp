/*
 * Builds the customer page's widgets from fixed tables of captions and object names. The
 * constructor stacks a read-only grid over a tab that holds the customer card, and buildNavigation
 * fills a tab supplied by the caller with the filter fields. Each edit and button gets an object
 * name from these tables so it can be found by name. Nothing here reads data or connects a button.
 */
#include "console/customers/CustomerPage.h"

#include "widgets/WidgetHelpers.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// The columns of the customer table, in its order: the grid's titles.
constexpr const char *GridColumns[] = {"姓名",     "性别",   "公司",   "职称",     "国家",    "地区",
                                       "城市",     "地址",   "邮编",   "网址",     "电话",    "QQ",
                                       "传真",     "手机",   "邮件",   "MSN",      "访客ID",  "备注",
                                       "访客昵称", "创建人", "修改人", "创建日期", "修改日期"};

// A caption for the label and the object name for the widget beside it; the button table reuses it
// for the button text and name.
struct Field {
    const char *caption;
    const char *name;
};

// The filter fields of the navigation tab.
constexpr Field FilterFields[] = {{"姓名：", "customerFilterName"},
                                  {"公司：", "customerFilterCompany"},
                                  {"电话：", "customerFilterPhone"},
                                  {"访客ID：", "customerFilterVisitorId"}};

// The customer card: one field per column of the customer table, three to a
// line; the remark is the multi-line field below them.
constexpr Field CardFields[] = {
    {"姓名：", "customerName"},        {"性别：", "customerSex"},         {"公司：", "customerCompany"},
    {"职称：", "customerTitle"},       {"国家：", "customerCountry"},     {"地区：", "customerRegion"},
    {"城市：", "customerCity"},        {"地址：", "customerAddress"},     {"邮编：", "customerPostcode"},
    {"网址：", "customerWebsite"},     {"电话：", "customerPhone"},       {"QQ：", "customerQq"},
    {"传真：", "customerFax"},         {"手机：", "customerMobile"},      {"邮件：", "customerEmail"},
    {"MSN：", "customerMsn"},          {"访客ID：", "customerVisitorId"}, {"访客昵称：", "customerNickname"},
    {"创建人：", "customerCreatedBy"}, {"修改人：", "customerChangedBy"}, {"创建日期：", "customerCreated"},
    {"修改日期：", "customerChanged"},
};
constexpr Field RemarkField = {"备注：", "customerRemark"};
constexpr int CardColumns = 3;

// The card's buttons, at its right edge; none of them has an action.
constexpr Field CardButtons[] = {
    {"新增", "customerAdd"}, {"保存", "customerSave"}, {"删除", "customerDelete"}};

} // namespace

CustomerPage::CustomerPage(QWidget *parent)
    : QWidget(parent) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *splitter = new QSplitter(Qt::Vertical, this);

    // The column count comes from the title table, so adding a title adds a column; the grid
    // starts with zero rows and nothing here adds any.
    m_grid = new QTableWidget(0, int(std::size(GridColumns)), splitter);
    m_grid->setObjectName(QStringLiteral("customerGrid"));
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->verticalHeader()->hide();
    for (int c = 0; c < int(std::size(GridColumns)); ++c)
        m_grid->setHorizontalHeaderItem(c, new QTableWidgetItem(QString::fromUtf8(GridColumns[c])));

    auto *lower = new QTabWidget(splitter);
    lower->setObjectName(QStringLiteral("customerLowerTabs"));
    auto *card = new QWidget;
    card->setObjectName(QStringLiteral("customerCard"));
    auto *row = new QHBoxLayout(card);
    auto *pane = new QGridLayout;
    for (int i = 0; i < int(std::size(CardFields)); ++i) {
        const Field &f = CardFields[i];
        const int line = i / CardColumns;
        const int column = (i % CardColumns) * 2;
        pane->addWidget(plainLabel(QString::fromUtf8(f.caption), card), line, column, Qt::AlignRight);
        auto *edit = namedEdit(f.name, card);
        edit->setReadOnly(true);
        pane->addWidget(edit, line, column + 1);
    }
    const int remarkLine = (int(std::size(CardFields)) + CardColumns - 1) / CardColumns;
    pane->addWidget(plainLabel(QString::fromUtf8(RemarkField.caption), card), remarkLine, 0,
                    Qt::AlignRight | Qt::AlignTop);
    auto *remark = named(new QPlainTextEdit(card), RemarkField.name);
    remark->setReadOnly(true);
    // The remark starts at column 1 and spans the remaining five of the six columns, so it lines
    // up with the edits above it.
    pane->addWidget(remark, remarkLine, 1, 1, CardColumns * 2 - 1);
    // Stretch factor 1 gives the field pane all spare width, so the button column keeps its
    // natural width.
    row->addLayout(pane, 1);

    auto *buttons = new QVBoxLayout;
    for (const Field &b : CardButtons)
        buttons->addWidget(namedButton(QString::fromUtf8(b.caption), b.name, card));
    // The stretch packs the buttons at the top of their column.
    buttons->addStretch();
    row->addLayout(buttons);
    lower->addTab(card, QStringLiteral("客户资料"));

    splitter->addWidget(m_grid);
    splitter->addWidget(lower);
    // Extra height is shared 3:2 between the grid and the tab widget.
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 2);
    layout->addWidget(splitter);
}

// Puts one filter field on each line, with its caption right-aligned in column 0 and its edit in
// column 1. The search button has no connection here.
void CustomerPage::buildNavigation(QWidget *tab) {
    auto *layout = new QVBoxLayout(tab);
    layout->addWidget(plainLabel(QStringLiteral("客户查询条件："), tab));
    auto *fields = new QGridLayout;
    for (int i = 0; i < int(std::size(FilterFields)); ++i) {
        const Field &f = FilterFields[i];
        fields->addWidget(plainLabel(QString::fromUtf8(f.caption), tab), i, 0, Qt::AlignRight);
        fields->addWidget(namedEdit(f.name, tab), i, 1);
    }
    layout->addLayout(fields);
    layout->addWidget(namedButton(QStringLiteral("查询"), "customerSearch", tab));
    layout->addStretch();
}
