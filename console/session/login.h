#pragma once

#include <QLabel>
#include <QWidget>

#include <memory>

struct AppContext;
class LoginPort;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

// A label that reacts to a click, for the window's web links.
class LinkLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
Q_SIGNALS:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
};

// The login window, the console's main window. On showing it checks the network
// and the service's version page, then fills in the remembered accounts. Its
// login button keeps the session values for the rest of the run.
class Tfrm_login : public QWidget {
    Q_OBJECT
public:
    static constexpr int BuiltInVersion = 6;

    explicit Tfrm_login(AppContext &context, QWidget *parent = nullptr);
    ~Tfrm_login() override;

    // Session values, held for the whole run once the login succeeded.
    QString companyCode() const;
    QString agentAccount() const;
    QString siteAccount() const;
    // The agent account as typed, for the callers that send it untrimmed.
    QString agentAccountAsTyped() const;

    // Called once the session values are kept and the window is hidden; opens
    // the console window. Without one, a successful login ends the application.
    std::function<void(Tfrm_login *)> onLoggedIn;

public Q_SLOTS:
    void FormShow();
    void bsSkinButton1Click();
    void bsSkinButton2Click();
    void bsSkinLinkLabel1Click();
    void bsSkinLinkLabel2Click();
    void bsSkinLinkLabel3Click();

protected:
    void showEvent(QShowEvent *event) override;

private:
    QString userIniPath() const;
    void fillRemembered();
    void keepCredentials(const QString &site, const QString &agent, const QString &password);
    void openMakerPage(const QString &path);

    AppContext &m_ctx;
    std::unique_ptr<LoginPort> m_HTTPRIO1;
    bool m_shown = false;

    QLineEdit *bsSkinEdit1;
    QLineEdit *bsSkinEdit2;
    QLineEdit *bsSkinPasswordEdit1;
    QComboBox *bsSkinComboBox1;
    QCheckBox *bsSkinCheckRadioBox2;
    QPushButton *bsSkinButton1;
    QPushButton *bsSkinButton2;
    LinkLabel *bsSkinLinkLabel1;
    LinkLabel *bsSkinLinkLabel2;
    LinkLabel *bsSkinLinkLabel3;
    QLabel *Label1;
    QLabel *Label2;
    QLabel *Label3;
};
