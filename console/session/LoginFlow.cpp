/*
 * Drives the login window's logic. checkService checks the network, fetches the version page on a
 * CallLane, and compares its <chat> number with BuiltInVersion; a newer version starts the updater
 * and ends the console, otherwise the remembered login is read, with the password taken from the
 * credential store. signIn validates the input, saves it to user.ini and the credential store,
 * calls CheckUser through the channel, and on success fills the shared Session. Two flags,
 * checking and signing in, make up busy(), and every change to either is reported through
 * busyChanged.
 */
#include "console/session/LoginFlow.h"

#include "console/session/CredentialStore.h"
#include "console/session/LoginText.h"
#include "contract/Ports.h"
#include "contract/Replies.h"

#include <QDir>

namespace {

// Online maps to status code "1"; any other text maps to "2".
const QString Online = QStringLiteral("在线");
const QString Invisible = QStringLiteral("隐身");

const QString MsgOffline = QStringLiteral("未与网络连接,请连接网络后再使用!");
// MsgFailure and MsgRefused differ only in the width of the exclamation mark, which keeps a failed
// call distinguishable from a refusal.
const QString MsgFailure = QStringLiteral("登录失败！");
const QString MsgRefused = QStringLiteral("登录失败!");
const QString MsgSuccess = QStringLiteral("成功登录系统！");

} // namespace

// m_settings and m_pages are built from m_env, which works only because m_env is declared before
// both in the header.
LoginFlow::LoginFlow(Session &session, Environment environment, ServiceChannel<LoginPort> signInChannel,
                     QObject *parent)
    : QObject(parent)
    , m_session(session)
    , m_env(std::move(environment))
    , m_settings(m_env.programDir)
    , m_signInChannel(std::move(signInChannel))
    , m_pages(std::make_unique<CallLane>(m_env.fetchMode, m_env.abortFetch)) {}

LoginFlow::~LoginFlow() = default;

QStringList LoginFlow::statusTexts() {
    return {Online, Invisible};
}

QString LoginFlow::lastStatus() const {
    const QString status = m_settings.lastStatus();
    // A status that is not offered, such as an empty one from a fresh user.ini, falls back to
    // Online.
    return statusTexts().contains(status) ? status : Online;
}

// Checks in window order and returns the first empty field; the three text fields count blanks as
// empty, but the status is not trimmed.
std::optional<LoginInput::Field> LoginFlow::missingField(const LoginInput &input) {
    if (input.siteAccount.trimmed().isEmpty())
        return LoginInput::SiteAccount;
    if (input.agentAccount.trimmed().isEmpty())
        return LoginInput::AgentAccount;
    if (input.password.trimmed().isEmpty())
        return LoginInput::Password;
    if (input.status.isEmpty())
        return LoginInput::Status;
    return std::nullopt;
}

// Status, and any other value, falls out of the switch to the message asking the agent to choose a
// status.
QString LoginFlow::missingText(LoginInput::Field field) {
    switch (field) {
    case LoginInput::SiteAccount:
        return QStringLiteral("请输入网站账号！");
    case LoginInput::AgentAccount:
        return QStringLiteral("请输入客服账号！");
    case LoginInput::Password:
        return QStringLiteral("请输入密码！");
    case LoginInput::Status:
        break;
    }
    return QStringLiteral("请选择登录状态！");
}

// Emits only when the combined busy() flips; starting a check while a sign-in runs emits nothing.
void LoginFlow::setChecking(bool checking) {
    const bool was = busy();
    m_checking = checking;
    if (busy() != was)
        Q_EMIT busyChanged(busy());
}

// Emits whenever this flag changes, even when busy() stays true, so watchers of signingIn() are
// told as well.
void LoginFlow::setSigningIn(bool signingIn) {
    if (signingIn == m_signingIn)
        return;
    m_signingIn = signingIn;
    Q_EMIT busyChanged(busy());
}

void LoginFlow::checkService() {
    // Without a networkOnline check, the system counts as online.
    if (m_env.networkOnline && !m_env.networkOnline()) {
        Q_EMIT told(MsgOffline);
        Q_EMIT endRequested();
        return;
    }
    // The version page is fetched off this thread; busy() says so meanwhile.
    setChecking(true);
    // The worker captures copies of the fetcher and URL, so it never reads m_env off this thread.
    m_pages->post(this, [this, fetch = m_env.fetchText, url = m_env.versionPageUrl] {
        std::optional<QString> page;
        // With no fetcher, or when the fetch throws a std::exception, page stays empty, and
        // checkVersion reports MsgFailure.
        try {
            if (fetch)
                page = fetch(url);
        } catch (const std::exception &) {
        }
        // Runs as the delivery: clears the checking flag before checkVersion, so busy() is already
        // false when its signals go out.
        return CallLane::Delivery([this, page] {
            setChecking(false);
            checkVersion(page);
        });
    });
}

