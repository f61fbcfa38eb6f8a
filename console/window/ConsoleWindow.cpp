/*
 * Builds and runs the console's main window around an AgentDesk. The desk's signals fill the
 * status bar, the options window, the visitor notice and the chat window. The window lays out a
 * left column of navigation tabs and tool buttons beside a stack of work pages, and the work pages
 * follow the current navigation tab. The first show starts the desk, and the desk's dayStarted
 * signal starts the mailbox refresh and the banner. The tray icon is redrawn from the chat
 * window's unread count and the request alert's waiting list. Closing lets the chat window end
 * open chats and then reports the agent offline; the menu's quit skips that report.
 */
#include "console/window/ConsoleWindow.h"

#include "console/admin/AdminPages.h"
#include "console/chat/ChatDispatcher.h"
#include "console/chat/HtmlEdit.h"
#include "console/customers/CustomerPage.h"
#include "console/data/DataModule.h"
#include "console/desk/AgentDesk.h"
#include "console/desk/RequestAlert.h"
#include "console/mailbox/MailboxPage.h"
#include "console/mailbox/MailboxRefresh.h"
#include "console/mailbox/MailboxSync.h"
#include "console/options/PersonalOptionsWindow.h"
#include "console/prestored/PrestoredPage.h"
#include "console/service/ServiceFactory.h"
#include "console/session/AppContext.h"
#include "console/session/UserSettings.h"
#include "console/window/ChatRequestPoll.h"
#include "console/window/RequestNotice.h"
#include "console/window/VisitorNotice.h"
#include "console/window/VisitorNoticePoll.h"
#include "contract/ListSplit.h"
#include "contract/Ports.h"
#include "contract/Replies.h"
#include "contract/ServiceError.h"
#include "core/Clock.h"
#include "core/SoundPlayer.h"
#include "widgets/Prompter.h"
#include "widgets/WebStrip.h"
#include "widgets/WidgetHelpers.h"
#include "widgets/WindowPlacement.h"

#include <QActionGroup>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPixmap>
#include <QPolygonF>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// The visitor detail panel: caption, and the visitor list column it shows.
struct Detail {
    const char *caption;
    int column;
    // Object name given to the value label of this entry.
    const char *name;
};
// Eight entries in display order. column indexes the visitor list model, so the order differs from
// the model's: the second entry shows column 4. buildVisitorPage places the entries in this order,
// and showSelectedVisitor reads each label's column by the same position.
constexpr Detail Details[] = {{"访客ID：", 0, "detailVisitorId"},  {"来源网页：", 4, "detailSourcePage"},
                              {"所在地区：", 2, "detailRegion"},   {"浏  览  器：", 6, "detailBrowser"},
                              {"分辨率：", 7, "detailResolution"}, {"搜索引擎：", 3, "detailEngine"},
                              {"关键词：", 5, "detailKeyword"},    {"IP：", 1, "detailIp"}};

// Navigation tabs, their work pages and tool buttons.
struct Page {
    const char *navName;
    const char *caption;
    const char *workName;
    const char *workCaption;
    const char *toolName;
    bool navVisible;
    bool toolVisible;
    bool toolEnabled;
};
// Entry i is navigation tab i, work page i and tool button i. The constructor's loop and the menu
// rely on these positions: 1 is the mailbox, 3 prestored, 4 customers and 5 admin. Entries 2 and 4
// have hidden tabs and buttons, and entry 4's button is also disabled.
constexpr Page Pages[] = {
    {"bsSkinTabSheet1", "访客监控", "bsSkinTabSheet7", "访客监控", "bsSkinSpeedButton8", true, true, true},
    {"bsSkinTabSheet2", "留言信箱", "bsSkinTabSheet8", "留言信箱", "bsSkinSpeedButton7", true, true, true},
    {"bsSkinTabSheet3", "对话记录", "bsSkinTabSheet9", "对话记录", "bsSkinSpeedButton6", false, false, true},
    {"bsSkinTabSheet4", "常用预存", "bsSkinTabSheet10", "预存消息", "bsSkinSpeedButton5", true, true, true},
    {"bsSkinTabSheet5", "客户管理", "bsSkinTabSheet11", "客户列表", "bsSkinSpeedButton4", false, false,
     false},
    {"bsSkinTabSheet6", "系统管理", "bsSkinTabSheet24", "系统管理", "bsSkinSpeedButton3", true, true, true},
};

} // namespace

