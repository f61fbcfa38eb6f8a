// The company directory over a copy of the delivered database: the local
// checks before the service is asked, what each change sends, what the agent
// is told on every path, and the same against a real qorx-host.
#include "console/admin/CompanyDirectory.h"
#include "console/service/ServiceFactory.h"
#include "console/session/Session.h"
#include "contract/ListSplit.h"
#include "contract/ServiceError.h"
#include "core/DeploySettings.h"
#include "core/PasswordHash.h"
#include "tests/data/DatabaseCopy.h"
#include "tests/support/HostProcess.h"

#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Records every call with its arguments; an operation named in `failing`
// raises a transport error, `replies` answers the reading ones.
struct RecordingAppFun : AppFunPort {
    // The three fields point into the owning fixture, so every port it hands out, one per channel,
    // logs into the same lists; the calls then show the order across both channels.
    QList<QStringList> *log;
    QStringList *failing;
    QMap<QString, QString> *replies;
    // Puts the operation name first, so each entry reads [op, args...], and logs before it checks
    // for failure, so a call that throws still appears in the calls. The fixture's ops() and the
    // index 7 read in the agent test depend on this.
    bool record(const QString &op, QStringList args) {
        args.prepend(op);
        *log << args;
        if (failing->contains(op))
            throw ServiceError(ServiceError::Kind::Transport, QStringLiteral("connection refused"));
        // Any recorded change that is not set to fail reports success.
        return true;
    }
    // Reading operations are logged the same way and then return the reply set for that operation,
    // or an empty QString when none is set.
    QString answer(const QString &op, const QStringList &args) {
        record(op, args);
        return replies->value(op);
    }
    bool AddDepart(const QString &d, const QString &c) override { return record("AddDepart", {d, c}); }
    bool EditDepart(const QString &d, const QString &o, const QString &c) override {
        return record("EditDepart", {d, o, c});
    }
    bool DelDepart(const QString &d, const QString &c) override { return record("DelDepart", {d, c}); }
    bool AddService(const QString &s, const QString &n, const QString &p, const QString &d, const QString &e,
                    const QString &m, bool sys, const QString &c) override {
        // The flag is logged as text so that the whole entry stays a string list. With the name at
        // index 0 it lands at index 7, which the failed-AddService check reads.
        return record("AddService", {s, n, p, d, e, m, sys ? "true" : "false", c});
    }
    bool EditService(const QString &, const QString &, const QString &, const QString &, const QString &,
                     const QString &, bool, const QString &) override {
        return true;
    }
    bool DelService(const QString &s, const QString &c) override { return record("DelService", {s, c}); }
    bool UpdateHelloTitle(const QString &, const QString &, const QString &) override { return true; }
    bool UpdateInviteTitle(const QString &, const QString &, const QString &) override { return true; }
    bool UpdateCompany(const QString &l, const QString &e, const QString &p, const QString &m,
                       const QString &a, const QString &f, const QString &z, const QString &q,
                       const QString &d, const QString &c) override {
        // The call is logged before the result is chosen. The result defaults to "true", so only
        // an explicit reply other than "true" makes the update report failure.
        record("UpdateCompany", {l, e, p, m, a, f, z, q, d, c});
        return replies->value("UpdateCompany", "true") == QLatin1String("true");
    }
    QString GetCompany(const QString &c) override { return answer("GetCompany", {c}); }
    QString GetServerInfo(const QString &c, const QString &s) override {
        return answer("GetServerInfo", {c, s});
    }
    QString GetDepart(const QString &c) override { return answer("GetDepart", {c}); }
};

// Member order matters. calls, failing and replies are built before the channels whose
// initialisers call port() and take their addresses, and directory comes after the session and
// both channels it is given.
struct Directory : DatabaseCopy {
    QList<QStringList> calls;
    QStringList failing;
    QMap<QString, QString> replies;
    Session session;
    // Each channel gets its own RecordingAppFun from port(). Both log into this fixture's lists.
    ServiceChannel<AppFunPort> directoryChannel{port(), CallMode::Inline};
    ServiceChannel<AppFunPort> companyChannel{port(), CallMode::Inline};
    CompanyDirectory directory{dm.get(), session, directoryChannel, companyChannel};
    // What the directory said, as "notice: …", "error: …" or the name of a signal.
    QStringList said;

