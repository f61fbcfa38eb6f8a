// The pickers of pre-stored messages and web pages against a real copy of the
// delivered database: what they list, what a double-click inserts where, and
// their message when there is nothing to insert.
#include "console/chat/PrestoredPicker.h"
#include "console/chat/CannedReplyList.h"
#include "console/chat/Conversation.h"
#include "console/chat/HtmlEdit.h"
#include "console/data/DataModule.h"
#include "console/data/Statements.h"
#include "tests/chat/ChatFixture.h"
#include "tests/support/Printers.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// A chat window over a fresh copy of "qorv.mdb" in its own working folder.
struct PickerFixture : ChatFixture {
    QTemporaryDir dbDir;
    QString previous = QDir::currentPath();
    std::unique_ptr<DataModule> dm;

    PickerFixture() {
        QFile::copy(QStringLiteral(QORV_MDB), dbDir.filePath(QStringLiteral("qorv.mdb")));
        QFile::setPermissions(dbDir.filePath(QStringLiteral("qorv.mdb")),
                              QFile::ReadOwner | QFile::WriteOwner);
        QDir::setCurrent(dbDir.path());
        dm = std::make_unique<DataModule>();
        ctx.dm = dm.get();
    }
    ~PickerFixture() {
        w.reset();
        dm.reset();
        QDir::setCurrent(previous);
    }
    void exec(const QString &sql, const QStringList &values) {
        std::unique_ptr<DataQuery> q(dm->newQuery(QStringLiteral("setup"), nullptr));
        q->SetSQL(sql);
        for (int i = 0; i < values.size(); ++i)
            q->Bind(i == 0 ? QStringLiteral(":a") : QStringLiteral(":a%1").arg(i), values[i]);
        q->ExecSQL();
    }
    void addMessage(const QString &title, const QString &content) {
        exec(QStringLiteral("insert into 预存消息(消息标题,内容) values(:a,:a1)"), {title, content});
    }
    void addPage(const QString &url, const QString &title) {
        exec(QStringLiteral("insert into 预存网页(网址,网页标题) values(:a,:a1)"), {url, title});
    }
};

struct MenuNames {
    int n;
    const char *messages, *pages, *input;
};
const MenuNames Menus[] = {{1, "N1", "N2", "HtmlEdit2"},
                           {2, "MenuItem1", "MenuItem2", "HtmlEdit3"},
                           {3, "MenuItem3", "MenuItem4", "HtmlEdit5"},
                           {4, "MenuItem5", "MenuItem6", "HtmlEdit7"},
                           {5, "MenuItem7", "MenuItem8", "HtmlEdit9"}};

QPoint rowCentre(QTableView *grid, int row, int column) {
    return grid->visualRect(grid->model()->index(row, column)).center();
}

QStringList visibleColumns(QTableView *grid) {
    QStringList out;
    for (int c = 0; c < grid->model()->columnCount(); ++c)
        if (!grid->isColumnHidden(c))
            out << QStringLiteral("%1 %2")
                       .arg(grid->model()->headerData(c, Qt::Horizontal).toString())
                       .arg(grid->columnWidth(c));
    return out;
}

} // namespace

