#include "console/admin/AdminPages.h"
#include "console/data/Statements.h"

#include "console/data/DataModule.h"
#include "console/session/AppContext.h"
#include "console/session/LoginWindow.h"
#include "contract/ListSplit.h"
#include "contract/Ports.h"
#include "core/PasswordHash.h"
#include "widgets/Prompter.h"
#include "widgets/WidgetHelpers.h"

#include <QButtonGroup>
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

const QString AskSelection = QStringLiteral("请确认打开数据集，或者类别不为空？");

const char *const CompanyCaptions[] = {"公司账号：", "公司名称：", "公司网址：", "联系人：",
                                       "电子邮件：", "手    机：", "联系电话：", "传    真：",
                                       "地址：",     "邮编：",     "QQ："};
const char *const CompanyFieldNames[] = {
    "companyAccount", "companyName", "companySite",    "companyContact",  "companyEmail", "companyMobile",
    "companyPhone",   "companyFax",  "companyAddress", "companyPostCode", "companyQq"};
enum CompanyField { Account, Name, Site, Contact, Email, Mobile, Phone, Fax, Address, PostCode, Qq };

} // namespace

void DropDownComboBox::showPopup() {
    Q_EMIT dropDown();
    QComboBox::showPopup();
}

AdminPages::AdminPages(AppContext &context, ServiceChannel<AppFunPort> &hr4, ServiceChannel<AppFunPort> &hr5,
                       QWidget *parent)
    : QWidget(parent)
    , m_ctx(context)
    , m_directoryChannel(hr4)
    , m_companyChannel(hr5) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    bsSkinPageControl5 = new QTabWidget(this);
    bsSkinPageControl5->setObjectName(QStringLiteral("bsSkinPageControl5"));
    bsSkinTabSheet25 = buildDepartmentPage();
    bsSkinTabSheet25->setObjectName(QStringLiteral("bsSkinTabSheet25"));
    bsSkinTabSheet16 = buildAgentPage();
    bsSkinTabSheet16->setObjectName(QStringLiteral("bsSkinTabSheet16"));
    bsSkinTabSheet19 = buildPromptPage();
    bsSkinTabSheet19->setObjectName(QStringLiteral("bsSkinTabSheet19"));
    bsSkinTabSheet20 = buildCompanyPage();
    bsSkinTabSheet20->setObjectName(QStringLiteral("bsSkinTabSheet20"));
    bsSkinPageControl5->addTab(bsSkinTabSheet25, QStringLiteral("类别设置"));
    bsSkinPageControl5->addTab(bsSkinTabSheet16, QStringLiteral("客服设置"));
    bsSkinPageControl5->addTab(bsSkinTabSheet19, QStringLiteral("提示设置"));
    bsSkinPageControl5->addTab(bsSkinTabSheet20, QStringLiteral("公司信息"));
    bsSkinPageControl5->setCurrentIndex(0);
    for (QWidget *page : {bsSkinTabSheet25, bsSkinTabSheet16, bsSkinTabSheet20})
        page->installEventFilter(this);
    layout->addWidget(bsSkinPageControl5);
}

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

bool AdminPages::showPage(const QString &caption) {
    for (int i = 0; i < bsSkinPageControl5->count(); ++i) {
        if (bsSkinPageControl5->tabText(i) == caption) {
            bsSkinPageControl5->setCurrentIndex(i);
            return true;
        }
    }
    return false;
}

void AdminPages::showPageOfAdminItem(QTreeWidgetItem *item) {
    if (item)
        showPage(item->text(0));
}

void AdminPages::showPageOfOptionsItem(QTreeWidgetItem *item) {
    if (item)
        showPage(item->text(0));
}

