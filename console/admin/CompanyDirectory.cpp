/*
 * Keeps the company's departments and agents in step between the local data queries and the
 * service. An add or delete writes the local row first and reloads the listing, then tells the
 * service over the directory channel; the local change stays when the service fails. Department
 * names from the service come through a poll on the company channel, are inserted locally when
 * missing and are passed on as choices. The chosen department and agent are kept by name, so a
 * delete finds the right row after a reload. Outcomes leave only as signals; no widget is touched
 * here.
 */
#include "console/admin/CompanyDirectory.h"

#include "console/data/DataModule.h"
#include "console/data/Statements.h"
#include "console/session/Session.h"
#include "contract/ListSplit.h"
#include "contract/Ports.h"
#include "core/PasswordHash.h"

namespace {

// Shown when a delete finds no chosen row to act on.
const QString AskSelection = QStringLiteral("请确认打开数据集，或者类别不为空？");
// Status text sent with fetchFailed while the department poll keeps retrying.
const QString DepartmentsFailed = QStringLiteral("类别获取失败，稍后自动重试");

// The company page's fields, in the order GetCompany fills them.
enum CompanyField {
    Account,
    Name,
    Site,
    Contact,
    Email,
    Mobile,
    Phone,
    Fax,
    Address,
    PostCode,
    Qq,
    // FieldCount is the number of fields, eleven, and sizes the list saveCompany builds.
    FieldCount
};

// Turns a thrown exception's what() text into the text of errorReport.
QString textOf(const std::exception &e) {
    return QString::fromStdString(e.what());
}

} // namespace

CompanyDirectory::CompanyDirectory(DataModule *data, const Session &session,
                                   ServiceChannel<AppFunPort> &directory, ServiceChannel<AppFunPort> &company,
                                   QObject *parent)
    : QObject(parent)
    , m_session(session)
    , m_directory(directory)
    , m_company(company) {
    // Without a DataModule the three queries stay null, and the methods that use them return
    // early.
    if (data) {
        m_departments = data->departments;
        m_agents = data->agents;
        m_departmentSync = data->newQuery(QStringLiteral("departmentSync"), this);
    }
    m_departmentPoll.timer()->setObjectName(QStringLiteral("departmentRetryTimer"));
    // Every ask the poll makes, whether timed or from askNow, runs askDepartments.
    m_departmentPoll.setAsk([this] { askDepartments(); });
    m_departmentPoll.follow(m_company.watch());
}

// Close, new statement, open, in that order; any exception goes to the caller, which reports it.
void CompanyDirectory::reload(DataQuery *listing, const QString &statement) {
    listing->Close();
    listing->SetSQL(statement);
    listing->Open();
}

// Keeps the current row when it already matches, so the listing does not move. Otherwise scans
// from row 0 and leaves the match current. With no match it returns false and the current row is
// the last one scanned. Values are compared after trimming.
bool CompanyDirectory::locate(DataQuery *listing, const QString &column, const QString &value) {
    if (listing->CurrentRow() >= 0 && listing->FieldText(column).trimmed() == value)
        return true;
    for (int row = 0; row < listing->RecordCount(); ++row) {
        listing->SetCurrentRow(row);
        if (listing->FieldText(column).trimmed() == value)
            return true;
    }
    return false;
}

void CompanyDirectory::setChosenDepartment(const QString &name) {
    m_chosenDepartment = name;
    Q_EMIT chosenDepartmentChanged(name);
}

void CompanyDirectory::setChosenAgent(const QString &account) {
    m_chosenAgent = account;
    Q_EMIT chosenAgentChanged(account);
}

// Departments.

void CompanyDirectory::listDepartments() {
    if (!m_departments)
        return;
    try {
        reload(m_departments, statements::SelectDepartments);
    } catch (const std::exception &e) {
        Q_EMIT errorReport(textOf(e));
    }
}

// Reads the name from the listing's current row, which the grid click has just set.
void CompanyDirectory::chooseDepartment() {
    if (m_departments && m_departments->Active() && !m_departments->IsEmpty())
        setChosenDepartment(m_departments->FieldText(QStringLiteral("类别")));
}