// "预存消息" of every slot: a new picker aimed at that slot; a double-click on
// the second row appends its 内容, as markup, to that slot's input only.
TEST(Pickers, MessagePickerInsertsContentIntoItsSlot) {
    for (const MenuNames &m : Menus) {
        SCOPED_TRACE(m.n);
        PickerFixture f;
        f.addMessage(QStringLiteral("问候"), QStringLiteral("您好，请问有什么可以帮您？"));
        f.addMessage(QStringLiteral("地址"), QStringLiteral("<b>北京</b> 路 1 号"));
        f.w->input(m.n)->AppendHTML(QStringLiteral("已有"));
        QString title;
        QString label;
        QStringList columns;
        onNextModal([&](QWidget *modal) {
            title = modal->windowTitle();
            label = modal->findChild<QLabel *>("Label1")->text();
            auto *grid = modal->findChild<QTableView *>("bsSkinDBGrid1");
            ASSERT_NE(grid, nullptr);
            columns = visibleColumns(grid);
            QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, rowCentre(grid, 1, 2));
            QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, rowCentre(grid, 1, 2));
        });
        f.child<QAction>(m.messages)->trigger();

        EXPECT_EQ(title, QStringLiteral("预存消息"));
        EXPECT_EQ(label, QString::number(m.n));
        EXPECT_EQ(columns, (QStringList{QStringLiteral("消息标题 150"), QStringLiteral("内容 200")}));
        HtmlEdit *input = f.child<HtmlEdit>(m.input);
        const QString html = input->HTML();
        EXPECT_TRUE(html.contains(QStringLiteral("font-weight:700;\">北京</span>"))) << html.toStdString();
        EXPECT_LT(html.indexOf(QStringLiteral("已有")), html.indexOf(QStringLiteral("北京")));
        EXPECT_FALSE(html.contains(QStringLiteral("您好")));
        for (int other = 1; other <= 5; ++other)
            if (other != m.n) {
                EXPECT_FALSE(f.w->input(other)->Text().contains(QStringLiteral("北京"))) << other;
            }
        EXPECT_TRUE(f.prompter.shown.isEmpty());
    }
}

// "预存网页" inserts the 网址 of the current record; a double-click on the
// title row takes the current record like one on a data row.
TEST(Pickers, PagePickerInsertsTheAddressAlsoFromTheTitleRow) {
    for (const MenuNames &m : Menus) {
        SCOPED_TRACE(m.n);
        PickerFixture f;
        f.addPage(QStringLiteral("http://a.example.com/一"), QStringLiteral("甲"));
        f.addPage(QStringLiteral("http://b.example.com/二"), QStringLiteral("乙"));
        QStringList columns;
        onNextModal([&](QWidget *modal) {
            EXPECT_EQ(modal->windowTitle(), QStringLiteral("预存网页"));
            auto *grid = modal->findChild<QTableView *>("bsSkinDBGrid1");
            ASSERT_NE(grid, nullptr);
            columns = visibleColumns(grid);
            QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, rowCentre(grid, 1, 1));
            QTest::mouseDClick(grid->horizontalHeader()->viewport(), Qt::LeftButton, {}, QPoint(20, 5));
        });
        f.child<QAction>(m.pages)->trigger();
        EXPECT_EQ(columns, (QStringList{QStringLiteral("网址 150"), QStringLiteral("网页标题 150")}));
        const QString text = f.w->input(m.n)->Text();
        EXPECT_TRUE(text.contains(QStringLiteral("http://b.example.com/二"))) << text.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("a.example.com")));
    }
}

TEST(Pickers, EmptyTableGivesTheMessageAndCloses) {
    struct Case {
        const char *action;
        const char *message;
    } cases[] = {{"N1", "您没有选择任何预存消息！"}, {"MenuItem8", "您没有选择任何预存网页！"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.action);
        PickerFixture f;
        const QString before = f.w->input(1)->HTML();
        onNextModal([](QWidget *modal) {
            auto *grid = modal->findChild<QTableView *>("bsSkinDBGrid1");
            QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, QPoint(30, 30));
        });
        f.child<QAction>(c.action)->trigger();
        ASSERT_EQ(f.prompter.shown.size(), 1);
        EXPECT_EQ(f.prompter.shown[0].caption, QStringLiteral("提示"));
        EXPECT_EQ(f.prompter.shown[0].text, QString::fromUtf8(c.message));
        EXPECT_EQ(f.prompter.shown[0].icon, Prompter::Icon::Information);
        EXPECT_EQ(f.w->input(1)->HTML(), before);
        EXPECT_EQ(f.w->input(5)->HTML(), before);
    }
}

// A slot number other than 1 … 5: nothing happens and the picker stays open.
TEST(Pickers, UnknownSlotNumberLeavesThePickerOpen) {
    PickerFixture f;
    f.addMessage(QStringLiteral("t"), QStringLiteral("内容"));
    for (const int slot : {0, 6, -1}) {
        SCOPED_TRACE(slot);
        PrestoredPicker picker(f.ctx, *f.w, PrestoredKind::Messages, slot);
        EXPECT_EQ(picker.findChild<QLabel *>("Label1")->text(), QString::number(slot));
        picker.show();
        picker.insertChosenItem();
        EXPECT_TRUE(picker.isVisible());
        for (int n = 1; n <= 5; ++n)
            EXPECT_EQ(f.w->input(n)->Text(), QString()) << n;
        EXPECT_TRUE(f.prompter.shown.isEmpty());
    }
}

