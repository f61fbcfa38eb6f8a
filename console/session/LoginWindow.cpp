#include "console/session/LoginWindow.h"

#include "console/service/ServiceFactory.h"
#include "console/session/AppContext.h"
#include "console/session/CredentialStore.h"
#include "console/session/LoginText.h"
#include "contract/Ports.h"
#include "contract/Replies.h"
#include "core/IniFile.h"
#include "widgets/ClickableLabel.h"
#include "widgets/Prompter.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <stdexcept>

namespace {

const QString SectionType = QStringLiteral("type");
const QString KeySite = QStringLiteral("公司ID");
const QString KeyAgent = QStringLiteral("用户ID");
const QString KeyPassword = QStringLiteral("密码");
const QString KeyRemember = QStringLiteral("是否记住密码");
const QString KeyStatus = QStringLiteral("状态");
const QString Yes = QStringLiteral("是");
const QString No = QStringLiteral("否");

const QString MsgOffline = QStringLiteral("未与网络连接,请连接网络后再使用!");
const QString MsgFailure = QStringLiteral("登录失败！");
const QString MsgRefused = QStringLiteral("登录失败!");
const QString MsgIncomplete = QStringLiteral("请输入完整信息！");
const QString MsgSuccess = QStringLiteral("成功登录系统！");

// Any failure while the window checks the service and fills in the fields.
struct LoginFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

} // namespace

