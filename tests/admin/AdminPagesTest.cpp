// The administration area of the console window against qorx-host and a real
// qorv.mdb: departments and agents kept in both, the company's data fetched by
// the worker and sent back, and what the operator is told on each path.
#include "console/admin/AdminPages.h"
#include "contract/ListSplit.h"
#include "core/PasswordHash.h"
#include "tests/support/AdminFixture.h"

#include <QAbstractItemView>
#include <QAction>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {

// Delete shows this prompt when no row has been clicked since the grid was last listed. Three
// tests compare against it for both departments and agents.
const QString AskSelection = QStringLiteral("请确认打开数据集，或者类别不为空？");

// The console window shown (its start-up runs against the host) with the
// administration page of that caption in front, as the menu opens it.
struct AdminConsole : HostConsole {
    // Showing the window runs its start-up against the host. Settling and then clearing the host's
    // call log leaves later counts, such as the single GetDepart expected once the agent page is
    // open, covering only what the test itself causes.
    AdminConsole() {
        main->show();
        settle();
        host.clearCalls();
    }
    // The menu action is triggered and its work settled. Then the prompts shown so far are
    // dropped, so each test's texts() comparison sees only prompts from steps taken after the page
    // opened.
    void open(const char *menuItem) {
        ctl<QAction>(menuItem)->trigger();
        settle();
        prompter.shown.clear();
    }
    // A port of its own asks GetDepart for company C1001 and splits the comma-separated reply. A
    // change can then be checked as stored by the service, apart from what the window's grid
    // lists.
    QStringList serviceDepartments() {
        // Asked straight from the host, not through the window.
        std::unique_ptr<AppFunPort> port = ctx.services->appFun(ServiceClient::DirectoryChanges);
        // C1001 is the company the tests work in: DelDepart carries it as "cid", and CheckUser
        // returns it for an agent who logs in.
        return splitList(port->GetDepart(QStringLiteral("C1001")), QLatin1Char(','));
    }
    QTableView *departments() { return ctl<QTableView>("bsSkinDBGrid15"); }
    QTableView *agents() { return ctl<QTableView>("bsSkinDBGrid16"); }
    // Types the name and presses the add button. Callers settle once more after this so the
    // reply's prompt and the reload of the grid are done before they check.
    void addDepartment(const QString &name) {
        ctl<QLineEdit>("bsSkinEdit24")->setText(name);
        ctl<QPushButton>("bsSkinButton71")->click();
        settle();
    }
    // Fills every field the add button requires. The chosen department and the radio button for
    // administrator or not are what the stored row is later compared against.
    void fillAgent(const QString &account, bool admin) {
        // The list holds the company's departments since the page was shown.
        ctl<QComboBox>("TeComboBox1")->setCurrentText(QStringLiteral("销售部"));
        // The account is padded with blanks on both sides. The stored and sent user ID is "kefu2",
        // so the page trims it before checking and storing.
        ctl<QLineEdit>("bsSkinEdit22")->setText(QStringLiteral(" ") + account + QStringLiteral(" "));
        ctl<QLineEdit>("bsSkinEdit23")->setText(QStringLiteral("小王"));
        ctl<QLineEdit>("bsSkinEdit26")->setText(QStringLiteral("w@x.cn"));
        ctl<QLineEdit>("bsSkinEdit25")->setText(QStringLiteral("13900000000"));
        // The password's outer blanks go but the inner one stays: the stored hash verifies against
        // "pw 1", and the service login succeeds with "pw 1".
        ctl<QLineEdit>("bsSkinEdit27")->setText(QStringLiteral(" pw 1 "));
        ctl<QRadioButton>(admin ? "bsSkinCheckRadioBox19" : "bsSkinCheckRadioBox20")->setChecked(true);
    }
};

} // namespace