// The listing is read again every time the picker is shown, so items added in
// the meantime appear.
TEST(Pickers, ListingIsReadAgainOnEveryShow) {
    PickerFixture f;
    PrestoredPicker picker(f.ctx, *f.w, PrestoredKind::Pages);
    EXPECT_EQ(picker.objectName(), QStringLiteral("frm_ycwy"));
    f.addPage(QStringLiteral("http://one"), QStringLiteral("1"));
    picker.show();
    EXPECT_EQ(picker.grid()->model()->rowCount(), 1);
    picker.hide();
    f.addPage(QStringLiteral("http://two"), QStringLiteral("2"));
    picker.show();
    EXPECT_EQ(picker.grid()->model()->rowCount(), 2);
    ASSERT_TRUE(picker.items());
    EXPECT_EQ(picker.items()->listing()->SQL(), statements::SelectPrestoredPages);
}

// Typing "/" and letters in an input lists the pre-stored messages whose title
// (first) or text holds them; Up and Down choose, Enter puts the chosen one in
// place of "/letters" with the visitor's and the agent's names filled in (as
// text, never markup), Esc closes the list; the keyboard stays in the input.
TEST(CannedReplies, SlashAndLettersListThemAndEnterInsertsTheChosen) {
    PickerFixture f;
    f.addMessage(QStringLiteral("问候"), QStringLiteral("您好{访客}，我是{客服}"));
    f.addMessage(QStringLiteral("价格"), QStringLiteral("价格表见官网"));
    f.addMessage(QStringLiteral("售后"), QStringLiteral("价格以外的问题请找售后"));
    f.start(2, QStringLiteral("K2"));
    Conversation &c = f.w->dispatcher().conversation(2);
    c.setSignature(QStringLiteral("<小王>"));
    VisitorIdentity who;
    who.name = QStringLiteral("<b>张三</b>");
    c.setIdentity(who);
    f.w->show();
    HtmlEdit *in = f.w->input(2);
    auto *list = f.w->findChild<CannedReplyList *>(QStringLiteral("cannedReplies2"));
    ASSERT_TRUE(list);
    // Typed as the keyboard does it, any character (the test library's key
    // clicks know ASCII only).
    auto type = [in](const QString &text) {
        for (const QChar ch : text) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
            QApplication::sendEvent(in, &press);
        }
    };
    auto titles = [list] {
        QStringList out;
        for (const CannedReply &r : list->listed())
            out << r.title;
        return out;
    };

    type(QStringLiteral("a/价"));
    EXPECT_FALSE(list->isVisible()) << "a slash inside a word is just a slash";
    in->Clear();
    type(QStringLiteral("好 /价"));
    ASSERT_TRUE(list->isVisible());
    EXPECT_EQ(titles(), (QStringList{QStringLiteral("价格"), QStringLiteral("售后")}));
    QTest::keyClick(in, Qt::Key_Down);
    EXPECT_EQ(list->currentRow(), 1);
    QTest::keyClick(in, Qt::Key_Up);
    EXPECT_EQ(list->currentRow(), 0);
    type(QStringLiteral("xyz"));
    EXPECT_FALSE(list->isVisible()) << "nothing matches";
    QTest::keyClick(in, Qt::Key_Escape);

    in->Clear();
    type(QStringLiteral("好 /问候"));
    ASSERT_EQ(titles(), QStringList{QStringLiteral("问候")});
    QTest::keyClick(in, Qt::Key_Return);
    EXPECT_FALSE(list->isVisible());
    EXPECT_EQ(in->Text().trimmed(), QStringLiteral("好 您好<b>张三</b>，我是<小王>"));
    EXPECT_TRUE(f.script(2).callsOf("WriteLog").isEmpty()) << "Enter chose; it did not send";
}