LoginWindow::LoginWindow(AppContext &context, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    , m_ctx(context) {
    setObjectName(QStringLiteral("frm_login"));
    setWindowTitle(QStringLiteral("岚舟在线客服聆岸-登录"));

    auto named = [](QWidget *w, const char *name) {
        w->setObjectName(QLatin1String(name));
        return w;
    };
    bsSkinEdit1 = static_cast<QLineEdit *>(named(new QLineEdit(this), "bsSkinEdit1"));
    bsSkinEdit2 = static_cast<QLineEdit *>(named(new QLineEdit(this), "bsSkinEdit2"));
    bsSkinPasswordEdit1 = static_cast<QLineEdit *>(named(new QLineEdit(this), "bsSkinPasswordEdit1"));
    bsSkinPasswordEdit1->setEchoMode(QLineEdit::Password);
    bsSkinComboBox1 = static_cast<QComboBox *>(named(new QComboBox(this), "bsSkinComboBox1"));
    bsSkinComboBox1->addItems({QStringLiteral("在线"), QStringLiteral("隐身")});
    bsSkinComboBox1->setCurrentIndex(-1);
    bsSkinCheckRadioBox2 = static_cast<QCheckBox *>(
        named(new QCheckBox(QStringLiteral("记住密码"), this), "bsSkinCheckRadioBox2"));
    bsSkinButton1 =
        static_cast<QPushButton *>(named(new QPushButton(QStringLiteral("登录"), this), "bsSkinButton1"));
    bsSkinButton2 =
        static_cast<QPushButton *>(named(new QPushButton(QStringLiteral("取消"), this), "bsSkinButton2"));
    bsSkinButton1->setDefault(true);

    auto link = [this, &named](const QString &text, const char *name) {
        auto *l = static_cast<ClickableLabel *>(named(new ClickableLabel(text, this), name));
        l->setTextFormat(Qt::PlainText);
        l->setCursor(Qt::PointingHandCursor);
        l->setStyleSheet(QStringLiteral("color: #1a5fb4; text-decoration: underline;"));
        return l;
    };
    bsSkinLinkLabel1 = link(QStringLiteral("用户注册"), "bsSkinLinkLabel1");
    bsSkinLinkLabel2 = link(QStringLiteral("密码重置"), "bsSkinLinkLabel2");
    bsSkinLinkLabel3 = link(QStringLiteral("在线支持"), "bsSkinLinkLabel3");

    auto hidden = [this, &named](const QString &text, const char *name) {
        auto *l = static_cast<QLabel *>(named(new QLabel(text, this), name));
        l->setTextFormat(Qt::PlainText);
        l->hide();
        return l;
    };
    Label1 = hidden(QStringLiteral("全局变量"), "Label1");
    Label2 = hidden(QStringLiteral("用户ID"), "Label2");
    Label3 = hidden(QStringLiteral("公司id"), "Label3");

    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(10);
    const QStringList captions = {QStringLiteral("网站账号："), QStringLiteral("客服账号："),
                                  QStringLiteral("密        码："), QStringLiteral("登录状态：")};
    const QList<QWidget *> fields = {bsSkinEdit1, bsSkinEdit2, bsSkinPasswordEdit1, bsSkinComboBox1};
    for (int row = 0; row < captions.size(); ++row) {
        grid->addWidget(new QLabel(captions[row], this), row, 0, Qt::AlignRight);
        grid->addWidget(fields[row], row, 1);
    }
    grid->addWidget(bsSkinCheckRadioBox2, int(captions.size()), 1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(bsSkinButton1);
    buttons->addWidget(bsSkinButton2);

    auto *links = new QHBoxLayout;
    links->addWidget(bsSkinLinkLabel1);
    links->addStretch();
    links->addWidget(bsSkinLinkLabel2);
    links->addStretch();
    links->addWidget(bsSkinLinkLabel3);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->addLayout(grid);
    layout->addLayout(buttons);
    layout->addSpacing(6);
    layout->addLayout(links);
    setFixedSize(360, 270);

    connect(bsSkinButton1, &QPushButton::clicked, this, &LoginWindow::onLoginClicked);
    // Enter in the password field logs in, as the login button does.
    connect(bsSkinPasswordEdit1, &QLineEdit::returnPressed, this, &LoginWindow::onLoginClicked);
    connect(bsSkinButton2, &QPushButton::clicked, this, &LoginWindow::onCancelClicked);
    connect(bsSkinLinkLabel1, &ClickableLabel::clicked, this, &LoginWindow::onRegisterLinkClicked);
    connect(bsSkinLinkLabel2, &ClickableLabel::clicked, this, &LoginWindow::onPasswordResetLinkClicked);
    connect(bsSkinLinkLabel3, &ClickableLabel::clicked, this, &LoginWindow::onSupportLinkClicked);

    if (m_ctx.services)
        m_signInChannel = m_ctx.services->loginChannel(ServiceClient::SignIn);
    m_pages = std::make_unique<CallLane>(m_ctx.services ? m_ctx.services->callMode() : CallMode::Inline,
                                         m_ctx.abortFetch);
}

LoginWindow::~LoginWindow() {
    setBusy(false);
}

void LoginWindow::setBusy(bool busy) {
    if (busy == m_busy)
        return;
    m_busy = busy;
    bsSkinButton1->setEnabled(!busy);
    if (busy)
        QApplication::setOverrideCursor(Qt::BusyCursor);
    else
        QApplication::restoreOverrideCursor();
}

QString LoginWindow::userIniPath() const {
    return QDir(m_ctx.programDir).filePath(QStringLiteral("user.ini"));
}

void LoginWindow::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    if (m_shown)
        return;
    m_shown = true;
    if (QScreen *screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
    // Runs once the window is up and the event loop turns, so that ending the
    // application from here is honoured.
    QTimer::singleShot(0, this, &LoginWindow::checkServiceAndFillRemembered);
}

void LoginWindow::checkServiceAndFillRemembered() {
    if (m_ctx.networkOnline && !m_ctx.networkOnline()) {
        m_ctx.prompter->info(this, MsgOffline);
        m_ctx.quit();
        return;
    }
    // The version page is fetched off this thread; the window shows that it
    // is working meanwhile.
    setBusy(true);
    m_pages->post(this, [this, fetch = m_ctx.fetchText,
                         url = DeploySettings::join(m_ctx.deploy.serviceBase, QStringLiteral("/bbh.html"))] {
        std::optional<QString> page;
        try {
            if (fetch)
                page = fetch(url);
        } catch (const std::exception &) {
        }
        return CallLane::Delivery([this, page] {
            setBusy(false);
            checkVersion(page);
        });
    });
}

void LoginWindow::checkVersion(const std::optional<QString> &page) {
    try {
        if (!page)
            throw LoginFailure("the version page could not be fetched");
        const QString version = ExtractTagged(*page, QStringLiteral("<chat>"), QStringLiteral("</chat>"));
        const QString notice = ExtractTagged(*page, QStringLiteral("<msg>"), QStringLiteral("</msg>"));
        const std::optional<int> number = ParseWholeNumber(version);
        if (!number)
            throw LoginFailure("version text is not a whole number");
        if (*number > BuiltInVersion) {
            m_ctx.prompter->info(this, notice);
            // Whether or not the updater could be started, this console ends.
            m_ctx.startDetached(QDir(m_ctx.programDir).filePath(QStringLiteral("Update")));
            m_ctx.quit();
            return;
        }
        fillRemembered();
    } catch (const std::exception &) {
        m_ctx.prompter->info(this, MsgFailure);
    }
}

void LoginWindow::fillRemembered() {
    IniFile ini(userIniPath());
    if (!ini.load())
        throw LoginFailure("user.ini cannot be read");
    if (ini.value(SectionType, KeyRemember) != Yes) {
        bsSkinEdit1->clear();
        bsSkinEdit2->clear();
        bsSkinPasswordEdit1->clear();
        bsSkinCheckRadioBox2->setChecked(false);
        return;
    }
    const std::optional<QString> site = DecodeIniValue(ini.value(SectionType, KeySite));
    if (!site)
        throw LoginFailure("stored site account is not hexadecimal");
    bsSkinEdit1->setText(*site);
    const std::optional<QString> agent = DecodeIniValue(ini.value(SectionType, KeyAgent));
    if (!agent)
        throw LoginFailure("stored agent account is not hexadecimal");
    bsSkinEdit2->setText(*agent);
    bsSkinPasswordEdit1->setText(m_ctx.credentials ? m_ctx.credentials->read(*site, *agent) : QString());
    bsSkinComboBox1->setCurrentIndex(bsSkinComboBox1->findText(ini.value(SectionType, KeyStatus)));
    bsSkinCheckRadioBox2->setChecked(true);
}

void LoginWindow::onLoginClicked() {
    if (m_busy)
        return;
    const QString site = bsSkinEdit1->text().trimmed();
    const QString agent = bsSkinEdit2->text().trimmed();
    const QString password = bsSkinPasswordEdit1->text().trimmed();
    if (site.isEmpty() || agent.isEmpty() || password.isEmpty() || bsSkinComboBox1->currentText().isEmpty()) {
        m_ctx.prompter->info(this, MsgIncomplete);
        return;
    }
    const QString status = bsSkinComboBox1->currentIndex() == 0 ? QStringLiteral("1") : QStringLiteral("2");
    try {
        IniFile ini(userIniPath());
        if (!ini.load())
            throw LoginFailure("user.ini cannot be read");
        ini.setValue(SectionType, KeySite, EncodeIniValue(site));
        ini.setValue(SectionType, KeyAgent, EncodeIniValue(agent));
        // The password is a secret: it goes to the credential store, and an old
        // scrambled copy is dropped from the file.
        ini.remove(SectionType, KeyPassword);
        ini.setValue(SectionType, KeyRemember, bsSkinCheckRadioBox2->isChecked() ? Yes : No);
        ini.setValue(SectionType, KeyStatus, bsSkinComboBox1->currentText());
        if (!ini.save())
            throw LoginFailure("user.ini cannot be written");
        keepCredentials(site, agent, password);

    } catch (const std::exception &) {
        m_ctx.prompter->info(this, MsgFailure);
        return;
    }
    setBusy(true);
    m_signInChannel.call(
        this,
        [site, agent, password, status](LoginPort &port) {
            return replies::parseCheckUser(port.CheckUser(site, agent, password, status));
        },
        [this, site, agent, status](const CallReply<std::optional<QString>> &reply) {
            setBusy(false);
            if (!reply.ok()) {
                m_ctx.prompter->info(this, MsgFailure);
                return;
            }
            if (!reply.value()) {
                m_ctx.prompter->info(this, MsgRefused);
                return;
            }
            Session &session = m_ctx.session;
            session = Session{};
            session.companyCode = *reply.value();
            session.siteAccount = site;
            session.siteAccountAsTyped = bsSkinEdit1->text();
            session.agentAccount = agent;
            session.agentAccountAsTyped = bsSkinEdit2->text();
            session.status = status;
            // The window shows the values it was given, as before.
            Label1->setText(session.companyCode);
            Label2->setText(session.agentAccount);
            Label3->setText(session.siteAccount);
            m_ctx.prompter->info(this, MsgSuccess);
            hide();
            if (onLoggedIn)
                onLoggedIn(this);
            else
                m_ctx.quit();
        });
}

void LoginWindow::keepCredentials(const QString &site, const QString &agent, const QString &password) {
    if (!m_ctx.credentials)
        return;
    if (bsSkinCheckRadioBox2->isChecked())
        m_ctx.credentials->write(site, agent, password);
    else
        m_ctx.credentials->forget(site, agent);
}

void LoginWindow::onCancelClicked() {
    m_ctx.quit();
}

void LoginWindow::openMakerPage(const QString &path) {
    if (m_ctx.openUrl)
        m_ctx.openUrl(QUrl(DeploySettings::join(m_ctx.deploy.makerSite, path)));
}

void LoginWindow::onRegisterLinkClicked() {
    openMakerPage(QStringLiteral("/reg.asp"));
}

void LoginWindow::onPasswordResetLinkClicked() {
    openMakerPage(QStringLiteral("/"));
}

void LoginWindow::onSupportLinkClicked() {
    openMakerPage(QStringLiteral("/"));
}