// The empty check comes before the null check, so an empty name is refused even without data. The
// steps are: look the name up, refuse a duplicate, insert, reload, then tell the service.
void CompanyDirectory::addDepartment(const QString &typed) {
    const QString name = typed.trimmed();
    if (name.isEmpty()) {
        Q_EMIT notice(QStringLiteral("请输入类别名称!"));
        return;
    }
    if (!m_departments)
        return;
    DataQuery *q = m_departments;
    try {
        q->Close();
        q->SetSQL(statements::SelectDepartmentByName);
        q->Bind(QStringLiteral(":a"), name);
        q->Open();
    } catch (const std::exception &e) {
        Q_EMIT errorReport(textOf(e));
        return;
    }
    // A row found means the name exists locally; departmentNameTaken sends focus back to the name
    // edit.
    if (!q->IsEmpty()) {
        Q_EMIT notice(QStringLiteral("该类别已经存在,请重新输入！"));
        Q_EMIT departmentNameTaken();
        return;
    }
    try {
        q->Close();
        q->SetSQL(statements::InsertDepartment);
        q->Bind(QStringLiteral(":a"), name);
        q->ExecSQL();
        reload(q, statements::SelectDepartments);
    } catch (const std::exception &) {
        Q_EMIT notice(QStringLiteral("添加类别失败!"));
        return;
    }
    // The local row stays even when the service cannot be told.
    tellService(
        [name, company = m_session.companyCode](AppFunPort &port) { return port.AddDepart(name, company); },
        QStringLiteral("添加类别成功!"), QStringLiteral("添加类别失败!"),
        [this] {
            // Runs only after the service accepts the new department.
            Q_EMIT departmentAdded();
            refreshDepartments(); // the choices follow
        });
}

void CompanyDirectory::deleteDepartment() {
    DataQuery *q = m_departments;
    const QString name = m_chosenDepartment.trimmed();
    // The row deleted is the one chosen, found again by its name: a reload in
    // between makes the first row current, and that row must not go instead.
    if (!q || !q->Active() || q->IsEmpty() || name.isEmpty() || !locate(q, QStringLiteral("类别"), name)) {
        Q_EMIT notice(AskSelection);
        return;
    }
    try {
        q->DeleteCurrent();
        reload(q, statements::SelectDepartments);
    } catch (const std::exception &) {
        Q_EMIT notice(QStringLiteral("删除类别失败！"));
        return;
    }
    tellService(
        [name, company = m_session.companyCode](AppFunPort &port) { return port.DelDepart(name, company); },
        QStringLiteral("删除类别成功！"), QStringLiteral("删除类别失败！"),
        [this] {
            setChosenDepartment(QString());
            refreshDepartments();
        });
}

// Asks at once instead of waiting for the poll's next turn.
void CompanyDirectory::refreshDepartments() {
    m_departmentPoll.askNow();
}

void CompanyDirectory::askDepartments() {
    m_company.call(
        this, [company = m_session.companyCode](AppFunPort &port) { return port.GetDepart(company); },
        [this](const CallReply<QString> &reply) {
            // A failed reply sends fetchFailed only when failed() says so; a successful one sends
            // fetchRecovered only when answered() says so.
            if (!reply.ok()) {
                if (m_departmentPoll.failed())
                    Q_EMIT fetchFailed(DepartmentsFailed);
                return;
            }
            // The service sends the names as one comma-separated string.
            const QStringList names = splitList(reply.value(), QLatin1Char(','));
            takeServiceDepartments(names);
            Q_EMIT departmentChoices(names);
            if (m_departmentPoll.answered())
                Q_EMIT fetchRecovered();
        });
}

// Inserts each service name missing locally, using its own query so the grid's query keeps its
// rows. Blank names are skipped. For example, service "A,B," with local A inserts only B. The grid
// reloads only when something was added and it was open.
void CompanyDirectory::takeServiceDepartments(const QStringList &names) {
    if (!m_departmentSync)
        return;
    bool added = false;
    try {
        for (const QString &listed : names) {
            const QString name = listed.trimmed();
            if (name.isEmpty())
                continue;
            m_departmentSync->Close();
            m_departmentSync->SetSQL(statements::SelectDepartmentByName);
            m_departmentSync->Bind(QStringLiteral(":a"), name);
            m_departmentSync->Open();
            if (!m_departmentSync->IsEmpty())
                continue;
            m_departmentSync->Close();
            m_departmentSync->SetSQL(statements::InsertDepartment);
            m_departmentSync->Bind(QStringLiteral(":a"), name);
            m_departmentSync->ExecSQL();
            added = true;
        }
        m_departmentSync->Close();
        if (added && m_departments->Active())
            reload(m_departments, statements::SelectDepartments);
    } catch (const std::exception &e) {
        Q_EMIT errorReport(textOf(e));
    }
}

// Agents.

void CompanyDirectory::listAgents() {
    if (!m_agents)
        return;
    try {
        reload(m_agents, statements::SelectAgents);
    } catch (const std::exception &e) {
        Q_EMIT errorReport(textOf(e));
    }
}

void CompanyDirectory::chooseAgent() {
    if (m_agents && m_agents->Active() && !m_agents->IsEmpty())
        setChosenAgent(m_agents->FieldText(QStringLiteral("用户ID")));
}