// Only builds the window; the desk is started by the first show. The desk, chat window and options
// window are held by reference or pointer, not owned. options may be null and is checked before
// each use.
ConsoleWindow::ConsoleWindow(AppContext &context, ChatWindow &chat, AgentDesk &desk,
                             PersonalOptionsWindow *options, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_ctx(context)
    , m_chat(chat)
    , m_desk(desk)
    , m_options(options) {
    setObjectName(QStringLiteral("frm_main"));
    setWindowTitle(QString::fromUtf8(Caption));
    resize(1008, 681);

    // What the desk says is shown here; the chat window shows the chats.
    connect(&m_desk, &AgentDesk::noticeArrived, this,
            [this](const QString &text) { m_visitorNotice->showMessage(text); });
    connect(&m_desk, &AgentDesk::linkChanged, this,
            [this](AgentDesk::Link, const QString &text) { m_statusConnection->setText(text); });
    // The personal data is kept in m_personal, and passed on to the options window when there is
    // one.
    connect(&m_desk, &AgentDesk::personalLoaded, this, [this](const PersonalInfo &personal) {
        m_personal = personal;
        if (m_options)
            m_options->fillPersonal(m_personal);
    });
    connect(&m_desk, &AgentDesk::dayStarted, this, &ConsoleWindow::showDayStarted);
    connect(&m_desk, &AgentDesk::chatHandedOver, this, [this] { showUnasked(&m_chat); });

    // The free-slot list, shown (hidden) as the chat slots' core holds it.
    m_freeSlotList = new QListWidget(this);
    m_freeSlotList->setObjectName(QStringLiteral("ListBox1"));
    m_freeSlotList->hide();
    // The list is filled with the current free slots first, then replaced in full on each change.
    m_freeSlotList->addItems(m_chat.dispatcher().freeSlots());
    connect(&m_chat.dispatcher(), &ChatDispatcher::freeSlotsChanged, m_freeSlotList,
            [this](const QStringList &names) {
                m_freeSlotList->clear();
                m_freeSlotList->addItems(names);
            });

    m_visitorNotice = new VisitorNotice(this);
    m_requestNotice = new RequestNotice(this);
    buildTray();
    bindRequestAlert();

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    // Left column: navigation pane, tool column and a picture.
    auto *left = new QWidget(this);
    left->setObjectName(QStringLiteral("leftColumn"));
    left->setFixedWidth(216);
    auto *leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(3, 3, 3, 3);
    m_navigationPages = new QTabWidget(left);
    m_navigationPages->setObjectName(QStringLiteral("bsSkinPageControl1"));
    m_workPages = new QTabWidget(this);
    m_workPages->setObjectName(QStringLiteral("bsSkinPageControl2"));
    // The work pages' own tab bar is hidden: they are switched only through the navigation pane,
    // the tool buttons and the menu.
    m_workPages->tabBar()->hide();

    auto *tools = new QVBoxLayout;
    tools->setSpacing(2);
    // Each pass builds navigation tab i, work page i and tool button i together, so both tab
    // widgets keep the same indexes. The page builders run after navigation tab i exists, which
    // they need when they fill m_navigationPages->widget(i).
    for (int i = 0; i < int(std::size(Pages)); ++i) {
        const Page &p = Pages[i];
        QWidget *nav = nullptr;
        // Only the first navigation tab holds a tree, with one top item.
        if (i == 0) {
            auto *tree = new QTreeWidget;
            tree->setHeaderHidden(true);
            tree->addTopLevelItem(new QTreeWidgetItem(QStringList{QStringLiteral("管理员")}));
            nav = tree;
        } else {
            nav = new QWidget;
        }
        nav->setObjectName(QLatin1String(p.navName));
        m_navigationPages->addTab(nav, QString::fromUtf8(p.caption));
        m_navigationPages->setTabVisible(i, p.navVisible);

        // Entry 2 gets an empty work page.
        QWidget *work = i == 0   ? buildVisitorPage()
                        : i == 1 ? buildMailboxPage()
                        : i == 3 ? buildPrestoredPage()
                        : i == 4 ? buildCustomerPage()
                        : i == 5 ? buildAdminPage()
                                 : new QWidget;
        work->setObjectName(QLatin1String(p.workName));
        m_workPages->addTab(work, QString::fromUtf8(p.workCaption));

        auto *tool = new QPushButton(QString::fromUtf8(p.caption), left);
        tool->setObjectName(QLatin1String(p.toolName));
        tool->setFixedSize(210, 31);
        tool->setVisible(p.toolVisible);
        tool->setEnabled(p.toolEnabled);
        // The index is captured by value; a click shows that navigation tab and its work page.
        connect(tool, &QPushButton::clicked, this, [this, i] { showNavigationTab(i); });
        // Hidden buttons are still created as children of the column, but they are kept out of the
        // tool layout.
        if (p.toolVisible)
            tools->addWidget(tool);
    }
    // Added after the loop, the code button comes last in the tool column. It calls openCodePage,
    // as the menu's N44 item does.
    auto *codeButton = new QPushButton(QStringLiteral("生成代码"), left);
    codeButton->setObjectName(QStringLiteral("bsSkinSpeedButton1"));
    codeButton->setFixedSize(210, 31);
    connect(codeButton, &QPushButton::clicked, this, &ConsoleWindow::openCodePage);
    tools->addWidget(codeButton);
    auto *unused = new QPushButton(left);
    unused->setObjectName(QStringLiteral("bsSkinSpeedButton2"));
    unused->hide();
    // Keeps the work page on the navigation tab's index whatever changes that index.
    connect(m_navigationPages, &QTabWidget::currentChanged, m_workPages, &QTabWidget::setCurrentIndex);

    auto *navigation = new QVBoxLayout;
    navigation->setSpacing(0);
    // Runs after the loop so that it sees every navigation tab and its visibility; it also hides
    // the pane's own tab bar.
    navigation->addWidget(buildNavigationTabs(left));
    navigation->addWidget(m_navigationPages, 1);
    leftLayout->addLayout(navigation, 1);
    leftLayout->addLayout(tools);
    auto *picture = new QLabel(left);
    picture->setMinimumHeight(40);
    picture->setStyleSheet(
        QStringLiteral("background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #dbe6f5, "
                       "stop:1 #9fb8de);"));
    leftLayout->addWidget(picture);

    auto *body = new QHBoxLayout;
    body->setSpacing(0);
    body->addWidget(left);
    body->addWidget(m_workPages, 1);
    // Must come after root is set on the window, because buildMenu puts the bar on layout().
    buildMenu();
    root->addLayout(body, 1);

    auto *status = new QStatusBar(this);
    status->setObjectName(QStringLiteral("bsSkinStatusBar1"));
    status->setSizeGripEnabled(false);
    auto *operatorLabel = plainLabel(QStringLiteral("操作员："), status);
    operatorLabel->setFixedWidth(120);
    m_statusAccount = plainLabel(QString(), status);
    m_statusAccount->setObjectName(QStringLiteral("statusAgentAccount"));
    m_statusAccount->setFixedWidth(120);
    auto *online = plainLabel(m_desk.statusText(), status);
    online->setObjectName(QStringLiteral("statusConnection"));
    // Wide enough for the longest of its texts: never cut off.
    const QFontMetrics metrics(online->font());
    int widest = 120;
    for (const AgentDesk::Link link :
         {AgentDesk::Link::Loading, AgentDesk::Link::LoadFailed, AgentDesk::Link::Connected,
          AgentDesk::Link::Unreachable, AgentDesk::Link::Renewing, AgentDesk::Link::RenewFailing,
          AgentDesk::Link::SignedOut})
        widest = std::max(widest, metrics.horizontalAdvance(AgentDesk::linkText(link)));
    // For example, a widest text of 150 pixels and a margin of 0 give a minimum width of 150 + 0 +
    // 8 = 158.
    online->setMinimumWidth(widest + 2 * online->margin() + 8);
    m_statusConnection = online;
    status->addWidget(operatorLabel);
    status->addWidget(m_statusAccount);
    status->addPermanentWidget(online);
    root->addWidget(status);
    // The pages' notices (a fetch that failed) are said for half a minute.
    auto sayInStatusBar = [status](const QString &text) {
        // An empty text clears the message instead of showing nothing for 30 seconds.
        text.isEmpty() ? status->clearMessage() : status->showMessage(text, 30000);
    };
    // m_mailbox and m_admin exist by now, because the page loop above created them.
    connect(m_mailbox, &MailboxPage::statusNotice, status, sayInStatusBar);
    connect(m_admin, &AdminPages::statusNotice, status, sayInStatusBar);

    // The options window talks to the service over the desk's company channel; the destructor
    // takes this back.
    if (m_options)
        m_options->setConsoleClient(&m_desk.companyChannel());
}

// Stops the desk and unsets the options window's client, so the options window keeps no pointer to
// the desk's channel once this window is gone.
ConsoleWindow::~ConsoleWindow() {
    m_desk.stop();
    if (m_options)
        m_options->setConsoleClient(nullptr);
}

void ConsoleWindow::buildMenu() {
    auto *bar = new QMenuBar(this);
    bar->setObjectName(QStringLiteral("MainMenu1"));
    layout()->setMenuBar(bar);
    // Minimise to the tray, beside the title bar's own minimise.
    auto *toTray = new QToolButton(bar);
    toTray->setObjectName(QStringLiteral("minimizeToTray"));
    toTray->setText(QStringLiteral("▁"));
    toTray->setToolTip(QStringLiteral("最小化到托盘"));
    toTray->setAutoRaise(true);
    connect(toTray, &QToolButton::clicked, this, &ConsoleWindow::minimizeToTray);
    bar->setCornerWidget(toTray, Qt::TopRightCorner);
    // Adds an action with an object name, visibility and enabled state. Several items are added
    // hidden or disabled and get no handler.
    auto add = [](QMenu *menu, const QString &text, const char *name, bool visible = true,
                  bool enabled = true) {
        QAction *a = menu->addAction(text);
        a->setObjectName(QLatin1String(name));
        a->setVisible(visible);
        a->setEnabled(enabled);
        return a;
    };

    QMenu *state = bar->addMenu(QStringLiteral("我的状态"));
    // The two state items are exclusive through the group, and online starts checked.
    auto *group = new QActionGroup(this);
    QAction *online = add(state, QStringLiteral("在线"), "N10");
    QAction *invisible = add(state, QStringLiteral("隐身"), "N12");
    for (QAction *a : {online, invisible}) {
        a->setCheckable(true);
        group->addAction(a);
    }
    online->setChecked(true);
    state->addSeparator();
    // The quit item ends the application without reporting the agent offline; closing the window
    // does send that report.
    connect(add(state, QStringLiteral("退出"), "N13"), &QAction::triggered, this,
            &ConsoleWindow::quitWithoutReport);

    QMenu *personal = bar->addMenu(QStringLiteral("个人选项"));
    personal->setObjectName(QStringLiteral("menuPersonal"));
    const struct {
        const char *text;
        const char *name;
        PersonalOptionsWindow::Page page;
    } personalItems[] = {{"个人信息", "N15", PersonalOptionsWindow::PersonalPage},
                         {"问候语", "N27", PersonalOptionsWindow::GreetingPage},
                         {"邀请语", "N31", PersonalOptionsWindow::InvitationPage}};
    // The page is copied into the lambda because item refers to a local array that is gone by the
    // time the action fires.
    for (const auto &item : personalItems) {
        const PersonalOptionsWindow::Page page = item.page;
        connect(add(personal, QString::fromUtf8(item.text), item.name), &QAction::triggered, this,
                [this, page] {
                    if (m_options)
                        openPersonalOptions(page);
                });
    }
    add(personal, QStringLiteral("个人签名档"), "N32", false);

    QMenu *monitor = bar->addMenu(QStringLiteral("访客监控"));
    for (const char *item : {"主动邀请", "接受要求", "拒绝要求", "监控对话", "封锁访客"})
        add(monitor, QString::fromUtf8(item), "", false, false);
    monitor->menuAction()->setVisible(false);
    QMenu *toolMenu = bar->addMenu(QStringLiteral("工具"));
    add(toolMenu, QStringLiteral("显示列设置"), "", false, false);
    toolMenu->menuAction()->setVisible(false);

    QMenu *admin = bar->addMenu(QStringLiteral("系统管理"));
    const QStringList adminItems = {QStringLiteral("客服设置"), QStringLiteral("提示设置"),
                                    QStringLiteral("公司信息")};
    // Object names come out as N36, N37 and N38. Each item shows navigation tab 5 and asks the
    // admin pages for the page with the same caption.
    for (int i = 0; i < adminItems.size(); ++i) {
        QAction *a = add(admin, adminItems[i], "");
        a->setObjectName(QStringLiteral("N%1").arg(36 + i));
        const QString caption = adminItems[i];
        connect(a, &QAction::triggered, this, [this, caption] {
            showNavigationTab(5);
            m_admin->showPage(caption);
        });
    }
    add(admin, QStringLiteral("类别设置"), "", false);
    QMenu *watch = admin->addMenu(QStringLiteral("监控设置"));
    add(watch, QStringLiteral("注册页面名称"), "");
    add(watch, QStringLiteral("限定监控权限"), "");
    watch->menuAction()->setVisible(false);
    add(admin, QStringLiteral("封锁访客管理"), "", false);
    add(admin, QStringLiteral("使用状态"), "", false);

    QMenu *pages = bar->addMenu(QStringLiteral("菜单"));
    const struct {
        const char *text;
        int page;
    } pageItems[] = {{"访客监控", 0}, {"留言信箱", 1}, {"常用预存", 3}, {"客户管理", 4}, {"系统管理", 5}};
    // Object names go on from N39: the five page items get N39 to N43, and the code item below
    // takes N44.
    int n = 39;
    for (const auto &item : pageItems) {
        QAction *a = add(pages, QString::fromUtf8(item.text), "");
        a->setObjectName(QStringLiteral("N%1").arg(n++));
        const int page = item.page;
        connect(a, &QAction::triggered, this, [this, page] { showNavigationTab(page); });
    }
    QAction *code = add(pages, QStringLiteral("生成代码"), "N44");
    connect(code, &QAction::triggered, this, &ConsoleWindow::openCodePage);
    add(pages, QStringLiteral("对话记录"), "", false, false);
    add(pages, QStringLiteral("统计报表"), "", false, false);

    QMenu *help = bar->addMenu(QStringLiteral("帮助"));
    // The help items are shown but disabled; only the about item added below has a handler.
    for (const char *item : {"用户手册", "设置提醒", "快速体验通道", "公司首页", "检查更新", "在线技术支持"})
        add(help, QString::fromUtf8(item), "", true, false);
    connect(add(help, QStringLiteral("关于聆岸"), "menuAbout"), &QAction::triggered, this,
            &ConsoleWindow::showAbout);
}

void ConsoleWindow::showAbout() {
    m_ctx.prompter->message(
        this, QStringLiteral("关于"),
        QStringLiteral("%1（qorx）\n版本 %2").arg(Prompter::applicationTitle(), QStringLiteral(QORX_VERSION)),
        Prompter::Icon::Information);
}

// Precondition: m_options is not null. The menu's handlers check this before they call.
void ConsoleWindow::openPersonalOptions(PersonalOptionsWindow::Page page) {
    // Above the chat window when that is on screen (it stays on top), and
    // wholly on screen.
    if (placement::dialogOwner(this) != this)
        m_options->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    m_options->openOn(page);
    placement::keepOnScreen(m_options);
}

void ConsoleWindow::showMaximizedCentred() {
    // The normal geometry first: restored, the window stands at the centre of
    // its screen.
    if (const QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // The window's size is cut to the available area, then centred. For example, 1008×681 on a
        // 1280×720 area stays 1008×681 and is centred; a larger window is first reduced to
        // 1280×720.
        QRect normal(QPoint(0, 0), size().boundedTo(area.size()));
        normal.moveCenter(area.center());
        setGeometry(normal);
    }
    // Maximised on top of that geometry, so un-maximising returns to the centred rectangle.
    setWindowState(windowState() | Qt::WindowMaximized);
    show();
}

QWidget *ConsoleWindow::buildVisitorPage() {
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *splitter = new QSplitter(Qt::Vertical, page);
    splitter->setObjectName(QStringLiteral("RzSplitter1"));

    auto *upper = new QWidget(splitter);
    auto *upperLayout = new QVBoxLayout(upper);
    upperLayout->setContentsMargins(0, 0, 0, 0);
    upperLayout->setSpacing(0);
    auto *header = plainLabel(QStringLiteral("  访客监控"), upper);
    header->setFixedHeight(31);
    header->setStyleSheet(QStringLiteral("background: #2f5597; color: white; font-weight: bold;"));
    m_banner = new WebStrip(upper);
    m_banner->setObjectName(QStringLiteral("WebBrowser1"));
    m_banner->setFixedHeight(73);
    // Once the banner page has loaded, its scroll bars are switched off.
    connect(m_banner, &WebStrip::documentComplete, this, &ConsoleWindow::hideBannerScrollBars);

    m_visitorList = new QTableView(upper);
    // The list shows the desk's visitor model directly, and the detail panel reads the same model
    // by row.
    m_visitorList->setModel(&m_desk.visitors());
    m_visitorList->setObjectName(QStringLiteral("bsSkinListView1"));
    m_visitorList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_visitorList->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_visitorList->setSelectionMode(QAbstractItemView::SingleSelection);
    m_visitorList->setShowGrid(true);
    m_visitorList->verticalHeader()->hide();
    for (int c = 0; c < VisitorListModel::ColumnCount; ++c)
        m_visitorList->setColumnWidth(c, VisitorListModel::width(c));
    // Must come after setModel, because the selection model belongs to the model set above.
    connect(m_visitorList->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &ConsoleWindow::showSelectedVisitor);
    upperLayout->addWidget(header);
    upperLayout->addWidget(m_banner);
    upperLayout->addWidget(m_visitorList, 1);

    auto *lower = new QTabWidget(splitter);
    lower->setObjectName(QStringLiteral("bsSkinPageControl3"));
    auto *info = new QWidget;
    auto *group = new QGroupBox(QStringLiteral("来源信息"), info);
    auto *grid = new QGridLayout(group);
    for (int i = 0; i < int(std::size(Details)); ++i) {
        const Detail &d = Details[i];
        // Entries 0 to 4 go in grid columns 0 and 1, rows 0 to 4; entries 5 to 7 go in columns 2
        // and 3, rows 0 to 2. For example, entry 6 lands in row 1, with its caption in column 2
        // and its value in column 3.
        const int column = i < 5 ? 0 : 2;
        const int row = i < 5 ? i : i - 5;
        grid->addWidget(plainLabel(QString::fromUtf8(d.caption), group), row, column, Qt::AlignRight);
        auto *value = plainLabel(QString(), group);
        value->setObjectName(QLatin1String(d.name));
        value->setMinimumWidth(160);
        grid->addWidget(value, row, column + 1);
        // m_detailLabels is filled in Details order. showSelectedVisitor relies on this when it
        // indexes both by i.
        m_detailLabels << value;
    }
    auto *infoLayout = new QVBoxLayout(info);
    infoLayout->addWidget(group);
    infoLayout->addStretch();
    lower->addTab(info, QStringLiteral("访客信息"));
    lower->addTab(new QWidget, QStringLiteral("对话记录"));
    lower->setTabVisible(1, false);

    splitter->addWidget(upper);
    splitter->addWidget(lower);
    // The splitter gives the visitor list and the details roughly 58 to 42 of the height.
    splitter->setStretchFactor(0, 58);
    splitter->setStretchFactor(1, 42);
    layout->addWidget(splitter);
    return page;
}

QWidget *ConsoleWindow::buildMailboxPage() {
    // Created without a parent; addTab in the constructor's loop takes it into the work pages.
    m_mailbox = new MailboxPage(m_ctx, m_desk.leftMessageChannel());
    // Messages the service announces are fetched at once (once the refresh runs).
    connect(&m_desk, &AgentDesk::leftMessagesAnnounced, m_mailbox, [this] {
        // When refresh() gives null, the announcement is dropped.
        if (MailboxRefresh *refresh = m_mailbox->refresh())
            refresh->fetch();
    });
    // The navigation tab "留言信箱" holds the date filter and the export, and
    // counts the messages that arrived since the agent last looked.
    m_mailbox->buildNavigation(m_navigationPages->widget(1));
    // The caption goes both to the hidden tab bar and to the matching button built by
    // buildNavigationTabs. That button is found by the tab widget's object name plus "Tab", for
    // example bsSkinTabSheet2Tab. Before the buttons exist, the lookup finds nothing and only the
    // tab text changes.
    connect(m_mailbox, &MailboxPage::unseenChanged, this, [this](int count) {
        const QString caption = MailboxPage::tabCaption(count);
        m_navigationPages->setTabText(1, caption);
        if (auto *tab = findChild<QAbstractButton *>(m_navigationPages->widget(1)->objectName() +
                                                     QStringLiteral("Tab")))
            tab->setText(caption);
    });
    return m_mailbox;
}

QWidget *ConsoleWindow::buildPrestoredPage() {
    m_prestored = new PrestoredPage(m_ctx);
    // Its navigation widget is tab 3, which the constructor's loop has already added when it
    // builds this page.
    m_prestored->buildNavigation(m_navigationPages->widget(3));
    return m_prestored;
}

QWidget *ConsoleWindow::buildCustomerPage() {
    m_customers = new CustomerPage;
    // The hidden navigation tab "客户管理" holds the filter fields.
    m_customers->buildNavigation(m_navigationPages->widget(4));
    return m_customers;
}

QWidget *ConsoleWindow::buildNavigationTabs(QWidget *parent) {
    // The navigation pane's tabs, two to a row: four captions side by side would
    // not fit the column's width.
    auto *header = new QWidget(parent);
    header->setObjectName(QStringLiteral("navigationTabs"));
    header->setStyleSheet(QStringLiteral(
        "QToolButton { border: 1px solid #9fb3d1; background: #e6edf7; padding: 5px 2px; }"
        "QToolButton:hover:!checked { background: #f2f6fb; }"
        "QToolButton:checked { background: white; border-bottom-color: white; font-weight: bold; }"));
    auto *grid = new QGridLayout(header);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    auto *group = new QButtonGroup(header);
    int shown = 0;
    // Only visible tabs get a button. Each button's id is the tab's index, not its position, so a
    // click sets the right index even with hidden tabs in between.
    for (int i = 0; i < m_navigationPages->count(); ++i) {
        if (!m_navigationPages->isTabVisible(i))
            continue;
        auto *tab = new QToolButton(header);
        tab->setObjectName(m_navigationPages->widget(i)->objectName() + QStringLiteral("Tab"));
        tab->setText(m_navigationPages->tabText(i));
        tab->setCheckable(true);
        tab->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        group->addButton(tab, i);
        // The grid cell comes from the count of buttons shown so far. With tabs 0, 1, 3 and 5
        // visible, the buttons land at (0,0), (0,1), (1,0) and (1,1).
        grid->addWidget(tab, shown / 2, shown % 2);
        ++shown;
    }
    m_navigationPages->tabBar()->hide();
    connect(group, &QButtonGroup::idClicked, m_navigationPages, &QTabWidget::setCurrentIndex);
    auto markCurrent = [group](int index) {
        if (QAbstractButton *tab = group->button(index)) {
            tab->setChecked(true);
            return;
        }
        // A navigation tab without a tab of its own (shown through the menu): none is marked.
        if (QAbstractButton *marked = group->checkedButton()) {
            // An exclusive group will not uncheck its checked button, so exclusivity is lifted for
            // a moment.
            group->setExclusive(false);
            marked->setChecked(false);
            group->setExclusive(true);
        }
    };
    connect(m_navigationPages, &QTabWidget::currentChanged, header, markCurrent);
    // Marks the tab that is current when the header is built, before any change is signalled.
    markCurrent(m_navigationPages->currentIndex());
    return header;
}

QWidget *ConsoleWindow::buildAdminPage() {
    m_admin = new AdminPages(m_ctx, m_desk.directoryChannel(), m_desk.companyChannel());
    // The navigation tab "系统管理" is in place already: it holds the two trees.
    m_admin->buildNavigation(m_navigationPages->widget(5));
    // The company fields are kept so that loadCompanyData can fill them.
    m_companyFields = m_admin->companyFields();
    // The company data are fetched again each time the company page is shown.
    m_admin->companyPageShown = [this] { loadCompanyData(); };
    return m_admin;
}

void ConsoleWindow::loadCompanyData() {
    m_desk.fetchCompany(this, [this](const QStringList &fields) {
        // Fills field i with value i, and leaves any extra values or fields alone. For example, 5
        // values and 4 fields fill 4 fields.
        for (int i = 0; i < fields.size() && i < m_companyFields.size(); ++i)
            m_companyFields[i]->setText(fields[i]);
    });
}

void ConsoleWindow::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // Only the first show loads the session. Later shows, such as a restore from the tray, start
    // nothing again.
    if (m_shown)
        return;
    m_shown = true;
    loadSession();
}

