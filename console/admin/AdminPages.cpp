/*
 * Builds the administration area as a tab widget of four pages: departments, agents, prompt
 * options and company data. Two navigation trees switch those tabs by caption. The operator's
 * actions on the pages go to a CompanyDirectory, which owns the data queries and the service
 * calls. The directory's signals come back to fill, clear, focus or report on the page widgets. An
 * event filter reloads the department, agent and company pages each time one comes into view. Each
 * grid wraps one of the directory's queries, and its selected row and the query's current row
 * follow each other.
 */
#include "console/admin/AdminPages.h"

#include "console/data/DataModule.h"
#include "console/data/FieldColumns.h"
#include "console/session/AppContext.h"
#include "widgets/Prompter.h"
#include "widgets/WidgetHelpers.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QTabWidget>
#include <QTableView>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Row captions of the company form. Index i pairs with CompanyFieldNames[i] and with the
// CompanyField order in CompanyDirectory.cpp, so the three lists must keep the same order and
// length (eleven).
const char *const CompanyCaptions[] = {"公司账号：", "公司名称：", "公司网址：", "联系人：",
                                       "电子邮件：", "手    机：", "联系电话：", "传    真：",
                                       "地址：",     "邮编：",     "QQ："};
const char *const CompanyFieldNames[] = {
    "companyAccount", "companyName", "companySite",    "companyContact",  "companyEmail", "companyMobile",
    "companyPhone",   "companyFax",  "companyAddress", "companyPostCode", "companyQq"};

} // namespace

// m_directory is made in the initializer list because the page builders below read its queries to
// build the grids.
AdminPages::AdminPages(AppContext &context, ServiceChannel<AppFunPort> &directoryChannel,
                       ServiceChannel<AppFunPort> &companyChannel, QWidget *parent)
    : QWidget(parent)
    , m_ctx(context)
    , m_directory(new CompanyDirectory(context.dm, context.session, directoryChannel, companyChannel, this)) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_pages = new QTabWidget(this);
    m_pages->setObjectName(QStringLiteral("bsSkinPageControl5"));
    // The pages are built before the connections below, since those connect to edits the builders
    // create; connecting first would pass null receivers.
    m_departmentPage = buildDepartmentPage();
    m_departmentPage->setObjectName(QStringLiteral("bsSkinTabSheet25"));
    m_agentPage = buildAgentPage();
    m_agentPage->setObjectName(QStringLiteral("bsSkinTabSheet16"));
    m_promptPage = buildPromptPage();
    m_promptPage->setObjectName(QStringLiteral("bsSkinTabSheet19"));
    m_companyPage = buildCompanyPage();
    m_companyPage->setObjectName(QStringLiteral("bsSkinTabSheet20"));
    m_pages->addTab(m_departmentPage, QStringLiteral("类别设置"));
    m_pages->addTab(m_agentPage, QStringLiteral("客服设置"));
    m_pages->addTab(m_promptPage, QStringLiteral("提示设置"));
    m_pages->addTab(m_companyPage, QStringLiteral("公司信息"));
    m_pages->setCurrentIndex(0);
    // The prompt page has nothing to load, so it gets no filter.
    for (QWidget *page : {m_departmentPage, m_agentPage, m_companyPage})
        page->installEventFilter(this);
    layout->addWidget(m_pages);

    // What the directory says, and what its outcomes change on the pages.
    connect(m_directory, &CompanyDirectory::notice, this,
            [this](const QString &text) { m_ctx.prompter->info(this, text); });
    connect(m_directory, &CompanyDirectory::errorReport, this, &AdminPages::reportError);
    // departmentNameTaken puts focus back on the name edit so the operator can type another name.
    connect(m_directory, &CompanyDirectory::departmentNameTaken, m_departmentName,
            qOverload<>(&QWidget::setFocus));
    connect(m_directory, &CompanyDirectory::departmentAdded, m_departmentName, &QLineEdit::clear);
    // The hidden edits only mirror the directory's chosen names; the directory itself keeps the
    // values it uses.
    connect(m_directory, &CompanyDirectory::chosenDepartmentChanged, m_chosenDepartment, &QLineEdit::setText);
    connect(m_directory, &CompanyDirectory::chosenAgentChanged, m_chosenAgent, &QLineEdit::setText);
    connect(m_directory, &CompanyDirectory::agentAdded, this, &AdminPages::clearNewAgent);
    // departmentChoices comes from every successful department fetch, not only from the agent
    // page.
    connect(m_directory, &CompanyDirectory::departmentChoices, this, [this](const QStringList &names) {
        // The list follows the company's departments; a choice made stays.
        const QString chosen = m_agentDepartment->currentText();
        m_agentDepartment->clear();
        m_agentDepartment->addItems(names);
        // indexOf gives -1 when the old choice is gone, which leaves no selection. For example,
        // chosen "销售" and names {"技术","销售"} give index 1; an empty choice stays unselected.
        m_agentDepartment->setCurrentIndex(chosen.isEmpty() ? -1 : int(names.indexOf(chosen)));
    });
    // fetchFailed carries its text straight to the status bar. fetchRecovered clears it with an
    // empty line.
    connect(m_directory, &CompanyDirectory::fetchFailed, this, &AdminPages::statusNotice);
    connect(m_directory, &CompanyDirectory::fetchRecovered, this, [this] { Q_EMIT statusNotice(QString()); });
}

