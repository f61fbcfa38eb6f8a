/*
 * These tests drive the console's mailbox page from start-up fetch to export. They cover storing
 * left messages in 留言信箱, showing them in the grid and detail pane, replying, deleting, listing by
 * date, and writing a workbook. MailboxConsole queues canned replies before the window is shown,
 * so the start-up fetch reads its records. RunningConsole and MailboxShown instead run against a
 * host process and call the page's refresh object directly. Results are read back through the
 * prompter's recorded boxes, the grid's model, the listing dataset and SQL on the same database.
 * Workbooks are checked by a Python reader whose JSON rows are compared cell by cell.
 */
#include "console/mailbox/MailboxPage.h"
#include "console/data/FieldColumns.h"
#include "console/data/Statements.h"
#include "console/mailbox/MailboxRefresh.h"
#include "console/service/ServiceFactory.h"
#include "core/HttpClient.h"
#include "tests/support/AdminFixture.h"
#include "tests/support/ConsoleFixture.h"
#include "tests/support/HostProcess.h"

#include <QAbstractButton>
#include <QAbstractItemModelTester>
#include <QApplication>
#include <QDateEdit>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStatusBar>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using fixture::Console;

namespace {

// One left message as GetLeaveMsg sends it: 15 fields split by "|".
QString record(const QString &id, const QString &date, const QString &name = QStringLiteral("张三"),
               const QString &phone = QStringLiteral("139")) {
    return QStringList{id,
                       QStringLiteral("V") + id,
                       date + QStringLiteral(" 09:30:00"),
                       name,
                       phone,
                       QStringLiteral("z@e.com"),
                       QStringLiteral("主题") + id,
                       QStringLiteral("内容") + id,
                       QStringLiteral("10.0.0.") + id,
                       QStringLiteral("kw"),
                       QStringLiteral("IE"),
                       QStringLiteral("百度"),
                       QStringLiteral("1024*768"),
                       QStringLiteral("unused"),
                       QStringLiteral("北京")}
        .join(QLatin1Char('|'));
}

// Fixture whose constructor both scripts the server and opens the mailbox tab, so each test starts
// with the fetched records already stored and listed.
struct MailboxConsole : Console {
    QTableView *grid = nullptr;
    QLabel *label4 = nullptr;
    // Shows the window, whose start-up fetches these messages, and the mailbox.
    explicit MailboxConsole(const QStringList &records) {
        // Replies must be queued before main->show(), because the fetch runs during start-up.
        // Records are joined by '#' into one reply, so an empty list becomes an empty reply.
        reply("GetServerInfo", QStringLiteral("小李,li@example.com,139,true,客服部"));
        reply("GetLeaveMsg", records.join(QLatin1Char('#')));
        main->show();
        main->showNavigationTab(1);
        // Looked up after the tab is shown; find fails the test if a name is absent, which pins
        // the widget names the page must keep.
        grid = find<QTableView>("bsSkinDBGrid4");
        label4 = find<QLabel>("Label4");
    }
    void clickRow(int row) {
        // Column 1 holds the message number, and the click lands on its centre; the row must
        // already be laid out, or visualRect is empty and the click misses.
        const QRect cell = grid->visualRect(grid->model()->index(row, 1));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    }
    void press(const char *button) { find<QPushButton>(button)->click(); }
    QString detail(const char *name) { return find<QLineEdit>(name)->text(); }
    // Counts rows of the listing dataset rather than the grid model, so it reflects whichever
    // query the page opened last.
    int listed() const { return dm->mailListing->RecordCount(); }
    void setDates(QDate first, QDate last) {
        find<QDateEdit>("bsSkinDateEdit1")->setDate(first);
        find<QDateEdit>("bsSkinDateEdit2")->setDate(last);
    }
    // Makes every change of the table fail, as a locked or damaged file would.
    void failChanges(const char *op) {
        // The trigger aborts every statement of the given kind on 留言信箱 while reads still work. Its
        // name is fixed, so a second call on the same console fails with a duplicate-name error.
        sql(QStringLiteral(
                "create trigger refuse before %1 on 留言信箱 begin select raise(abort, 'refused'); end")
                .arg(QLatin1String(op)));
    }
};

} // namespace

TEST(MailboxPage, FetchStoresRecordsInOrderUntilOneIsIncomplete) {
    const QString a = record(QStringLiteral("1"), QStringLiteral("2024-01-15"));
    const QString b = record(QStringLiteral("2"), QStringLiteral("2024-01-16"));
    struct Case {
        const char *what;
        QStringList records;
        int stored;
        bool listed; // the start-up went on to open the unreplied view
    };
    // A trailing '#' leaves an empty last piece, and a 14-field record is incomplete. Both stop
    // the storing at that point: in the 14-field case only a is kept and b, after it, is not. Both
    // also keep start-up from opening the unreplied view. A repeated message is stored once, and
    // an empty reply stores nothing, yet start-up still proceeds.
    const Case cases[] = {
        {"two records", {a, b}, 2, true},
        {"a trailing #", {a, b, QString()}, 2, false},
        {"a record of 14 fields", {a, QStringLiteral("3|V3|2024-01-15|a|b|c|d|e|f|g|h|i|j|k"), b}, 1, false},
        {"the same message twice", {a, a}, 1, true}, // by its number: listed once
        {"empty reply", {}, 0, true},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        MailboxConsole c(k.records);
        // Counts stored rows by reading one column back; the duplicate case shows the store keys
        // on 留言编号.
        EXPECT_EQ(c.column(QStringLiteral("select 留言编号 from 留言信箱")).size(), k.stored);
        EXPECT_EQ(c.dm->mailListing->Active(), k.listed);
        // The request timer starts only when start-up reached the listing, so it goes off exactly
        // when listing does.
        EXPECT_EQ(c.main->requestTimer()->isActive(), k.listed);
        // Dropped or incomplete records never raise a box; the only trace is what was not stored.
        EXPECT_TRUE(c.prompter.shown.isEmpty());
    }
}

