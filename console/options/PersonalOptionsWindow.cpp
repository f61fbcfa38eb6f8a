#include "console/options/PersonalOptionsWindow.h"

#include "console/service/ServiceFactory.h"
#include "console/session/AppContext.h"
#include "console/session/LoginWindow.h"
#include "contract/ListSplit.h"
#include "contract/Ports.h"
#include "contract/ServiceError.h"
#include "core/IniFile.h"
#include "widgets/Prompter.h"
#include "widgets/WidgetHelpers.h"

#include <QDir>
#include <QEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

const QString SectionGreeting = QStringLiteral("问候语");
const QString SectionInvitation = QStringLiteral("邀请语");

QPushButton *button(const QString &text, const char *name, QWidget *parent) {
    QPushButton *b = namedButton(text, name, parent);
    b->setAutoDefault(false);
    return b;
}

QHBoxLayout *buttonRow(QPushButton *ok, QPushButton *back) {
    auto *row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(ok);
    row->addWidget(back);
    return row;
}

} // namespace

PersonalOptionsWindow::PersonalOptionsWindow(AppContext &context, QWidget *parent)
    : QDialog(parent)
    , m_ctx(context) {
    setObjectName(QStringLiteral("frm_sz"));
    setWindowTitle(QString::fromUtf8(Caption));
    setModal(true);
    resize(460, 380);
    if (m_ctx.services)
        m_profileChannel = m_ctx.services->appFunChannel(ServiceClient::PersonalOptions);

    auto *layout = new QVBoxLayout(this);
    RzPageControl1 = new QTabWidget(this);
    RzPageControl1->setObjectName(QStringLiteral("RzPageControl1"));
    TabSheet2 = buildPersonalPage();
    TabSheet2->setObjectName(QStringLiteral("TabSheet2"));
    TabSheet3 = buildGreetingPage();
    TabSheet3->setObjectName(QStringLiteral("TabSheet3"));
    TabSheet5 = buildInvitationPage();
    TabSheet5->setObjectName(QStringLiteral("TabSheet5"));
    RzPageControl1->addTab(TabSheet2, QStringLiteral("个人信息"));
    RzPageControl1->addTab(TabSheet3, QStringLiteral("问候语"));
    RzPageControl1->addTab(TabSheet5, QStringLiteral("邀请语"));
    for (QWidget *page : {TabSheet2, TabSheet3, TabSheet5})
        page->installEventFilter(this);
    layout->addWidget(RzPageControl1);
}

PersonalOptionsWindow::~PersonalOptionsWindow() = default;

QWidget *PersonalOptionsWindow::buildPersonalPage() {
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    auto *form = new QFormLayout;
    bsSkinLabel1 = plainLabel(QString(), page);
    bsSkinLabel1->setObjectName(QStringLiteral("bsSkinLabel1"));
    bsSkinLabel2 = plainLabel(QString(), page);
    bsSkinLabel2->setObjectName(QStringLiteral("bsSkinLabel2"));
    bsSkinEdit1 = new QLineEdit(page);
    bsSkinEdit1->setObjectName(QStringLiteral("bsSkinEdit1"));
    bsSkinLabel4 = plainLabel(QString(), page);
    bsSkinLabel4->setObjectName(QStringLiteral("bsSkinLabel4"));
    bsSkinLabel3 = plainLabel(QString(), page);
    bsSkinLabel3->setObjectName(QStringLiteral("bsSkinLabel3"));
    bsSkinEdit2 = new QLineEdit(page);
    bsSkinEdit2->setObjectName(QStringLiteral("bsSkinEdit2"));
    bsSkinEdit3 = new QLineEdit(page);
    bsSkinEdit3->setObjectName(QStringLiteral("bsSkinEdit3"));
    form->addRow(QStringLiteral("网站账号："), bsSkinLabel1);
    form->addRow(QStringLiteral("客服账号："), bsSkinLabel2);
    form->addRow(QStringLiteral("显示名字："), bsSkinEdit1);
    form->addRow(QStringLiteral("个人属性："), bsSkinLabel4);
    form->addRow(QStringLiteral("所属部门："), bsSkinLabel3);
    form->addRow(QStringLiteral("电子邮件："), bsSkinEdit2);
    form->addRow(QStringLiteral("手机号："), bsSkinEdit3);
    layout->addLayout(form);

    auto *password = new QGroupBox(QStringLiteral("修改密码"), page);
    auto *passwordForm = new QFormLayout(password);
    bsSkinPasswordEdit2 = new QLineEdit(password);
    bsSkinPasswordEdit2->setObjectName(QStringLiteral("bsSkinPasswordEdit2"));
    bsSkinPasswordEdit2->setEchoMode(QLineEdit::Password);
    passwordForm->addRow(QStringLiteral("新密码："), bsSkinPasswordEdit2);
    layout->addWidget(password);

    Label1 = plainLabel(QString(), page);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->hide();
    layout->addStretch();

    QPushButton *ok = button(QStringLiteral("确定"), "bsSkinButton1", page);
    QPushButton *cancel = button(QStringLiteral("取消"), "bsSkinButton2", page);
    connect(ok, &QPushButton::clicked, this, &PersonalOptionsWindow::savePersonalInfo);
    connect(cancel, &QPushButton::clicked, this, &PersonalOptionsWindow::closeFromPersonalPage);
    layout->addLayout(buttonRow(ok, cancel));
    return page;
}

