#pragma once

#include "console/service/CallLane.h"
#include "console/service/ServiceChannel.h"
#include "console/session/Session.h"
#include "console/session/SignInValues.h"
#include "console/session/UserSettings.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class CredentialStore;
class LoginPort;

// What the agent entered, taken when he pressed 登录: the sign-in works with
// these values only, whatever the fields show later.
struct LoginInput {
    // The fields, in the order the window shows them.
    enum Field { SiteAccount, AgentAccount, Password, Status };

    QString siteAccount;  // as typed
    QString agentAccount; // as typed
    QString password;     // as typed
    QString status;       // the login status chosen ("在线", "隐身"); empty when none
    bool remember = false;
};

// The login's logic under the login window: the version check that decides
// between the updater and the login, the remembered accounts, and the sign-in
// through CheckUser that fills the session. The window shows what it says and
// hands it the agent's input.
class LoginFlow : public QObject {
    Q_OBJECT
public:
    static constexpr int BuiltInVersion = 6;

    // The world the flow works in; every piece may be left empty where it is
    // not needed.
    struct Environment {
        // The system's connected state.
        std::function<bool()> networkOnline;
        // The service's version page and how to fetch it (throws when it cannot).
        QString versionPageUrl;
        std::function<QString(const QString &url)> fetchText;
        // Ends a fetch on its way, from any thread.
        std::function<void()> abortFetch;
        // Where the fetch runs: off this thread, or at once.
        CallMode fetchMode = CallMode::Inline;
        // Starts a program without waiting for it; the folder of the updater.
        std::function<bool(const QString &program)> startDetached;
        QString programDir;
        // Where the password is remembered; none: it is not.
        CredentialStore *credentials = nullptr;
    };

    LoginFlow(Session &session, Environment environment, ServiceChannel<LoginPort> signInChannel,
              QObject *parent = nullptr);
    ~LoginFlow() override;

    // The login statuses in the order offered, the first the default.
    static QStringList statusTexts();
    // The status to offer first: the one chosen at the last login, or the
    // default when none (or none known) was kept.
    QString lastStatus() const;
    // The first field of the input left empty (blanks count as empty).
    static std::optional<LoginInput::Field> missingField(const LoginInput &input);
    // What the agent is told when that field is empty.
    static QString missingText(LoginInput::Field field);

    // The version page or CheckUser is on its way.
    bool busy() const { return m_checking || m_signingIn; }
    // CheckUser is on its way.
    bool signingIn() const { return m_signingIn; }
    // The values of the last successful sign-in, for the console to sign in
    // again with when its session ends.
    const SignInValues &signInValues() const { return m_signedInWith; }

    // Checks the network and the service's version, then reads the remembered
    // accounts (rememberedRead), or says why the console cannot go on.
    void checkService();
    // Signs in with the values taken at the press of 登录: keeps them in user.ini
    // and the credential store, calls CheckUser, and on success fills the
    // session (signedIn). A refusal with the service's reason (a fault's text)
    // tells that reason. Ignored while a call is on its way.
    void signIn(const LoginInput &input);

Q_SIGNALS:
    // A message for the agent.
    void told(const QString &text);
    // The console cannot go on (offline, or the updater takes over): end it.
    void endRequested();
    // The remembered values to fill in; told() follows when not all could be read.
    void rememberedRead(const RememberedLogin &remembered);
    // A field was left empty (told() has said which).
    void incomplete(LoginInput::Field field);
    // The session holds the signed-in agent.
    void signedIn();
    // busy() or signingIn() changed.
    void busyChanged(bool busy);

private:
    void checkVersion(const std::optional<QString> &page);
    void setChecking(bool checking);
    void setSigningIn(bool signingIn);
    void keepCredentials(const LoginInput &input, const QString &site, const QString &agent,
                         const QString &password);

    Session &m_session;
    Environment m_env;
    UserSettings m_settings;
    ServiceChannel<LoginPort> m_signInChannel;
    // Fetches the version page.
    std::unique_ptr<CallLane> m_pages;
    bool m_checking = false;
    bool m_signingIn = false;
    SignInValues m_signedInWith;
};