bool AdminPages::eventFilter(QObject *watched, QEvent *event) {
    // A page reloads each time it comes into view.
    if (event->type() == QEvent::Show && !event->spontaneous()) {
        if (watched == bsSkinTabSheet25)
            listDepartments();
        else if (watched == bsSkinTabSheet16)
            listAgents();
        else if (watched == bsSkinTabSheet20)
            onCompanyPageShown();
    }
    return QWidget::eventFilter(watched, event);
}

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
    QSqlQueryModel *model = query->model();
    view->setModel(model);
    // The grid shows the named columns, in their order; the others (the key, the
    // password hash) stay hidden. Applied again after every reload.
    auto arrange = [view, model, columns] {
        QHeaderView *header = view->horizontalHeader();
        const QSqlRecord record = model->record();
        int visual = 0;
        for (const QString &column : columns) {
            const int logical = record.indexOf(column);
            if (logical < 0)
                continue;
            header->moveSection(header->visualIndex(logical), visual++);
        }
        for (int i = 0; i < record.count(); ++i)
            header->setSectionHidden(i, !columns.contains(record.fieldName(i)));
    };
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
    bsSkinDBGrid15 =
        grid(m_ctx.dm ? m_ctx.dm->ADDLB : nullptr, {QStringLiteral("类别")}, "bsSkinDBGrid15", page);
    connect(bsSkinDBGrid15, &QTableView::clicked, this, [this](const QModelIndex &index) {
        if (m_ctx.dm && index.isValid())
            m_ctx.dm->ADDLB->SetCurrentRow(index.row());
        selectDepartment();
    });
    layout->addWidget(bsSkinDBGrid15, 1);

    auto *row = new QHBoxLayout;
    row->addWidget(plainLabel(QStringLiteral("类别名称："), page));
    bsSkinEdit24 = namedEdit("bsSkinEdit24", page);
    row->addWidget(bsSkinEdit24, 1);
    bsSkinButton71 = namedButton(QStringLiteral("添加"), "bsSkinButton71", page);
    bsSkinButton73 = namedButton(QStringLiteral("删除"), "bsSkinButton73", page);
    row->addWidget(bsSkinButton71);
    row->addWidget(bsSkinButton73);
    connect(bsSkinButton71, &QPushButton::clicked, this, &AdminPages::addDepartment);
    connect(bsSkinButton73, &QPushButton::clicked, this, &AdminPages::deleteDepartment);
    Edit1 = namedEdit("Edit1", page);
    Edit1->hide();
    layout->addLayout(row);
    return page;
}