void ConsoleWindow::loadSession() {
    m_desk.start();
}

// Runs on the desk's dayStarted: the mailbox shows its unreplied view and starts refreshing. The
// status bar shows the account, the banner loads makerSite joined with "/", and the chat window
// gets the display name.
void ConsoleWindow::showDayStarted() {
    m_mailbox->showUnrepliedView();
    m_mailbox->startRefresh();
    m_statusAccount->setText(m_ctx.session.agentAccount);
    m_banner->navigate(QUrl(DeploySettings::join(m_ctx.deploy.makerSite, QStringLiteral("/"))));
    m_chat.setAgentDisplayName(m_ctx.session.displayName);
}

void ConsoleWindow::pollVisitorNotice() {
    m_desk.noticePoll().pollNow();
}

bool ConsoleWindow::callsInFlight() const {
    return m_desk.callsInFlight();
}

QTimer *ConsoleWindow::noticeTimer() const {
    return m_desk.noticePoll().timer();
}

QTimer *ConsoleWindow::requestTimer() const {
    return m_desk.requestPoll().timer();
}

// Forwards to ChatRequestPoll::pollNow, which asks nothing while a poll is on its way.
void ConsoleWindow::pollChatRequest() {
    m_desk.requestPoll().pollNow();
}

void ConsoleWindow::buildTray() {
    m_tray = new QSystemTrayIcon(this);
    m_tray->setObjectName(QStringLiteral("trayIcon"));
    // The icon is drawn once from the current unread count, then again on every unreadChanged. The
    // tray stays hidden until minimizeToTray shows it.
    showUnreadInTray(m_chat.unreadTexts());
    connect(&m_chat, &ChatWindow::unreadChanged, this, &ConsoleWindow::showUnreadInTray);
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // A single or double click restores the window; other activations do nothing.
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            restoreFromTray();
    });
}

