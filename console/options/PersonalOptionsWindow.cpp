/*
 * Shows the agent's options in a modal dialog that stays on top, with three tabs: personal
 * information, the greeting with the local chat-request alert interval, and the invitation. Each
 * page reloads its contents whenever it is shown, through the event filter. Reads and saves go
 * through a PersonalProfile, which reports back through signals: personalChanged fills the
 * personal page, readFailed and said show messages over this window, and personalSaved clears the
 * password. The back and cancel buttons only reject the dialog.
 */
#include "console/options/PersonalOptionsWindow.h"

#include "console/session/UserSettings.h"

#include "console/options/PersonalProfile.h"
#include "console/service/ServiceFactory.h"
#include "console/session/AppContext.h"
#include "widgets/Prompter.h"
#include "widgets/WidgetHelpers.h"

#include <QEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Turning off auto-default stops any of these buttons from becoming the dialog's default, so Enter
// in a line edit presses none of them.
QPushButton *button(const QString &text, const char *name, QWidget *parent) {
    QPushButton *b = namedButton(text, name, parent);
    b->setAutoDefault(false);
    return b;
}

// The stretch pushes both buttons to the right end of the row.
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
    // The chat window stays on top of the console's windows; this one, and the
    // messages it shows over itself, must be usable above it.
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    resize(460, 380);
    ServiceChannel<AppFunPort> channel;
    // Without a service factory, the profile gets a default-constructed channel.
    if (m_ctx.services)
        channel = m_ctx.services->appFunChannel(ServiceClient::PersonalOptions);
    m_profile = std::make_unique<PersonalProfile>(m_ctx.session, m_ctx.programDir, std::move(channel));
    connect(m_profile.get(), &PersonalProfile::personalChanged, this, &PersonalOptionsWindow::showPersonal);
    // Read failures show as errors and other notices as information, both over this window.
    connect(m_profile.get(), &PersonalProfile::readFailed, this,
            [this](const QString &text) { m_ctx.prompter->error(this, text); });
    connect(m_profile.get(), &PersonalProfile::said, this,
            [this](const QString &text) { m_ctx.prompter->info(this, text); });
    // After a save, the new-password field is empty, so the next save sends an empty password.
    connect(m_profile.get(), &PersonalProfile::personalSaved, this, [this] { m_passwordEdit->clear(); });

    auto *layout = new QVBoxLayout(this);
    m_pages = named(new QTabWidget(this), "RzPageControl1");
    m_personalPage = named(buildPersonalPage(), "TabSheet2");
    m_greetingPage = named(buildGreetingPage(), "TabSheet3");
    m_invitationPage = named(buildInvitationPage(), "TabSheet5");
    m_pages->addTab(m_personalPage, QStringLiteral("个人信息"));
    m_pages->addTab(m_greetingPage, QStringLiteral("问候语"));
    m_pages->addTab(m_invitationPage, QStringLiteral("邀请语"));
    // The filter on each page lets eventFilter reload that page when it is shown.
    for (QWidget *page : {m_personalPage, m_greetingPage, m_invitationPage})
        page->installEventFilter(this);
    layout->addWidget(m_pages);
}

PersonalOptionsWindow::~PersonalOptionsWindow() {
    // The profile first, so that no reply reaches a window being taken down.
    m_profile.reset();
}

QWidget *PersonalOptionsWindow::buildPersonalPage() {
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    auto *form = new QFormLayout;
    m_siteAccountLabel = named(plainLabel(QString(), page), "bsSkinLabel1");
    m_agentAccountLabel = named(plainLabel(QString(), page), "bsSkinLabel2");
    m_displayNameEdit = named(new QLineEdit(page), "bsSkinEdit1");
    m_roleLabel = named(plainLabel(QString(), page), "bsSkinLabel4");
    m_departmentLabel = named(plainLabel(QString(), page), "bsSkinLabel3");
    m_emailEdit = named(new QLineEdit(page), "bsSkinEdit2");
    m_mobileEdit = named(new QLineEdit(page), "bsSkinEdit3");
    form->addRow(QStringLiteral("网站账号："), m_siteAccountLabel);
    form->addRow(QStringLiteral("客服账号："), m_agentAccountLabel);
    form->addRow(QStringLiteral("显示名字："), m_displayNameEdit);
    form->addRow(QStringLiteral("个人属性："), m_roleLabel);
    form->addRow(QStringLiteral("所属部门："), m_departmentLabel);
    form->addRow(QStringLiteral("电子邮件："), m_emailEdit);
    form->addRow(QStringLiteral("手机号："), m_mobileEdit);
    layout->addLayout(form);

    auto *password = new QGroupBox(QStringLiteral("修改密码"), page);
    auto *passwordForm = new QFormLayout(password);
    m_passwordEdit = named(new QLineEdit(password), "bsSkinPasswordEdit2");
    m_passwordEdit->setEchoMode(QLineEdit::Password);
    passwordForm->addRow(QStringLiteral("新密码："), m_passwordEdit);
    layout->addWidget(password);

    // The admin flag has a label of its own that is never shown, though showPersonal still writes
    // the service's text into it.
    m_adminFlagLabel = named(plainLabel(QString(), page), "Label1");
    m_adminFlagLabel->hide();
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
    m_greetingEdit = named(new QLineEdit(group), "bsSkinEdit7");
    form->addRow(QStringLiteral("问候："), m_greetingEdit);
    groupLayout->addLayout(form);
    layout->addWidget(group);
    // How a waiting chat request asks for attention, kept on this computer.
    auto *alertGroup = new QGroupBox(QStringLiteral("来访提醒"), page);
    auto *alertForm = new QFormLayout(alertGroup);
    m_requestRepeat = named(new QSpinBox(alertGroup), "requestRepeat");
    // With a range of 0 to 600 seconds, the value 0 is shown as "只响一次".
    m_requestRepeat->setRange(0, 600);
    m_requestRepeat->setSuffix(QStringLiteral(" 秒"));
    m_requestRepeat->setSpecialValueText(QStringLiteral("只响一次"));
    alertForm->addRow(QStringLiteral("等待接入时每隔："), m_requestRepeat);
    // Each change is written at once to the settings in the program directory, and the signal goes
    // out only when keepRequestRepeatSeconds answers true.
    connect(m_requestRepeat, &QSpinBox::valueChanged, this, [this](int seconds) {
        if (UserSettings(m_ctx.programDir).keepRequestRepeatSeconds(seconds))
            Q_EMIT requestRepeatChanged(seconds);
    });
    layout->addWidget(alertGroup);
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
    m_invitationEdit = named(new QLineEdit(page), "bsSkinEdit4");
    form->addRow(QStringLiteral("邀请语："), m_invitationEdit);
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
        if (watched == m_personalPage)
            loadPersonalInfo();
        else if (watched == m_greetingPage)
            loadGreeting();
        else if (watched == m_invitationPage)
            loadInvitation();
    }
    // Events are passed on, never consumed.
    return QDialog::eventFilter(watched, event);
}