QWidget *PersonalOptionsWindow::buildGreetingPage() {
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    auto *group = new QGroupBox(QStringLiteral("对话问候语"), page);
    auto *groupLayout = new QVBoxLayout(group);
    groupLayout->addWidget(plainLabel(QStringLiteral("访客点击交谈图标时，系统将自动发出问候语"), group));
    auto *form = new QFormLayout;
    bsSkinEdit7 = new QLineEdit(group);
    bsSkinEdit7->setObjectName(QStringLiteral("bsSkinEdit7"));
    form->addRow(QStringLiteral("问候："), bsSkinEdit7);
    groupLayout->addLayout(form);
    layout->addWidget(group);
    layout->addStretch();
    QPushButton *ok = button(QStringLiteral("确定"), "bsSkinButton4", page);
    QPushButton *back = button(QStringLiteral("返回"), "bsSkinButton5", page);
    connect(ok, &QPushButton::clicked, this, &PersonalOptionsWindow::saveGreeting);
    connect(back, &QPushButton::clicked, this, &PersonalOptionsWindow::closeFromGreetingPage);
    layout->addLayout(buttonRow(ok, back));
    return page;
}

QWidget *PersonalOptionsWindow::buildInvitationPage() {
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    auto *form = new QFormLayout;
    bsSkinEdit4 = new QLineEdit(page);
    bsSkinEdit4->setObjectName(QStringLiteral("bsSkinEdit4"));
    form->addRow(QStringLiteral("邀请语："), bsSkinEdit4);
    layout->addLayout(form);
    layout->addStretch();
    QPushButton *ok = button(QStringLiteral("确定"), "bsSkinButton17", page);
    QPushButton *back = button(QStringLiteral("返回"), "bsSkinButton19", page);
    connect(ok, &QPushButton::clicked, this, &PersonalOptionsWindow::saveInvitation);
    connect(back, &QPushButton::clicked, this, &PersonalOptionsWindow::closeFromInvitationPage);
    layout->addLayout(buttonRow(ok, back));
    return page;
}

bool PersonalOptionsWindow::eventFilter(QObject *watched, QEvent *event) {
    // A page refreshes itself each time it comes into view: when its tab is
    // chosen, or when the window opens on it.
    if (event->type() == QEvent::Show && !event->spontaneous()) {
        if (watched == TabSheet2)
            loadPersonalInfo();
        else if (watched == TabSheet3)
            loadGreeting();
        else if (watched == TabSheet5)
            loadInvitation();
    }
    return QDialog::eventFilter(watched, event);
}

void PersonalOptionsWindow::openOn(Page page) {
    RzPageControl1->setCurrentIndex(page);
    show();
    raise();
    activateWindow();
}

void PersonalOptionsWindow::fillPersonal(const PersonalInfo &info) {
    // In the order the fields are filled; those the information does not hold
    // keep their text.
    const std::pair<QWidget *, const QString *> fields[PersonalInfo::FieldCount] = {
        {bsSkinLabel1, &info.siteAccount}, {bsSkinLabel2, &info.agentAccount},
        {Label1, &info.adminFlag},         {bsSkinLabel4, &info.roleText},
        {bsSkinEdit1, &info.displayName},  {bsSkinLabel3, &info.department},
        {bsSkinEdit2, &info.email},        {bsSkinEdit3, &info.mobile}};
    for (int i = 0; i < info.filledFields && i < PersonalInfo::FieldCount; ++i) {
        if (auto *label = qobject_cast<QLabel *>(fields[i].first))
            label->setText(*fields[i].second);
        else if (auto *edit = qobject_cast<QLineEdit *>(fields[i].first))
            edit->setText(*fields[i].second);
    }
}