void ConsoleWindow::bindRequestAlert() {
    RequestAlert &alert = m_desk.requestAlert();
    // The repeat comes from the user settings in the program directory, and afterwards follows the
    // options window when there is one.
    alert.setRepeatSeconds(UserSettings(m_ctx.programDir).requestRepeatSeconds());
    if (m_options)
        connect(m_options, &PersonalOptionsWindow::requestRepeatChanged, &alert,
                &RequestAlert::setRepeatSeconds);
    connect(&alert, &RequestAlert::waitingChanged, this, [this](const QList<WaitingRequest> &waiting) {
        m_requestNotice->showWaiting(waiting);
        // m_waiting must be set before showUnreadInTray runs, because the orange mark and the
        // waiting part of the tip are drawn from it.
        m_waiting = int(waiting.size());
        showUnreadInTray(m_chat.unreadTexts());
    });
    // Each ring plays a sound when a player exists and asks the task bar for attention for the
    // repeat time. For example, a repeat of 20 seconds asks for 20000 ms.
    connect(&alert, &RequestAlert::ring, this, [this, &alert] {
        if (m_ctx.sound)
            m_ctx.sound->play(QStringLiteral("2.wav"));
        // The task bar asks until the next ring, or until the console is looked at.
        QApplication::alert(this, alert.repeatSeconds() * 1000);
    });
}