TEST(MailboxPage, FetchRemovesBlanksAndSplitsAtBars) {
    // This record's expected values show that blanks are removed inside every field and 留言时间 keeps
    // only the day. They also show 回复 starts as "0" for a newly stored message.
    MailboxConsole c(
        {QStringLiteral("7|V 7|2024-01-15 09:30:00,张 三|1 39|a@b.c|问 价|想 问 一下|10.0.0.7|k w|IE|百度|"
                        "800*600|x|上 海")});
    QSqlQuery q = c.sql(QStringLiteral("select 留言编号,访客ID,留言时间,访客姓名,电话,留言内容,所在区域,回复 "
                                       "from 留言信箱"));
    ASSERT_TRUE(q.next());
    const QStringList expected = {"7", "V7", "2024-01-15", "张三", "139", "想问一下", "上海", "0"};
    for (int i = 0; i < expected.size(); ++i)
        EXPECT_EQ(q.value(i).toString(), expected[i]) << i;
}

TEST(MailboxPage, GridShowsTheFifteenFieldsByNameWithTitlesAndWidths) {
    MailboxConsole c({record(QStringLiteral("1"), QStringLiteral("2024-01-15"))});
    // With Fatal mode the tester aborts on any breach of the model contract while the grid's model
    // is alive during the test.
    QAbstractItemModelTester tester(c.grid->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    const QStringList titles = {"回复状态", "留言编号", "访客ID",   "留言时间", "访客姓名",
                                "电话",     "邮件",     "留言主题", "留言内容", "IP",
                                "关键词",   "浏览器",   "搜索引擎", "分辨率",   "所在区域"};
    // Only the first 14 columns have a fixed width checked; the last column's width is left
    // unchecked.
    const int widths[] = {80, 100, 100, 100, 150, 150, 80, 80, 80, 80, 80, 80, 150, 80};
    QAbstractItemModel *m = c.grid->model();
    ASSERT_EQ(m->columnCount(), 15);
    for (int i = 0; i < 15; ++i) {
        EXPECT_EQ(m->headerData(i, Qt::Horizontal).toString(), titles[i]);
        if (i < 14) {
            EXPECT_EQ(c.grid->columnWidth(i), widths[i]) << i;
        }
        const auto align = Qt::Alignment(m->index(0, i).data(Qt::TextAlignmentRole).toInt());
        // Every column but the last is centred; the last, 所在区域, is left-aligned.
        EXPECT_EQ(align & Qt::AlignHorizontal_Mask, i < 14 ? Qt::AlignHCenter : Qt::AlignLeft) << i;
    }
    // Column 0 shows the stored reply flag "0" as text rather than the raw value.
    EXPECT_EQ(m->index(0, 0).data().toString(), QStringLiteral("未回复"));
    EXPECT_EQ(m->index(0, 9).data().toString(), QStringLiteral("10.0.0.1")); // "ip" shown as IP
    EXPECT_EQ(m->index(0, 14).data().toString(), QStringLiteral("北京"));
    EXPECT_EQ(c.grid->editTriggers(), QAbstractItemView::NoEditTriggers);
    // Label4 holds the chosen message's number for the buttons to act on, so it exists but stays
    // hidden.
    EXPECT_FALSE(c.label4->isVisible());
}

TEST(MailboxPage, EveryActionOnAnEmptyListAsksForAMessage) {
    MailboxConsole c({});
    // A click on the empty grid counts as choosing nothing. It prompts just as the reply button
    // does, giving four prompts for four actions.
    QTest::mouseClick(c.grid->viewport(), Qt::LeftButton, {}, QPoint(10, 10));
    c.press("bsSkinButton2");
    c.press("bsSkinButton1");
    c.press("bsSkinButton11");
    // The order pins the handlers: empty click, reply button, delete button, then export button.
    EXPECT_EQ(c.prompter.texts(), (QStringList{"请选择要回复的留言!", "请选择要回复的留言!",
                                               "请选择要删除的留言!", "请选择要导出留言信息!"}));
    for (const auto &s : c.prompter.shown) {
        EXPECT_EQ(s.caption, QStringLiteral("提示"));
        EXPECT_EQ(s.icon, Prompter::Icon::Information);
    }
}

TEST(MailboxPage, ClickShowsAMessageReplyKeepsItsNumberDeleteClearsIt) {
    MailboxConsole c({record(QStringLiteral("1"), QStringLiteral("2024-01-15")),
                      record(QStringLiteral("2"), QStringLiteral("2024-01-16"), QStringLiteral("李四"))});
    // Buttons before any click: no number selected.
    c.press("bsSkinButton2");
    EXPECT_EQ(c.prompter.texts(), QStringList{"请选择要回复的留言!"});
    c.prompter.shown.clear();

    c.clickRow(1);
    // Label4 holds 编号, the table's own key, not 留言编号 from the record. Later steps check that
    // number rather than the visible one.
    const QString number = c.column(QStringLiteral("select 编号 from 留言信箱 where 留言编号='2'")).value(0);
    EXPECT_EQ(c.label4->text(), number);
    EXPECT_EQ(c.detail("mailName"), QStringLiteral("李四"));
    EXPECT_EQ(c.detail("mailTime"), QStringLiteral("2024-01-16"));
    EXPECT_EQ(c.detail("mailIp"), QStringLiteral("10.0.0.2"));
    EXPECT_EQ(c.detail("mailRegion"), QStringLiteral("北京"));
    EXPECT_EQ(c.find<QPlainTextEdit>("mailContent")->toPlainText(), QStringLiteral("内容2"));
    EXPECT_TRUE(c.find<QLineEdit>("mailName")->isReadOnly());

    c.press("bsSkinButton2");
    // Replying twice to the same message succeeds both times, because the kept number still names
    // a stored row.
    c.press("bsSkinButton2"); // the same message again
    EXPECT_EQ(c.prompter.texts(), (QStringList{"回复留言成功!", "回复留言成功!"}));
    EXPECT_EQ(c.column(QStringLiteral("select 回复 from 留言信箱 where 编号=") + number), QStringList{"1"});
    // After a reply the listing reopens on the unreplied view: message 2 is now replied, so only
    // message 1 is left.
    EXPECT_EQ(c.listed(), 1); // the unreplied view
    EXPECT_EQ(c.label4->text(), number);
    // The pane is cleared on reply, but Label4 keeps the number, which the delete below relies on.
    EXPECT_TRUE(c.detail("mailName").isEmpty());
    EXPECT_TRUE(c.find<QPlainTextEdit>("mailContent")->toPlainText().isEmpty());

    // Delete acts on the kept number although the pane is empty.
    c.prompter.shown.clear();
    c.press("bsSkinButton1");
    EXPECT_EQ(c.prompter.texts(), QStringList{"删除留言成功!"});
    // Delete removes message 2 by the kept number even though it no longer appears in the
    // unreplied listing.
    EXPECT_EQ(c.column(QStringLiteral("select 留言编号 from 留言信箱")), QStringList{"1"});
    // A successful delete clears Label4, so the second delete press below asks for a choice.
    EXPECT_TRUE(c.label4->text().isEmpty());
    c.press("bsSkinButton1");
    EXPECT_EQ(c.prompter.texts().last(), QStringLiteral("请选择要删除的留言!"));
}

TEST(MailboxPage, NothingIsHighlightedUntilChosenAndTheKeysChooseLikeAClick) {
    MailboxConsole c({record(QStringLiteral("1"), QStringLiteral("2024-01-15")),
                      record(QStringLiteral("2"), QStringLiteral("2024-01-16"), QStringLiteral("李四"))});
    // The grid starts with no selection, so nothing is acted on until the agent chooses a row.
    EXPECT_FALSE(c.grid->selectionModel()->hasSelection());
    c.clickRow(0);
    EXPECT_EQ(c.detail("mailName"), QStringLiteral("张三"));
    // A key that moves the current row updates the pane and Label4 the same way a click does.
    QTest::keyClick(c.grid, Qt::Key_Down);
    EXPECT_EQ(c.grid->currentIndex().row(), 1);
    EXPECT_EQ(c.detail("mailName"), QStringLiteral("李四"));
    EXPECT_EQ(c.label4->text(),
              c.column(QStringLiteral("select 编号 from 留言信箱 where 留言编号='2'")).value(0));
    c.press("bsSkinButton2");
    // The reply lands on message 2, the row reached by keyboard, not on message 1 that was clicked
    // first.
    EXPECT_EQ(c.column(QStringLiteral("select 留言编号 from 留言信箱 where 回复='1'")), QStringList{"2"});
}

TEST(MailboxPage, DateViewIncludesBothDaysAndRepliedMessages) {
    MailboxConsole c({record(QStringLiteral("1"), QStringLiteral("2024-01-14")),
                      record(QStringLiteral("2"), QStringLiteral("2024-01-15")),
                      record(QStringLiteral("3"), QStringLiteral("2024-01-16"))});
    // Message 2 is marked replied so the cases show the date view lists replied messages too,
    // unlike the default view.
    c.sql(QStringLiteral("update 留言信箱 set 回复='1' where 留言编号='2'"));
    struct Case {
        QDate first, last;
        QStringList listed; // 留言编号 in the listing, or empty when refused
    };
    const QDate d14(2024, 1, 14), d15(2024, 1, 15), d16(2024, 1, 16), none(1900, 1, 1);
    // Both ends are inclusive: 15 to 15 lists message 2 alone. A reversed range and the 1900-01-01
    // date are expected to be refused with the same prompt.
    const Case cases[] = {
        {d15, d15, {"2"}},      {d14, d16, {"1", "2", "3"}},
        {d15, d16, {"2", "3"}}, {d16, d15, {}},
        {none, d16, {}},        {d14, none, {}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE((k.first.toString() + QLatin1Char('/') + k.last.toString()).toStdString());
        c.prompter.shown.clear();
        c.setDates(k.first, k.last);
        c.press("bsSkinButton7");
        if (k.listed.isEmpty()) {
            EXPECT_EQ(c.prompter.texts(), QStringList{"起始日期不能大于终止日期,或日期不能为空！"});
            continue;
        }
        EXPECT_TRUE(c.prompter.shown.isEmpty());
        QStringList listed;
        // Reads the visible numbers from grid column 1 over the listing's row count, so grid and
        // listing must agree row for row.
        for (int r = 0; r < c.listed(); ++r)
            listed << c.grid->model()->index(r, 1).data().toString();
        EXPECT_EQ(listed, k.listed);
    }
    // A reply from the date view goes back to the unreplied view.
    c.setDates(d14, d16);
    c.press("bsSkinButton7");
    c.clickRow(0);
    c.press("bsSkinButton2");
    // Replying from the date view switches the listing back to SelectMailByReplied. Messages 1 and
    // 2 are now replied, leaving only message 3.
    EXPECT_EQ(c.dm->mailListing->SQL(), statements::SelectMailByReplied);
    EXPECT_EQ(c.listed(), 1);
}

TEST(MailboxPage, ADateViewWithoutMessagesSaysSoAndClearsThePane) {
    MailboxConsole c({record(QStringLiteral("1"), QStringLiteral("2024-01-15"))});
    c.clickRow(0);
    const QString number = c.label4->text();
    ASSERT_EQ(c.detail("mailName"), QStringLiteral("张三"));
    c.setDates(QDate(2024, 1, 16), QDate(2024, 1, 31));
    c.press("bsSkinButton7");
    // An empty date range gets its own informational prompt instead of silently showing nothing.
    EXPECT_EQ(c.prompter.texts(), QStringList{"该日期范围内没有留言!"});
    EXPECT_EQ(c.prompter.shown[0].caption, QStringLiteral("提示"));
    EXPECT_EQ(c.listed(), 0);
    for (const char *field : {"mailName", "mailTime", "mailIp", "mailSubject"})
        EXPECT_TRUE(c.detail(field).isEmpty()) << field;
    EXPECT_TRUE(c.find<QPlainTextEdit>("mailContent")->toPlainText().isEmpty());
    // A change of view clears the pane but not Label4, so the buttons still act on the earlier
    // choice.
    EXPECT_EQ(c.label4->text(), number); // a change of view keeps the chosen number

    // A view that finds the message shows it without a word.
    c.prompter.shown.clear();
    c.setDates(QDate(2024, 1, 15), QDate(2024, 1, 15));
    c.press("bsSkinButton7");
    EXPECT_TRUE(c.prompter.shown.isEmpty());
    EXPECT_EQ(c.listed(), 1);
    // When the view finds rows, the first becomes current and fills the pane without a click.
    EXPECT_EQ(c.grid->currentIndex().row(), 0);
    EXPECT_EQ(c.detail("mailName"), QStringLiteral("张三"));
}

TEST(MailboxPage, FailedReplyOrDeleteClearsThePaneAndSaysSo) {
    {
        MailboxConsole c({record(QStringLiteral("1"), QStringLiteral("2024-01-15"))});
        c.clickRow(0);
        const QString number = c.label4->text();
        // Added after the click, so choosing still works and only the reply's update is refused.
        c.failChanges("update");
        c.press("bsSkinButton2");
        EXPECT_EQ(c.prompter.texts(), QStringList{"回复留言失败!"});
        // A failed reply clears the pane like a successful one and keeps the number.
        EXPECT_EQ(c.label4->text(), number);
        EXPECT_TRUE(c.detail("mailName").isEmpty());
    }
    {
        MailboxConsole c({record(QStringLiteral("1"), QStringLiteral("2024-01-15"))});
        // Deleting from the date view, to show that a failed delete also resets the listing to the
        // unreplied view.
        c.setDates(QDate(2024, 1, 1), QDate(2024, 1, 31));
        c.press("bsSkinButton7");
        c.clickRow(0);
        c.failChanges("delete");
        c.press("bsSkinButton1");
        EXPECT_EQ(c.prompter.texts(), QStringList{"删除留言失败!"});
        // Unlike a failed reply, a failed delete clears Label4 too.
        EXPECT_TRUE(c.label4->text().isEmpty());
        EXPECT_TRUE(c.detail("mailName").isEmpty());
        EXPECT_EQ(c.dm->mailListing->SQL(), statements::SelectMailByReplied);
        // The delete was refused, so the message is still stored and, being unreplied, is listed.
        EXPECT_EQ(c.listed(), 1);
    }
}

namespace {

// The first sheet of a workbook as openpyxl reads it.
QJsonArray readWorkbook(const QString &path) {
    QProcess p;
    // READ_XLSX names the reader script at build time. The reader prints one JSON object whose
    // "rows" array holds one array of cells per sheet row.
    p.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(READ_XLSX), path});
    // On a timeout after 60 seconds or a nonzero exit, the failure is recorded without aborting,
    // and the empty array returned makes the caller's row-count check fail.
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        ADD_FAILURE() << "read_xlsx: " << p.readAllStandardError().toStdString();
        return {};
    }
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object().value(QLatin1String("rows")).toArray();
}