QWidget *AdminPages::buildAgentPage() {
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    bsSkinDBGrid16 =
        grid(m_ctx.dm ? m_ctx.dm->ADDKF : nullptr,
             {QStringLiteral("所属类别"), QStringLiteral("用户ID"), QStringLiteral("显示名称"),
              QStringLiteral("电子邮件"), QStringLiteral("手机号码"), QStringLiteral("系统管理员")},
             "bsSkinDBGrid16", page);
    connect(bsSkinDBGrid16, &QTableView::clicked, this, [this](const QModelIndex &index) {
        if (m_ctx.dm && index.isValid())
            m_ctx.dm->ADDKF->SetCurrentRow(index.row());
        selectAgent();
    });
    layout->addWidget(bsSkinDBGrid16, 1);

    auto *form = new QGridLayout;
    TeComboBox1 = new DropDownComboBox(page);
    TeComboBox1->setObjectName(QStringLiteral("TeComboBox1"));
    connect(TeComboBox1, &DropDownComboBox::dropDown, this, &AdminPages::loadDepartmentChoices);
    bsSkinEdit22 = namedEdit("bsSkinEdit22", page);
    bsSkinEdit23 = namedEdit("bsSkinEdit23", page);
    bsSkinEdit26 = namedEdit("bsSkinEdit26", page);
    bsSkinEdit25 = namedEdit("bsSkinEdit25", page);
    bsSkinEdit27 = namedEdit("bsSkinEdit27", page);
    bsSkinEdit27->setEchoMode(QLineEdit::Password);
    const struct {
        const char *caption;
        QWidget *field;
    } fields[] = {{"用户类别：", TeComboBox1},  {"客服账号：", bsSkinEdit22},
                  {"显示名称：", bsSkinEdit23}, {"电子邮件：", bsSkinEdit26},
                  {"手机号码：", bsSkinEdit25}, {"密        码：", bsSkinEdit27}};
    int r = 0;
    for (const auto &f : fields) {
        form->addWidget(plainLabel(QString::fromUtf8(f.caption), page), r / 2, (r % 2) * 2, Qt::AlignRight);
        form->addWidget(f.field, r / 2, (r % 2) * 2 + 1);
        ++r;
    }
    auto *adminRow = new QHBoxLayout;
    adminRow->addWidget(plainLabel(QStringLiteral("系统管理员："), page));
    bsSkinCheckRadioBox19 = new QRadioButton(QStringLiteral("是"), page);
    bsSkinCheckRadioBox19->setObjectName(QStringLiteral("bsSkinCheckRadioBox19"));
    bsSkinCheckRadioBox20 = new QRadioButton(QStringLiteral("否"), page);
    bsSkinCheckRadioBox20->setObjectName(QStringLiteral("bsSkinCheckRadioBox20"));
    auto *adminGroup = new QButtonGroup(page);
    adminGroup->addButton(bsSkinCheckRadioBox19);
    adminGroup->addButton(bsSkinCheckRadioBox20);
    bsSkinCheckRadioBox19->setChecked(true);
    adminRow->addWidget(bsSkinCheckRadioBox19);
    adminRow->addWidget(bsSkinCheckRadioBox20);
    adminRow->addStretch();
    bsSkinButton64 = namedButton(QStringLiteral("添加"), "bsSkinButton64", page);
    bsSkinButton66 = namedButton(QStringLiteral("删除"), "bsSkinButton66", page);
    adminRow->addWidget(bsSkinButton64);
    adminRow->addWidget(bsSkinButton66);
    connect(bsSkinButton64, &QPushButton::clicked, this, &AdminPages::addAgent);
    connect(bsSkinButton66, &QPushButton::clicked, this, &AdminPages::deleteAgent);
    Edit2 = namedEdit("Edit2", page);
    Edit2->hide();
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
    for (int i = 0; i < int(std::size(CompanyCaptions)); ++i) {
        QLineEdit *field = namedEdit(CompanyFieldNames[i], group);
        form->addRow(QString::fromUtf8(CompanyCaptions[i]), field);
        m_companyFields << field;
    }
    m_companyFields[Account]->setReadOnly(true);
    layout->addWidget(group);
    bsSkinButton90 = namedButton(QStringLiteral("修改登记信息"), "bsSkinButton90", page);
    connect(bsSkinButton90, &QPushButton::clicked, this, &AdminPages::saveCompany);
    auto *row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(bsSkinButton90);
    layout->addLayout(row);
    layout->addStretch();
    return page;
}

QString AdminPages::companyCode() const {
    return m_ctx.session.companyCode;
}

void AdminPages::reportError(const QString &text) {
    m_ctx.prompter->error(this, text);
}

bool AdminPages::locate(DataQuery *query, const QString &column, const QString &value) {
    if (query->CurrentRow() >= 0 && query->FieldText(column).trimmed() == value)
        return true;
    for (int row = 0; row < query->RecordCount(); ++row) {
        query->SetCurrentRow(row);
        if (query->FieldText(column).trimmed() == value)
            return true;
    }
    return false;
}

void AdminPages::reload(DataQuery *query, const QString &statement) {
    query->Close();
    query->SetSQL(statement);
    query->Open();
}

// Departments.

void AdminPages::listDepartments() {
    if (!m_ctx.dm)
        return;
    try {
        reload(m_ctx.dm->ADDLB, statements::SelectDepartments);
    } catch (const std::exception &e) {
        reportError(QString::fromStdString(e.what()));
    }
}

void AdminPages::selectDepartment() {
    DataQuery *q = m_ctx.dm ? m_ctx.dm->ADDLB : nullptr;
    if (q && q->Active() && !q->IsEmpty())
        Edit1->setText(q->FieldText(QStringLiteral("类别")));
}

