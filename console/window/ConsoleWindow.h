#pragma once

#include "console/chat/ChatWindow.h"
#include "console/options/PersonalOptionsWindow.h"
#include "console/service/ServiceChannel.h"
#include "console/session/PersonalInfo.h"
#include "contract/Replies.h"

#include <QStringList>
#include <QWidget>

#include <memory>

class AgentDesk;
struct AppContext;
class AdminPages;
class AppFunPort;
class ChatServicePort;
class CustomerPage;
class MailboxPage;
class PrestoredPage;
class QAction;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTabWidget;
class QTableView;
class QSystemTrayIcon;
class QTimer;
class ChatWindow;
class RequestNotice;
class VisitorNotice;
class WebStrip;

// The console window: the agent's workplace for the session. It shows what the
// agent's desk says (the visitor notices, the visitor list, the state of the
// connection) and forwards what the agent does; the chat window shows the
// chats the desk hands to the slots.
class ConsoleWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int PollIntervalMs = 5000;
    // Whether any of the window's calls to the service is still on its way.
    bool callsInFlight() const;
    static constexpr const char *Caption = "岚舟聆岸--管理员【在线】";

    // `options`: the personal options window the menu opens and the start-up
    // fills (none in some tests).
    ConsoleWindow(AppContext &context, ChatWindow &chat, AgentDesk &desk,
                  PersonalOptionsWindow *options = nullptr, QWidget *parent = nullptr);
    ~ConsoleWindow() override;

    const PersonalInfo &personalInfo() const { return m_personal; }

    QTimer *noticeTimer() const;
    QTimer *requestTimer() const;
    QTableView *visitorList() const { return m_visitorList; }
    AgentDesk &desk() const { return m_desk; }
    QSystemTrayIcon *trayIcon() const { return m_tray; }
    VisitorNotice *visitorNotice() const { return m_visitorNotice; }
    RequestNotice *requestNotice() const { return m_requestNotice; }
    // The eleven fields of the company page, in the order GetCompany fills them.
    const QList<QLineEdit *> &companyFields() const { return m_companyFields; }
    // Fills the company page's fields from the service, as showing the page
    // does: in order, as many as the reply has; a failure leaves them.
    void loadCompanyData();

public Q_SLOTS:
    // Has the desk load the agent information and the left messages, then
    // start the polls.
    void loadSession();
    void pollVisitorNotice();
    void pollChatRequest();
    void showSelectedVisitor();
    void openCodePage(); // the code page
    void hideBannerScrollBars();
    // "退出": ends the application without reporting the agent offline.
    void quitWithoutReport();
    void showNavigationTab(int index);
    // Hides the console and the chat window, leaving the tray icon; a click on
    // the icon brings them back.
    void minimizeToTray();
    void restoreFromTray();
    // Shows the window maximised; restored, it stands at the centre of its
    // screen.
    void showMaximizedCentred();
    // "关于聆岸": the program's name and version.
    void showAbout();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void reportOfflineAndQuit();

private:
    void buildMenu();
    void openPersonalOptions(PersonalOptionsWindow::Page page);
    QWidget *buildVisitorPage();
    QWidget *buildMailboxPage();
    QWidget *buildPrestoredPage();
    QWidget *buildAdminPage();
    QWidget *buildCustomerPage();
    QWidget *buildNavigationTabs(QWidget *parent);

    void showDayStarted();

    AppContext &m_ctx;
    ChatWindow &m_chat;
    AgentDesk &m_desk;
    PersonalOptionsWindow *m_options;
    bool m_shown = false;
    // The application is ending without the offline report ("退出").
    bool m_endingWithoutReport = false;
    // Ends the open chats through the chat window's one question, the request
    // poll paused meanwhile; `then` once every chat is ended (at once when none
    // is open). A no, or a chat that could not be ended, keeps the console and
    // its poll goes on.
    void endChatsThen(std::function<void()> then);
    QLabel *m_statusConnection = nullptr;

    void buildTray();
    void showUnreadInTray(int unread);
    // Asks for the agent's attention while requests wait (never his focus).
    void bindRequestAlert();
    QSystemTrayIcon *m_tray = nullptr;
    bool m_inTray = false;
    bool m_chatWasShown = false;

    QListWidget *m_freeSlotList;
    QTabWidget *m_navigationPages;
    QTabWidget *m_workPages;
    QTableView *m_visitorList;
    MailboxPage *m_mailbox = nullptr;
    PrestoredPage *m_prestored = nullptr;
    CustomerPage *m_customers = nullptr;
    WebStrip *m_banner;
    QLabel *m_statusAccount;
    QList<QLabel *> m_detailLabels;
    QList<QLineEdit *> m_companyFields;
    AdminPages *m_admin = nullptr;
    VisitorNotice *m_visitorNotice;
    RequestNotice *m_requestNotice;
    // Requests waiting in the queue, marked on the tray icon.
    int m_waiting = 0;

    PersonalInfo m_personal;
};