// Checks the order of the four administration tabs, which page each of the menu items N36 to N38
// brings forward, and that clicking a tree item selects the tab whose caption matches the item's
// text.
TEST(AdminPages, TreesMenusAndTabsShowTheNamedPages) {
    AdminConsole c;
    auto *pages = c.ctl<QTabWidget>("bsSkinPageControl5");
    auto *work = c.ctl<QTabWidget>("bsSkinPageControl2");
    QStringList captions;
    for (int i = 0; i < pages->count(); ++i)
        captions << pages->tabText(i);
    EXPECT_EQ(captions, (QStringList{"类别设置", "客服设置", "提示设置", "公司信息"}));

    const struct {
        const char *menu;
        const char *page;
    } items[] = {{"N36", "bsSkinTabSheet16"}, {"N37", "bsSkinTabSheet19"}, {"N38", "bsSkinTabSheet20"}};
    for (const auto &item : items) {
        // The outer tab control is put back on its first tab before each menu item. The check then
        // shows the menu itself brought forward bsSkinTabSheet24 and did not find it left there by
        // the item before.
        c.ctl<QTabWidget>("bsSkinPageControl1")->setCurrentIndex(0);
        c.open(item.menu);
        EXPECT_EQ(work->currentWidget()->objectName(), QStringLiteral("bsSkinTabSheet24"));
        EXPECT_EQ(pages->currentWidget()->objectName(), QLatin1String(item.page)) << item.menu;
    }

    // Each tree item shows the page of its caption.
    for (const char *tree : {"bsSkinTreeView2", "bsSkinTreeView3"}) {
        // Both trees are walked over every top-level item. Emitting itemClicked directly stands
        // for the user's click.
        auto *t = c.ctl<QTreeWidget>(tree);
        for (int i = 0; i < t->topLevelItemCount(); ++i) {
            QTreeWidgetItem *item = t->topLevelItem(i);
            Q_EMIT t->itemClicked(item, 0);
            EXPECT_EQ(pages->tabText(pages->currentIndex()), item->text(0));
        }
    }
}