    // The company code is set before the first listing so that every later call carries "C1001".
    // The slots append to said in emission order, which is the order the tests compare.
    Directory() {
        session.companyCode = QStringLiteral("C1001");
        QObject::connect(&directory, &CompanyDirectory::notice, &directory,
                         [this](const QString &t) { said << "notice: " + t; });
        QObject::connect(&directory, &CompanyDirectory::errorReport, &directory,
                         [this](const QString &t) { said << "error: " + t; });
        QObject::connect(&directory, &CompanyDirectory::departmentNameTaken, &directory,
                         [this] { said << "nameTaken"; });
        QObject::connect(&directory, &CompanyDirectory::departmentAdded, &directory,
                         [this] { said << "departmentAdded"; });
        QObject::connect(&directory, &CompanyDirectory::agentAdded, &directory,
                         [this] { said << "agentAdded"; });
        directory.listDepartments();
        directory.listAgents();
    }
    // A new port on each call. Its pointers stay valid only while this fixture lives, which holds
    // because the channels owning the ports are members of it.
    std::unique_ptr<AppFunPort> port() {
        auto p = std::make_unique<RecordingAppFun>();
        p->log = &calls;
        p->failing = &failing;
        p->replies = &replies;
        return p;
    }
    // Keeps only element 0 of each logged call, which record() made the operation name.
    QStringList ops() const {
        QStringList out;
        for (const QStringList &c : calls)
            out << c.first();
        return out;
    }
    // Makes the listed row holding the value current and chooses it.
    void choose(DataQuery *listing, const QString &column, const QString &value) {
        // Walks the rows by moving the listing's current row, so on a match that row is current
        // when the choice is made.
        for (int r = 0; r < listing->RecordCount(); ++r) {
            listing->SetCurrentRow(r);
            if (listing->FieldText(column) == value) {
                // The listing is told apart by comparing it with departments(). Any other listing
                // is chosen as an agent.
                listing == directory.departments() ? directory.chooseDepartment() : directory.chooseAgent();
                return;
            }
        }
        // Without a match the test is marked failed but goes on, with the last row left current.
        ADD_FAILURE() << "no row " << value.toStdString();
    }
    // Fields in order: department, account, name, email, phone, password, admin flag. The account
    // and the password are padded with spaces so that tests can see the trimming: AddService
    // receives "kefu2" and "pw 1".
    CompanyDirectory::NewAgent agent(const QString &account, bool admin) {
        return {QStringLiteral("销售部"),
                QStringLiteral(" ") + account + QStringLiteral(" "),
                QStringLiteral("小王"),
                QStringLiteral("w@x.cn"),
                QStringLiteral("139"),
                QStringLiteral(" pw 1 "),
                admin};
    }
};

} // namespace

