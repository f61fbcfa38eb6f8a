#include "updater/UpdateWizard.h"

#include "tests/support/Printers.h"
#include "tests/support/RecordingPrompter.h"
#include "tests/updater/TlsFixture.h"
#include "tests/updater/UpdaterFixture.h"
#include "updater/Downloader.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <deque>

namespace {

using namespace updater_test;

// The wizard over the fixture's installation, with a recording prompter and the
// programs it starts and the addresses it opens recorded.
class Wizard : public Installation {
public:
    std::unique_ptr<UpdateWizard> makeForm() {
        UpdateContext ctx;
        ctx.prompter = &prompter;
        ctx.programDir = install;
        ctx.launch = [this](const QString &program) {
            launched << program;
            if (launchAnswers.empty())
                return true;
            const bool started = launchAnswers.front();
            launchAnswers.pop_front();
            return started;
        };
        ctx.openUrl = [this](const QUrl &url) {
            opened << url;
            return true;
        };
        ctx.makerSite = QStringLiteral("http://maker.example/");
        auto form = std::make_unique<UpdateWizard>(ctx);
        form->show();
        return form;
    }

    template <class T> static T *child(QWidget *form, const char *name) {
        T *w = form->findChild<T *>(QLatin1String(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    static QList<int> marks(QWidget *form) {
        QList<int> result;
        auto *list = child<QTreeWidget>(form, "ListView_files");
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            result << list->topLevelItem(i)->data(0, Qt::UserRole).toInt();
        return result;
    }
    static QStringList column(QWidget *form, int col) {
        QStringList result;
        auto *list = child<QTreeWidget>(form, "ListView_files");
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            result << list->topLevelItem(i)->text(col);
        return result;
    }
    static QString log(QWidget *form) { return child<QPlainTextEdit>(form, "Memo1")->toPlainText(); }
    static QPushButton *next(QWidget *form) { return child<QPushButton>(form, "btn_next"); }
    // Presses the button that starts a pass and lets the window's event loop run
    // until the pass has ended.
    static void runPass(UpdateWizard *form) {
        QSignalSpy ended(form, &UpdateWizard::passFinished);
        next(form)->click();
        ASSERT_TRUE(ended.wait(30000));
    }

    RecordingPrompter prompter;
    QStringList launched;
    std::deque<bool> launchAnswers; // whether each start succeeds; yes once empty
    QList<QUrl> opened;
};

TEST_F(Wizard, StartsOnTheInstructionsWithTheFirstServer) {
    writePlov(base);
    auto form = makeForm();
    EXPECT_EQ(form->windowTitle(), QStringLiteral("岚舟在线客服更新系统"));
    auto *pages = child<QTabWidget>(form.get(), "RzPageControl1");
    EXPECT_EQ(pages->currentIndex(), 4);
    EXPECT_FALSE(pages->tabBar()->isVisible());
    EXPECT_TRUE(child<QPlainTextEdit>(form.get(), "Memo_help")
                    ->toPlainText()
                    .endsWith(QStringLiteral(
                        "\n　　　包含个性客户特别个性化的功能，所以如果您无法确认的情况下请先与我们联系")));
    auto *servers = child<QListWidget>(form.get(), "ListBox_servers");
    ASSERT_EQ(servers->count(), 2);
    EXPECT_EQ(servers->item(0)->text(), QStringLiteral("本地服务器"));
    EXPECT_EQ(child<QLineEdit>(form.get(), "Edt_url")->text(), base);
    for (const char *name : {"btn_pre", "btn_next", "btn_log", "btn_stop", "RzBitBtn1"})
        EXPECT_TRUE(child<QPushButton>(form.get(), name)->isEnabled()) << name;

    child<QPushButton>(form.get(), "btn_pre")->click();
    EXPECT_EQ(pages->currentIndex(), 0);
    EXPECT_FALSE(child<QPushButton>(form.get(), "btn_pre")->isEnabled());

    child<QLabel>(form.get(), "RzURLLabel1");
    QMetaObject::invokeMethod(form.get(), "onFullPackageLinkClicked");
    EXPECT_EQ(opened, QList<QUrl>{QUrl(QStringLiteral("http://maker.example/softdown/岚舟在线客服.rar"))});
}

// The whole road as the window shows it: each file's date, need and mark, the
// log, the progress and the captions; "完成升级" installs, starts the console and
// closes.
TEST_F(Wizard, WholeUpdateOfAnInstallation) {
    const QByteArray newConsole = stageWholeUpdate();

    auto form = makeForm();
    runPass(form.get()); // straight from the instructions page
    EXPECT_TRUE(prompter.shown.isEmpty());
    EXPECT_EQ(child<QTabWidget>(form.get(), "RzPageControl1")->currentIndex(), 1);
    EXPECT_EQ(child<QLineEdit>(form.get(), "Edt_url")->text(), base + QLatin1Char('/'));
    EXPECT_EQ(column(form.get(), 0), (QStringList{"qorx.new", "data.txt", "same.txt", "../evil.txt",
                                                  "/tmp/evil.txt", "更新说明.txt"}));
    EXPECT_EQ(column(form.get(), 1).at(1), QStringLiteral("2026/1/2 3:04:05"));
    EXPECT_EQ(column(form.get(), 2), (QStringList{"需要升级", "需要升级", "不需更新", "", "", "需要创建"}));
    EXPECT_EQ(marks(form.get()), (QList<int>{1, 1, 3, 2, 2, 1}));
    EXPECT_EQ(next(form.get())->text(), QStringLiteral("完成升级"));
    EXPECT_TRUE(next(form.get())->isEnabled());
    EXPECT_TRUE(child<QPushButton>(form.get(), "btn_pre")->isEnabled());
    EXPECT_FALSE(child<QPushButton>(form.get(), "btn_stop")->isEnabled());
    EXPECT_EQ(child<QLabel>(form.get(), "RzLabel4")->text(), QStringLiteral("共 10 字节，已下载 10 字节"));
    auto *gauge = child<QProgressBar>(form.get(), "Gauge_process");
    EXPECT_EQ(gauge->value(), gauge->maximum());
    const QString text = log(form.get());
    EXPECT_TRUE(text.contains(QStringLiteral("连接远程文件：") + base + QStringLiteral("/qorx.new\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("same.txt文件不需要更新，跳过下载")));
    EXPECT_TRUE(text.contains(QStringLiteral("../evil.txt文件名超出程序目录，拒绝下载")));
    EXPECT_FALSE(text.contains(QStringLiteral("连接远程文件：") + base + QStringLiteral("/../evil.txt")));
    EXPECT_FALSE(text.contains(QStringLiteral("\n\n")));

    prompter.answers = {false}; // closing before installing asks
    form->close();
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(prompter.questions,
              QStringList{QStringLiteral("文件下载已经完成，但并没有更新文件，要退出吗？")});

    next(form.get())->click(); // 完成升级
    EXPECT_EQ(prompter.questions.size(), 1);
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(readAll(inst(QStringLiteral("qorx"))) == newConsole);
    EXPECT_EQ(readAll(inst(QStringLiteral("backup/qorx.bak"))), QByteArray("old console"));
    EXPECT_EQ(readAll(inst(QStringLiteral("更新说明.txt"))), QByteArray("fresh file"));
    EXPECT_EQ(launched, QStringList{inst(QStringLiteral("qorx"))});
}

// What btn_next does, and whether closing asks, follow the pass and never the
// caption: a caption worded otherwise (as by a translation) changes neither.
TEST_F(Wizard, TheCaptionOnlyShowsWhatTheButtonDoes) {
    stageWholeUpdate();
    auto form = makeForm();
    next(form.get())->setText(QStringLiteral("完成升级"));
    runPass(form.get()); // no pass has run: the button starts one
    EXPECT_TRUE(launched.isEmpty());
    ASSERT_EQ(next(form.get())->text(), QStringLiteral("完成升级"));

    next(form.get())->setText(QStringLiteral("Finish the update"));
    prompter.answers = {false};
    form->close();
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(prompter.questions,
              QStringList{QStringLiteral("文件下载已经完成，但并没有更新文件，要退出吗？")});
    next(form.get())->click(); // installs and starts the console
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(launched, QStringList{inst(QStringLiteral("qorx"))});
}

// Failed and mismatched copies show as failed, and "完成升级" installs what the
// pass recorded as whole, whatever the rows' marks say.
TEST_F(Wizard, FailedCopiesShowAndTheRowsDoNotDecideTheInstall) {
    writePlov(base, QString());
    writeFile(served(QStringLiteral("tampered.bin")), "evil payload");
    writeFile(served(QStringLiteral("good.txt")), "good");
    writeManifest("[tampered.bin]\ndatetime=2026-01-02 03:04:05\nsha256=" + sha256("good payload") +
                  "\n"
                  "[gone.bin]\ndatetime=2026-01-02 03:04:05\n"
                  "[good.txt]\ndatetime=2026-01-02 03:04:05\n");
    writeFile(inst(QStringLiteral("tampered.bin")), "installed", Old);
    writeFile(inst(QStringLiteral("gone.bin")), "installed", Old);

    auto form = makeForm();
    runPass(form.get());
    EXPECT_EQ(marks(form.get()), (QList<int>{2, 2, 1}));
    EXPECT_TRUE(
        log(form.get()).contains(QStringLiteral("tampered.bin文件校验失败（SHA-256 不符），不予安装")));
    EXPECT_TRUE(log(form.get()).contains(QStringLiteral("prod/gone.bin服务器应答状态 404，取消下载")));
    // Nothing was interrupted and one file is ready, so the pass offers to finish.
    EXPECT_EQ(next(form.get())->text(), QStringLiteral("完成升级"));

    // Rows marked as downloaded, and a copy waiting in "update/".
    auto *list = child<QTreeWidget>(form.get(), "ListView_files");
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        list->topLevelItem(i)->setData(0, Qt::UserRole, int(UpdatePass::Mark::Downloaded));
    writeFile(inst(QStringLiteral("update/tampered.bin")), "evil payload");
    next(form.get())->click();
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(readAll(inst(QStringLiteral("tampered.bin"))), QByteArray("installed"));
    EXPECT_EQ(readAll(inst(QStringLiteral("gone.bin"))), QByteArray("installed"));
    EXPECT_EQ(readAll(inst(QStringLiteral("good.txt"))), QByteArray("good"));
    EXPECT_TRUE(launched.isEmpty()); // "exe" empty: no rename, no start
}

// A pass where nothing arrived never offers "完成升级": failures leave "继续下载".
TEST_F(Wizard, NothingReadyNeverOffersToFinish) {
    writePlov(base);
    writeManifest("[gone.bin]\ndatetime=2026-01-02 03:04:05\n");
    auto form = makeForm();
    runPass(form.get());
    EXPECT_EQ(marks(form.get()), QList<int>{2});
    EXPECT_EQ(next(form.get())->text(), QStringLiteral("继续下载"));
    EXPECT_TRUE(next(form.get())->isEnabled());
}

// "完成升级" with a new console that cannot be started: the previous console is
// put back and started, the log says so and the window stays on it.
TEST_F(Wizard, NewConsoleThatCannotStartGivesWayToThePreviousOne) {
    stageWholeUpdate();
    auto form = makeForm();
    runPass(form.get());
    ASSERT_EQ(next(form.get())->text(), QStringLiteral("完成升级"));
    launchAnswers = {false, true};
    next(form.get())->click();
    EXPECT_EQ(launched, (QStringList{inst(QStringLiteral("qorx")), inst(QStringLiteral("qorx"))}));
    EXPECT_EQ(readAll(inst(QStringLiteral("qorx"))), QByteArray("old console"));
    EXPECT_TRUE(QFile::permissions(inst(QStringLiteral("qorx"))) & QFileDevice::ExeOwner);
    EXPECT_TRUE(log(form.get()).endsWith(QStringLiteral("已恢复原程序并重新启动")));
    EXPECT_TRUE(log(form.get()).contains(QStringLiteral("已从备份恢复本次升级替换的全部文件")));
    EXPECT_EQ(readAll(inst(QStringLiteral("data.txt"))), QByteArray("old data\n"));
    EXPECT_FALSE(QFile::exists(inst(QStringLiteral("更新说明.txt"))));
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(child<QTabWidget>(form.get(), "RzPageControl1")->currentIndex(), 2);
    EXPECT_FALSE(next(form.get())->isEnabled());
    form->close(); // the update is over: no question
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(prompter.questions.isEmpty());
}

// A server that never finishes its header: the window keeps drawing the pass's
// log while it waits, and "中断下载" ends the wait at once, not at the time limit.
TEST_F(Wizard, StopEndsAWaitForTheHeader) {
    ScriptedServer server(ScriptedServer::reply("HTTP/1.1 200 OK\r\n", ScriptedServer::After::KeepOpen),
                          [](int fd, const QByteArray &) {
                              const QByteArray manifest = "[f.bin]\ndatetime=2026-01-02 03:04:05\n";
                              ScriptedServer::send(fd, "HTTP/1.1 200 OK\r\nContent-Length: " +
                                                           QByteArray::number(manifest.size()) + "\r\n\r\n" +
                                                           manifest);
                              return ScriptedServer::After::Close;
                          });
    writePlov(QStringLiteral("http://127.0.0.1:%1/prod").arg(server.port()));
    auto form = makeForm();
    form->downloader().setTimeoutMs(600000);
    QSignalSpy ended(form.get(), &UpdateWizard::passFinished);
    next(form.get())->click();
    QTRY_VERIFY_WITH_TIMEOUT(log(form.get()).contains(QStringLiteral("连接远程文件：")), 20000);
    EXPECT_TRUE(child<QPushButton>(form.get(), "btn_stop")->isEnabled());
    child<QPushButton>(form.get(), "btn_stop")->click();
    ASSERT_TRUE(ended.wait(30000));
    EXPECT_TRUE(log(form.get()).endsWith(QStringLiteral("已中断下载;")));
    EXPECT_EQ(marks(form.get()), QList<int>{2});
    EXPECT_EQ(next(form.get())->text(), QStringLiteral("继续下载"));
}

// A file whose server moved it to HTTPS on a host that accepts the connection
// and never answers: the download waits in the TLS handshake, and "中断下载"
// ends it at once.
TEST_F(Wizard, StopEndsAWaitInTheTlsHandshake) {
    updater_test::SilentServer silent;
    const QByteArray moved =
        "HTTP/1.1 302 Found\r\nLocation: https://127.0.0.1:" + QByteArray::number(silent.port()) +
        "/prod/f.bin\r\n\r\n";
    ScriptedServer server(ScriptedServer::reply(moved), [](int fd, const QByteArray &) {
        const QByteArray manifest = "[f.bin]\ndatetime=2026-01-02 03:04:05\n";
        ScriptedServer::send(fd, "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(manifest.size()) +
                                     "\r\n\r\n" + manifest);
        return ScriptedServer::After::Close;
    });
    writePlov(QStringLiteral("http://127.0.0.1:%1/prod").arg(server.port()));
    auto form = makeForm();
    form->downloader().setTimeoutMs(600000);
    QSignalSpy ended(form.get(), &UpdateWizard::passFinished);
    next(form.get())->click();
    QTRY_VERIFY_WITH_TIMEOUT(silent.accepted() > 0, 20000);
    QElapsedTimer stopping;
    stopping.start();
    child<QPushButton>(form.get(), "btn_stop")->click();
    ASSERT_TRUE(ended.wait(30000));
    EXPECT_LT(stopping.elapsed(), 5000);
    EXPECT_TRUE(log(form.get()).endsWith(QStringLiteral("已中断下载;")));
    EXPECT_EQ(marks(form.get()), QList<int>{2});
}

// "中断下载" during a file's body: that file is marked failed, the next file still
// comes; an interrupted last file leaves "继续下载".
TEST_F(Wizard, InterruptionEndsOnlyTheCurrentFile) {
    auto server = slowServer({"slow.bin", "fast.bin", "slow2.bin"});
    writePlov(QStringLiteral("http://127.0.0.1:%1/prod").arg(server->port()));
    auto form = makeForm();
    auto *stop = child<QPushButton>(form.get(), "btn_stop");
    // The window runs its event loop while the pass runs: the timer presses
    // "中断下载" once while each slow file is being fetched.
    QString interruptedFile;
    QTimer timer;
    timer.setInterval(0);
    QObject::connect(&timer, &QTimer::timeout, form.get(), [&] {
        const QString last = log(form.get()).section(QLatin1Char('\n'), -1);
        // Once the first chunk of the first slow file is shown (later ones may be
        // stopped before any byte came).
        const bool shown =
            form->findChild<QLabel *>(QStringLiteral("RzLabel4"))->text().contains(QStringLiteral("已下载"));
        if (stop->isEnabled() && shown && last.contains(QStringLiteral("/slow")) && last != interruptedFile) {
            interruptedFile = last;
            stop->click();
        }
    });
    timer.start();
    runPass(form.get());
    timer.stop();
    EXPECT_TRUE(log(form.get()).contains(QStringLiteral("已中断下载;")));
    EXPECT_EQ(marks(form.get()), (QList<int>{2, 1, 2}));
    EXPECT_EQ(next(form.get())->text(), QStringLiteral("继续下载"));
}

// Closing during a pass asks first; "yes" ends the download in progress, skips
// the rest and closes the window once the pass has unwound.
TEST_F(Wizard, ClosingDuringAPassAsksAndStopsIt) {
    auto server = slowServer({"slow.bin", "next.bin"});
    writePlov(QStringLiteral("http://127.0.0.1:%1/prod").arg(server->port()));
    auto form = makeForm();
    form->downloader().setTimeoutMs(5000);
    prompter.answers = {false, true}; // the first close is refused, the second accepted
    int closes = 0;
    QTimer timer;
    timer.setInterval(0);
    QObject::connect(&timer, &QTimer::timeout, form.get(), [&] {
        if (form->findChild<QLabel *>(QStringLiteral("RzLabel4"))
                ->text()
                .contains(QStringLiteral("已下载")) &&
            closes < 2) {
            ++closes;
            form->close();
        }
    });
    timer.start();
    runPass(form.get());
    timer.stop();
    EXPECT_EQ(prompter.questions, (QStringList{QStringLiteral("正在下载文件，要退出吗？"),
                                               QStringLiteral("正在下载文件，要退出吗？")}));
    EXPECT_EQ(column(form.get(), 2).at(1), QString()); // next.bin was not started
    QTRY_VERIFY(!form->isVisible());
    EXPECT_EQ(readAll(inst(QStringLiteral("update/slow.bin"))), QByteArray(3000, 'S'));
}

// A manifest that cannot be had (the reasons are the pass's tests) ends the
// pass with one message and the analysing row.
TEST_F(Wizard, ManifestFailureEndsThePassWithOneMessage) {
    writePlov(QStringLiteral("http://127.0.0.1:1/prod"));
    auto form = makeForm();
    runPass(form.get());
    ASSERT_EQ(prompter.shown.size(), 1);
    EXPECT_EQ(prompter.shown[0].caption, QStringLiteral("错误提示"));
    EXPECT_EQ(prompter.shown[0].text, QStringLiteral("取得升级信息出错！"));
    EXPECT_EQ(prompter.shown[0].icon, Prompter::Icon::Error);
    EXPECT_EQ(column(form.get(), 0), QStringList{QStringLiteral("分析文件升级信息...")});
    EXPECT_EQ(marks(form.get()), QList<int>{0});
    EXPECT_EQ(next(form.get())->text(), QStringLiteral("下一步"));
    EXPECT_TRUE(next(form.get())->isEnabled());
    EXPECT_EQ(child<QLineEdit>(form.get(), "Edt_url")->text(), QStringLiteral("http://127.0.0.1:1/prod/"));
}

// A manifest refused for its signature says why, in the message and the log.
TEST_F(Wizard, UnsignedManifestIsRefusedWithItsOwnMessage) {
    const Signer maker;
    writePlov(base, QStringLiteral("qorx.new"), "key=" + maker.publicKeyLine() + "\n");
    writeManifest("[data.txt]\ndatetime=2026-01-02 03:04:05\n");
    auto form = makeForm();
    runPass(form.get());
    ASSERT_EQ(prompter.shown.size(), 1);
    EXPECT_EQ(prompter.shown[0].caption, QStringLiteral("错误提示"));
    EXPECT_EQ(prompter.shown[0].text, QStringLiteral("升级清单签名无效，已取消升级"));
    EXPECT_TRUE(log(form.get()).contains(QStringLiteral("升级清单签名无效：无法取得签名文件")));
    EXPECT_EQ(next(form.get())->text(), QStringLiteral("下一步"));
}

// An empty manifest leaves nothing to install: no "完成升级", and closing does not ask.
TEST_F(Wizard, EmptyManifestOffersNothingAndClosesWithoutAsking) {
    writePlov(base);
    writeManifest("; nothing to update\n");
    auto form = makeForm();
    runPass(form.get());
    EXPECT_TRUE(prompter.shown.isEmpty());
    EXPECT_EQ(next(form.get())->text(), QStringLiteral("下一步"));
    EXPECT_TRUE(next(form.get())->isEnabled());
    form->close();
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(prompter.questions.isEmpty());
}

TEST_F(Wizard, UnreadableDateOfAnInstalledFileEndsThePass) {
    writePlov(base);
    writeFile(served(QStringLiteral("a.txt")), "a");
    writeManifest("[a.txt]\ndatetime=not a date\n[b.txt]\ndatetime=2026-01-02 03:04:05\n");
    writeFile(inst(QStringLiteral("a.txt")), "installed a", Old);
    auto form = makeForm();
    runPass(form.get());
    ASSERT_EQ(prompter.shown.size(), 1);
    EXPECT_EQ(prompter.shown[0].caption, QStringLiteral("岚舟在线客服更新系统"));
    EXPECT_EQ(prompter.shown[0].icon, Prompter::Icon::Error);
    EXPECT_EQ(prompter.shown[0].text, QStringLiteral("“not a date”不是有效的日期时间"));
    EXPECT_FALSE(next(form.get())->isEnabled());
    EXPECT_FALSE(child<QPushButton>(form.get(), "btn_stop")->isEnabled());
    EXPECT_TRUE(column(form.get(), 2).at(1).isEmpty()); // b.txt never reached
    child<QPushButton>(form.get(), "btn_pre")->click();
    EXPECT_TRUE(next(form.get())->isEnabled());
    EXPECT_EQ(next(form.get())->text(), QStringLiteral("下一步"));
}

} // namespace

namespace {

// A console that really starts and ends at once: the update does not count, every
// file of the pass is put back, and the previous console is started.
TEST_F(Wizard, AConsoleThatExitsAtStartIsRolledBackWithEveryFile) {
    writePlov(base);
    const QByteArray failing = "#!/bin/sh\nexit 3\n";
    const QByteArray previous = "#!/bin/sh\necho started > previous-started\n";
    writeFile(served(QStringLiteral("qorx.new")), failing);
    writeFile(served(QStringLiteral("data.txt")), "new data\n");
    writeFile(served(QStringLiteral("notes.txt")), "new notes\n");
    writeManifest("[qorx.new]\ndatetime=2026-01-02 03:04:05\n"
                  "[data.txt]\ndatetime=2026-01-02 03:04:05\n"
                  "[notes.txt]\ndatetime=2026-01-02 03:04:05\n");
    writeFile(inst(QStringLiteral("qorx")), previous);
    writeFile(inst(QStringLiteral("data.txt")), "old data\n", Old);

    UpdateContext ctx = UpdateContext::forDesktop(&prompter, install);
    ctx.settleMs = 3000;
    UpdateWizard form(ctx);
    form.show();
    runPass(&form);
    ASSERT_EQ(next(&form)->text(), QStringLiteral("完成升级"));
    next(&form)->click();
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return log(&form).contains(QStringLiteral("已恢复原程序并重新启动")); }, 30000))
        << log(&form).toStdString();
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(readAll(inst(QStringLiteral("qorx"))), previous);
    EXPECT_EQ(readAll(inst(QStringLiteral("data.txt"))), QByteArray("old data\n"));
    EXPECT_FALSE(QFile::exists(inst(QStringLiteral("notes.txt"))));
    EXPECT_FALSE(QFile::exists(inst(QStringLiteral("qorx.new"))));
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return QFile::exists(inst(QStringLiteral("previous-started"))); }, 30000));
}

// A console still running once it has settled: the update is done and the
// window closes; one that ends before is given up whenever that is noticed.
TEST_F(Wizard, TheUpdateIsDoneOnlyWhenTheConsoleKeepsRunning) {
    for (const bool keepsRunning : {true, false}) {
        SCOPED_TRACE(keepsRunning ? "keeps running" : "ends while watched");
        stageWholeUpdate();
        launched.clear();
        int polls = 0;
        // A wizard whose started console is watched (makeForm()'s is not).
        UpdateContext ctx;
        ctx.prompter = &prompter;
        ctx.programDir = install;
        ctx.launch = [this](const QString &program) {
            launched << program;
            return true;
        };
        ctx.stillRunning = [&] { return keepsRunning || ++polls < 3; };
        ctx.settleMs = 500;
        UpdateWizard watched(ctx);
        watched.show();
        runPass(&watched);
        ASSERT_EQ(next(&watched)->text(), QStringLiteral("完成升级"));
        next(&watched)->click();
        watched.close(); // refused while the console is watched
        EXPECT_TRUE(watched.isVisible());
        if (keepsRunning) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return !watched.isVisible(); }, 30000));
            EXPECT_EQ(launched, QStringList{inst(QStringLiteral("qorx"))});
            EXPECT_EQ(readAll(inst(QStringLiteral("data.txt"))), QByteArray("new data\n"));
        } else {
            EXPECT_TRUE(QTest::qWaitFor([&] { return launched.size() == 2; }, 30000));
            EXPECT_TRUE(watched.isVisible());
            EXPECT_EQ(readAll(inst(QStringLiteral("qorx"))), QByteArray("old console"));
            EXPECT_EQ(readAll(inst(QStringLiteral("data.txt"))), QByteArray("old data\n"));
        }
    }
}

} // namespace