// Covers adding, refusing, and deleting departments, with the grid, the local table and the
// service all checked after each change.
TEST(AdminPages, DepartmentsAreAddedAndDeletedLocallyAndInTheService) {
    AdminConsole c;
    c.open("N36");
    c.ctl<QTabWidget>("bsSkinPageControl5")->setCurrentIndex(0); // shows and lists 类别设置
    c.settle();
    EXPECT_EQ(HostConsole::titles(c.departments()), QStringList{"类别"});
    // The company's departments from the service join the local ones.
    EXPECT_EQ(HostConsole::shown(c.departments(), "类别"), (QStringList{"客服部", "销售部"}));

    // A name of blanks only is refused with the first prompt. " 技术部 " is stored as "技术部", so names
    // are trimmed before the check and the insert, and the edit box is emptied on success.
    c.addDepartment(QStringLiteral("  "));
    c.settle();
    c.addDepartment(QStringLiteral(" 技术部 "));
    c.settle();
    EXPECT_EQ(c.prompter.texts(), (QStringList{"请输入类别名称!", "添加类别成功!"}));
    EXPECT_TRUE(c.ctl<QLineEdit>("bsSkinEdit24")->text().isEmpty());
    // The new department follows the two that came from the service, both in the local table and
    // in the grid. A direct ask of the service lists it too.
    EXPECT_EQ(c.column("类别设置", "类别"), (QStringList{"客服部", "销售部", "技术部"}));
    EXPECT_EQ(HostConsole::shown(c.departments(), "类别"), (QStringList{"客服部", "销售部", "技术部"}));
    EXPECT_TRUE(c.serviceDepartments().contains(QStringLiteral("技术部")));

    // The duplicate test is local and case-blind; nothing is sent.
    for (const char *taken : {"技术部", "客服部"}) {
        // The calls and prompts are cleared on each pass, so each refusal is checked on its own.
        // One name was added here, the other came from the service; neither sends AddDepart.
        c.host.clearCalls();
        c.prompter.shown.clear();
        c.addDepartment(QString::fromUtf8(taken));
        c.settle();
        EXPECT_EQ(c.prompter.texts(), QStringList{"该类别已经存在,请重新输入！"});
        EXPECT_TRUE(c.host.calls(QStringLiteral("AddDepart")).isEmpty());
    }

    // Delete before any click asks for a selection.
    c.ctl<QTabWidget>("bsSkinPageControl5")->setCurrentIndex(1);
    // Switching away and back lists the departments again. Delete then has no clicked row and asks
    // for one, even though the grid shows rows.
    c.ctl<QTabWidget>("bsSkinPageControl5")->setCurrentIndex(0);
    c.settle();
    c.prompter.shown.clear();
    c.ctl<QPushButton>("bsSkinButton73")->click();
    c.settle();
    EXPECT_EQ(c.prompter.texts(), QStringList{AskSelection});

    // The clicked row goes, even after a reload made the first row current.
    HostConsole::clickRow(c.departments(), "类别", "客服部");
    // The click copies the department name into Edit1. Adding 研发部 reloads the grid, yet the delete
    // still removes 客服部, so the delete acts on the name taken at the click and not on the current
    // row.
    EXPECT_EQ(c.ctl<QLineEdit>("Edit1")->text(), QStringLiteral("客服部"));
    c.addDepartment(QStringLiteral("研发部"));
    c.settle();
    c.prompter.shown.clear();
    c.host.clearCalls();
    c.ctl<QPushButton>("bsSkinButton73")->click();
    c.settle();
    EXPECT_EQ(c.prompter.texts(), QStringList{"删除类别成功！"});
    EXPECT_EQ(c.column("类别设置", "类别"), (QStringList{"销售部", "技术部", "研发部"}));
    EXPECT_EQ(HostConsole::shown(c.departments(), "类别"), (QStringList{"销售部", "技术部", "研发部"}));
    // Exactly one DelDepart reaches the host, carrying the department name and the company.
    const QList<HostCall> deleted = c.host.calls(QStringLiteral("DelDepart"));
    ASSERT_EQ(deleted.size(), 1);
    EXPECT_EQ(deleted[0].arg("d_name"), QStringLiteral("客服部"));
    EXPECT_EQ(deleted[0].arg("cid"), QStringLiteral("C1001"));
    EXPECT_FALSE(c.serviceDepartments().contains(QStringLiteral("客服部")));

    // The selection was used up.
    c.prompter.shown.clear();
    c.ctl<QPushButton>("bsSkinButton73")->click();
    c.settle();
    EXPECT_EQ(c.prompter.texts(), QStringList{AskSelection});
}

// With the host faulting, the add still stores and lists the department locally. The failure
// prompt appears, and the edit box keeps its text, which a successful add clears.
TEST(AdminPages, DepartmentChangesWithTheServiceDownKeepTheLocalChange) {
    AdminConsole c;
    c.open("N36");
    c.ctl<QTabWidget>("bsSkinPageControl5")->setCurrentIndex(0);
    c.settle();
    // From here the host answers AddDepart with a fault instead of a reply.
    c.host.scriptFault(QStringLiteral("AddDepart"), QStringLiteral("down"));
    c.addDepartment(QStringLiteral("技术部"));
    c.settle();
    EXPECT_EQ(c.prompter.texts(), QStringList{"添加类别失败!"});
    EXPECT_EQ(HostConsole::shown(c.departments(), "类别"), (QStringList{"客服部", "销售部", "技术部"}));
    EXPECT_EQ(c.ctl<QLineEdit>("bsSkinEdit24")->text(), QStringLiteral("技术部"));

    c.prompter.shown.clear();
    HostConsole::clickRow(c.departments(), "类别", "技术部");
    c.host.scriptFault(QStringLiteral("DelDepart"), QStringLiteral("down"));
    c.ctl<QPushButton>("bsSkinButton73")->click();
    c.settle();
    EXPECT_EQ(c.prompter.texts(), QStringList{"删除类别失败！"});
    // The local delete stands although DelDepart failed. Since the row it named is gone, a second
    // delete press asks for a selection again instead of taking a neighbouring row.
    EXPECT_EQ(c.column("类别设置", "类别"), (QStringList{"客服部", "销售部"}));
    // The row is gone: a second try does not take another row for it.
    c.prompter.shown.clear();
    c.ctl<QPushButton>("bsSkinButton73")->click();
    c.settle();
    EXPECT_EQ(c.prompter.texts(), QStringList{AskSelection});
}

