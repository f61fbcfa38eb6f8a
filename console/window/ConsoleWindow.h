#pragma once

#include "console/chat/ChatWindow.h"
#include "console/options/PersonalOptionsWindow.h"
#include "console/service/ServiceChannel.h"
#include "console/session/PersonalInfo.h"
#include "contract/Replies.h"

#include <QStringList>
#include <QWidget>

#include <memory>

struct AppContext;
class AdminPages;
class AppFunPort;
class ChatRequestPoll;
class ChatServicePort;
class CustomerPage;
class MailboxPage;
class OfflineReport;
class PrestoredPage;
class QAction;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTabWidget;
class QTableView;
class QTableWidget;
class QSystemTrayIcon;
class QTimer;
class ChatWindow;
class VisitorNotice;
class VisitorNoticePoll;
class WebStrip;

// The console window: the agent's workplace for the session. It shows the
// visitor notices and chat requests its polls bring and hands the requests to
// the chat window's slots.
class ConsoleWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int PollIntervalMs = 5000;
    // Whether any of the window's calls to the service is still on its way.
    bool callsInFlight() const;
    static constexpr const char *Caption = "岚舟聆岸--管理员【在线】";

    // `options`: the personal options window the menu opens and the start-up
    // fills (none in some tests).
    ConsoleWindow(AppContext &context, ChatWindow &chat, PersonalOptionsWindow *options = nullptr,
                  QWidget *parent = nullptr);
    ~ConsoleWindow() override;

    const PersonalInfo &personalInfo() const { return m_personal; }

    QTimer *noticeTimer() const;
    QTimer *requestTimer() const;
    QTableWidget *visitorList() const { return m_visitorList; }
    QSystemTrayIcon *trayIcon() const { return m_tray; }
    VisitorNotice *visitorNotice() const { return m_visitorNotice; }
    // The eleven fields of the company page, in the order GetCompany fills them.
    const QList<QLineEdit *> &companyFields() const { return m_companyFields; }
    // Starts a company information worker, as showing the company page does.
    // When the worker cannot be started, says "网络连接错误！" and ends the
    // application.
    void startCompanyWorker();
    // The stack size of the company workers; 0 is the system's.
    uint workerStackSize = 0;

public Q_SLOTS:
    // Loads the agent information and the left messages, then starts the polls.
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
    QString timeText() const;

    AppContext &m_ctx;
    ChatWindow &m_chat;
    PersonalOptionsWindow *m_options;
    bool m_shown = false;
    // The application is ending without the offline report ("退出").
    bool m_endingWithoutReport = false;
    // The open chats are being ended (the request poll waits meanwhile).
    bool m_endingChats = false;
    // Ends the open chats through the chat window's one question, the request
    // poll stopped first; `then` once every chat is ended (at once when none is
    // open). A no, or a chat that could not be ended, keeps the console and its
    // poll goes on.
    void endChatsThen(std::function<void()> then);
    QLabel *m_statusConnection = nullptr;

    // The window's clients; each keeps its calls in order, off this thread.
    ServiceChannel<AppFunPort> m_directoryChannel;
    ServiceChannel<AppFunPort> m_companyChannel;
    ServiceChannel<ChatServicePort> m_leftMessageChannel;
    // The polls and the offline report, each over a client of its own.
    VisitorNoticePoll *m_noticePoll;
    ChatRequestPoll *m_requestPoll;
    OfflineReport *m_offlineReport;
    void handleChatRequest(const replies::ChatRequest &request);
    void buildTray();
    void showUnreadInTray(int unread);
    QSystemTrayIcon *m_tray = nullptr;
    bool m_inTray = false;
    bool m_chatWasShown = false;

    QListWidget *m_freeSlotList;
    QTabWidget *m_navigationPages;
    QTabWidget *m_workPages;
    QTableWidget *m_visitorList;
    MailboxPage *m_mailbox = nullptr;
    PrestoredPage *m_prestored = nullptr;
    CustomerPage *m_customers = nullptr;
    WebStrip *m_banner;
    QLabel *m_statusAccount;
    QList<QLabel *> m_detailLabels;
    QList<QLineEdit *> m_companyFields;
    AdminPages *m_admin = nullptr;
    VisitorNotice *m_visitorNotice;

    PersonalInfo m_personal;
};
