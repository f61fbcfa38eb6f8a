/*
 * Drives the pre-stored items page of the console window the way a user would. Page opens
 * navigation tab 3 and clicks the list entry of one side. The tests then fill fields, press
 * buttons and click grid rows, all found by object name. Every test runs over both Sides, which
 * differ only in the names held in Side. Results are read three ways: the texts the prompter
 * recorded, the titles the grid lists, and the rows read back from the table by SQL.
 */
#include "tests/support/ConsoleFixture.h"

#include <QAbstractItemModelTester>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

using fixture::Console;

namespace {

// The names by which the two lists of the page differ.
struct Side {
    const char *table, *titleColumn, *contentColumn;
    const char *grid, *titleField, *contentField, *label;
    const char *add, *remove, *edit;
    // The row of the list box that opens this side, and also the index both tab widgets must show
    // once it is clicked.
    int index;
    const char *emptyMessage, *addedMessage, *addFailedMessage;
};
// Each test loops over both entries under a SCOPED_TRACE of the table name, so every expectation
// is checked once for messages and once for pages.
const Side Sides[] = {
    {"预存消息", "消息标题", "内容", "bsSkinDBGrid10", "bsSkinEdit3", "bsSkinMemo1", "Label2",
     "bsSkinButton34", "bsSkinButton36", "bsSkinButton35", 0, "消息标题或消息内容不能为空！",
     "预存消息成功！", "预存消息失败！"},
    {"预存网页", "网页标题", "网址", "bsSkinDBGrid11", "bsSkinMemo2", "bsSkinEdit4", "Label3",
     "bsSkinButton42", "bsSkinButton40", "bsSkinButton41", 1, "网页标题或网址不能为空！", "预存网页成功！",
     "预存网页失败！"},
};

struct Page : Console {
    const Side &s;
    QTableView *grid;
    QLabel *selected;
    // Rows (title, content, kind) put into the table before the page opens it.
    Page(const Side &side, const QList<QStringList> &rows)
        : s(side) {
        // Rows are inserted before the window opens, so the page's first listing already holds
        // them. Each text is placed between single quotes as it stands, so a test row must contain
        // no single quote.
        for (const QStringList &r : rows)
            sql(QStringLiteral("insert into %1(%2,%3,类型) values('%4','%5','%6')")
                    .arg(u(s.table), u(s.titleColumn), u(s.contentColumn), r[0], r[1], r[2]));
        // The window is shown before any click, so the mouse events reach visible widgets. The
        // list entry is made current and then clicked at the centre of its item.
        main->show();
        main->showNavigationTab(3);
        auto *list = find<QListWidget>("bsSkinListBox4");
        list->setCurrentRow(s.index);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(list->item(s.index)).center());
        grid = find<QTableView>(s.grid);
        selected = find<QLabel>(s.label);
        // Prompts raised while the page opened are dropped, so each check sees only the prompts
        // its own actions raised.
        prompter.shown.clear();
    }
    static QString u(const char *t) { return QString::fromUtf8(t); }
    // The same name may be a line edit on one side and a plain text edit on the other. The line
    // edit is looked for first, and find is used for the text edit only when none exists.
    void setField(const char *name, const QString &text) {
        if (auto *line = main->findChild<QLineEdit *>(QLatin1String(name)))
            line->setText(text);
        else
            find<QPlainTextEdit>(name)->setPlainText(text);
    }
    QString field(const char *name) {
        if (auto *line = main->findChild<QLineEdit *>(QLatin1String(name)))
            return line->text();
        return find<QPlainTextEdit>(name)->toPlainText();
    }
    void fill(const QString &title, const QString &content) {
        setField(s.titleField, title);
        setField(s.contentField, content);
    }
    void press(const char *button) { find<QPushButton>(button)->click(); }
    void clickRow(int row) {
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                          grid->visualRect(grid->model()->index(row, 0)).center());
    }
    // The listed titles, in grid order.
    QStringList listed() {
        QStringList out;
        // The title column is first in the messages grid but second in the pages grid, where the
        // URL comes first, as the header test below shows. So the column is picked from the header
        // of column 0.
        const int column =
            grid->model()->headerData(0, Qt::Horizontal).toString() == u(s.titleColumn) ? 0 : 1;
        for (int r = 0; r < grid->model()->rowCount(); ++r)
            out << grid->model()->index(r, column).data().toString();
        return out;
    }
    // Reads the table in 编号 order, so the newest insert comes last, whatever order the grid shows.
    QList<QStringList> stored() {
        QSqlQuery q = sql(QStringLiteral("select %1,%2,类型 from %3 order by 编号")
                              .arg(u(s.titleColumn), u(s.contentColumn), u(s.table)));
        QList<QStringList> out;
        while (q.next())
            out << QStringList{q.value(0).toString(), q.value(1).toString(), q.value(2).toString()};
        return out;
    }
};

} // namespace