TEST(AdminPages, AgentsAreAddedWithAHashedPasswordAndDeleted) {
    AdminConsole c;
    c.open("N36");
    // The agent grid lists six headers in this order. The password is not one of them.
    EXPECT_EQ(HostConsole::titles(c.agents()),
              (QStringList{"所属类别", "用户ID", "显示名称", "电子邮件", "手机号码", "系统管理员"}));

    // The department list holds the company's departments since the page
    // was shown; a click opens it as it is, without asking again.
    auto *list = c.ctl<QComboBox>("TeComboBox1");
    QStringList items;
    for (int i = 0; i < list->count(); ++i)
        items << list->itemText(i);
    EXPECT_EQ(items, (QStringList{"客服部", "销售部"}));
    EXPECT_TRUE(list->currentText().isEmpty());
    // Opening the list twice shows the same two departments. The single GetDepart counted
    // afterwards shows that neither click fetched them again.
    for (int i = 0; i < 2; ++i) {
        QTest::mouseClick(list, Qt::LeftButton);
        EXPECT_TRUE(list->view()->isVisible());
        EXPECT_EQ(list->count(), 2);
        list->hidePopup();
    }
    c.settle();
    EXPECT_EQ(c.host.calls(QStringLiteral("GetDepart")).size(), 1);
    // A new agent is no administrator unless chosen.
    EXPECT_TRUE(c.ctl<QRadioButton>("bsSkinCheckRadioBox20")->isChecked());
    EXPECT_FALSE(c.ctl<QRadioButton>("bsSkinCheckRadioBox19")->isChecked());

    // The first press has every field empty. The second has an e-mail of blanks only, and both get
    // the same refusal, so blanks count as missing.
    c.ctl<QPushButton>("bsSkinButton64")->click();
    c.settle();
    c.fillAgent(QStringLiteral("kefu2"), false);
    c.ctl<QLineEdit>("bsSkinEdit26")->setText(QStringLiteral("  "));
    c.ctl<QPushButton>("bsSkinButton64")->click();
    c.settle();
    EXPECT_EQ(c.prompter.texts(), (QStringList{"请填写完整数据!", "请填写完整数据!"}));

    c.prompter.shown.clear();
    c.fillAgent(QStringLiteral("kefu2"), false);
    c.ctl<QPushButton>("bsSkinButton64")->click();
    c.settle();
    EXPECT_EQ(c.prompter.texts(), QStringList{"添加客服成功!"});
    EXPECT_EQ(c.column("客服设置", "用户ID"), QStringList{"kefu2"});
    EXPECT_EQ(c.column("客服设置", "所属类别"), QStringList{"销售部"});
    // The unchecked administrator choice is stored as the text "false" and shown in the grid as 否.
    EXPECT_EQ(c.column("客服设置", "系统管理员"), QStringList{"false"});
    // The password column holds a hash, never the typed text. verifyPassword proves it matches the
    // trimmed password.
    const QString stored = c.column("客服设置", "密码").value(0);
    EXPECT_NE(stored, QStringLiteral("pw 1"));
    EXPECT_TRUE(verifyPassword(PasswordHash(stored), QStringLiteral("pw 1")));
    EXPECT_EQ(HostConsole::shown(c.agents(), "用户ID"), QStringList{"kefu2"});
    EXPECT_EQ(HostConsole::shown(c.agents(), "系统管理员"), QStringList{"否"});
    // After a successful add the five text fields are emptied. The department list keeps its items
    // with nothing chosen, and the administrator radio keeps its choice.
    for (const char *e : {"bsSkinEdit22", "bsSkinEdit23", "bsSkinEdit26", "bsSkinEdit25", "bsSkinEdit27"})
        EXPECT_TRUE(c.ctl<QLineEdit>(e)->text().isEmpty()) << e;
    EXPECT_EQ(list->count(), 2) << "the departments stay listed";
    EXPECT_TRUE(list->currentText().isEmpty());
    EXPECT_TRUE(c.ctl<QRadioButton>("bsSkinCheckRadioBox20")->isChecked()) << "the choice stays";

    const QList<HostCall> added = c.host.calls(QStringLiteral("AddService"));
    ASSERT_EQ(added.size(), 1);
    // The host records AddService's argument names in this order. It lists the password as
    // asterisks, so only its presence is checked here.
    EXPECT_EQ(added[0].argNames(),
              (QStringList{"s_name", "s_showname", "s_pwd", "d_name", "email", "mobile", "sys", "cid"}));
    EXPECT_EQ(added[0].arg("s_name"), QStringLiteral("kefu2"));
    EXPECT_EQ(added[0].arg("s_pwd"), QStringLiteral("********")) << "the host lists no password";
    EXPECT_EQ(added[0].arg("sys"), QStringLiteral("false"));
    // The new agent can log in to the service (on a console of his own).
    std::unique_ptr<LoginPort> loginPort = ServiceClients::signIn(c.ctx.deploy);
    EXPECT_EQ(loginPort->CheckUser("demo", "kefu2", "pw 1", "1"), QStringLiteral("C1001"));

    // The same account again: refused locally, nothing sent.
    c.prompter.shown.clear();
    c.host.clearCalls();
    // "KEFU2" is refused against the stored "kefu2", so the local duplicate check ignores case and
    // sends nothing.
    c.fillAgent(QStringLiteral("KEFU2"), true);
    c.ctl<QPushButton>("bsSkinButton64")->click();
    c.settle();
    EXPECT_EQ(c.prompter.texts(), QStringList{"用户ID已经存在,请重新输入！"});
    EXPECT_TRUE(c.host.calls(QStringLiteral("AddService")).isEmpty());

    // Delete: before a click, then the clicked agent, then again.
    c.prompter.shown.clear();
    // Three presses in turn: with no row clicked, after clicking kefu2, and again once that
    // selection has been used.
    c.ctl<QPushButton>("bsSkinButton66")->click();
    c.settle();
    HostConsole::clickRow(c.agents(), "用户ID", "kefu2");
    c.ctl<QPushButton>("bsSkinButton66")->click();
    c.settle();
    c.ctl<QPushButton>("bsSkinButton66")->click();
    c.settle();
    EXPECT_EQ(c.prompter.texts(), (QStringList{AskSelection, "删除客服成功！", AskSelection}));
    EXPECT_TRUE(c.column("客服设置", "用户ID").isEmpty());
    const QList<HostCall> deleted = c.host.calls(QStringLiteral("DelService"));
    ASSERT_EQ(deleted.size(), 1);
    EXPECT_EQ(deleted[0].arg("s_name"), QStringLiteral("kefu2"));
    EXPECT_TRUE(loginPort->CheckUser("demo", "kefu2", "pw 1", "1").isEmpty());
}