QJsonValue cell(const char *type, const QString &value) {
    // The reader's cell form: "t" is the cell type and "v" its text, so a number cell compares as
    // {"t":"int","v":"5"}.
    return QJsonObject{{"t", QLatin1String(type)}, {"v", value}};
}

} // namespace

TEST(MailboxExport, WritesTheGridHeaderAndEveryTableColumnWithItsType) {
    MailboxConsole c(
        {record(QStringLiteral("1"), QStringLiteral("2024-01-15")),
         record(QStringLiteral("2"), QStringLiteral("2024-01-16"), QStringLiteral("李四"), QString())});
    // 类型 is a column the grid does not show; setting it on message 2 checks the export writes
    // table columns beyond the grid's.
    c.sql(QStringLiteral("update 留言信箱 set 类型='网站' where 留言编号='2'"));
    // Reopening the listing makes the export see the changed row, since it writes what the listing
    // holds.
    c.dm->mailListing->Open(); // listed again with the change
    const QString path = c.dir.filePath(QStringLiteral("留言.xlsx"));
    QFile old(path); // an earlier file is replaced without a question
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("not a workbook");
    old.close();
    // The prompter answers the save dialog with queued paths in order; with none queued the dialog
    // counts as cancelled.
    c.prompter.files.push_back(path);
    c.press("bsSkinButton11");
    ASSERT_EQ(c.prompter.shown.size(), 1);
    EXPECT_EQ(c.prompter.shown[0].caption, QStringLiteral("恭喜"));
    EXPECT_EQ(c.prompter.shown[0].text, QStringLiteral("保存成功!"));
    EXPECT_EQ(c.prompter.shown[0].icon, Prompter::Icon::Information);

    const QJsonArray rows = readWorkbook(path);
    ASSERT_EQ(rows.size(), 3);
    // The header follows the grid's titles except the first, which is 回复 instead of 回复状态.
    const QStringList header = {"回复",   "留言编号", "访客ID",   "留言时间", "访客姓名",
                                "电话",   "邮件",     "留言主题", "留言内容", "IP",
                                "关键词", "浏览器",   "搜索引擎", "分辨率",   "所在区域"};
    QJsonArray expectedHeader;
    for (const QString &h : header)
        expectedHeader << cell("str", h);
    EXPECT_EQ(rows[0].toArray(), expectedHeader)
        << QJsonDocument(rows[0].toArray()).toJson(QJsonDocument::Compact).toStdString();

    // Data rows: every column of 留言信箱 in the table's order; 编号 a number,
    // never-written columns and empty texts left empty.
    const QStringList numbers = c.column(QStringLiteral("select 编号 from 留言信箱 order by 编号"));
    for (int r = 0; r < 2; ++r) {
        const QString n = QString::number(r + 1);
        // Each data row has 23 cells: the 15 message fields, then 编号 as an integer, six columns
        // never written, then 类型. Message 2's empty phone becomes an empty cell, not an empty
        // string.
        QJsonArray expected = {cell("str", "0"),
                               cell("str", n),
                               cell("str", "V" + n),
                               cell("str", r ? "2024-01-16" : "2024-01-15"),
                               cell("str", r ? "李四" : "张三"),
                               r ? QJsonValue() : cell("str", "139"),
                               cell("str", "z@e.com"),
                               cell("str", "主题" + n),
                               cell("str", "内容" + n),
                               cell("str", "10.0.0." + n),
                               cell("str", "kw"),
                               cell("str", "IE"),
                               cell("str", "百度"),
                               cell("str", "1024*768"),
                               cell("str", "北京"),
                               cell("int", numbers[r]),
                               QJsonValue(),
                               QJsonValue(),
                               QJsonValue(),
                               QJsonValue(),
                               QJsonValue(),
                               QJsonValue(),
                               r ? cell("str", "网站") : QJsonValue()};
        QJsonArray got = rows[r + 1].toArray();
        // Padding lets row 1, whose last cells are empty, compare against the full expected width.
        while (got.size() < expected.size())
            got << QJsonValue(); // the reader leaves off trailing empty cells
        EXPECT_EQ(got, expected) << "row " << r + 2 << ": "
                                 << QJsonDocument(got).toJson(QJsonDocument::Compact).toStdString();
    }
}