void AdminPages::addDepartment() {
    const QString name = bsSkinEdit24->text().trimmed();
    if (name.isEmpty()) {
        m_ctx.prompter->info(this, QStringLiteral("请输入类别名称!"));
        return;
    }
    DataQuery *q = m_ctx.dm->ADDLB;
    try {
        q->Close();
        q->SetSQL(statements::SelectDepartmentByName);
        q->Bind(QStringLiteral(":a"), name);
        q->Open();
    } catch (const std::exception &e) {
        reportError(QString::fromStdString(e.what()));
        return;
    }
    if (!q->IsEmpty()) {
        m_ctx.prompter->info(this, QStringLiteral("该类别已经存在,请重新输入！"));
        bsSkinEdit24->setFocus();
        return;
    }
    try {
        q->Close();
        q->SetSQL(statements::InsertDepartment);
        q->Bind(QStringLiteral(":a"), name);
        q->ExecSQL();
        reload(q, statements::SelectDepartments);
    } catch (const std::exception &) {
        m_ctx.prompter->info(this, QStringLiteral("添加类别失败!"));
        return;
    }
    // The local row stays even when the service cannot be told.
    tellService([name, company = companyCode()](AppFunPort &port) { return port.AddDepart(name, company); },
                QStringLiteral("添加类别成功!"), QStringLiteral("添加类别失败!"),
                [this] { bsSkinEdit24->clear(); });
}

void AdminPages::deleteDepartment() {
    DataQuery *q = m_ctx.dm->ADDLB;
    const QString name = Edit1->text().trimmed();
    // The row deleted is the one clicked, found again by its name: a reload in
    // between makes the first row current, and that row must not go instead.
    if (!q->Active() || q->IsEmpty() || name.isEmpty() || !locate(q, QStringLiteral("类别"), name)) {
        m_ctx.prompter->info(this, AskSelection);
        return;
    }
    try {
        q->DeleteCurrent();
        reload(q, statements::SelectDepartments);
    } catch (const std::exception &) {
        m_ctx.prompter->info(this, QStringLiteral("删除类别失败！"));
        return;
    }
    tellService([name, company = companyCode()](AppFunPort &port) { return port.DelDepart(name, company); },
                QStringLiteral("删除类别成功！"), QStringLiteral("删除类别失败！"),
                [this] { Edit1->clear(); });
}

// Agents.

void AdminPages::listAgents() {
    if (!m_ctx.dm)
        return;
    try {
        reload(m_ctx.dm->ADDKF, statements::SelectAgents);
    } catch (const std::exception &e) {
        reportError(QString::fromStdString(e.what()));
    }
}

void AdminPages::loadDepartmentChoices() {
    TeComboBox1->clear();
    // The service's departments, not the local table's; the list fills when
    // they arrive.
    m_companyChannel.call(
        this, [company = companyCode()](AppFunPort &port) { return port.GetDepart(company); },
        [this](const CallReply<QString> &reply) {
            if (!reply.ok()) {
                reportError(reply.message());
                return;
            }
            TeComboBox1->clear();
            TeComboBox1->addItems(splitList(reply.value(), QLatin1Char(',')));
            TeComboBox1->setCurrentIndex(-1);
        });
}

void AdminPages::selectAgent() {
    DataQuery *q = m_ctx.dm ? m_ctx.dm->ADDKF : nullptr;
    if (q && q->Active() && !q->IsEmpty())
        Edit2->setText(q->FieldText(QStringLiteral("用户ID")));
}

