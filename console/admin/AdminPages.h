#pragma once

#include "console/admin/CompanyDirectory.h"
#include "console/service/ServiceChannel.h"

#include <QList>
#include <QWidget>

#include <functional>

struct AppContext;
class AppFunPort;
class DataQuery;
class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTableView;
class QTreeWidget;
class QTreeWidgetItem;

// The administration area of the console window: shows the company's
// departments and agents as the company directory lists them, the prompt
// options and the company's registration data, and forwards the operator's
// adds, deletes and changes to the directory.
class AdminPages : public QWidget {
    Q_OBJECT
public:
    // `directoryChannel` adds and deletes departments and agents;
    // `companyChannel` lists departments and changes the company data. Both
    // belong to the console window.
    AdminPages(AppContext &context, ServiceChannel<AppFunPort> &directoryChannel,
               ServiceChannel<AppFunPort> &companyChannel, QWidget *parent = nullptr);

    // Puts the two trees of the navigation tab "系统管理" into that tab.
    void buildNavigation(QWidget *tab);
    // Shows the page of that caption; false when there is none.
    bool showPage(const QString &caption);

    // The eleven fields of the company page, in the order GetCompany fills them.
    const QList<QLineEdit *> &companyFields() const { return m_companyFields; }
    // Called each time the company page is shown: starts the company worker.
    std::function<void()> companyPageShown;

    CompanyDirectory &directory() { return *m_directory; }

Q_SIGNALS:
    // A line for the status bar; empty to clear it.
    void statusNotice(const QString &text);

public Q_SLOTS:
    void showPageOfAdminItem(QTreeWidgetItem *item);
    void showPageOfOptionsItem(QTreeWidgetItem *item);
    void listDepartments();
    void selectDepartment();
    void addDepartment();
    void deleteDepartment();
    void listAgents();
    // Asks the service for the company's departments, which fill the
    // department list of the agent page and join the local ones.
    void refreshDepartments();
    void selectAgent();
    void addAgent();
    void deleteAgent();
    void onCompanyPageShown();
    void saveCompany();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *buildDepartmentPage();
    QWidget *buildAgentPage();
    QWidget *buildPromptPage();
    QWidget *buildCompanyPage();
    QTableView *grid(DataQuery *query, const QStringList &columns, const char *name, QWidget *parent);
    void reportError(const QString &text);
    void clearNewAgent();

    AppContext &m_ctx;
    CompanyDirectory *m_directory;

    QTabWidget *m_pages;
    QWidget *m_departmentPage;
    QWidget *m_agentPage;
    QWidget *m_promptPage;
    QWidget *m_companyPage;

    QTableView *m_departmentGrid;
    QLineEdit *m_departmentName;
    QPushButton *m_addDepartmentButton;
    QPushButton *m_deleteDepartmentButton;
    // The department chosen last, kept hidden.
    QLineEdit *m_chosenDepartment;

    QTableView *m_agentGrid;
    QComboBox *m_agentDepartment;
    QLineEdit *m_agentAccount;
    QLineEdit *m_agentDisplayName;
    QLineEdit *m_agentEmail;
    QLineEdit *m_agentMobile;
    QLineEdit *m_agentPassword;
    QRadioButton *m_administratorYes;
    QRadioButton *m_administratorNo;
    QPushButton *m_addAgentButton;
    QPushButton *m_deleteAgentButton;
    // The agent chosen last, kept hidden.
    QLineEdit *m_chosenAgent;

    QList<QLineEdit *> m_companyFields;
    QPushButton *m_saveCompanyButton;
};