TEST(MailboxExport, FailuresSayWhatFailed) {
    struct Case {
        const char *what;
        QString file;   // the save dialog's answer; empty: cancelled
        bool noScratch; // no workbook can be made at all
        const char *caption;
        const char *text;
        Prompter::Icon icon;
    };
    const Case cases[] = {
        {"cancelled dialog", QString(), false, "提示", "保存失败!", Prompter::Icon::Information},
        {"missing folder", QStringLiteral("/nonexistent-folder/x.xlsx"), false, "提示", "保存失败!",
         Prompter::Icon::Information},
        {"a folder's name", QStringLiteral("/tmp"), false, "提示", "保存失败!", Prompter::Icon::Information},
        {"no workbook", QStringLiteral("never.xlsx"), true, "Microsoft   Excel",
         "系统没有安装Microsoft   Excel", Prompter::Icon::Warning},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        MailboxConsole c({record(QStringLiteral("1"), QStringLiteral("2024-01-15"))});
        // An empty answer is left unqueued so the dialog reports a cancel.
        const QString file = k.file.isEmpty() ? QString() : c.dir.filePath(k.file);
        if (!file.isEmpty())
            c.prompter.files.push_back(file);
        // Saved so the variable can be put back, or removed if it was unset, right after the
        // press, before any assertion can end the loop early.
        const QByteArray tmpdir = qgetenv("TMPDIR");
        // A scratch folder that cannot be made: TMPDIR names a plain file.
        const QString notAFolder = c.dir.filePath(QStringLiteral("plain-file"));
        if (k.noScratch) {
            QFile f(notAFolder);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            // Pointing TMPDIR at a plain file makes Qt's temporary-path lookup fail, the case
            // where no workbook can be built at all.
            qputenv("TMPDIR", QFile::encodeName(notAFolder));
        }
        c.press("bsSkinButton11");
        if (k.noScratch) {
            if (tmpdir.isEmpty())
                qunsetenv("TMPDIR");
            else
                qputenv("TMPDIR", tmpdir);
            // When no workbook can be made, nothing is written to the chosen path.
            EXPECT_FALSE(QFile::exists(file));
        }
        ASSERT_EQ(c.prompter.shown.size(), 1);
        EXPECT_EQ(c.prompter.shown[0].caption, QString::fromUtf8(k.caption));
        EXPECT_EQ(c.prompter.shown[0].text, QString::fromUtf8(k.text));
        EXPECT_EQ(c.prompter.shown[0].icon, k.icon);
    }
}

