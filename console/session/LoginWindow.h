#pragma once

#include "console/session/LoginFlow.h"

#include <QLabel>
#include <QWidget>

#include <functional>
#include <memory>

struct AppContext;
class ClickableLabel;
struct RememberedLogin;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

// The login window, the console's main window. On showing it has the login flow
// check the network and the service's version page, then fills in the
// remembered accounts where the agent has not typed yet; its login button hands
// the flow what the agent entered, and the fields stay locked while the
// sign-in is out.
class LoginWindow : public QWidget {
    Q_OBJECT
public:
    explicit LoginWindow(AppContext &context, QWidget *parent = nullptr);
    ~LoginWindow() override;

    // Called once the session values are kept and the window is hidden; opens
    // the console window. Without one, a successful login ends the application.
    std::function<void(LoginWindow *)> onLoggedIn;

    // The version page or CheckUser is on its way.
    bool busy() const;
    LoginFlow &flow() { return *m_flow; }
    // A line above the fields saying why the agent must sign in (again); an
    // empty text hides it.
    void showReason(const QString &reason);

public Q_SLOTS:
    void checkServiceAndFillRemembered();
    void onLoginClicked();
    void onCancelClicked();
    void onRegisterLinkClicked();
    void onPasswordResetLinkClicked();
    void onSupportLinkClicked();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void fillRemembered(const RememberedLogin &remembered);
    void showSignedIn();
    void showBusy(bool busy);
    void focusField(LoginInput::Field field);
    void openMakerPage(const QString &path);

    AppContext &m_ctx;
    std::unique_ptr<LoginFlow> m_flow;
    bool m_shown = false;
    // The busy cursor is up.
    bool m_busyCursor = false;
    // What the agent has entered himself: the remembered values never
    // overwrite it.
    bool m_accountsTyped = false;
    bool m_statusChosen = false;
    bool m_rememberChosen = false;

    QLabel *m_reasonLabel;
    QLineEdit *m_siteAccountEdit;
    QLineEdit *m_agentAccountEdit;
    QLineEdit *m_passwordEdit;
    QComboBox *m_statusBox;
    QCheckBox *m_rememberBox;
    QPushButton *m_loginButton;
    QPushButton *m_cancelButton;
    ClickableLabel *m_registerLink;
    ClickableLabel *m_passwordResetLink;
    ClickableLabel *m_supportLink;
    // Hidden: the values the login kept.
    QLabel *m_companyCodeLabel;
    QLabel *m_agentAccountLabel;
    QLabel *m_siteAccountLabel;
};