// The department is checked as given, while the other five texts are trimmed first. Every field
// must be non-empty before anything is looked up.
void CompanyDirectory::addAgent(const NewAgent &typed) {
    NewAgent a = typed;
    for (QString *text : {&a.account, &a.displayName, &a.email, &a.mobile, &a.password})
        *text = text->trimmed();
    if (a.department.isEmpty() || a.account.isEmpty() || a.displayName.isEmpty() || a.email.isEmpty() ||
        a.mobile.isEmpty() || a.password.isEmpty()) {
        Q_EMIT notice(QStringLiteral("请填写完整数据!"));
        return;
    }
    if (!m_agents)
        return;
    DataQuery *q = m_agents;
    // The account must not exist locally; the insert and the service call follow only then.
    try {
        q->Close();
        q->SetSQL(statements::SelectAgentByAccount);
        q->Bind(QStringLiteral(":a"), a.account);
        q->Open();
        if (!q->IsEmpty()) {
            Q_EMIT notice(QStringLiteral("用户ID已经存在,请重新输入！"));
            return;
        }
        q->Close();
        q->SetSQL(statements::InsertAgent);
        q->Bind(QStringLiteral(":a1"), a.department);
        q->Bind(QStringLiteral(":a2"), a.account);
        q->Bind(QStringLiteral(":a3"), a.displayName);
        q->Bind(QStringLiteral(":a4"), a.email);
        q->Bind(QStringLiteral(":a5"), a.mobile);
        // Only a salted hash of the password is kept on this computer.
        q->Bind(QStringLiteral(":a6"), hashPassword(a.password).text());
        q->Bind(QStringLiteral(":a7"), a.administrator ? QStringLiteral("true") : QStringLiteral("false"));
        q->ExecSQL();
        m_directory.call(
            this,
            [a, company = m_session.companyCode](AppFunPort &port) {
                // The service gets the typed password; only the local row holds the hash.
                return port.AddService(a.account, a.displayName, a.password, a.department, a.email, a.mobile,
                                       a.administrator, company);
            },
            [this, q](const CallReply<bool> &reply) {
                try {
                    if (!reply.ok()) {
                        // The local row stays; the grid shows it all the same.
                        reload(q, statements::SelectAgents);
                        Q_EMIT errorReport(reply.message());
                        return;
                    }
                    Q_EMIT agentAdded();
                    reload(q, statements::SelectAgents);
                    Q_EMIT notice(QStringLiteral("添加客服成功!"));
                } catch (const std::exception &e) {
                    Q_EMIT errorReport(textOf(e));
                }
            });
    } catch (const std::exception &e) {
        Q_EMIT errorReport(textOf(e));
    }
}

void CompanyDirectory::deleteAgent() {
    DataQuery *q = m_agents;
    const QString account = m_chosenAgent.trimmed();
    if (!q || !q->Active() || q->IsEmpty() || account.isEmpty() ||
        !locate(q, QStringLiteral("用户ID"), account)) {
        Q_EMIT notice(AskSelection);
        return;
    }
    try {
        q->DeleteCurrent();
        reload(q, statements::SelectAgents);
    } catch (const std::exception &) {
        Q_EMIT notice(QStringLiteral("删除客服失败！"));
        return;
    }
    tellService([account, company = m_session.companyCode](
                    AppFunPort &port) { return port.DelService(account, company); },
                QStringLiteral("删除客服成功！"), QStringLiteral("删除客服失败！"),
                [this] { setChosenAgent(QString()); });
}

// Company.

void CompanyDirectory::saveCompany(const QStringList &fields) {
    // value() pads missing entries with empty strings and extra entries are ignored. For example,
    // nine fields give empty fax-free tail values f[9] and f[10].
    QStringList f;
    for (int i = 0; i < FieldCount; ++i)
        f.append(fields.value(i).trimmed());
    // The company account and name are not sent: they cannot be changed here.
    m_company.call(
        this,
        [f, company = m_session.companyCode](AppFunPort &port) {
            return port.UpdateCompany(f[Contact], f[Email], f[Phone], f[Mobile], f[Address], f[Fax],
                                      f[PostCode], f[Qq], f[Site], company);
        },
        [this](const CallReply<bool> &reply) {
            if (!reply.ok()) {
                Q_EMIT errorReport(reply.message());
                return;
            }
            // A reply that arrives but carries false is shown as a failed change.
            Q_EMIT notice(reply.value() ? QStringLiteral("修改成功！") : QStringLiteral("修改失败！"));
        });
}

// Sends one change over the directory channel. A failed reply gives the failure notice; otherwise
// onSuccess runs first, then the success notice.
void CompanyDirectory::tellService(std::function<bool(AppFunPort &)> change, const QString &succeeded,
                                   const QString &failed, std::function<void()> onSuccess) {
    m_directory.call(
        this, std::move(change),
        [this, succeeded, failed, onSuccess = std::move(onSuccess)](const CallReply<bool> &reply) {
            if (!reply.ok()) {
                Q_EMIT notice(failed);
                return;
            }
            onSuccess();
            Q_EMIT notice(succeeded);
        });
}