// Agent changes still stand locally when AddService or DelService fails. Only what the operator is
// told differs.
TEST(AdminPages, AgentChangesWithTheServiceDown) {
    AdminConsole c;
    c.open("N36");
    // The add reaches the application's error report; the local row stays.
    c.fillAgent(QStringLiteral("kefu3"), true);
    // Unlike a department add, an AddService fault reaches an error box under the application's
    // caption, and the fault text appears inside it.
    c.host.scriptFault(QStringLiteral("AddService"), QStringLiteral("服务暂停"));
    c.ctl<QPushButton>("bsSkinButton64")->click();
    c.settle();
    ASSERT_EQ(c.prompter.shown.size(), 1);
    EXPECT_EQ(c.prompter.shown[0].caption, QStringLiteral("岚舟在线客服"));
    EXPECT_EQ(c.prompter.shown[0].icon, Prompter::Icon::Error);
    EXPECT_TRUE(c.prompter.shown[0].text.contains(QStringLiteral("服务暂停")));
    EXPECT_EQ(c.column("客服设置", "系统管理员"), QStringList{"true"});
    EXPECT_EQ(HostConsole::shown(c.agents(), "用户ID"), QStringList{"kefu3"});
    EXPECT_EQ(HostConsole::shown(c.agents(), "系统管理员"), QStringList{"是"});
    // The checked administrator radio travels as "sys" = "true", is stored as "true" and is shown
    // as 是.
    EXPECT_EQ(c.host.calls(QStringLiteral("AddService")).value(0).arg("sys"), QStringLiteral("true"));

    c.prompter.shown.clear();
    HostConsole::clickRow(c.agents(), "用户ID", "kefu3");
    c.host.scriptFault(QStringLiteral("DelService"), QStringLiteral("down"));
    c.ctl<QPushButton>("bsSkinButton66")->click();
    c.settle();
    // The delete fault gives a prompt, but the local row is already gone.
    EXPECT_EQ(c.prompter.texts(), QStringList{"删除客服失败！"});
    EXPECT_TRUE(c.column("客服设置", "用户ID").isEmpty());
}

