/*
 * Builds the login form, wires its inputs to a LoginFlow, and reflects the flow's signals back
 * onto the widgets. On the first show the window centres itself and, one event-loop turn later,
 * asks the flow to check the service. The flow answers through rememberedRead, busyChanged,
 * incomplete, told and signedIn. Three flags record what the agent changed himself, so remembered
 * values that arrive later never overwrite them. A successful sign-in hides the window and hands
 * over to onLoggedIn, or quits when none is set.
 */
#include "console/session/LoginWindow.h"

#include "console/service/ServiceFactory.h"
#include "console/session/AppContext.h"
#include "console/session/LoginFlow.h"
#include "widgets/ClickableLabel.h"
#include "widgets/Prompter.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

namespace {

// Copies from the context what the flow needs; without a service factory the fetch mode falls back
// to CallMode::Inline.
LoginFlow::Environment environmentOf(const AppContext &ctx) {
    LoginFlow::Environment env;
    env.networkOnline = ctx.networkOnline;
    env.versionPageUrl = DeploySettings::join(ctx.deploy.serviceBase, QStringLiteral("/bbh.html"));
    env.fetchText = ctx.fetchText;
    env.abortFetch = ctx.abortFetch;
    env.fetchMode = ctx.services ? ctx.services->callMode() : CallMode::Inline;
    env.startDetached = ctx.startDetached;
    env.programDir = ctx.programDir;
    env.credentials = ctx.credentials;
    return env;
}

} // namespace