// Each tree item's text is a tab caption, so a click hands that text to showPage; captions must
// match the addTab captions exactly.
void AdminPages::buildNavigation(QWidget *tab) {
    auto *layout = new QVBoxLayout(tab);
    const struct {
        const char *title;
        const char *tree;
        QStringList items;
        void (AdminPages::*handler)(QTreeWidgetItem *);
    } groups[] = {{"基本设置",
                   "bsSkinTreeView2",
                   {QStringLiteral("类别设置"), QStringLiteral("客服设置")},
                   &AdminPages::showPageOfAdminItem},
                  {"高级设置",
                   "bsSkinTreeView3",
                   {QStringLiteral("提示设置"), QStringLiteral("公司信息")},
                   &AdminPages::showPageOfOptionsItem}};
    // Both groups are built the same way; only the title, tree name, items and click handler
    // differ.
    for (const auto &g : groups) {
        auto *box = new QGroupBox(QString::fromUtf8(g.title), tab);
        auto *boxLayout = new QVBoxLayout(box);
        auto *tree = new QTreeWidget(box);
        tree->setObjectName(QLatin1String(g.tree));
        tree->setHeaderHidden(true);
        tree->setRootIsDecorated(false);
        for (const QString &item : g.items)
            tree->addTopLevelItem(new QTreeWidgetItem(QStringList{item}));
        connect(tree, &QTreeWidget::itemClicked, this, g.handler);
        boxLayout->addWidget(tree);
        layout->addWidget(box);
    }
    layout->addStretch();
}

// Matches the exact tab text and shows the first tab that matches. Returns false without changing
// the tab when none matches.
bool AdminPages::showPage(const QString &caption) {
    for (int i = 0; i < m_pages->count(); ++i) {
        if (m_pages->tabText(i) == caption) {
            m_pages->setCurrentIndex(i);
            return true;
        }
    }
    return false;
}

// Both tree handlers do the same thing; the null check covers a click that reports no item.
void AdminPages::showPageOfAdminItem(QTreeWidgetItem *item) {
    if (item)
        showPage(item->text(0));
}

void AdminPages::showPageOfOptionsItem(QTreeWidgetItem *item) {
    if (item)
        showPage(item->text(0));
}