TEST(Prestored, ListAndTabsFollowTheChoiceOfList) {
    for (const Side &s : Sides) {
        SCOPED_TRACE(s.table);
        Page p(s, {{"问候", "您好", "系统预存"}, {"报价", "请稍候", "个人预存"}});
        EXPECT_EQ(p.find<QTabWidget>("prestoredLists")->currentIndex(), s.index);
        EXPECT_EQ(p.find<QTabWidget>("prestoredEditTabs")->currentIndex(), s.index);
        EXPECT_EQ(p.listed(), (QStringList{"问候", "报价"}));
        // Fatal mode ends the test at the first broken model rule. The tester keeps checking the
        // model for as long as it lives in this loop body.
        QAbstractItemModelTester tester(p.grid->model(),
                                        QAbstractItemModelTester::FailureReportingMode::Fatal);
        EXPECT_EQ(p.grid->model()->columnCount(), 3);
        // No row has been clicked yet, so the label that shows the chosen number is hidden.
        EXPECT_FALSE(p.selected->isVisible());
    }
    Page p(Sides[0], {});
    QStringList titles;
    for (const char *name : {"bsSkinDBGrid10", "bsSkinDBGrid11"}) {
        auto *g = p.find<QTableView>(name);
        for (int c = 0; c < 3; ++c)
            titles << g->model()->headerData(c, Qt::Horizontal).toString() + QLatin1Char('/') +
                          QString::number(g->columnWidth(c));
    }
    // Each header title is joined to its column width, three columns per grid, the messages grid
    // first.
    EXPECT_EQ(titles,
              (QStringList{"消息标题/250", "内容/243", "类型/80", "网址/300", "网页标题/150", "类型/100"}));
}

TEST(Prestored, AddTestsTheTitleAndStoresTrimmedPersonalItems) {
    for (const Side &s : Sides) {
        SCOPED_TRACE(s.table);
        Page p(s, {{"Hello", "x", "系统预存"}, {"报价", "y", "系统预存"}});
        p.fill(QStringLiteral("   "), QStringLiteral("内容"));
        p.press(s.add);
        p.fill(QStringLiteral("标题"), QStringLiteral(" \n "));
        p.press(s.add);
        // Both blank cases are refused after trimming, and each shows the side's empty message
        // once.
        EXPECT_EQ(p.prompter.texts(), (QStringList{Page::u(s.emptyMessage), Page::u(s.emptyMessage)}));

        // A title that exists in another letter case: refused, and the list
        // shows the rows of that title until it is opened again.
        p.prompter.shown.clear();
        p.fill(QStringLiteral(" HELLO "), QStringLiteral("z"));
        p.press(s.add);
        EXPECT_EQ(p.prompter.texts(), QStringList{"该信息标题已经存在！"});
        EXPECT_EQ(p.listed(), QStringList{"Hello"});
        // The refused title stays in the field as typed, spaces included, so the user can correct
        // it.
        EXPECT_EQ(p.field(s.titleField), QStringLiteral(" HELLO "));

        p.prompter.shown.clear();
        p.fill(QStringLiteral("  新的  "), QStringLiteral("  x  ")); // a content that repeats is fine
        p.press(s.add);
        EXPECT_EQ(p.prompter.texts(), QStringList{Page::u(s.addedMessage)});
        EXPECT_EQ(p.stored().last(), (QStringList{"新的", "x", "个人预存"}));
        EXPECT_EQ(p.listed(), (QStringList{"Hello", "报价", "新的"}));
        // After a successful add, both fields are cleared.
        EXPECT_TRUE(p.field(s.titleField).isEmpty());
        EXPECT_TRUE(p.field(s.contentField).isEmpty());

        // The new item is not selected: editing needs a click.
        p.fill(QStringLiteral("a"), QStringLiteral("b"));
        p.press(s.edit);
        // The prompt for an edit with no selection is the same text on both sides.
        EXPECT_EQ(p.prompter.texts().last(), QStringLiteral("请选择您要修改的消息!"));
    }
}

