#pragma once

#include "console/service/ServiceChannel.h"
#include "console/session/PersonalInfo.h"

#include <QDialog>

#include <memory>

struct AppContext;
class QSpinBox;
class AppFunPort;
class PersonalProfile;
class QLabel;
class QLineEdit;
class QTabWidget;

// The personal options window: the operator's own agent data, the greeting the
// service sends when a visitor opens a chat, and the invitation text, shown from
// the profile core beneath it. Created hidden at start-up and reused; the
// console opens it modally on one page, above every other window of the
// console (the chat window stays on top of the rest) and wholly on screen.
class PersonalOptionsWindow : public QDialog {
    Q_OBJECT
public:
    static constexpr const char *Caption = "个人选项设置";

    // The window's pages, in order.
    enum Page { PersonalPage = 0, GreetingPage = 1, InvitationPage = 2 };

    explicit PersonalOptionsWindow(AppContext &context, QWidget *parent = nullptr);
    ~PersonalOptionsWindow() override;

    PersonalProfile &profile() { return *m_profile; }

    // The console window's client through which the personal page reads the
    // agent's data (GetServerInfo); null while there is no console window.
    void setConsoleClient(ServiceChannel<AppFunPort> *client);
    // Whether a call of the window's is still on its way.
    bool callsInFlight() const;
    // Fills the personal page with what the console read at start-up.
    void fillPersonal(const PersonalInfo &info);
    // Shows the window modally on the page; the page refreshes itself as it shows.
    void openOn(Page page);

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

Q_SIGNALS:
    // The agent chose every how many seconds a waiting request rings (0: once).
    void requestRepeatChanged(int seconds);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *buildPersonalPage();
    QWidget *buildGreetingPage();
    QWidget *buildInvitationPage();
    void showPersonal(const PersonalInfo &info);
    void keepOnScreen();

    AppContext &m_ctx;
    std::unique_ptr<PersonalProfile> m_profile;

    QTabWidget *m_pages;
    QWidget *m_personalPage;
    QWidget *m_greetingPage;
    QWidget *m_invitationPage;
    QLabel *m_siteAccountLabel;
    QLabel *m_agentAccountLabel;
    QLineEdit *m_displayNameEdit;
    QLabel *m_roleLabel;
    QLabel *m_departmentLabel;
    QLineEdit *m_emailEdit;
    QLineEdit *m_mobileEdit;
    QLineEdit *m_passwordEdit;
    // Hidden: the service's administrator flag, as received.
    QLabel *m_adminFlagLabel;
    QLineEdit *m_greetingEdit;
    QSpinBox *m_requestRepeat = nullptr;
    QLineEdit *m_invitationEdit;
};
