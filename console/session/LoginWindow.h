#pragma once

#include "console/service/CallLane.h"
#include "console/service/ServiceChannel.h"

#include <QLabel>
#include <QWidget>

#include <memory>
#include <optional>

struct AppContext;
class LoginPort;
class ClickableLabel;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

// The login window, the console's main window. On showing it checks the network
// and the service's version page, then fills in the remembered accounts. Its
// login button keeps the session values for the rest of the run.
class LoginWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int BuiltInVersion = 6;

    explicit LoginWindow(AppContext &context, QWidget *parent = nullptr);
    ~LoginWindow() override;

    // Called once the session values are kept and the window is hidden; opens
    // the console window. Without one, a successful login ends the application.
    std::function<void(LoginWindow *)> onLoggedIn;

    // The version page or CheckUser is on its way.
    bool busy() const { return m_busy; }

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
    QString userIniPath() const;
    void fillRemembered();
    void checkVersion(const std::optional<QString> &page);
    void setBusy(bool busy);
    void keepCredentials(const QString &site, const QString &agent, const QString &password);
    void openMakerPage(const QString &path);

    AppContext &m_ctx;
    ServiceChannel<LoginPort> m_signInChannel;
    // Fetches the version page off this thread.
    std::unique_ptr<CallLane> m_pages;
    bool m_shown = false;
    // A call is on its way: 登录 is off and the cursor busy.
    bool m_busy = false;

    QLineEdit *bsSkinEdit1;
    QLineEdit *bsSkinEdit2;
    QLineEdit *bsSkinPasswordEdit1;
    QComboBox *bsSkinComboBox1;
    QCheckBox *bsSkinCheckRadioBox2;
    QPushButton *bsSkinButton1;
    QPushButton *bsSkinButton2;
    ClickableLabel *bsSkinLinkLabel1;
    ClickableLabel *bsSkinLinkLabel2;
    ClickableLabel *bsSkinLinkLabel3;
    QLabel *Label1;
    QLabel *Label2;
    QLabel *Label3;
};