TEST(Prestored, EditMakesTheRowPersonalAndDeleteTakesTheGridsRow) {
    for (const Side &s : Sides) {
        SCOPED_TRACE(s.table);
        Page p(
            s,
            {{"问候", "您好", "系统预存"}, {"报价", "请稍候", "常见问题"}, {"再见", "欢迎再来", "个人预存"}});
        // A click copies the row's title and content into the fields and puts a non-empty number
        // in the label.
        p.clickRow(0);
        EXPECT_EQ(p.field(s.titleField), QStringLiteral("问候"));
        EXPECT_EQ(p.field(s.contentField), QStringLiteral("您好"));
        const QString number = p.selected->text();
        EXPECT_FALSE(number.isEmpty());

        p.fill(QStringLiteral(" 报价 "), QStringLiteral(" 您好！ ")); // the title of another row: no test
        p.press(s.edit);
        EXPECT_EQ(p.prompter.texts(), QStringList{"预存修改成功！"});
        EXPECT_EQ(p.stored()[0], (QStringList{"报价", "您好！", "个人预存"}));
        // A successful edit clears the number and the fields, so the next edit needs a new click.
        EXPECT_TRUE(p.selected->text().isEmpty());
        EXPECT_TRUE(p.field(s.titleField).isEmpty());

        // Click the first row, then move the cursor to the third: the cursor's
        // row goes.
        p.prompter.shown.clear();
        p.clickRow(0);
        // setCurrentIndex moves the cursor without a click, so the clicked row 0 and the current
        // row 2 differ. Remove takes row 2 (再见), leaving the two 报价 rows.
        p.grid->setCurrentIndex(p.grid->model()->index(2, 0));
        p.press(s.remove);
        EXPECT_EQ(p.prompter.texts(), QStringList{"删除成功！"});
        EXPECT_EQ(p.stored().size(), 2);
        EXPECT_EQ(p.stored().last()[0], QStringLiteral("报价"));
        EXPECT_EQ(p.listed().size(), 2);
        EXPECT_TRUE(p.selected->text().isEmpty());
        EXPECT_TRUE(p.field(s.titleField).isEmpty());
    }
}

TEST(Prestored, EmptyListAndFailuresLeaveTheFields) {
    for (const Side &s : Sides) {
        SCOPED_TRACE(s.table);
        Page p(s, {{"问候", "您好", "系统预存"}});
        p.clickRow(0);
        // SQLite triggers that raise an abort make every insert and update on the table fail, so
        // add and edit reach their failure prompts.
        p.sql(
            QStringLiteral(
                "create trigger refuse_insert before insert on %1 begin select raise(abort, 'refused'); end")
                .arg(Page::u(s.table)));
        p.sql(
            QStringLiteral(
                "create trigger refuse_update before update on %1 begin select raise(abort, 'refused'); end")
                .arg(Page::u(s.table)));
        p.fill(QStringLiteral("新的"), QStringLiteral("内容"));
        p.press(s.add);
        p.press(s.edit);
        EXPECT_EQ(p.prompter.texts(), (QStringList{Page::u(s.addFailedMessage), "预存修改失败！"}));
        // A failed add or edit leaves both fields and the chosen number as they were.
        EXPECT_EQ(p.field(s.titleField), QStringLiteral("新的"));
        EXPECT_EQ(p.field(s.contentField), QStringLiteral("内容"));
        EXPECT_FALSE(p.selected->text().isEmpty());

        p.sql(QStringLiteral("delete from %1").arg(Page::u(s.table)));
        // Closing both data-module queries leaves the grid with nothing listed, so remove and a
        // click on row 0 raise no prompt.
        p.dm->prestoredMessages->Close();
        p.dm->prestoredPages->Close();
        p.prompter.shown.clear();
        p.press(s.remove); // nothing listed: nothing happens
        p.clickRow(0);
        EXPECT_TRUE(p.prompter.shown.isEmpty());
    }
}