TEST(MailboxExport, TheSaveDialogOffersWorkbooksAndTheSuffixIsAddedToANameWithout) {
    struct Case {
        const char *typed;
        const char *saved;
    };
    const Case cases[] = {
        {"留言导出", "留言导出.xlsx"},           {"留言导出.xlsx", "留言导出.xlsx"},
        {"留言导出.XLSX", "留言导出.XLSX"},      {"留言导出.", "留言导出.xlsx"},
        {"留言导出.2024", "留言导出.2024.xlsx"}, {"留言导出.xls", "留言导出.xls.xlsx"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.typed);
        MailboxConsole c({record(QStringLiteral("1"), QStringLiteral("2024-01-15"))});
        c.prompter.files.push_back(c.dir.filePath(QString::fromUtf8(k.typed)));
        c.press("bsSkinButton11");
        EXPECT_EQ(c.prompter.texts(), QStringList{"保存成功!"});
        ASSERT_EQ(c.prompter.dialogs.size(), 1);
        EXPECT_TRUE(c.prompter.dialogs[0].filter.contains(QStringLiteral("(*.xlsx)")))
            << c.prompter.dialogs[0].filter.toStdString();
        // Exactly one matching file proves the name was changed, not saved twice.
        EXPECT_EQ(QDir(c.dir.path()).entryList({QStringLiteral("留言导出*")}, QDir::Files),
                  QStringList{QString::fromUtf8(k.saved)});
        // Two rows: the header and the single stored message.
        EXPECT_EQ(readWorkbook(c.dir.filePath(QString::fromUtf8(k.saved))).size(), 2);
    }
}