void ConsoleWindow::showUnreadInTray(int unread) {
    // The console's mark, with the number of unread texts on a red badge.
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(0x1a, 0x5f, 0xb4));
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(QRectF(2, 4, 28, 22), 6, 6);
    painter.drawPolygon(QPolygonF({QPointF(8, 24), QPointF(8, 31), QPointF(15, 24)}));
    // Counts over 99 read "99+" so the text fits the 18-pixel badge: 100 shows as 99+, 42 as 42.
    if (unread > 0) {
        painter.setBrush(QColor(0xd0, 0x10, 0x10));
        painter.drawEllipse(QRectF(14, 0, 18, 18));
        painter.setPen(Qt::white);
        QFont font = painter.font();
        font.setPixelSize(11);
        font.setBold(true);
        painter.setFont(font);
        painter.drawText(QRectF(14, 0, 18, 18), Qt::AlignCenter,
                         unread > 99 ? QStringLiteral("99+") : QString::number(unread));
    }
    if (m_waiting > 0) {
        // Requests wait: an orange mark at the bottom right.
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0xf0, 0x8c, 0x00));
        painter.drawEllipse(QRectF(18, 18, 14, 14));
    }
    // The painter is ended before the pixmap becomes the icon.
    painter.end();
    m_tray->setIcon(QIcon(pixmap));
    QString tip = unread > 0 ? QStringLiteral("%1：%2 条新消息").arg(Prompter::applicationTitle()).arg(unread)
                             : Prompter::applicationTitle();
    if (m_waiting > 0)
        tip += QStringLiteral("，%1 位访客等待接入").arg(m_waiting);
    m_tray->setToolTip(tip);
    // The balloon appears only while the console sits in the tray. It appears on every call with
    // unread texts, including redraws caused by the waiting list.
    if (unread > 0 && m_inTray)
        m_tray->showMessage(Prompter::applicationTitle(), QStringLiteral("%1 条新消息").arg(unread),
                            QSystemTrayIcon::Information, 3000);
}

