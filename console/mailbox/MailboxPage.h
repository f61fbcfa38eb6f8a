#pragma once

#include "console/mailbox/Mailbox.h"
#include "console/service/ServiceChannel.h"

#include <QList>
#include <QWidget>

struct AppContext;
class ChatServicePort;
class MailboxRefresh;
class FieldColumnsModel;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QTableView;

// The leave-message mailbox of the console window: shows the mailbox's listing
// (unreplied, or by date) and the message chosen in full, and forwards the
// agent's choice, reply mark, delete, date filter and export to it. The grid's
// highlight and the detail pane show the mailbox's choice and are set from it
// after every change of the listing; a click on a row, or a move with the keys,
// chooses.
class MailboxPage : public QWidget {
    Q_OBJECT
public:
    // `leftMessages` fetches the messages left while the console runs.
    MailboxPage(AppContext &context, ServiceChannel<ChatServicePort> &leftMessages,
                QWidget *parent = nullptr);

    // The caption of the navigation tab "留言信箱" with that many new messages
    // the agent has not looked at yet.
    static QString tabCaption(int unseen);

    // Puts the date filter and the export button into the navigation tab "留言信箱".
    void buildNavigation(QWidget *tab);
    // Lists the messages not yet replied to. Throws DataError.
    void showUnrepliedView();

    FieldColumnsModel *columns() const { return m_columns; }
    Mailbox &mailbox() { return m_mailbox; }
    // Null without a data module.
    MailboxRefresh *refresh() const { return m_refresh; }
    // Starts fetching new messages every minute and whenever the page is shown.
    void startRefresh();

Q_SIGNALS:
    // New messages the agent has not looked at yet: mark the tab.
    void unseenChanged(int count);
    // A line for the status bar; empty to clear it.
    void statusNotice(const QString &text);

public Q_SLOTS:
    // Chooses the listing's current message and shows it.
    void showSelectedMail();
    void markReplied();   // "回复"
    void deleteMail();    // "删除"
    void listByDate();    // "提交"
    void exportToExcel(); // "导出为Excel"

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void showNewMessages();
    // Chooses the message in that row of the grid and shows it.
    void chooseRow(int row);
    // Puts the grid's highlight, the pane and the hidden number on the
    // mailbox's choice.
    void showChoice();
    void clearDetails();
    void showChosenNumber();
    void reportError(const QString &text);

    AppContext &m_ctx;
    Mailbox m_mailbox;
    MailboxRefresh *m_refresh = nullptr;
    FieldColumnsModel *m_columns;
    QTableView *m_grid;
    // The number of the message chosen last, kept hidden.
    QLabel *m_chosenNumber;
    QDateEdit *m_firstDate = nullptr;
    QDateEdit *m_lastDate = nullptr;
    QList<QLineEdit *> m_detailFields;
    QPlainTextEdit *m_content;
};