TEST(MailboxHost, MessagesLeftWithTheHostArriveAtStartUp) {
    HostProcess host;
    // The host keeps this message for company C1001, which the console signs in as below, so the
    // start-up fetch hands it over.
    host.addLeaveMessage({{"company", "C1001"},
                          {"visitorId", "V900"},
                          {"time", "2024-02-03 10:11:12"},
                          {"name", "王 五"},
                          {"phone", "13800000000"},
                          {"email", "w@example.com"},
                          {"subject", "报价"},
                          {"content", "请 回 电"},
                          {"ip", "10.1.2.3"},
                          {"keyword", "客服"},
                          {"browser", "Firefox"},
                          {"engine", "百度"},
                          {"resolution", "1920*1080"},
                          {"unused", "x"},
                          {"region", "杭州"}});

    Console c;
    DeploySettings deploy;
    deploy.serviceBase = host.baseUrl();
    deploy.makerSite = host.baseUrl();
    deploy.timeouts = {2000, 5000};
    // Services point at the host with timeouts of 2 and 5 seconds, so a stuck host fails the test
    // instead of hanging it.
    c.ctx.useServices(deploy);
    // The console signs in as its login window does; its clients share the session.
    EXPECT_EQ(c.ctx.services->login(ServiceClient::SignIn)->CheckUser("demo", "admin", "admin123", "1"),
              QStringLiteral("C1001"));
    c.main = &c.assembly->openConsole();
    c.main->show();
    c.settle();
    // The timers are stopped after start-up so no further fetch changes the call count or row
    // count checked below.
    c.main->requestTimer()->stop();
    c.main->noticeTimer()->stop();

    EXPECT_EQ(host.calls(QStringLiteral("GetLeaveMsg")).size(), 1);
    EXPECT_EQ(c.dm->mailListing->RecordCount(), 3); // the demo's two and this one
    auto *grid = c.main->findChild<QTableView *>(QStringLiteral("bsSkinDBGrid4"));
    ASSERT_TRUE(grid);
    const QAbstractItemModel *m = grid->model();
    int row = -1;
    // The row is found by visitor id in column 2, since the demo's own messages may sort before
    // it.
    for (int r = 0; r < m->rowCount(); ++r)
        if (m->index(r, 2).data().toString() == QLatin1String("V900"))
            row = r;
    ASSERT_GE(row, 0);
    EXPECT_EQ(m->index(row, 3).data().toString(), QStringLiteral("2024-02-03"));
    // The host keeps a visitor's blanks as ideographic spaces, which the console's
    // blank removal leaves alone.
    EXPECT_EQ(m->index(row, 4).data().toString(), QStringLiteral("王　五"));
    EXPECT_EQ(m->index(row, 8).data().toString(), QStringLiteral("请　回　电"));
    EXPECT_EQ(m->index(row, 14).data().toString(), QStringLiteral("杭州"));
    EXPECT_TRUE(c.prompter.shown.isEmpty());
}

namespace {

// A console shown against its own qorx-host, its start-up done.
struct RunningConsole : HostConsole {
    // Both are looked up once start-up is done; ctl fails the test on a missing name.
    MailboxPage *page = nullptr;
    QAbstractButton *mailTab = nullptr;
    RunningConsole() {
        main->show();
        settle();
        page = ctl<MailboxPage>("bsSkinTabSheet8");
        mailTab = ctl<QAbstractButton>("bsSkinTabSheet2Tab");
        // Clears the host's log so call counts below include only the test's own fetches.
        host.clearCalls();
    }
    // A visitor leaves a message through the visitor page; its number.
    QString leaveMessage(const QString &name) {
        HttpClient http;
        const HttpResponse r = http.post(host.url(QStringLiteral("/visitor/api/message")),
                                         QJsonDocument(QJsonObject{{"company", "C1001"},
                                                                   {"name", name},
                                                                   {"phone", "13900000003"},
                                                                   {"email", "v@example.com"},
                                                                   {"subject", "报价"},
                                                                   {"content", "请回电"}})
                                             .toJson(QJsonDocument::Compact),
                                         {{"Content-Type", "application/json"}});
        EXPECT_EQ(r.status, 200);
        // The host answers with the new message's id in "id"; an empty string comes back when the
        // body lacks it.
        return QJsonDocument::fromJson(r.body).object().value(QLatin1String("id")).toString();
    }
    QStringList listedNames() {
        QStringList out;
        for (int r = 0; r < dm->mailListing->RecordCount(); ++r) {
            // Moves the listing's current row as a side effect, so callers must not rely on its
            // position afterwards.
            dm->mailListing->SetCurrentRow(r);
            out << dm->mailListing->FieldText(QStringLiteral("访客姓名"));
        }
        return out;
    }
};

} // namespace

TEST(MailboxHost, MessagesLeftWhileTheConsoleRunsAreFetchedOnceAndMarkedOnTheTab) {
    RunningConsole c;
    EXPECT_EQ(c.mailTab->text(), QStringLiteral("留言信箱"));
    const int before = c.dm->mailListing->RecordCount();
    c.leaveMessage(QStringLiteral("赵六"));

    // The minute passes: the message is fetched, listed and counted on the tab.
    c.page->refresh()->timer()->start(0);
    QTRY_VERIFY(c.listedNames().contains(QStringLiteral("赵六")));
    c.settle();
    EXPECT_EQ(c.dm->mailListing->RecordCount(), before + 1);
    // The tab counts new messages fetched while the mailbox is not on screen.
    EXPECT_EQ(c.mailTab->text(), QStringLiteral("留言信箱 (1)"));
    EXPECT_EQ(c.host.calls(QStringLiteral("GetLeaveMsg")).size(), 1);
    // A successful fetch leaves the timer on its normal interval.
    EXPECT_EQ(c.page->refresh()->timer()->interval(), MailboxRefresh::IntervalMs);

    // Fetched again: nothing new, nothing stored twice.
    c.page->refresh()->fetch();
    c.settle();
    // Counts by name because the refetch must neither store the message twice nor raise the tab's
    // count.
    EXPECT_EQ(c.column(QStringLiteral("留言信箱"), QStringLiteral("访客姓名")).count(QStringLiteral("赵六")),
              1);
    EXPECT_EQ(c.mailTab->text(), QStringLiteral("留言信箱 (1)"));

    // Opening the mailbox fetches too; what it shows counts as seen.
    c.leaveMessage(QStringLiteral("钱七"));
    c.main->showNavigationTab(1);
    // Opening the mailbox resets the tab title at once, before the fetch it starts has finished.
    EXPECT_EQ(c.mailTab->text(), QStringLiteral("留言信箱"));
    QTRY_VERIFY(c.listedNames().contains(QStringLiteral("钱七")));
    c.settle();
    // Messages fetched while the mailbox is shown count as seen, so the title gets no count.
    EXPECT_EQ(c.mailTab->text(), QStringLiteral("留言信箱"));
    auto *grid = c.ctl<QTableView>("bsSkinDBGrid4");
    EXPECT_EQ(grid->model()->index(0, 0).data().toString(), QStringLiteral("未回复"));
    EXPECT_TRUE(c.prompter.shown.isEmpty());
}