void PersonalOptionsWindow::setConsoleClient(ServiceChannel<AppFunPort> *client) {
    m_profile->setReadChannel(client);
}

bool PersonalOptionsWindow::callsInFlight() const {
    return m_profile->callsInFlight();
}

void PersonalOptionsWindow::openOn(Page page) {
    // The page value is used directly as a tab index, so it must follow the order the tabs were
    // added in: personal, greeting, invitation.
    m_pages->setCurrentIndex(page);
    show();
    // keepOnScreen runs after show(), so it works on the frame the window actually has.
    keepOnScreen();
    raise();
    activateWindow();
}

void PersonalOptionsWindow::keepOnScreen() {
    // Falls back to the primary screen, and with no screen at all the window stays where it is.
    QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect room = screen->availableGeometry();
    const QRect frame = frameGeometry();
    if (room.contains(frame))
        return;
    // The frame is clamped into the available area. For example, with the area spanning 0 to 1919
    // and a 460-wide frame at left 1700, min(1700, 1460) gives 1460. A frame at left -50 becomes
    // max(0, -50) = 0. A frame wider than the area is placed at the area's left edge.
    const int x = std::max(room.left(), std::min(frame.left(), room.right() + 1 - frame.width()));
    const int y = std::max(room.top(), std::min(frame.top(), room.bottom() + 1 - frame.height()));
    // move() places the window by pos(), not by its frame, so the window is shifted by the
    // distance the frame's corner must travel.
    move(pos() + QPoint(x, y) - frame.topLeft());
}

void PersonalOptionsWindow::fillPersonal(const PersonalInfo &info) {
    m_profile->fill(info);
}

void PersonalOptionsWindow::showPersonal(const PersonalInfo &info) {
    // In the order the fields are filled; those the information does not hold
    // keep their text.
    const std::pair<QWidget *, const QString *> fields[PersonalInfo::FieldCount] = {
        {m_siteAccountLabel, &info.siteAccount},
        {m_agentAccountLabel, &info.agentAccount},
        {m_adminFlagLabel, &info.adminFlag},
        {m_roleLabel, &info.roleText},
        {m_displayNameEdit, &info.displayName},
        {m_departmentLabel, &info.department},
        {m_emailEdit, &info.email},
        {m_mobileEdit, &info.mobile}};
    // Each entry is either a label or a line edit, and qobject_cast picks which setText to call.
    for (int i = 0; i < info.filledFields && i < PersonalInfo::FieldCount; ++i) {
        if (auto *label = qobject_cast<QLabel *>(fields[i].first))
            label->setText(*fields[i].second);
        else if (auto *edit = qobject_cast<QLineEdit *>(fields[i].first))
            edit->setText(*fields[i].second);
    }
}

void PersonalOptionsWindow::loadPersonalInfo() {
    m_profile->load();
}

void PersonalOptionsWindow::savePersonalInfo() {
    // Site account, agent account, role and department are only labels here and are not sent.
    m_profile->save(
        {m_displayNameEdit->text(), m_passwordEdit->text(), m_emailEdit->text(), m_mobileEdit->text()});
}

void PersonalOptionsWindow::closeFromPersonalPage() {
    // Each page's back button only rejects, so nothing typed is saved, except the request-repeat
    // interval, which was already written when it changed.
    reject();
}

void PersonalOptionsWindow::loadGreeting() {
    // Each showing replaces any unsaved text in the edit with the profile's greeting.
    m_greetingEdit->setText(m_profile->greeting());
    // Blocked so that loading the stored value neither writes it back nor emits
    // requestRepeatChanged.
    const QSignalBlocker quiet(m_requestRepeat);
    m_requestRepeat->setValue(UserSettings(m_ctx.programDir).requestRepeatSeconds());
}

void PersonalOptionsWindow::saveGreeting() {
    m_profile->saveGreeting(m_greetingEdit->text());
}

void PersonalOptionsWindow::closeFromGreetingPage() {
    reject();
}

void PersonalOptionsWindow::loadInvitation() {
    // As with the greeting, each showing replaces unsaved text with the profile's invitation.
    m_invitationEdit->setText(m_profile->invitation());
}

void PersonalOptionsWindow::saveInvitation() {
    m_profile->saveInvitation(m_invitationEdit->text());
}

void PersonalOptionsWindow::closeFromInvitationPage() {
    reject();
}