void ConsoleWindow::minimizeToTray() {
    // A second call while the console is in the tray does nothing.
    if (m_inTray)
        return;
    m_inTray = true;
    // Whether the chat window was on screen is kept, so restoreFromTray can bring it back.
    m_chatWasShown = m_chat.isVisible();
    m_chat.hide();
    hide();
    m_tray->show();
}

void ConsoleWindow::restoreFromTray() {
    if (!m_inTray)
        return;
    m_inTray = false;
    m_tray->hide();
    showMaximizedCentred();
    activateWindow();
    // The chat window comes back when it was shown before, or when chats are open even though it
    // was hidden.
    if (m_chatWasShown || m_chat.hasOpenChats()) {
        m_chat.show();
        m_chat.raise();
    }
}

void ConsoleWindow::showSelectedVisitor() {
    const QModelIndex current = m_visitorList->selectionModel()->currentIndex();
    // With no current row, the labels keep their last values.
    if (!current.isValid())
        return;
    for (int i = 0; i < int(std::size(Details)); ++i)
        m_detailLabels[i]->setText(
            m_desk.visitors().value(current.row(), VisitorListModel::Column(Details[i].column)));
}

void ConsoleWindow::openCodePage() {
    QUrl url(DeploySettings::join(m_ctx.deploy.makerSite, QStringLiteral("/getcode.asp")));
    // The company code is percent-encoded so that it stays one query value: a&b becomes cid=a%26b.
    url.setQuery(QStringLiteral("cid=") +
                 QString::fromLatin1(QUrl::toPercentEncoding(m_ctx.session.companyCode)));
    // Without a browser the agent is given the address to open himself.
    if (!m_ctx.openUrl || !m_ctx.openUrl(url))
        m_ctx.prompter->info(this, QStringLiteral("无法启动浏览器。请复制下面的地址，在浏览器中打开：\n") +
                                       url.toString(QUrl::FullyEncoded));
}