// A failed department fetch appears as a status-bar notice, never a message box. A timer retries
// the fetch, and success clears the notice and stops the timer.
TEST(AdminPages, AFailedDepartmentFetchIsSaidOnceInTheStatusBarAndTriedAgain) {
    AdminConsole c;
    auto *status = c.ctl<QStatusBar>("bsSkinStatusBar1");
    auto *list = c.ctl<QComboBox>("TeComboBox1");
    c.host.scriptFault(QStringLiteral("GetDepart"), QStringLiteral("down"), QStringLiteral("soap:Server"), 2);
    c.open("N36"); // the agent page asks for the departments
    EXPECT_EQ(status->currentMessage(), QStringLiteral("类别获取失败，稍后自动重试"));
    EXPECT_EQ(list->count(), 0);
    status->clearMessage();
    auto *pages = c.ctl<AdminPages>("bsSkinTabSheet24");
    QTimer *retry = pages->directory().retryTimer();
    EXPECT_TRUE(retry->isActive());
    // A manual refresh while the retry is pending leaves the cleared status bar empty, so the
    // notice is not repeated.
    pages->refreshDepartments();
    c.settle();
    EXPECT_TRUE(status->currentMessage().isEmpty()) << "said once";

    // Tried again: the list fills and the notice goes.
    status->showMessage(QStringLiteral("类别获取失败，稍后自动重试"));
    // The notice is put back by hand so the later check proves a successful fetch removes it.
    // start(0) fires the retry at once instead of waiting out its interval.
    retry->start(0);
    QTRY_COMPARE(list->count(), 2);
    c.settle();
    EXPECT_TRUE(status->currentMessage().isEmpty());
    EXPECT_FALSE(retry->isActive());
    EXPECT_TRUE(c.prompter.shown.isEmpty()) << "never a box";
}