// With CustomizeWindowHint only the listed title hint is kept, so the title bar has no minimise,
// maximise or close buttons where the platform honours the hints.
LoginWindow::LoginWindow(AppContext &context, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    , m_ctx(context) {
    setObjectName(QStringLiteral("frm_login"));
    setWindowTitle(QStringLiteral("岚舟在线客服聆岸-登录"));

    m_siteAccountEdit = new QLineEdit(this);
    m_siteAccountEdit->setObjectName(QStringLiteral("bsSkinEdit1"));
    m_agentAccountEdit = new QLineEdit(this);
    m_agentAccountEdit->setObjectName(QStringLiteral("bsSkinEdit2"));
    m_passwordEdit = new QLineEdit(this);
    m_passwordEdit->setObjectName(QStringLiteral("bsSkinPasswordEdit1"));
    m_passwordEdit->setEchoMode(QLineEdit::Password);
    m_statusBox = new QComboBox(this);
    m_statusBox->setObjectName(QStringLiteral("bsSkinComboBox1"));
    m_statusBox->addItems(LoginFlow::statusTexts());
    m_rememberBox = new QCheckBox(QStringLiteral("记住密码"), this);
    m_rememberBox->setObjectName(QStringLiteral("bsSkinCheckRadioBox2"));
    m_loginButton = new QPushButton(QStringLiteral("登录"), this);
    m_loginButton->setObjectName(QStringLiteral("bsSkinButton1"));
    m_loginButton->setDefault(true);
    m_cancelButton = new QPushButton(QStringLiteral("取消"), this);
    m_cancelButton->setObjectName(QStringLiteral("bsSkinButton2"));

    auto link = [this](const QString &text, const char *name) {
        auto *l = new ClickableLabel(text, this);
        l->setObjectName(QLatin1String(name));
        l->setTextFormat(Qt::PlainText);
        l->setCursor(Qt::PointingHandCursor);
        // Drawn as a link by palette and font: a style sheet would cost the
        // window its quick start.
        QPalette palette = l->palette();
        palette.setColor(QPalette::WindowText, QColor(0x1a, 0x5f, 0xb4));
        l->setPalette(palette);
        QFont font = l->font();
        font.setUnderline(true);
        l->setFont(font);
        return l;
    };
    m_registerLink = link(QStringLiteral("用户注册"), "bsSkinLinkLabel1");
    m_passwordResetLink = link(QStringLiteral("密码重置"), "bsSkinLinkLabel2");
    m_supportLink = link(QStringLiteral("在线支持"), "bsSkinLinkLabel3");

    auto hidden = [this](const QString &text, const char *name) {
        auto *l = new QLabel(text, this);
        l->setObjectName(QLatin1String(name));
        l->setTextFormat(Qt::PlainText);
        l->hide();
        return l;
    };
    // These hidden labels receive the session values in showSignedIn.
    m_companyCodeLabel = hidden(QStringLiteral("全局变量"), "Label1");
    m_agentAccountLabel = hidden(QStringLiteral("用户ID"), "Label2");
    m_siteAccountLabel = hidden(QStringLiteral("公司id"), "Label3");

    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(10);
    const QStringList captions = {QStringLiteral("网站账号："), QStringLiteral("客服账号："),
                                  QStringLiteral("密        码："), QStringLiteral("登录状态：")};
    // The order of these fields matches the array in focusField, which is indexed by
    // LoginInput::Field; the remember box goes on the row after the last field.
    const QList<QWidget *> fields = {m_siteAccountEdit, m_agentAccountEdit, m_passwordEdit, m_statusBox};
    for (int row = 0; row < captions.size(); ++row) {
        grid->addWidget(new QLabel(captions[row], this), row, 0, Qt::AlignRight);
        grid->addWidget(fields[row], row, 1);
    }
    grid->addWidget(m_rememberBox, int(captions.size()), 1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_loginButton);
    buttons->addWidget(m_cancelButton);

    auto *links = new QHBoxLayout;
    links->addWidget(m_registerLink);
    links->addStretch();
    links->addWidget(m_passwordResetLink);
    links->addStretch();
    links->addWidget(m_supportLink);

    // Why the agent is asked to sign in again while his console is open.
    m_reasonLabel = new QLabel(this);
    m_reasonLabel->setObjectName(QStringLiteral("signInReason"));
    m_reasonLabel->setTextFormat(Qt::PlainText);
    m_reasonLabel->setWordWrap(true);
    QPalette reasonPalette = m_reasonLabel->palette();
    reasonPalette.setColor(QPalette::WindowText, QColor(0xc0, 0x00, 0x00));
    m_reasonLabel->setPalette(reasonPalette);
    m_reasonLabel->hide();

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->addWidget(m_reasonLabel);
    layout->addLayout(grid);
    layout->addLayout(buttons);
    layout->addSpacing(6);
    layout->addLayout(links);
    // 270 pixels high while the reason line is hidden; showReason switches between this and 320.
    setFixedSize(360, 270);

    connect(m_loginButton, &QPushButton::clicked, this, &LoginWindow::onLoginClicked);
    // Enter in the password field logs in, as the login button does.
    connect(m_passwordEdit, &QLineEdit::returnPressed, this, &LoginWindow::onLoginClicked);
    connect(m_cancelButton, &QPushButton::clicked, this, &LoginWindow::onCancelClicked);
    connect(m_registerLink, &ClickableLabel::clicked, this, &LoginWindow::onRegisterLinkClicked);
    connect(m_passwordResetLink, &ClickableLabel::clicked, this, &LoginWindow::onPasswordResetLinkClicked);
    connect(m_supportLink, &ClickableLabel::clicked, this, &LoginWindow::onSupportLinkClicked);

    // What the agent types or chooses himself is his.
    for (QLineEdit *edit : {m_siteAccountEdit, m_agentAccountEdit, m_passwordEdit})
        connect(edit, &QLineEdit::textEdited, this, [this] { m_accountsTyped = true; });
    // activated fires only when the agent chooses an item, and clicked only on a click, not on
    // setCurrentIndex or setChecked, just as textEdited above ignores setText. fillRemembered's
    // own filling therefore never sets these flags.
    connect(m_statusBox, &QComboBox::activated, this, [this] { m_statusChosen = true; });
    connect(m_rememberBox, &QCheckBox::clicked, this, [this] { m_rememberChosen = true; });

    // Left empty when there is no service factory; the flow receives it either way.
    ServiceChannel<LoginPort> signInChannel;
    if (m_ctx.services)
        signInChannel = m_ctx.services->loginChannel(ServiceClient::SignIn);
    m_flow = std::make_unique<LoginFlow>(m_ctx.session, environmentOf(m_ctx), std::move(signInChannel));
    connect(m_flow.get(), &LoginFlow::told, this,
            [this](const QString &text) { m_ctx.prompter->info(this, text); });
    connect(m_flow.get(), &LoginFlow::endRequested, this, [this] { m_ctx.quit(); });
    connect(m_flow.get(), &LoginFlow::rememberedRead, this, &LoginWindow::fillRemembered);
    connect(m_flow.get(), &LoginFlow::busyChanged, this, &LoginWindow::showBusy);
    connect(m_flow.get(), &LoginFlow::signedIn, this, &LoginWindow::showSignedIn);
    connect(m_flow.get(), &LoginFlow::incomplete, this, &LoginWindow::focusField);
    // The status of the last login comes first.
    m_statusBox->setCurrentIndex(m_statusBox->findText(m_flow->lastStatus()));
}

LoginWindow::~LoginWindow() {
    // The flow goes first, so that no reply reaches a window being taken down.
    m_flow.reset();
    // With the flow gone, showBusy only touches the cursor. It restores the application-wide
    // override cursor if this window had set it, so a busy cursor does not outlive the window.
    showBusy(false);
}

bool LoginWindow::busy() const {
    // False once the destructor has dropped the flow.
    return m_flow && m_flow->busy();
}

void LoginWindow::showBusy(bool busy) {
    if (m_flow) {
        // The login button is disabled in any busy phase, including the version page fetch, but
        // the fields lock only during the sign-in call itself.
        m_loginButton->setEnabled(!busy);
        // While CheckUser is out the values taken stand: the fields show them.
        const bool locked = m_flow->signingIn();
        for (QLineEdit *edit : {m_siteAccountEdit, m_agentAccountEdit, m_passwordEdit})
            edit->setReadOnly(locked);
        m_statusBox->setEnabled(!locked);
        m_rememberBox->setEnabled(!locked);
    }
    // setOverrideCursor stacks, so the flag matches exactly one set with one restore; repeated
    // busy(true) signals push nothing more.
    if (busy == m_busyCursor)
        return;
    m_busyCursor = busy;
    if (busy)
        QApplication::setOverrideCursor(Qt::BusyCursor);
    else
        QApplication::restoreOverrideCursor();
}

void LoginWindow::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // Later shows, after showSignedIn has hidden the window, neither re-centre it nor re-run the
    // service check.
    if (m_shown)
        return;
    m_shown = true;
    // Centres on the screen's available area, which excludes taskbars.
    if (QScreen *screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
    // Runs once the window is up and the event loop turns, so that ending the
    // application from here is honoured.
    QTimer::singleShot(0, this, &LoginWindow::checkServiceAndFillRemembered);
}

void LoginWindow::checkServiceAndFillRemembered() {
    // The flow reports back later through the signals connected in the constructor, rememberedRead
    // among them.
    m_flow->checkService();
}

void LoginWindow::fillRemembered(const RememberedLogin &remembered) {
    // Forgotten means the file was read and its remember flag is off, and then the fields are
    // emptied. An unreadable file gives readable false and empties nothing.
    const bool forgotten = remembered.readable && !remembered.remember;
    const int filled = remembered.filledFields;
    // The accounts and the password go together: once the agent has typed in
    // any of them, none is filled in (nor emptied).
    if (!m_accountsTyped) {
        if (forgotten) {
            m_siteAccountEdit->clear();
            m_agentAccountEdit->clear();
            m_passwordEdit->clear();
        }
        // filledFields counts fields in enum order: with 1 only the site account is set, with 2
        // the agent account too, and with 5 all of them, including the password and status.
        if (filled > RememberedLogin::SiteAccount)
            m_siteAccountEdit->setText(remembered.siteAccount);
        if (filled > RememberedLogin::AgentAccount)
            m_agentAccountEdit->setText(remembered.agentAccount);
        if (filled > RememberedLogin::Password)
            m_passwordEdit->setText(remembered.password);
    }
    // A stored status that is none of the list leaves the last one's default.
    const int status = m_statusBox->findText(remembered.status);
    if (!m_statusChosen && filled > RememberedLogin::Status && status >= 0)
        m_statusBox->setCurrentIndex(status);
    // The box follows the file when the flag was off, which unchecks it, or when every field was
    // filled. A read that stopped short leaves the box as it is.
    if (!m_rememberChosen && (forgotten || filled > RememberedLogin::Remember))
        m_rememberBox->setChecked(remembered.remember);
}

void LoginWindow::focusField(LoginInput::Field field) {
    QWidget *const fields[] = {m_siteAccountEdit, m_agentAccountEdit, m_passwordEdit, m_statusBox};
    // The array must keep the order of LoginInput::Field, since the field value indexes it
    // directly.
    fields[field]->setFocus(Qt::OtherFocusReason);
}

void LoginWindow::onLoginClicked() {
    // A second click or Enter is ignored while the version page or a sign-in is out.
    if (busy())
        return;
    LoginInput input;
    input.siteAccount = m_siteAccountEdit->text();
    input.agentAccount = m_agentAccountEdit->text();
    input.password = m_passwordEdit->text();
    // The values go to the flow exactly as the widgets hold them.
    input.status = m_statusBox->currentText();
    input.remember = m_rememberBox->isChecked();
    m_flow->signIn(input);
}

void LoginWindow::showReason(const QString &reason) {
    m_reasonLabel->setText(reason);
    m_reasonLabel->setVisible(!reason.isEmpty());
    // The window grows by 50 pixels to make room for the wrapped reason line.
    setFixedSize(360, reason.isEmpty() ? 270 : 320);
}

void LoginWindow::showSignedIn() {
    // A successful sign-in clears any reason shown for signing in again.
    showReason(QString());
    // The window shows the values it was given, as before.
    m_companyCodeLabel->setText(m_ctx.session.companyCode);
    m_agentAccountLabel->setText(m_ctx.session.agentAccount);
    m_siteAccountLabel->setText(m_ctx.session.siteAccount);
    // The window is hidden before the callback, so the console window opens with the login window
    // already out of sight.
    hide();
    if (onLoggedIn)
        onLoggedIn(this);
    else
        m_ctx.quit();
}

void LoginWindow::onCancelClicked() {
    m_ctx.quit();
}

void LoginWindow::openMakerPage(const QString &path) {
    // Without an openUrl handler the links do nothing; otherwise the path is joined to the
    // deployment's maker site.
    if (m_ctx.openUrl)
        m_ctx.openUrl(QUrl(DeploySettings::join(m_ctx.deploy.makerSite, path)));
}

void LoginWindow::onRegisterLinkClicked() {
    openMakerPage(QStringLiteral("/reg.asp"));
}

void LoginWindow::onPasswordResetLinkClicked() {
    // The password reset link and the support link both open the site's root page.
    openMakerPage(QStringLiteral("/"));
}

void LoginWindow::onSupportLinkClicked() {
    openMakerPage(QStringLiteral("/"));
}