void ConsoleWindow::hideBannerScrollBars() {
    m_banner->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_banner->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

void ConsoleWindow::showNavigationTab(int index) {
    // A hidden navigation tab is shown all the same, without a tab of its own.
    m_navigationPages->setCurrentIndex(index);
    m_workPages->setCurrentIndex(index);
}

void ConsoleWindow::endChatsThen(std::function<void()> then) {
    // The chat window's own round: one question, the request poll paused.
    m_chat.endChatsThen(std::move(then));
}

void ConsoleWindow::quitWithoutReport() {
    // The chat window first: it asks about open chats and ends them at the
    // service; a no keeps the console as it is.
    endChatsThen([this] {
        // Ending the application closes its windows, this one included: the
        // flag keeps that close from reporting the agent offline.
        m_endingWithoutReport = true;
        m_desk.stop();
        m_chat.close();
        m_ctx.quit();
    });
}

void ConsoleWindow::closeEvent(QCloseEvent *event) {
    // A close started by the quit path, or one after the offline report has been sent, goes
    // straight through and ends the application.
    if (m_endingWithoutReport || m_desk.offlineReported()) {
        m_ctx.quit();
        event->accept();
        QWidget::closeEvent(event);
        return;
    }
    // Open chats are ended (or kept, and this window with them) first; then the
    // agent is reported offline and the application ends with its answer.
    event->ignore();
    endChatsThen([this] {
        m_chat.close();
        reportOfflineAndQuit();
    });
}

void ConsoleWindow::reportOfflineAndQuit() {
    // A second close while the report is on its way sends nothing more.
    if (m_desk.offlineSent())
        return;
    // The window is hidden while the report goes out; the application ends in the report's
    // callback.
    hide();
    m_desk.reportOffline([this] { m_ctx.quit(); });
}