TEST(MailboxHost, AFailedFetchIsSaidOnceInTheStatusBarAndTriedAgain) {
    RunningConsole c;
    auto *status = c.ctl<QStatusBar>("bsSkinStatusBar1");
    // In the test's expectations, the first two fetches after this fail and a later one succeeds.
    c.host.scriptFault(QStringLiteral("GetLeaveMsg"), QStringLiteral("down"), QStringLiteral("soap:Server"),
                       2);
    c.page->refresh()->fetch();
    c.settle();
    EXPECT_EQ(status->currentMessage(), QStringLiteral("留言获取失败，稍后自动重试"));
    // A failure switches the timer to the retry interval.
    EXPECT_EQ(c.page->refresh()->timer()->interval(), MailboxRefresh::RetryMs);
    status->clearMessage();
    c.page->refresh()->fetch();
    c.settle();
    // A repeated failure does not write the status line again, so the agent's clearing of it
    // sticks.
    EXPECT_TRUE(status->currentMessage().isEmpty()) << "said once";

    // Restored by hand so the check below shows that a successful fetch removes it.
    status->showMessage(QStringLiteral("留言获取失败，稍后自动重试"));
    c.leaveMessage(QStringLiteral("孙八"));
    c.page->refresh()->fetch();
    c.settle();
    EXPECT_TRUE(c.listedNames().contains(QStringLiteral("孙八")));
    EXPECT_TRUE(status->currentMessage().isEmpty()) << "the recovery clears it";
    EXPECT_EQ(c.page->refresh()->timer()->interval(), MailboxRefresh::IntervalMs);
    EXPECT_TRUE(c.prompter.shown.isEmpty()) << "never a box";
}

// Another program holds qorv.mdb locked while three messages are fetched: they
// are kept, the service is not asked again while they cannot be stored, and once
// the lock is gone each is in the mailbox once. One status line says so.
TEST(MailboxHost, MessagesFetchedWhileTheDatabaseIsLockedAreEachStoredOnceAfterIt) {
    RunningConsole c;
    auto *status = c.ctl<QStatusBar>("bsSkinStatusBar1");
    // The console waits for the lock less long than it would (the refusal, not the wait, matters).
    QSqlQuery(c.dm->con).exec(QStringLiteral("pragma busy_timeout = 50"));
    const QStringList names = {QStringLiteral("周一"), QStringLiteral("吴二"), QStringLiteral("郑三")};
    {
        // A second, named connection to the same file; begin exclusive blocks the console's writes
        // until rollback.
        QSqlDatabase locker = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("locker"));
        locker.setDatabaseName(c.dm->con.databaseName());
        ASSERT_TRUE(locker.open());
        QSqlQuery lock(locker);
        ASSERT_TRUE(lock.exec(QStringLiteral("begin exclusive")));
        for (const QString &name : names)
            c.leaveMessage(name);
        // The host hands out the three messages, but storing them fails, so they must be kept in
        // memory for later.
        c.page->refresh()->fetch();
        c.settle();
        EXPECT_EQ(status->currentMessage(), QStringLiteral("留言保存失败，稍后自动重试"));
        EXPECT_EQ(c.page->refresh()->timer()->interval(), MailboxRefresh::RetryMs);
        status->clearMessage();
        c.page->refresh()->fetch(); // still locked: kept, and the service is not asked
        c.settle();
        EXPECT_TRUE(status->currentMessage().isEmpty()) << "said once";
        // While messages are waiting to be stored, a fetch retries the store without asking the
        // service again.
        EXPECT_EQ(c.host.calls(QStringLiteral("GetLeaveMsg")).size(), 1);
        ASSERT_TRUE(lock.exec(QStringLiteral("rollback")));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("locker"));

    status->showMessage(QStringLiteral("留言保存失败，稍后自动重试"));
    c.page->refresh()->fetch();
    c.settle();
    // Once the lock is gone, the next fetch stores the kept messages and asks the service once
    // more.
    EXPECT_EQ(c.host.calls(QStringLiteral("GetLeaveMsg")).size(), 2);
    c.page->refresh()->fetch();
    c.settle();
    const QStringList stored = c.column(QStringLiteral("留言信箱"), QStringLiteral("访客姓名"));
    for (const QString &name : names)
        EXPECT_EQ(stored.count(name), 1) << name.toStdString();
    EXPECT_TRUE(c.listedNames().contains(names[2]));
    EXPECT_TRUE(status->currentMessage().isEmpty()) << "the recovery clears it";
    EXPECT_EQ(c.page->refresh()->timer()->interval(), MailboxRefresh::IntervalMs);
    EXPECT_TRUE(c.prompter.shown.isEmpty()) << "never a box";
}

// The service hands out again what the console may not have kept (its session
// ended before it asked again): what the mailbox has is not stored twice.
TEST(MailboxHost, MessagesHandedOutAgainAreNotStoredTwice) {
    RunningConsole c;
    c.leaveMessage(QStringLiteral("冯四"));
    c.page->refresh()->fetch();
    c.settle();
    ASSERT_EQ(c.column(QStringLiteral("留言信箱"), QStringLiteral("访客姓名")).count(QStringLiteral("冯四")),
              1);
    // The console's session ends unconfirmed; it signs in again.
    c.host.endSessions();
    ASSERT_EQ(c.ctx.services->login(ServiceClient::SignIn)->CheckUser("demo", "admin", "admin123", "1"),
              QStringLiteral("C1001"));
    c.page->refresh()->fetch();
    c.settle();
    const QList<HostCall> asked = c.host.calls(QStringLiteral("GetLeaveMsg"));
    // Two asks prove the second fetch reached the service; the count below shows the repeat was
    // not stored.
    ASSERT_EQ(asked.size(), 2);
    EXPECT_EQ(c.column(QStringLiteral("留言信箱"), QStringLiteral("访客姓名")).count(QStringLiteral("冯四")),
              1);
}

