#pragma once

#include "console/mailbox/Mailbox.h"

#include <QList>
#include <QWidget>

struct AppContext;
class FieldColumnsModel;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QTableView;

// The leave-message mailbox of the console window: shows the mailbox's listing
// (unreplied, or by date) and the message chosen in full, and forwards the
// agent's reply mark, delete, date filter and export to it.
class MailboxPage : public QWidget {
    Q_OBJECT
public:
    explicit MailboxPage(AppContext &context, QWidget *parent = nullptr);

    // Puts the date filter and the export button into the navigation tab "留言信箱".
    void buildNavigation(QWidget *tab);
    // Lists the messages not yet replied to. Throws DataError.
    void showUnrepliedView();

    FieldColumnsModel *columns() const { return m_columns; }
    Mailbox &mailbox() { return m_mailbox; }

public Q_SLOTS:
    void showSelectedMail();
    void markReplied();   // "回复"
    void deleteMail();    // "删除"
    void listByDate();    // "提交"
    void exportToExcel(); // "导出为Excel"

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void clearDetails();
    void showChosenNumber();
    void reportError(const QString &text);

    AppContext &m_ctx;
    Mailbox m_mailbox;
    FieldColumnsModel *m_columns;
    QTableView *m_grid;
    // The number of the message chosen last, kept hidden.
    QLabel *m_chosenNumber;
    QDateEdit *m_firstDate = nullptr;
    QDateEdit *m_lastDate = nullptr;
    QList<QLineEdit *> m_detailFields;
    QPlainTextEdit *m_content;
};