// Each step runs the local check first and only then calls the service.
TEST(CompanyDirectory, DepartmentsAreCheckedLocallyThenAddedAndDeletedInBoth) {
    Directory d;
    // A name of only spaces is refused with a notice and nothing is sent.
    d.directory.addDepartment(QStringLiteral("  "));
    // Trimmed before checking and sending: the log shows "技术部" without its spaces.
    d.directory.addDepartment(QStringLiteral(" 技术部 "));
    d.directory.addDepartment(QStringLiteral("客服部"));
    d.directory.addDepartment(QStringLiteral("技术部")); // taken: nothing sent
    EXPECT_EQ(d.said, (QStringList{"notice: 请输入类别名称!", "departmentAdded", "notice: 添加类别成功!",
                                   "departmentAdded", "notice: 添加类别成功!",
                                   "notice: 该类别已经存在,请重新输入！", "nameTaken"}));
    // After each change the company's departments are asked for again.
    EXPECT_EQ(d.calls, (QList<QStringList>{{"AddDepart", "技术部", "C1001"},
                                           {"GetDepart", "C1001"},
                                           {"AddDepart", "客服部", "C1001"},
                                           {"GetDepart", "C1001"}}));
    // Ordering by 编号 shows the rows in the order they were inserted.
    EXPECT_EQ(d.column(QStringLiteral("select 类别 from 类别设置 order by 编号")),
              (QStringList{"技术部", "客服部"}));

    // Delete: only a chosen department, found again after a reload made the
    // first row current; the choice is used up.
    d.said.clear();
    // Clears both logs so that the delete section compares only its own output.
    d.calls.clear();
    // Nothing is chosen yet, so this gives the confirmation notice and sends nothing.
    d.directory.deleteDepartment();
    d.directory.listDepartments(); // the test of a taken name left that name listed
    d.choose(d.directory.departments(), QStringLiteral("类别"), QStringLiteral("客服部"));
    EXPECT_EQ(d.directory.chosenDepartment(), QStringLiteral("客服部"));
    // A reload makes the first row current, yet the chosen name stays "客服部". The delete below
    // removes that name, not the current row.
    d.directory.listDepartments();
    d.directory.deleteDepartment();
    // The choice was used up by the previous delete, so the notice is given again and no second
    // DelDepart is logged.
    d.directory.deleteDepartment();
    const QString ask = QStringLiteral("notice: 请确认打开数据集，或者类别不为空？");
    EXPECT_EQ(d.said, (QStringList{ask, "notice: 删除类别成功！", ask}));
    EXPECT_EQ(d.calls, (QList<QStringList>{{"DelDepart", "客服部", "C1001"}, {"GetDepart", "C1001"}}));
    EXPECT_EQ(d.column(QStringLiteral("select 类别 from 类别设置")), QStringList{"技术部"});
    EXPECT_TRUE(d.directory.chosenDepartment().isEmpty());

    // With the service down the local change stays.
    d.said.clear();
    // These operations are still logged, then throw a transport error.
    d.failing << "AddDepart"
              << "DelDepart";
    d.directory.addDepartment(QStringLiteral("研发部"));
    d.choose(d.directory.departments(), QStringLiteral("类别"), QStringLiteral("技术部"));
    d.directory.deleteDepartment();
    // The service failures give notices, not error reports. Both local changes stay: 研发部 is added,
    // 技术部 is removed, and the table holds only 研发部.
    EXPECT_EQ(d.said, (QStringList{"notice: 添加类别失败!", "notice: 删除类别失败！"}));
    EXPECT_EQ(d.column(QStringLiteral("select 类别 from 类别设置")), QStringList{"研发部"});
}

TEST(CompanyDirectory, AgentsAreAddedWithAHashedPasswordAndDeleted) {
    Directory d;
    CompanyDirectory::NewAgent incomplete = d.agent(QStringLiteral("kefu2"), false);
    // An email of only spaces counts as missing, just like the empty department below.
    incomplete.email = QStringLiteral("  ");
    d.directory.addAgent(incomplete);
    incomplete = d.agent(QStringLiteral("kefu2"), false);
    incomplete.department.clear();
    d.directory.addAgent(incomplete);
    d.directory.addAgent(d.agent(QStringLiteral("kefu2"), false));
    // "KEFU2" matches the stored "kefu2", so the check ignores letter case and sends nothing.
    d.directory.addAgent(d.agent(QStringLiteral("KEFU2"), true)); // taken, in any letter case
    EXPECT_EQ(d.said, (QStringList{"notice: 请填写完整数据!", "notice: 请填写完整数据!", "agentAdded",
                                   "notice: 添加客服成功!", "notice: 用户ID已经存在,请重新输入！"}));
    // The one AddService carries the trimmed account and password, and the admin flag as "false".
    EXPECT_EQ(d.calls, (QList<QStringList>{{"AddService", "kefu2", "小王", "pw 1", "销售部", "w@x.cn", "139",
                                            "false", "C1001"}}));
    QSqlQuery row = d.sql(QStringLiteral("select 用户ID,所属类别,系统管理员,密码 from 客服设置"));
    ASSERT_TRUE(row.next());
    EXPECT_EQ(row.value(0).toString(), QStringLiteral("kefu2"));
    EXPECT_EQ(row.value(1).toString(), QStringLiteral("销售部"));
    EXPECT_EQ(row.value(2).toString(), QStringLiteral("false"));
    // The stored password is not the plain text. It verifies against the trimmed "pw 1".
    EXPECT_TRUE(verifyPassword(PasswordHash(row.value(3).toString()), QStringLiteral("pw 1")));
    EXPECT_EQ(d.directory.agents()->RecordCount(), 1) << "listed again";

    // A failed AddService is an error report; the local row stays.
    d.said.clear();
    d.calls.clear();
    d.failing << "AddService";
    d.directory.addAgent(d.agent(QStringLiteral("kefu3"), true));
    ASSERT_EQ(d.said.size(), 1);
    // Unlike the department path, a failed AddService comes as a single error report.
    EXPECT_TRUE(d.said[0].startsWith(QStringLiteral("error: "))) << d.said[0].toStdString();
    // Element 7 of the logged call is the admin flag, so this checks that true was sent even
    // though the call failed.
    EXPECT_EQ(d.calls.value(0).value(7), QStringLiteral("true"));
    EXPECT_EQ(d.column(QStringLiteral("select 系统管理员 from 客服设置 order by 编号")),
              (QStringList{"false", "true"}));
    EXPECT_EQ(d.directory.agents()->RecordCount(), 2);

    // Delete the chosen agent; then nothing is chosen.
    d.said.clear();
    d.calls.clear();
    // kefu2 is chosen among the two listed agents, so kefu3 must remain after the delete.
    d.choose(d.directory.agents(), QStringLiteral("用户ID"), QStringLiteral("kefu2"));
    d.directory.deleteAgent();
    // The second delete finds no chosen agent and only gives the notice.
    d.directory.deleteAgent();
    EXPECT_EQ(d.said, (QStringList{"notice: 删除客服成功！", "notice: 请确认打开数据集，或者类别不为空？"}));
    EXPECT_EQ(d.calls, (QList<QStringList>{{"DelService", "kefu2", "C1001"}}));
    EXPECT_EQ(d.column(QStringLiteral("select 用户ID from 客服设置")), QStringList{"kefu3"});
}

