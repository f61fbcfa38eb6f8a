#pragma once

#include "console/service/PollSchedule.h"
#include "console/service/ServiceChannel.h"

#include <QObject>
#include <QString>
#include <QStringList>

class AppFunPort;
class DataModule;
class DataQuery;
struct Session;

// The company's departments and agents, kept twice: in the local tables
// 类别设置 and 客服设置 (listed for the administration pages) and in the
// service, told of every add and delete; and the company's registration data,
// sent back to the service. The local checks come first; a local change stays
// when the service cannot be told. Outcomes are signalled: `notice` for what
// the agent is told, `errorReport` for the application's error report.
class CompanyDirectory : public QObject {
    Q_OBJECT
public:
    struct NewAgent {
        QString department; // as chosen, untrimmed
        QString account;
        QString displayName;
        QString email;
        QString mobile;
        QString password; // only its salted hash is kept locally
        bool administrator = false;
    };

    // `directory` adds and deletes departments and agents; `company` lists the
    // service's departments and changes the company data. The session gives
    // the company code of every call.
    static constexpr int RetryMs = 15000;
    static constexpr int RetryCeilingMs = 60000;

    CompanyDirectory(DataModule *data, const Session &session, ServiceChannel<AppFunPort> &directory,
                     ServiceChannel<AppFunPort> &company, QObject *parent = nullptr);

    // The listings behind the two grids; null without a data module.
    DataQuery *departments() const { return m_departments; }
    DataQuery *agents() const { return m_agents; }

    // Lists the local tables again; a failure is an error report.
    void listDepartments();
    void listAgents();

    // Chooses the listing's current department or agent, by name or account.
    void chooseDepartment();
    void chooseAgent();
    QString chosenDepartment() const { return m_chosenDepartment; }
    QString chosenAgent() const { return m_chosenAgent; }

    void addDepartment(const QString &name);
    // Deletes the department chosen last (found again by its name).
    void deleteDepartment();
    void addAgent(const NewAgent &agent);
    // Deletes the agent chosen last (found again by the account).
    void deleteAgent();
    // Asks the service for the company's departments: those the local table
    // lacks are added to it (and listed), and `departmentChoices` gives them
    // all. A failure is said once (`fetchFailed`) and the question asked again
    // a little later until it is answered.
    void refreshDepartments();
    QTimer *retryTimer() { return m_departmentPoll.timer(); }
    // Sends the company page's eleven fields (trimmed; the account and the name
    // are not sent).
    void saveCompany(const QStringList &fields);

Q_SIGNALS:
    void notice(const QString &text);
    void errorReport(const QString &text);
    // The name given is taken already: the name field wants the focus.
    void departmentNameTaken();
    // The service knows of the new department or agent: its fields empty.
    void departmentAdded();
    void agentAdded();
    void chosenDepartmentChanged(const QString &name);
    void chosenAgentChanged(const QString &account);
    // The service's departments, in its order.
    void departmentChoices(const QStringList &names);
    // The departments could not be fetched (said once until they are), and
    // then were.
    void fetchFailed(const QString &text);
    void fetchRecovered();

private:
    void reload(DataQuery *listing, const QString &statement);
    // Makes the row whose column holds the value current, preferring the
    // current row; false when no row of the listing holds it.
    static bool locate(DataQuery *listing, const QString &column, const QString &value);
    // Sends a change of departments or agents; says `succeeded` (after
    // `onSuccess`) or `failed` when the service has answered.
    void tellService(std::function<bool(AppFunPort &)> change, const QString &succeeded,
                     const QString &failed, std::function<void()> onSuccess);
    void setChosenDepartment(const QString &name);
    void askDepartments();
    void takeServiceDepartments(const QStringList &names);
    void setChosenAgent(const QString &account);

    DataQuery *m_departments = nullptr;
    DataQuery *m_agents = nullptr;
    // Looks up and adds the service's departments, apart from the listing.
    DataQuery *m_departmentSync = nullptr;
    const Session &m_session;
    ServiceChannel<AppFunPort> &m_directory;
    ServiceChannel<AppFunPort> &m_company;
    // Departments are asked for when needed; after a failure again and again,
    // after growing pauses, until the service answers.
    PollSchedule m_departmentPoll{0, RetryPause(RetryMs, RetryCeilingMs), this};
    QString m_chosenDepartment;
    QString m_chosenAgent;
};
