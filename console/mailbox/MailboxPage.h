#pragma once

#include <QList>
#include <QWidget>

struct AppContext;
class DataQuery;
class FieldColumnsModel;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QTableView;

// The leave-message mailbox of the console window: the messages visitors left,
// listed from the local table 留言信箱 (unreplied, or by date), one shown in
// full, marked as replied or deleted, and the list exported to a workbook.
class MailboxPage : public QWidget {
    Q_OBJECT
public:
    explicit MailboxPage(AppContext &context, QWidget *parent = nullptr);

    // Puts the date filter and the export button into the navigation tab "留言信箱".
    void buildNavigation(QWidget *tab);
    // Lists the messages not yet replied to. Throws DataError.
    void showUnrepliedView();

    FieldColumnsModel *columns() const { return m_columns; }

public Q_SLOTS:
    void showSelectedMail();
    void markReplied();   // "回复"
    void deleteMail();    // "删除"
    void listByDate();    // "提交"
    void exportToExcel(); // "导出为Excel"

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    DataQuery *listing() const;
    bool hasRows() const;
    void clearDetails();
    void reportError(const QString &text);

    AppContext &m_ctx;
    FieldColumnsModel *m_columns;
    QTableView *bsSkinDBGrid4;
    QLabel *Label4;
    QDateEdit *bsSkinDateEdit1 = nullptr;
    QDateEdit *bsSkinDateEdit2 = nullptr;
    QList<QLineEdit *> m_detailFields;
    QPlainTextEdit *m_content;
};