void AdminPages::addAgent() {
    const QString department = TeComboBox1->currentText();
    const QString account = bsSkinEdit22->text().trimmed();
    const QString displayName = bsSkinEdit23->text().trimmed();
    const QString email = bsSkinEdit26->text().trimmed();
    const QString mobile = bsSkinEdit25->text().trimmed();
    const QString password = bsSkinEdit27->text().trimmed();
    if (department.isEmpty() || account.isEmpty() || displayName.isEmpty() || email.isEmpty() ||
        mobile.isEmpty() || password.isEmpty()) {
        m_ctx.prompter->info(this, QStringLiteral("请填写完整数据!"));
        return;
    }
    DataQuery *q = m_ctx.dm->ADDKF;
    try {
        q->Close();
        q->SetSQL(statements::SelectAgentByAccount);
        q->Bind(QStringLiteral(":a"), account);
        q->Open();
        if (!q->IsEmpty()) {
            m_ctx.prompter->info(this, QStringLiteral("用户ID已经存在,请重新输入！"));
            return;
        }
        const bool admin = bsSkinCheckRadioBox19->isChecked();
        q->Close();
        q->SetSQL(statements::InsertAgent);
        q->Bind(QStringLiteral(":a1"), department);
        q->Bind(QStringLiteral(":a2"), account);
        q->Bind(QStringLiteral(":a3"), displayName);
        q->Bind(QStringLiteral(":a4"), email);
        q->Bind(QStringLiteral(":a5"), mobile);
        // Only a salted hash of the password is kept on this computer.
        q->Bind(QStringLiteral(":a6"), hashPassword(password).text());
        q->Bind(QStringLiteral(":a7"), admin ? QStringLiteral("true") : QStringLiteral("false"));
        q->ExecSQL();
        m_directoryChannel.call(
            this,
            [=, company = companyCode()](AppFunPort &port) {
                return port.AddService(account, displayName, password, department, email, mobile, admin,
                                       company);
            },
            [this, q](const CallReply<bool> &reply) {
                try {
                    if (!reply.ok()) {
                        // The local row stays; the grid shows it all the same.
                        reload(q, statements::SelectAgents);
                        reportError(reply.message());
                        return;
                    }
                    TeComboBox1->clear();
                    for (QLineEdit *e :
                         {bsSkinEdit22, bsSkinEdit23, bsSkinEdit26, bsSkinEdit25, bsSkinEdit27})
                        e->clear();
                    reload(q, statements::SelectAgents);
                    m_ctx.prompter->info(this, QStringLiteral("添加客服成功!"));
                } catch (const std::exception &e) {
                    reportError(QString::fromStdString(e.what()));
                }
            });
    } catch (const std::exception &e) {
        reportError(QString::fromStdString(e.what()));
    }
}

void AdminPages::deleteAgent() {
    DataQuery *q = m_ctx.dm->ADDKF;
    const QString account = Edit2->text().trimmed();
    if (!q->Active() || q->IsEmpty() || account.isEmpty() || !locate(q, QStringLiteral("用户ID"), account)) {
        m_ctx.prompter->info(this, AskSelection);
        return;
    }
    try {
        q->DeleteCurrent();
        reload(q, statements::SelectAgents);
    } catch (const std::exception &) {
        m_ctx.prompter->info(this, QStringLiteral("删除客服失败！"));
        return;
    }
    tellService(
        [account, company = companyCode()](AppFunPort &port) { return port.DelService(account, company); },
        QStringLiteral("删除客服成功！"), QStringLiteral("删除客服失败！"), [this] { Edit2->clear(); });
}

// Company.

void AdminPages::onCompanyPageShown() {
    if (companyPageShown)
        companyPageShown();
}

void AdminPages::saveCompany() {
    QStringList f;
    for (QLineEdit *e : m_companyFields)
        f.append(e->text().trimmed());
    // The company account and name are not sent: they cannot be changed here.
    m_companyChannel.call(
        this,
        [f, company = companyCode()](AppFunPort &port) {
            return port.UpdateCompany(f[Contact], f[Email], f[Phone], f[Mobile], f[Address], f[Fax],
                                      f[PostCode], f[Qq], f[Site], company);
        },
        [this](const CallReply<bool> &reply) {
            if (!reply.ok()) {
                reportError(reply.message());
                return;
            }
            m_ctx.prompter->info(this,
                                 reply.value() ? QStringLiteral("修改成功！") : QStringLiteral("修改失败！"));
        });
}

void AdminPages::tellService(std::function<bool(AppFunPort &)> change, const QString &succeeded,
                             const QString &failed, std::function<void()> onSuccess) {
    m_directoryChannel.call(
        this, std::move(change),
        [this, succeeded, failed, onSuccess = std::move(onSuccess)](const CallReply<bool> &reply) {
            if (!reply.ok()) {
                m_ctx.prompter->info(this, failed);
                return;
            }
            onSuccess();
            m_ctx.prompter->info(this, succeeded);
        });
}