namespace {

// A running console with its mailbox shown.
struct MailboxShown : RunningConsole {
    QTableView *grid = nullptr;
    MailboxShown() {
        main->showNavigationTab(1);
        settle();
        grid = ctl<QTableView>("bsSkinDBGrid4");
    }
    // The row the grid shows that visitor's message in; -1 when it shows none.
    int rowOf(const QString &name) { return int(shown(grid, QStringLiteral("访客姓名")).indexOf(name)); }
    // Clicks the visitor's message in the grid.
    void choose(const QString &name) {
        const QModelIndex cell = grid->model()->index(rowOf(name), 1);
        // Scrolling first keeps the click on the row even when new messages push it out of view.
        grid->scrollTo(cell);
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(cell).center());
    }
    // The first value a statement straight on the database file gives.
    QString value(const QString &text) {
        // Runs on the console's own connection, so changes are seen by its next query; also used
        // only for side effects.
        QSqlQuery q(dm->con);
        EXPECT_TRUE(q.exec(text)) << text.toStdString();
        // Returns the first column of the first row, or an empty string when the statement yields
        // no rows.
        return q.next() ? q.value(0).toString() : QString();
    }
    QString detail(const char *name) { return ctl<QLineEdit>(name)->text(); }
};

} // namespace

// The message the agent chose stays chosen through the minute's refresh, by its
// number, while new messages arrive and rows move: the grid's highlight, the
// pane, 回复 and 删除 all mean it, and the keyboard focus stays where it was.
// When it went away meanwhile, nothing is chosen and both buttons ask for one.
TEST(MailboxHost, TheRefreshKeepsTheChosenMessageByItsNumber) {
    struct Case {
        const char *what;
        const char *elsewhere; // done to the file by another hand before the refresh
        bool kept;
    };
    const Case cases[] = {
        {"rows move up", "delete from 留言信箱 where 访客姓名='赵六'", true},
        {"replied elsewhere", "update 留言信箱 set 回复='1' where 访客姓名='钱七'", false},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        MailboxShown c;
        c.leaveMessage(QStringLiteral("赵六"));
        c.leaveMessage(QStringLiteral("钱七"));
        c.page->refresh()->fetch();
        c.settle();
        const int before = c.rowOf(QStringLiteral("钱七"));
        // Row 1 or later ensures 钱七 has a row above it that can move away.
        ASSERT_GE(before, 1);
        c.choose(QStringLiteral("钱七"));
        ASSERT_EQ(c.detail("mailName"), QStringLiteral("钱七"));
        const QString number = c.value(QStringLiteral("select 编号 from 留言信箱 where 访客姓名='钱七'"));

        // The agent types elsewhere while the refresh runs.
        c.main->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(c.main));
        auto *date = c.ctl<QDateEdit>("bsSkinDateEdit1");
        date->setFocus();
        // Focus is moved to a date field so the check below shows the refresh does not take focus
        // back to the grid.
        ASSERT_TRUE(QTest::qWaitFor([&] { return date->hasFocus(); }));
        QWidget *focus = QApplication::focusWidget();

        c.leaveMessage(QStringLiteral("孙八"));
        // Executed only for its effect on the file; the returned value is ignored.
        c.value(QString::fromUtf8(k.elsewhere));
        c.page->refresh()->fetch();
        c.settle();
        ASSERT_GE(c.rowOf(QStringLiteral("孙八")), 0);
        EXPECT_EQ(QApplication::focusWidget(), focus);

        const QModelIndexList highlighted = c.grid->selectionModel()->selectedRows();
        auto *label4 = c.ctl<QLabel>("Label4");
        // The chosen message left the view: the refresh drops the highlight, current index, pane
        // and Label4 together.
        if (!k.kept) {
            EXPECT_TRUE(highlighted.isEmpty());
            EXPECT_FALSE(c.grid->currentIndex().isValid());
            EXPECT_TRUE(c.detail("mailName").isEmpty());
            EXPECT_TRUE(c.ctl<QPlainTextEdit>("mailContent")->toPlainText().isEmpty());
            EXPECT_TRUE(label4->text().isEmpty());
            const QStringList replies = c.column(QStringLiteral("留言信箱"), QStringLiteral("回复"));
            c.ctl<QPushButton>("bsSkinButton2")->click();
            c.ctl<QPushButton>("bsSkinButton1")->click();
            EXPECT_EQ(c.prompter.texts(), (QStringList{"请选择要回复的留言!", "请选择要删除的留言!"}));
            // Neither button changed any reply flag, since both only prompted.
            EXPECT_EQ(c.column(QStringLiteral("留言信箱"), QStringLiteral("回复")), replies);
            continue;
        }
        const int row = c.rowOf(QStringLiteral("钱七"));
        // With 赵六 deleted, 钱七 sits one row higher, and 孙八, newer, follows it directly.
        EXPECT_EQ(row, before - 1);
        EXPECT_EQ(c.rowOf(QStringLiteral("孙八")), row + 1);
        ASSERT_EQ(highlighted.size(), 1);
        // Highlight, current index, pane and Label4 all follow the message's number to its new
        // row.
        EXPECT_EQ(highlighted[0].row(), row);
        EXPECT_EQ(c.grid->currentIndex().row(), row);
        EXPECT_EQ(c.detail("mailName"), QStringLiteral("钱七"));
        EXPECT_EQ(label4->text(), number);

        c.ctl<QPushButton>("bsSkinButton2")->click();
        EXPECT_EQ(c.value(QStringLiteral("select group_concat(访客姓名) from 留言信箱 where 回复='1'")),
                  QStringLiteral("钱七"));
        c.ctl<QPushButton>("bsSkinButton1")->click();
        EXPECT_EQ(c.prompter.texts(), (QStringList{"回复留言成功!", "删除留言成功!"}));
        EXPECT_TRUE(c.value(QStringLiteral("select 编号 from 留言信箱 where 编号=") + number).isEmpty());
        // 赵六 was deleted elsewhere and 钱七 by the button, leaving the demo's two messages and 孙八.
        EXPECT_EQ(c.column(QStringLiteral("留言信箱"), QStringLiteral("访客姓名")),
                  (QStringList{"张三", "李四", "孙八"})); // the demo's two and the newest
    }
}