void LoginFlow::checkVersion(const std::optional<QString> &page) {
    if (!page) {
        Q_EMIT told(MsgFailure);
        return;
    }
    // For example a page holding "<chat>7</chat>" gives 7, which exceeds 6 and takes the updater
    // path; 6 or less goes on to the login, and text that is not a number is a failure.
    const std::optional<int> number =
        ParseWholeNumber(ExtractTagged(*page, QStringLiteral("<chat>"), QStringLiteral("</chat>")));
    if (!number) {
        Q_EMIT told(MsgFailure);
        return;
    }
    if (*number > BuiltInVersion) {
        Q_EMIT told(ExtractTagged(*page, QStringLiteral("<msg>"), QStringLiteral("</msg>")));
        // Whether or not the updater could be started, this console ends.
        if (m_env.startDetached)
            m_env.startDetached(QDir(m_env.programDir).filePath(QStringLiteral("Update")));
        Q_EMIT endRequested();
        return;
    }
    RememberedLogin remembered = m_settings.remembered();
    // The store is consulted only when filledFields ranks above RememberedLogin::Password and a
    // store is present; otherwise the remembered password stays as read.
    if (remembered.filledFields > RememberedLogin::Password && m_env.credentials)
        remembered.password = m_env.credentials->read(remembered.siteAccount, remembered.agentAccount);
    Q_EMIT rememberedRead(remembered);
    // The remembered values are still emitted first, so the window fills what it can before the
    // message.
    if (!remembered.readable)
        Q_EMIT told(MsgFailure);
}

void LoginFlow::signIn(const LoginInput &input) {
    // Also ignored while the version page is still being fetched.
    if (busy())
        return;
    // The trimmed values are what is saved and sent; missingField trims on its own.
    const QString site = input.siteAccount.trimmed();
    const QString agent = input.agentAccount.trimmed();
    const QString password = input.password.trimmed();
    if (const std::optional<LoginInput::Field> missing = missingField(input)) {
        Q_EMIT told(missingText(*missing));
        Q_EMIT incomplete(*missing);
        return;
    }
    const QString status = input.status == Online ? QStringLiteral("1") : QStringLiteral("2");
    // user.ini is written before anything else; if that fails, neither the credential store nor
    // CheckUser is touched.
    if (!m_settings.keepLogin(site, agent, input.remember, input.status)) {
        Q_EMIT told(MsgFailure);
        return;
    }
    // Runs before CheckUser, so with remember set, the password is stored even when the sign-in is
    // then refused.
    keepCredentials(input, site, agent, password);

    setSigningIn(true);
    // The worker captures copies only, not this.
    m_signInChannel.call(
        this,
        [site, agent, password, status](LoginPort &port) {
            return replies::parseCheckUser(port.CheckUser(site, agent, password, status));
        },
        [this, input, site, agent, password, status](const CallReply<std::optional<QString>> &reply) {
            setSigningIn(false);
            if (!reply.ok()) {
                // The service's own reason when it gave one (sign-ins paused, the
                // server busy); a call that got no such answer failed.
                const QString reason = reply.error().faultString();
                Q_EMIT told(reason.isEmpty() ? MsgFailure : reason);
                return;
            }
            // The call succeeded but gave no company code: the service refused the sign-in.
            if (!reply.value()) {
                Q_EMIT told(MsgRefused);
                return;
            }
            // Replaced as a whole, so nothing from an earlier session survives.
            m_session = Session{};
            m_session.companyCode = *reply.value();
            m_session.siteAccount = site;
            m_session.siteAccountAsTyped = input.siteAccount;
            m_session.agentAccount = agent;
            m_session.agentAccountAsTyped = input.agentAccount;
            m_session.status = status;
            // Keeps the trimmed values and the status code ("1" or "2"), not the status text.
            m_signedInWith = {site, agent, password, status};
            Q_EMIT told(MsgSuccess);
            Q_EMIT signedIn();
        });
}

void LoginFlow::keepCredentials(const LoginInput &input, const QString &site, const QString &agent,
                                const QString &password) {
    if (!m_env.credentials)
        return;
    // With remember unchecked, any stored password for the pair is removed.
    if (input.remember)
        m_env.credentials->write(site, agent, password);
    else
        m_env.credentials->forget(site, agent);
}