// Only non-spontaneous Show events count, which QTabWidget causes when it switches to a page.
// Re-showing the page from the window system does not reload. The event is always passed on.
bool AdminPages::eventFilter(QObject *watched, QEvent *event) {
    // A page reloads each time it comes into view.
    if (event->type() == QEvent::Show && !event->spontaneous()) {
        // The department page reloads the local rows and also asks the service, so departments
        // from the service join the grid.
        if (watched == m_departmentPage) {
            listDepartments();
            refreshDepartments();
        } else if (watched == m_agentPage) {
            listAgents();
            refreshDepartments();
        } else if (watched == m_companyPage) {
            onCompanyPageShown();
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Builds a read-only, single-row-selection grid. With a null query it returns the bare view with
// no model and no row sync.
QTableView *AdminPages::grid(DataQuery *query, const QStringList &columns, const char *name,
                             QWidget *parent) {
    auto *view = new QTableView(parent);
    view->setObjectName(QLatin1String(name));
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->verticalHeader()->hide();
    if (!query)
        return view;
    // ShownValuesModel sits between the query's model and the view, rewriting the 系统管理员 column
    // through yesNoWords().
    QSqlQueryModel *model = query->model();
    // Yes/no columns read 是 / 否.
    auto *shown = new ShownValuesModel({{QStringLiteral("系统管理员"), yesNoWords()}}, view);
    shown->setSourceModel(model);
    view->setModel(shown);
    // The grid shows the named columns, in their order; the others (the key, the
    // password hash) stay hidden. Applied again after every reload.
    auto arrange = [view, model, columns] {
        QHeaderView *header = view->horizontalHeader();
        const QSqlRecord record = model->record();
        int visual = 0;
        for (const QString &column : columns) {
            const int logical = record.indexOf(column);
            // A named column absent from the record is skipped and takes no visual slot.
            if (logical < 0)
                continue;
            header->moveSection(header->visualIndex(logical), visual++);
        }
        for (int i = 0; i < record.count(); ++i)
            header->setSectionHidden(i, !columns.contains(record.fieldName(i)));
    };
    // A reload resets the model and may bring a new record layout, so the sections are arranged
    // again.
    connect(model, &QAbstractItemModel::modelReset, view, arrange);
    arrange();
    // The grid's row and the query's current row follow each other.
    connect(view->selectionModel(), &QItemSelectionModel::currentRowChanged, query,
            [query](const QModelIndex &current) {
                if (current.isValid())
                    query->SetCurrentRow(current.row());
            });
    connect(query, &DataQuery::currentRowChanged, view, [view](int row) {
        if (row >= 0 && view->currentIndex().row() != row)
            view->selectRow(row);
    });
    return view;
}

QWidget *AdminPages::buildDepartmentPage() {
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    m_departmentGrid = grid(m_directory->departments(), {QStringLiteral("类别")}, "bsSkinDBGrid15", page);
    // The click first makes the clicked row the query's current row, because chooseDepartment
    // reads the name from that row.
    connect(m_departmentGrid, &QTableView::clicked, this, [this](const QModelIndex &index) {
        if (m_directory->departments() && index.isValid())
            m_directory->departments()->SetCurrentRow(index.row());
        selectDepartment();
    });
    layout->addWidget(m_departmentGrid, 1);

    auto *row = new QHBoxLayout;
    row->addWidget(plainLabel(QStringLiteral("类别名称："), page));
    m_departmentName = namedEdit("bsSkinEdit24", page);
    row->addWidget(m_departmentName, 1);
    m_addDepartmentButton = namedButton(QStringLiteral("添加"), "bsSkinButton71", page);
    m_deleteDepartmentButton = namedButton(QStringLiteral("删除"), "bsSkinButton73", page);
    row->addWidget(m_addDepartmentButton);
    row->addWidget(m_deleteDepartmentButton);
    connect(m_addDepartmentButton, &QPushButton::clicked, this, &AdminPages::addDepartment);
    connect(m_deleteDepartmentButton, &QPushButton::clicked, this, &AdminPages::deleteDepartment);
    // A hidden edit that receives chosenDepartmentChanged.
    m_chosenDepartment = namedEdit("Edit1", page);
    m_chosenDepartment->hide();
    layout->addLayout(row);
    return page;
}

QWidget *AdminPages::buildAgentPage() {
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    m_agentGrid = grid(m_directory->agents(),
                       {QStringLiteral("所属类别"), QStringLiteral("用户ID"), QStringLiteral("显示名称"),
                        QStringLiteral("电子邮件"), QStringLiteral("手机号码"), QStringLiteral("系统管理员")},
                       "bsSkinDBGrid16", page);
    // Same order as the department grid: set the query row, then let the directory read the
    // account from it.
    connect(m_agentGrid, &QTableView::clicked, this, [this](const QModelIndex &index) {
        if (m_directory->agents() && index.isValid())
            m_directory->agents()->SetCurrentRow(index.row());
        selectAgent();
    });
    layout->addWidget(m_agentGrid, 1);

    // Fields go two to a row, each as a label and field pair. Entry r lands in row r/2, label
    // column (r%2)*2, field column one further. For example, r=3 (电子邮件) gives row 1, label column
    // 2, field column 3.
    auto *form = new QGridLayout;
    // Filled when the company's departments arrive, not when it opens.
    m_agentDepartment = new QComboBox(page);
    m_agentDepartment->setObjectName(QStringLiteral("TeComboBox1"));
    m_agentAccount = namedEdit("bsSkinEdit22", page);
    m_agentDisplayName = namedEdit("bsSkinEdit23", page);
    m_agentEmail = namedEdit("bsSkinEdit26", page);
    m_agentMobile = namedEdit("bsSkinEdit25", page);
    m_agentPassword = namedEdit("bsSkinEdit27", page);
    m_agentPassword->setEchoMode(QLineEdit::Password);
    const struct {
        const char *caption;
        QWidget *field;
    } fields[] = {{"用户类别：", m_agentDepartment},  {"客服账号：", m_agentAccount},
                  {"显示名称：", m_agentDisplayName}, {"电子邮件：", m_agentEmail},
                  {"手机号码：", m_agentMobile},      {"密        码：", m_agentPassword}};
    int r = 0;
    for (const auto &f : fields) {
        form->addWidget(plainLabel(QString::fromUtf8(f.caption), page), r / 2, (r % 2) * 2, Qt::AlignRight);
        form->addWidget(f.field, r / 2, (r % 2) * 2 + 1);
        ++r;
    }
    auto *adminRow = new QHBoxLayout;
    adminRow->addWidget(plainLabel(QStringLiteral("系统管理员："), page));
    m_administratorYes = new QRadioButton(QStringLiteral("是"), page);
    m_administratorYes->setObjectName(QStringLiteral("bsSkinCheckRadioBox19"));
    m_administratorNo = new QRadioButton(QStringLiteral("否"), page);
    m_administratorNo->setObjectName(QStringLiteral("bsSkinCheckRadioBox20"));
    // The button group makes the two administrator buttons exclusive.
    auto *adminGroup = new QButtonGroup(page);
    adminGroup->addButton(m_administratorYes);
    adminGroup->addButton(m_administratorNo);
    m_administratorNo->setChecked(true); // a new agent is no administrator unless chosen
    adminRow->addWidget(m_administratorYes);
    adminRow->addWidget(m_administratorNo);
    adminRow->addStretch();
    m_addAgentButton = namedButton(QStringLiteral("添加"), "bsSkinButton64", page);
    m_deleteAgentButton = namedButton(QStringLiteral("删除"), "bsSkinButton66", page);
    adminRow->addWidget(m_addAgentButton);
    adminRow->addWidget(m_deleteAgentButton);
    connect(m_addAgentButton, &QPushButton::clicked, this, &AdminPages::addAgent);
    connect(m_deleteAgentButton, &QPushButton::clicked, this, &AdminPages::deleteAgent);
    m_chosenAgent = namedEdit("Edit2", page);
    m_chosenAgent->hide();
    layout->addLayout(form);
    layout->addLayout(adminRow);
    return page;
}

QWidget *AdminPages::buildPromptPage() {
    // Display only: the choices are neither stored nor sent.
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    const struct {
        const char *title;
        const char *chosen;
        const char *other;
    } groups[] = {
        {"客服加入/离开对话提示：", "提示访客【客服XXX】加入或离开对话，并显示问候语结束语", "不提示"},
        {"访客请求响应方式：", "自动分配", "主动选择：由客服主动选择访客请求"}};
    // Each group starts with its first choice checked; nothing reads these buttons later.
    for (const auto &g : groups) {
        auto *box = new QGroupBox(QString::fromUtf8(g.title), page);
        auto *boxLayout = new QVBoxLayout(box);
        auto *chosen = new QRadioButton(QString::fromUtf8(g.chosen), box);
        auto *other = new QRadioButton(QString::fromUtf8(g.other), box);
        chosen->setChecked(true);
        boxLayout->addWidget(chosen);
        boxLayout->addWidget(other);
        layout->addWidget(box);
    }
    for (const char *line : {"自动分配：访客的对话请求依次交给空闲的客服。",
                             "主动选择：访客的对话请求列在访客监控中，由客服选择接受。",
                             "加入或离开对话的提示显示在访客的对话窗口中。"})
        layout->addWidget(plainLabel(QString::fromUtf8(line), page));
    layout->addStretch();
    return page;
}

QWidget *AdminPages::buildCompanyPage() {
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    auto *group = new QGroupBox(QStringLiteral("联系信息"), page);
    auto *form = new QFormLayout(group);
    // The loop runs over the caption count, so CompanyFieldNames must have at least as many
    // entries.
    for (int i = 0; i < int(std::size(CompanyCaptions)); ++i) {
        QLineEdit *field = namedEdit(CompanyFieldNames[i], group);
        form->addRow(QString::fromUtf8(CompanyCaptions[i]), field);
        // m_companyFields keeps the form order, which is the order saveCompany sends and
        // companyFields() hands out.
        m_companyFields << field;
    }
    // first() relies on the loop having added at least one field.
    m_companyFields.first()->setReadOnly(true); // the company account
    layout->addWidget(group);
    m_saveCompanyButton = namedButton(QStringLiteral("修改登记信息"), "bsSkinButton90", page);
    connect(m_saveCompanyButton, &QPushButton::clicked, this, &AdminPages::saveCompany);
    auto *row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(m_saveCompanyButton);
    layout->addLayout(row);
    layout->addStretch();
    return page;
}

// Errors from the directory go through the shared prompter as error boxes, while notices go as
// info boxes.
void AdminPages::reportError(const QString &text) {
    m_ctx.prompter->error(this, text);
}

// Departments.

void AdminPages::listDepartments() {
    // These slots only forward to the directory. Results return through the signals connected in
    // the constructor.
    m_directory->listDepartments();
}

void AdminPages::selectDepartment() {
    m_directory->chooseDepartment();
}

void AdminPages::addDepartment() {
    m_directory->addDepartment(m_departmentName->text());
}

void AdminPages::deleteDepartment() {
    m_directory->deleteDepartment();
}

// Agents.

void AdminPages::listAgents() {
    m_directory->listAgents();
}

void AdminPages::refreshDepartments() {
    m_directory->refreshDepartments();
}

void AdminPages::selectAgent() {
    m_directory->chooseAgent();
}

void AdminPages::addAgent() {
    // With no department selected the combo's text is empty, and the directory rejects the agent.
    // The directory also trims the typed texts.
    CompanyDirectory::NewAgent agent;
    agent.department = m_agentDepartment->currentText();
    agent.account = m_agentAccount->text();
    agent.displayName = m_agentDisplayName->text();
    agent.email = m_agentEmail->text();
    agent.mobile = m_agentMobile->text();
    agent.password = m_agentPassword->text();
    // The administrator flag is read from the Yes button; No is the default set when the page is
    // built.
    agent.administrator = m_administratorYes->isChecked();
    m_directory->addAgent(agent);
}

void AdminPages::clearNewAgent() {
    // The department list and the administrator choice stay.
    m_agentDepartment->setCurrentIndex(-1);
    // Clearing runs on agentAdded, which the directory sends only after the service accepts the
    // agent.
    for (QLineEdit *e : {m_agentAccount, m_agentDisplayName, m_agentEmail, m_agentMobile, m_agentPassword})
        e->clear();
}

void AdminPages::deleteAgent() {
    m_directory->deleteAgent();
}

// Company.

void AdminPages::onCompanyPageShown() {
    // companyPageShown may be unset; showing the page then does nothing.
    if (companyPageShown)
        companyPageShown();
}

void AdminPages::saveCompany() {
    QStringList fields;
    // Sends the texts in form order; CompanyDirectory::saveCompany reads them by CompanyField
    // index.
    for (QLineEdit *e : std::as_const(m_companyFields))
        fields.append(e->text());
    m_directory->saveCompany(fields);
}