TEST(CompanyDirectory, TheCompanysDepartmentsJoinTheLocalOnesAndFillTheChoices) {
    Directory d;
    QList<QStringList> choices;
    QStringList status;
    QObject::connect(&d.directory, &CompanyDirectory::departmentChoices, &d.directory,
                     [&choices](const QStringList &names) { choices << names; });
    QObject::connect(&d.directory, &CompanyDirectory::fetchFailed, &d.directory,
                     [&status](const QString &text) { status << text; });
    QObject::connect(&d.directory, &CompanyDirectory::fetchRecovered, &d.directory,
                     [&status] { status << QStringLiteral("recovered"); });
    // The local table now holds 技术部 before the company's list arrives.
    d.directory.addDepartment(QStringLiteral("技术部"));
    // A comma-separated reply. 技术部 is already stored, so only 客服部 and 销售部 are new.
    d.replies["GetDepart"] = QStringLiteral("客服部,销售部,技术部");
    d.directory.refreshDepartments();
    // The choices keep the reply's order, while the table below keeps insertion order: 技术部 first,
    // then the two new names.
    EXPECT_EQ(choices.last(), (QStringList{"客服部", "销售部", "技术部"}));
    EXPECT_EQ(d.column(QStringLiteral("select 类别 from 类别设置 order by 编号")),
              (QStringList{"技术部", "客服部", "销售部"}));
    EXPECT_EQ(d.directory.departments()->RecordCount(), 3) << "listed again";
    // Same reply again: every name already exists, so the count stays 3.
    d.directory.refreshDepartments(); // nothing twice
    EXPECT_EQ(d.column(QStringLiteral("select count(*) from 类别设置")), QStringList{"3"});

    // A failure is said once, tried again a little later, and its end is said.
    const int answered = int(choices.size());
    d.failing << "GetDepart";
    d.directory.refreshDepartments();
    // The first failure starts the retry timer with the class's own interval.
    EXPECT_TRUE(d.directory.retryTimer()->isActive());
    EXPECT_EQ(d.directory.retryTimer()->interval(), CompanyDirectory::RetryMs);
    // A second failure while retrying adds no status line and no choices.
    d.directory.refreshDepartments();
    EXPECT_EQ(choices.size(), answered);
    EXPECT_EQ(status, QStringList{"类别获取失败，稍后自动重试"});
    d.failing.clear();
    // The next success reports recovery once and stops the timer.
    d.directory.refreshDepartments();
    EXPECT_EQ(status, (QStringList{"类别获取失败，稍后自动重试", "recovered"}));
    EXPECT_FALSE(d.directory.retryTimer()->isActive());
    // Fetch failures go only to the status signals, never to errorReport.
    EXPECT_TRUE(d.said.filter(QStringLiteral("error: ")).isEmpty()) << "never an error box";
}

