#pragma once

#include "console/service/ServiceChannel.h"

#include <QComboBox>
#include <QList>
#include <QWidget>

#include <functional>

struct AppContext;
class AppFunPort;
class DataQuery;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTableView;
class QTreeWidget;
class QTreeWidgetItem;

// A combo box that tells when its list is about to open.
class DropDownComboBox : public QComboBox {
    Q_OBJECT
public:
    using QComboBox::QComboBox;
    void showPopup() override;
Q_SIGNALS:
    void dropDown();
};

// The administration area of the console window: the company's departments and
// agents, kept in the local tables 类别设置 and 客服设置 and in the service, the
// prompt options, and the company's registration data.
class AdminPages : public QWidget {
    Q_OBJECT
public:
    // hr4 adds and deletes departments and agents; hr5 lists departments and
    // changes the company data. Both belong to the console window.
    AdminPages(AppContext &context, ServiceChannel<AppFunPort> &hr4, ServiceChannel<AppFunPort> &hr5,
               QWidget *parent = nullptr);

    // Puts the two trees of the navigation tab "系统管理" into that tab.
    void buildNavigation(QWidget *tab);
    // Shows the page of that caption; false when there is none.
    bool showPage(const QString &caption);

    // The eleven fields of the company page, in the order GetCompany fills them.
    const QList<QLineEdit *> &companyFields() const { return m_companyFields; }
    // Called each time the company page is shown: starts the company worker.
    std::function<void()> companyPageShown;

public Q_SLOTS:
    void showPageOfAdminItem(QTreeWidgetItem *item);
    void showPageOfOptionsItem(QTreeWidgetItem *item);
    void listDepartments();
    void selectDepartment();
    void addDepartment();
    void deleteDepartment();
    void listAgents();
    void loadDepartmentChoices();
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
    QString companyCode() const;
    void reportError(const QString &text);
    // Makes the row whose column holds the value current, preferring the current
    // row; false when no row of the listing holds it.
    static bool locate(DataQuery *query, const QString &column, const QString &value);
    void reload(DataQuery *query, const QString &table);

    AppContext &m_ctx;
    // The console window's clients: m_directoryChannel changes agents and departments,
    // m_companyChannel reads departments and changes the company.
    ServiceChannel<AppFunPort> &m_directoryChannel;
    ServiceChannel<AppFunPort> &m_companyChannel;
    // Sends a change of departments or agents; says `succeeded` (after
    // `onSuccess`) or `failed` when the service has answered.
    void tellService(std::function<bool(AppFunPort &)> change, const QString &succeeded,
                     const QString &failed, std::function<void()> onSuccess);

    QTabWidget *bsSkinPageControl5;
    QWidget *bsSkinTabSheet25;
    QWidget *bsSkinTabSheet16;
    QWidget *bsSkinTabSheet19;
    QWidget *bsSkinTabSheet20;

    QTableView *bsSkinDBGrid15;
    QLineEdit *bsSkinEdit24;
    QPushButton *bsSkinButton71;
    QPushButton *bsSkinButton73;
    QLineEdit *Edit1;

    QTableView *bsSkinDBGrid16;
    DropDownComboBox *TeComboBox1;
    QLineEdit *bsSkinEdit22;
    QLineEdit *bsSkinEdit23;
    QLineEdit *bsSkinEdit26;
    QLineEdit *bsSkinEdit25;
    QLineEdit *bsSkinEdit27;
    QRadioButton *bsSkinCheckRadioBox19;
    QRadioButton *bsSkinCheckRadioBox20;
    QPushButton *bsSkinButton64;
    QPushButton *bsSkinButton66;
    QLineEdit *Edit2;

    QList<QLineEdit *> m_companyFields;
    QPushButton *bsSkinButton90;
};