std::optional<bool> PersonalOptionsWindow::readFlag(const QString &text) {
    const QString t = text.trimmed();
    if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return true;
    if (t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
        return false;
    // A number: any value but zero is true. Only plain decimal notation counts,
    // so that "nan", "inf" or hexadecimal are not taken for a flag.
    static const QRegularExpression number(QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?$"));
    if (number.match(t).hasMatch()) {
        bool ok = false;
        const double value = t.toDouble(&ok);
        if (ok)
            return value != 0.0;
    }
    return std::nullopt;
}

QString PersonalOptionsWindow::userIniPath() const {
    return QDir(m_ctx.programDir).filePath(QStringLiteral("user.ini"));
}

QString PersonalOptionsWindow::companyCode() const {
    return m_ctx.session.companyCode;
}

QString PersonalOptionsWindow::agentAccount() const {
    return m_ctx.session.agentAccount;
}

void PersonalOptionsWindow::reportError(const QString &text) {
    m_ctx.prompter->error(this, text);
}

void PersonalOptionsWindow::loadPersonalInfo() {
    if (!m_consoleClient || !m_ctx.session.loggedIn())
        return;
    m_consoleClient->call(
        this,
        [company = m_ctx.session.companyCode, agent = m_ctx.session.agentAccountAsTyped](AppFunPort &port) {
            return port.GetServerInfo(company, agent);
        },
        [this](const CallReply<QString> &reply) {
            if (!reply.ok()) {
                reportError(reply.message());
                return;
            }
            const QStringList items = splitList(reply.value(), QLatin1Char(','));
            if (items.size() < 5) {
                reportError(QStringLiteral("GetServerInfo: 返回的字段不足"));
                return;
            }
            // The whole reply is read before anything is shown, so a short one
            // leaves every field as it was.
            fillPersonal(PersonalInfo::fromItems(items, m_ctx.session));
        });
}

void PersonalOptionsWindow::savePersonalInfo() {
    const QString password = bsSkinPasswordEdit2->text().trimmed();
    if (password.isEmpty()) {
        m_ctx.prompter->info(this, QStringLiteral("请输入密码!"));
        return;
    }
    const std::optional<bool> admin = readFlag(Label1->text());
    if (!admin || !m_profileChannel) {
        m_ctx.prompter->info(this, QStringLiteral("修改个人信息失败！"));
        return;
    }
    m_profileChannel.call(
        this,
        [account = bsSkinLabel2->text(), name = bsSkinEdit1->text().trimmed(), password,
         department = bsSkinLabel3->text(), email = bsSkinEdit2->text().trimmed(),
         mobile = bsSkinEdit3->text().trimmed(), admin = *admin, company = companyCode()](AppFunPort &port) {
            return port.EditService(account, name, password, department, email, mobile, admin, company);
        },
        [this](const CallReply<bool> &reply) {
            if (!reply.ok()) {
                m_ctx.prompter->info(this, QStringLiteral("修改个人信息失败！"));
                return;
            }
            bsSkinPasswordEdit2->clear();
            m_ctx.prompter->info(this, QStringLiteral("修改个人信息成功！"));
        });
}

void PersonalOptionsWindow::closeFromPersonalPage() {
    reject();
}

void PersonalOptionsWindow::loadGreeting() {
    bsSkinEdit7->setText(IniFile::read(userIniPath(), SectionGreeting, SectionGreeting));
}

void PersonalOptionsWindow::saveTitle(const QString &section, const QString &text, bool greeting,
                                      const QString &saved) {
    try {
        // The text is kept on this computer first; it stays there when the call fails.
        IniFile ini(userIniPath(), IniFile::Encoding::Gbk);
        if (!ini.load())
            throw std::runtime_error("user.ini cannot be read");
        ini.setValue(section, section, text);
        if (!ini.save())
            throw std::runtime_error("user.ini cannot be written");
    } catch (const std::exception &) {
        m_ctx.prompter->info(this, QStringLiteral("网络连接错误！"));
        return;
    }
    m_profileChannel.call(
        this,
        [text, greeting, agent = agentAccount(), company = companyCode()](AppFunPort &port) {
            return greeting ? port.UpdateHelloTitle(text, agent, company)
                            : port.UpdateInviteTitle(text, agent, company);
        },
        [this, saved](const CallReply<bool> &reply) {
            m_ctx.prompter->info(this, reply.ok() ? saved : QStringLiteral("网络连接错误！"));
        });
}

void PersonalOptionsWindow::saveGreeting() {
    // A single-line field: a pasted line break is a blank.
    const QString greeting = IniFile::singleLine(bsSkinEdit7->text()).trimmed();
    if (greeting.isEmpty()) {
        m_ctx.prompter->info(this, QStringLiteral("请输入问候语!"));
        return;
    }
    saveTitle(SectionGreeting, greeting, true, QStringLiteral("添加问候语成功!"));
}

void PersonalOptionsWindow::closeFromGreetingPage() {
    reject();
}

void PersonalOptionsWindow::loadInvitation() {
    bsSkinEdit4->setText(IniFile::read(userIniPath(), SectionInvitation, SectionInvitation));
}

void PersonalOptionsWindow::saveInvitation() {
    const QString invitation = IniFile::singleLine(bsSkinEdit4->text()).trimmed();
    if (invitation.isEmpty()) {
        m_ctx.prompter->info(this, QStringLiteral("请输入邀请语!"));
        return;
    }
    saveTitle(SectionInvitation, invitation, false, QStringLiteral("添加邀请语成功!"));
}

void PersonalOptionsWindow::closeFromInvitationPage() {
    reject();
}