TEST(CompanyDirectory, TheCompanyDataIsSentBack) {
    Directory d;
    // The nine changeable fields, trimmed, in the operation's order.
    d.said.clear();
    d.calls.clear();
    const QStringList fields = {"demo", "公司", " http://x ", " 王五 ", "e@x",  "138",
                                "010",  "011",  "上海 浦东",  "100001", "10001"};
    d.directory.saveCompany(fields);
    // From here UpdateCompany answers false, which gives the failure notice rather than an error.
    d.replies["UpdateCompany"] = QStringLiteral("false");
    d.directory.saveCompany(fields);
    // A throwing UpdateCompany gives an error report instead.
    d.failing << "UpdateCompany";
    d.directory.saveCompany(fields);
    ASSERT_EQ(d.said.size(), 3);
    EXPECT_EQ(d.said[0], QStringLiteral("notice: 修改成功！"));
    EXPECT_EQ(d.said[1], QStringLiteral("notice: 修改失败！"));
    EXPECT_TRUE(d.said[2].startsWith(QStringLiteral("error: ")));
    // Only the first call is compared; all three saves send the same arguments.
    EXPECT_EQ(d.calls[0], (QStringList{"UpdateCompany", "王五", "e@x", "010", "138", "上海 浦东", "011",
                                       "100001", "10001", "http://x", "C1001"}));
}

// Runs the same flows through real SOAP clients against a started host, so results arrive through
// the event loop.
TEST(CompanyDirectoryHost, ChangesReachTheService) {
    HostProcess host;
    host.signIn();
    DatabaseCopy db;
    DeploySettings deploy;
    deploy.serviceBase = host.baseUrl();
    deploy.timeouts = {2000, 5000};
    SoapServiceFactory services(deploy);
    // Two separate clients for the two kinds of work, matching the two channels the directory
    // takes.
    ServiceChannel<AppFunPort> directoryChannel = services.appFunChannel(ServiceClient::DirectoryChanges);
    ServiceChannel<AppFunPort> companyChannel = services.appFunChannel(ServiceClient::CompanyData);
    Session session;
    session.companyCode = QStringLiteral("C1001");
    CompanyDirectory directory(db.dm.get(), session, directoryChannel, companyChannel);
    QStringList notices;
    QObject::connect(&directory, &CompanyDirectory::notice, &directory,
                     [&notices](const QString &t) { notices << t; });
    QObject::connect(&directory, &CompanyDirectory::errorReport, &directory,
                     [&notices](const QString &t) { notices << t; });
    QStringList choices;
    QObject::connect(&directory, &CompanyDirectory::departmentChoices, &directory,
                     [&choices](const QStringList &names) { choices = names; });

    directory.addDepartment(QStringLiteral("技术部"));
    directory.addAgent({QStringLiteral("技术部"), QStringLiteral("kefu9"), QStringLiteral("小九"),
                        QStringLiteral("k@x.cn"), QStringLiteral("139"), QStringLiteral("pw9"), false});
    // QTRY_COMPARE spins the event loop until the notices match or its timeout ends.
    QTRY_COMPARE(notices, (QStringList{"添加类别成功!", "添加客服成功!"}));
    directory.refreshDepartments();
    QTRY_VERIFY(choices.contains(QStringLiteral("技术部")));
    // The host records the arguments it received, so the admin flag can be checked by its
    // parameter name.
    EXPECT_EQ(host.calls(QStringLiteral("AddService")).value(0).arg("sys"), QStringLiteral("false"));

    directory.listAgents();
    // The copied database starts with no agents (the agent test lists exactly one after its first
    // add), so row 0 is kefu9.
    directory.agents()->SetCurrentRow(0);
    directory.chooseAgent();
    directory.deleteAgent();
    // Waits for the third notice, the one from the delete.
    QTRY_COMPARE(notices.size(), 3);
    EXPECT_EQ(notices.last(), QStringLiteral("删除客服成功！"));
    EXPECT_EQ(host.calls(QStringLiteral("DelService")).value(0).arg("s_name"), QStringLiteral("kefu9"));
}
