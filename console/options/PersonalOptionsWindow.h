#pragma once

#include "console/service/ServiceChannel.h"
#include "console/session/PersonalInfo.h"

#include <QDialog>

#include <memory>
#include <optional>

struct AppContext;
class AppFunPort;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;

// The personal options window: the operator's own agent data, the greeting the
// service sends when a visitor opens a chat, and the invitation text. Created
// hidden at start-up and reused; the console opens it modally on one page.
class PersonalOptionsWindow : public QDialog {
    Q_OBJECT
public:
    static constexpr const char *Caption = "个人选项设置";

    // The pages of RzPageControl1, in order.
    enum Page { PersonalPage = 0, GreetingPage = 1, InvitationPage = 2 };

    explicit PersonalOptionsWindow(AppContext &context, QWidget *parent = nullptr);
    ~PersonalOptionsWindow() override;

    // The console window's client through which the personal page reads the
    // agent's data (GetServerInfo); null while there is no console window.
    void setConsoleClient(ServiceChannel<AppFunPort> *client) { m_consoleClient = client; }
    // Whether a call of the window's is still on its way.
    bool callsInFlight() const {
        return m_profileChannel.busy() || (m_consoleClient && m_consoleClient->busy());
    }
    // Fills the personal page with what the console read at start-up.
    void fillPersonal(const PersonalInfo &info);
    // Shows the window modally on the page; the page refreshes itself as it shows.
    void openOn(Page page);

    // The administrator flag as EditService sends it: "true" or "false" in any
    // letter case, or a number where 0 is false; nothing for any other text.
    static std::optional<bool> readFlag(const QString &text);

public Q_SLOTS:
    void loadPersonalInfo();
    void savePersonalInfo();
    void closeFromPersonalPage();
    void loadGreeting();
    void saveGreeting();
    void closeFromGreetingPage();
    void loadInvitation();
    void saveInvitation();
    void closeFromInvitationPage();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *buildPersonalPage();
    QWidget *buildGreetingPage();
    QWidget *buildInvitationPage();
    QString userIniPath() const;
    QString companyCode() const;
    QString agentAccount() const;
    // Keeps a text in user.ini and sends it with one of the title operations.
    // Keeps the text in user.ini, then sends it; `saved` is said when the
    // service has it.
    void saveTitle(const QString &section, const QString &text, bool greeting, const QString &saved);
    void reportError(const QString &text);

    AppContext &m_ctx;
    ServiceChannel<AppFunPort> m_profileChannel;
    // The console window's client that reads the agent's information.
    ServiceChannel<AppFunPort> *m_consoleClient = nullptr;

    QTabWidget *RzPageControl1;
    QWidget *TabSheet2;
    QWidget *TabSheet3;
    QWidget *TabSheet5;
    QLabel *bsSkinLabel1;
    QLabel *bsSkinLabel2;
    QLineEdit *bsSkinEdit1;
    QLabel *bsSkinLabel4;
    QLabel *bsSkinLabel3;
    QLineEdit *bsSkinEdit2;
    QLineEdit *bsSkinEdit3;
    QLineEdit *bsSkinPasswordEdit2;
    QLabel *Label1;
    QLineEdit *bsSkinEdit7;
    QLineEdit *bsSkinEdit4;
};