// Company data is fetched each time the company tab is shown, and the update button sends the
// edited fields back to the host.
TEST(AdminPages, CompanyDataIsFetchedOnShowingAndSentBack) {
    AdminConsole c;
    const QList<QLineEdit *> fields = c.main->companyFields();
    // Eleven fields. The first shows the account and cannot be edited.
    ASSERT_EQ(fields.size(), 11);
    c.open("N38");
    QTRY_COMPARE(fields[1]->text(), QStringLiteral("岚舟示例公司"));
    QTRY_COMPARE(fields[10]->text(), QStringLiteral("10001"));
    EXPECT_EQ(fields[0]->text(), QStringLiteral("demo"));
    EXPECT_TRUE(fields[0]->isReadOnly());

    // A new address with a blank and a comma, and a contact, round-trip.
    fields[3]->setText(QStringLiteral(" 王五 "));
    // The contact " 王五 " is sent as "王五", so it is trimmed. The address keeps its inner blank and
    // comma when fetched again after the fields are cleared and the tab is shown anew.
    fields[8]->setText(QStringLiteral("上海市 浦东新区,世纪大道1号"));
    c.ctl<QPushButton>("bsSkinButton90")->click();
    c.settle();
    EXPECT_EQ(c.prompter.texts(), QStringList{"修改成功！"});
    const HostCall sent = c.host.calls(QStringLiteral("UpdateCompany")).value(0);
    // The update sends these ten arguments in this order. The account and company name shown in
    // the first two fields are not among them.
    EXPECT_EQ(sent.argNames(), (QStringList{"linker", "email", "phone", "mobile", "address", "fax",
                                            "mailcode", "qq", "domain", "cid"}));
    EXPECT_EQ(sent.arg("linker"), QStringLiteral("王五"));

    for (QLineEdit *f : fields)
        f->clear();
    c.ctl<QTabWidget>("bsSkinPageControl5")->setCurrentIndex(0);
    c.ctl<QTabWidget>("bsSkinPageControl5")->setCurrentIndex(3); // shown again: fetched again
    QTRY_COMPARE(fields[8]->text(), QStringLiteral("上海市 浦东新区,世纪大道1号"));
    QTRY_COMPARE(fields[3]->text(), QStringLiteral("王五"));
    QTRY_COMPARE(fields[10]->text(), QStringLiteral("10001"));

    // A reply of ten fields fills ten; QQ keeps its text.
    fields[10]->setText(QStringLiteral("old"));
    // A ten-field reply fills fields 0 to 9 in order: "demo" goes to 0, "新名" to 1, "北京" to 8 and
    // "100001" to 9. Field 10 keeps "old".
    c.host.scriptReply(QStringLiteral("GetCompany"),
                       QStringLiteral("demo,新名,http://x,王,e@x,138,010,011,北京,100001"));
    c.ctl<QTabWidget>("bsSkinPageControl5")->setCurrentIndex(0);
    c.ctl<QTabWidget>("bsSkinPageControl5")->setCurrentIndex(3);
    QTRY_COMPARE(fields[9]->text(), QStringLiteral("100001"));
    EXPECT_EQ(fields[1]->text(), QStringLiteral("新名"));
    EXPECT_EQ(fields[10]->text(), QStringLiteral("old"));

    // The service's false, and a failed call.
    c.prompter.shown.clear();
    // A reply of "false" gives a "修改失败！" prompt captioned 提示. A fault on the next press gives a
    // box with the error icon instead.
    c.host.scriptReply(QStringLiteral("UpdateCompany"), QStringLiteral("false"));
    c.ctl<QPushButton>("bsSkinButton90")->click();
    c.settle();
    c.host.scriptFault(QStringLiteral("UpdateCompany"), QStringLiteral("down"));
    c.ctl<QPushButton>("bsSkinButton90")->click();
    c.settle();
    ASSERT_EQ(c.prompter.shown.size(), 2);
    EXPECT_EQ(c.prompter.shown[0].text, QStringLiteral("修改失败！"));
    EXPECT_EQ(c.prompter.shown[0].caption, QStringLiteral("提示"));
    EXPECT_EQ(c.prompter.shown[1].icon, Prompter::Icon::Error);
}
