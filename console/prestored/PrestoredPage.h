#pragma once

#include "console/prestored/PrestoredItems.h"

#include <QWidget>

#include <array>
#include <optional>

struct AppContext;
class QLabel;
class QListWidget;
class QTabWidget;
class QTableView;

// The console page "常用预存": shows the agent's pre-stored messages (a title
// and a text) and web pages (a title and an address) and forwards the agent's
// adds, edits and deletes to the items of each table. Both lists work alike;
// each is one side of the page described by a table of its names.
class PrestoredPage : public QWidget {
    Q_OBJECT
public:
    enum SideIndex { Messages = 0, WebPages = 1 };

    explicit PrestoredPage(AppContext &context, QWidget *parent = nullptr);

    // Puts the list "分类预存" into the navigation tab "常用预存".
    void buildNavigation(QWidget *tab);

public Q_SLOTS:
    void showChosenTable();
    void listMessages();
    void listPages();
    void selectMessage();
    void selectPage();
    void addMessage();    // "添加" a message
    void addPage();       // "添加" a web page
    void editMessage();   // "修改" a message
    void editPage();      // "修改" a web page
    void deleteMessage(); // "删除" a message
    void deletePage();    // "删除" a web page

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Side;
    QWidget *buildEditTab(int side);

    void showList(int side);
    void cellClick(int side);
    void add(int side);
    void edit(int side);
    void remove(int side);

    QString titleText(int side) const;
    QString contentText(int side) const;
    void setTexts(int side, const QString &title, const QString &content);
    void reportError(const QString &text);

    AppContext &m_ctx;
    QTabWidget *m_upper;
    QTabWidget *m_lower;
    QListWidget *m_tableChoice = nullptr;
    struct SideWidgets {
        std::optional<PrestoredItems> items;
        QWidget *sheet = nullptr;
        QTableView *grid = nullptr;
        QWidget *titleField = nullptr;
        QWidget *contentField = nullptr;
        // The number of the item chosen last, kept hidden.
        QLabel *chosenNumber = nullptr;
    };
    std::array<SideWidgets, 2> m_sides;
};
