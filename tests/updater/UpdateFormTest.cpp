/*
 * Drives the update wizard window end to end against a temporary installation and a local HTTP
 * server. Each test writes plov.ini and a served manifest, then builds the form through makeForm
 * with a recording prompter and with launch and open-URL callbacks that only record. It clicks the
 * buttons and checks the file list, the log memo, the prompts and the files left in install/,
 * update/ and backup/. Stalling servers come from ScriptedServer, and a zero-interval QTimer
 * presses buttons or closes the window while a pass runs, which works only because the wizard
 * handles events during downloads.
 */
#include "updater/UpdateWizard.h"
#include "updater/Downloader.h"
#include "tests/support/NginxProcess.h"
#include "tests/support/Printers.h"
#include "tests/support/RecordingPrompter.h"
#include "tests/updater/ScriptedServer.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {

// Returns "<missing>" rather than an empty array when the file cannot be opened, so an absent file
// and an empty one compare differently, as with the empty update/gone.bin below.
QByteArray readAll(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// A failed open records a fatal failure that returns from this helper only. A default, invalid
// QDateTime leaves the modification time as the write set it.
void writeFile(const QString &path, const QByteArray &data, const QDateTime &modified = {}) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(data);
    f.flush(); // before the time is set: the close would write and touch it again
    if (modified.isValid())
        f.setFileTime(modified, QFileDevice::FileModificationTime);
}

// Lowercase hex text, the form written after "sha256=" in every manifest these tests build.
QByteArray sha256(const QByteArray &data) {
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
}

// Earlier than every manifest datetime used here, so an installed file stamped with it compares as
// needing an upgrade.
const QDateTime Old(QDate(2020, 1, 1), QTime(8, 0, 0));
// Equal to the datetime same.txt is given in the manifest, so a file stamped with it counts as
// current.
const QDateTime Same(QDate(2025, 5, 5), QTime(10, 0, 0));

// A temporary installation ("install/") and an update server folder ("site/prod/")
// that nginx serves.
class Wizard : public ::testing::Test {
public:
    // update/ receives downloaded copies and backup/ receives the ".bak" files, as the checks
    // below show; site/prod is where manifests and served files are written. nginx serves site/,
    // so base is its URL plus "/prod", which is the folder these tests write into.
    void SetUp() override {
        QDir root(dir.path());
        ASSERT_TRUE(root.mkpath(QStringLiteral("install/update")));
        ASSERT_TRUE(root.mkpath(QStringLiteral("install/backup")));
        ASSERT_TRUE(root.mkpath(QStringLiteral("site/prod")));
        install = root.filePath(QStringLiteral("install"));
        site = root.filePath(QStringLiteral("site/prod"));
        nginx = std::make_unique<NginxProcess>(root.filePath(QStringLiteral("site")));
        base = nginx->baseUrl() + QStringLiteral("/prod");
    }

    // Path of a file inside the installation; inst(QStringLiteral("update/x")) reaches the copies
    // folder.
    QString inst(const QString &name) const { return QDir(install).filePath(name); }
    // Path of a file the server offers under base.
    QString served(const QString &name) const { return QDir(site).filePath(name); }

    // SubSys=Product makes the wizard ask for Product.htm, the file writeManifest writes. exe
    // names the downloaded console to put in place as qorx; an empty exe means nothing is renamed
    // or launched. Two servers are listed in order: the given base first, then an address on port
    // 1 that no test expects to answer.
    void writePlov(const QString &serverBase, const QString &exe = QStringLiteral("qorx.new")) {
        writeFile(inst(QStringLiteral("plov.ini")), ("[plov]\nSubSys=Product\nexe=" + exe +
                                                     "\ntimeout_ms=2000\n[update]\n本地服务器=" + serverBase +
                                                     "\n备用服务器=http://127.0.0.1:1/other\n")
                                                        .toUtf8());
    }
    // Product.htm is the manifest: one section per file, with its datetime and, optionally, its
    // sha256.
    void writeManifest(const QByteArray &text) { writeFile(served(QStringLiteral("Product.htm")), text); }

    // The prompter records every message box and answers questions from its queued answers. launch
    // records the program path and reports success instead of starting anything, and openUrl
    // records URLs. The form is shown so that isVisible() after close() tells whether the window
    // really closed.
    std::unique_ptr<UpdateWizard> makeForm() {
        UpdateContext ctx;
        ctx.prompter = &prompter;
        ctx.programDir = install;
        ctx.launch = [this](const QString &program) {
            launched << program;
            return true;
        };
        ctx.openUrl = [this](const QUrl &url) { opened << url; };
        ctx.makerSite = QStringLiteral("http://maker.example/");
        auto form = std::make_unique<UpdateWizard>(ctx);
        form->show();
        return form;
    }

    // A missing widget is reported with its object name as a non-fatal failure, and null is
    // returned.
    template <class T> static T *child(QWidget *form, const char *name) {
        T *w = form->findChild<T *>(QLatin1String(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    // Reads the integer each file row stores under Qt::UserRole, in row order.
    static QList<int> marks(QWidget *form) {
        QList<int> result;
        auto *list = child<QTreeWidget>(form, "ListView_files");
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            result << list->topLevelItem(i)->data(0, Qt::UserRole).toInt();
        return result;
    }
    // Column 0 holds the file names and column 2 the need text in the checks below.
    static QStringList column(QWidget *form, int col) {
        QStringList result;
        auto *list = child<QTreeWidget>(form, "ListView_files");
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            result << list->topLevelItem(i)->text(col);
        return result;
    }
    // The whole log memo; the checks look for lines in it, not at its exact layout.
    static QString log(QWidget *form) { return child<QPlainTextEdit>(form, "Memo1")->toPlainText(); }
    // btn_next changes its caption with the state of the pass, so its text is checked as often as
    // its enabled state.
    static QPushButton *next(QWidget *form) { return child<QPushButton>(form, "btn_next"); }

    // Removed with everything under it when the fixture is destroyed.
    QTemporaryDir dir;
    QString install;
    QString site;
    QString base;
    // Declared after dir, so it is destroyed before the folder it serves is removed.
    std::unique_ptr<NginxProcess> nginx;
    // Shared by every form a test builds; cases that make several forms clear shown before each
    // one.
    RecordingPrompter prompter;
    // Programs passed to ctx.launch, in order.
    QStringList launched;
    // URLs passed to ctx.openUrl, in order.
    QList<QUrl> opened;
};

// The form opens on page 4 with the tab bar hidden, so only the buttons move between pages. The
// server list and the URL field come from plov.ini.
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

    // Back from the instructions goes to the first page, where Back itself is disabled.
    child<QPushButton>(form.get(), "btn_pre")->click();
    EXPECT_EQ(pages->currentIndex(), 0);
    EXPECT_FALSE(child<QPushButton>(form.get(), "btn_pre")->isEnabled());

    // Only checks that the link label exists.
    child<QLabel>(form.get(), "RzURLLabel1");
    // Invoked by name, so RzURLLabel1Click must be a slot or invokable. The opened URL is
    // makerSite with the download path appended.
    QMetaObject::invokeMethod(form.get(), "RzURLLabel1Click");
    EXPECT_EQ(opened, QList<QUrl>{QUrl(QStringLiteral("http://maker.example/softdown/岚舟在线客服.rar"))});
}

// The whole road: compare, download, refuse what may not be written, back up,
// install, rename the console and start it.
TEST_F(Wizard, WholeUpdateOfAnInstallation) {
    writePlov(base);
    // newConsole is checked byte for byte after install; its size is compared again in
    // UpdatePassTest.
    const QByteArray newConsole = QByteArray(20000, 'Q') + "new console";
    const QByteArray newData = "new data\n";
    writeFile(served(QStringLiteral("qorx.new")), newConsole);
    writeFile(served(QStringLiteral("data.txt")), newData);
    writeFile(served(QStringLiteral("same.txt")), "server copy of same");
    writeFile(served(QStringLiteral("更新说明.txt")), "fresh file");
    // Two date spellings are accepted, same.txt's date equals Same, two names point outside the
    // installation, and only qorx.new is pinned by a sha256.
    writeManifest("[qorx.new]\ndatetime=2026-01-02 03:04:05\nsha256=" + sha256(newConsole) +
                  "\n"
                  "[data.txt]\ndatetime=2026/1/2 3:04:05\n"
                  "[same.txt]\ndatetime=2025-05-05 10:00:00\n"
                  "[../evil.txt]\ndatetime=2026-01-02 03:04:05\n"
                  "[/tmp/evil.txt]\ndatetime=2026-01-02 03:04:05\n"
                  "[更新说明.txt]\ndatetime=2026-01-02 03:04:05\n");
    // The old console gets the owner execute bit, so the later check shows the bit is still set
    // after qorx is replaced.
    writeFile(inst(QStringLiteral("qorx")), "old console");
    QFile::setPermissions(inst(QStringLiteral("qorx")),
                          QFile::permissions(inst(QStringLiteral("qorx"))) | QFileDevice::ExeOwner);
    // An older qorx.new already installed; it must end up in backup/qorx.new.bak.
    writeFile(inst(QStringLiteral("qorx.new")), "older download name", Old);
    writeFile(inst(QStringLiteral("data.txt")), "old data\n", Old);
    writeFile(inst(QStringLiteral("same.txt")), "installed same", Same.addSecs(1)); // odd second: rounds down

    auto form = makeForm();
    // The whole pass runs inside click(): the checks that follow see it finished.
    next(form.get())->click(); // straight from the instructions page
    EXPECT_TRUE(prompter.shown.isEmpty());
    EXPECT_EQ(child<QTabWidget>(form.get(), "RzPageControl1")->currentIndex(), 1);
    // Rows follow the manifest's order, and the names that point outside the installation are
    // still listed.
    EXPECT_EQ(column(form.get(), 0), (QStringList{"qorx.new", "data.txt", "same.txt", "../evil.txt",
                                                  "/tmp/evil.txt", "更新说明.txt"}));
    EXPECT_EQ(column(form.get(), 2), (QStringList{"需要升级", "需要升级", "不需更新", "", "", "需要创建"}));
    // The two refused names share the mark the failed copies get in
    // FailedOrMismatchedCopiesAreNotInstalled.
    EXPECT_EQ(marks(form.get()), (QList<int>{1, 1, 3, 2, 2, 1}));
    // With nothing interrupted, Next offers to finish and Stop is off.
    EXPECT_EQ(next(form.get())->text(), QStringLiteral("完成升级"));
    EXPECT_TRUE(next(form.get())->isEnabled());
    EXPECT_FALSE(child<QPushButton>(form.get(), "btn_stop")->isEnabled());
    const QString text = log(form.get());
    EXPECT_TRUE(text.contains(QStringLiteral("连接远程文件：") + base + QStringLiteral("/qorx.new\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("same.txt文件不需要更新，跳过下载")));
    EXPECT_TRUE(text.contains(QStringLiteral("../evil.txt文件名超出程序目录，拒绝下载")));
    // A refused name is never requested, and nothing is written beside the installation.
    EXPECT_FALSE(text.contains(QStringLiteral("连接远程文件：") + base + QStringLiteral("/../evil.txt")));
    EXPECT_FALSE(QFile::exists(QDir(dir.path()).filePath(QStringLiteral("evil.txt"))));
    // A current file is not downloaded at all.
    EXPECT_FALSE(QFile::exists(inst(QStringLiteral("update/same.txt"))));
    // update/update.ini keeps the manifest text with one newline appended.
    EXPECT_EQ(readAll(inst(QStringLiteral("update/update.ini"))),
              readAll(served(QStringLiteral("Product.htm"))) + "\n");

    // The second click installs and closes the window without asking anything.
    next(form.get())->click(); // 完成升级
    EXPECT_TRUE(prompter.questions.isEmpty());
    EXPECT_FALSE(form->isVisible());
    // qorx now holds the bytes served as qorx.new, still executable, and qorx.new is gone.
    EXPECT_TRUE(readAll(inst(QStringLiteral("qorx"))) == newConsole);
    EXPECT_TRUE(QFile::permissions(inst(QStringLiteral("qorx"))) & QFileDevice::ExeOwner);
    EXPECT_FALSE(QFile::exists(inst(QStringLiteral("qorx.new"))));
    EXPECT_EQ(readAll(inst(QStringLiteral("data.txt"))), newData);
    // same.txt is not replaced, yet a backup of it is still written.
    EXPECT_EQ(readAll(inst(QStringLiteral("same.txt"))), QByteArray("installed same"));
    EXPECT_EQ(readAll(inst(QStringLiteral("更新说明.txt"))), QByteArray("fresh file"));
    EXPECT_EQ(readAll(inst(QStringLiteral("backup/qorx.new.bak"))), QByteArray("older download name"));
    EXPECT_EQ(readAll(inst(QStringLiteral("backup/data.txt.bak"))), QByteArray("old data\n"));
    EXPECT_EQ(readAll(inst(QStringLiteral("backup/same.txt.bak"))), QByteArray("installed same"));
    // After install only update.ini is left in update/.
    EXPECT_EQ(QDir(inst(QStringLiteral("update"))).entryList(QDir::Files), QStringList{"update.ini"});
    // Launch gets the full path of qorx inside the installation.
    EXPECT_EQ(launched, QStringList{inst(QStringLiteral("qorx"))});
}

// Copies that did not come whole or do not match are never installed.
TEST_F(Wizard, FailedOrMismatchedCopiesAreNotInstalled) {
    // An empty exe: no console is renamed or started.
    writePlov(base, QString());
    writeFile(served(QStringLiteral("tampered.bin")), "evil payload");
    // tampered.bin is pinned to the hash of other content, and gone.bin is not served at all, so
    // its request gets a 404.
    writeManifest("[tampered.bin]\ndatetime=2026-01-02 03:04:05\nsha256=" + sha256("good payload") +
                  "\n"
                  "[gone.bin]\ndatetime=2026-01-02 03:04:05\n");
    writeFile(inst(QStringLiteral("tampered.bin")), "installed", Old);
    writeFile(inst(QStringLiteral("gone.bin")), "installed", Old);

    auto form = makeForm();
    next(form.get())->click();
    // Both rows get the same failed mark, whether the copy mismatched or the server refused.
    EXPECT_EQ(marks(form.get()), (QList<int>{2, 2}));
    EXPECT_TRUE(
        log(form.get()).contains(QStringLiteral("tampered.bin文件校验失败（SHA-256 不符），不予安装")));
    // A 404 has no Content-Range: nothing is written into the new local copy.
    EXPECT_EQ(readAll(inst(QStringLiteral("update/gone.bin"))), QByteArray());
    // Nothing was interrupted, so the pass offers to finish.
    EXPECT_EQ(next(form.get())->text(), QStringLiteral("完成升级"));
    next(form.get())->click();
    // Neither installed file is replaced.
    EXPECT_EQ(readAll(inst(QStringLiteral("tampered.bin"))), QByteArray("installed"));
    EXPECT_EQ(readAll(inst(QStringLiteral("gone.bin"))), QByteArray("installed"));
    // The mismatched copy is deleted from update/.
    EXPECT_FALSE(QFile::exists(inst(QStringLiteral("update/tampered.bin"))));
    EXPECT_TRUE(launched.isEmpty()); // "exe" empty: no rename, no start
    EXPECT_FALSE(form->isVisible());
}

// "中断下载" during a file's body: that file stops and keeps its part, the next
// file still comes; an interrupted last file leaves "继续下载".
TEST_F(Wizard, InterruptionEndsOnlyTheCurrentFile) {
    // Each slow file announces 10000 bytes; only the first 3000 are ever sent.
    const QByteArray slow(10000, 'S');
    // The first handler answers HEAD requests with the full size and closes, while the second
    // serves each GET.
    ScriptedServer server(
        [](int fd, const QByteArray &) {
            ScriptedServer::send(fd, "HTTP/1.1 200 OK\r\nContent-Length: 10000\r\n\r\n");
            return ScriptedServer::After::Close;
        },
        [this, slow](int fd, const QByteArray &request) {
            if (request.startsWith("GET /prod/Product.htm")) {
                const QByteArray manifest = "[slow.bin]\ndatetime=2026-01-02 03:04:05\n"
                                            "[fast.bin]\ndatetime=2026-01-02 03:04:05\n"
                                            "[slow2.bin]\ndatetime=2026-01-02 03:04:05\n";
                ScriptedServer::send(fd, "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                                             QByteArray::number(manifest.size()) +
                                             "\r\nConnection: close\r\n\r\n" + manifest);
                return ScriptedServer::After::Close;
            }
            // fast.bin arrives whole, as a 206 covering every byte.
            if (request.startsWith("GET /prod/fast.bin")) {
                ScriptedServer::send(fd, "HTTP/1.1 206 Partial\r\nContent-Range: bytes 0-9999/10000\r\n"
                                         "Content-Length: 10000\r\n\r\n" +
                                             slow);
                return ScriptedServer::After::Close;
            }
            // The slow files: one chunk, then silence.
            ScriptedServer::send(fd, "HTTP/1.1 206 Partial\r\nContent-Range: bytes 0-9999/10000\r\n"
                                     "Content-Length: 10000\r\n\r\n" +
                                         slow.left(3000));
            // KeepOpen leaves the body unfinished, so the download waits until it is interrupted.
            return ScriptedServer::After::KeepOpen;
        });
    // plov.ini points at the scripted server's port instead of nginx.
    writePlov(QStringLiteral("http://127.0.0.1:%1/prod").arg(server.port()));
    auto form = makeForm();
    auto *stop = child<QPushButton>(form.get(), "btn_stop");
    // The downloader lets the window handle input after each chunk: the timer
    // presses "中断下载" once while each slow file is being fetched.
    QString interruptedFile;
    // A zero interval fires whenever the event loop runs, which the downloader lets happen between
    // chunks.
    QTimer timer;
    timer.setInterval(0);
    QObject::connect(&timer, &QTimer::timeout, form.get(), [&] {
        // The last log line is the connect line of the file being fetched.
        const QString last = log(form.get()).section(QLatin1Char('\n'), -1);
        // Once the first chunk of the first slow file is shown (later ones may be
        // stopped before any byte came).
        const bool shown =
            form->findChild<QLabel *>(QStringLiteral("RzLabel4"))->text().contains(QStringLiteral("已下载"));
        // interruptedFile keeps it to one press per slow file: the second slow file gets its own
        // press, and fast.bin none.
        if (stop->isEnabled() && shown && last.contains(QStringLiteral("/slow")) && last != interruptedFile) {
            interruptedFile = last;
            stop->click();
        }
    });
    timer.start();
    next(form.get())->click();
    timer.stop();
    const QString text = log(form.get());
    // The interruption is logged in the memo.
    EXPECT_TRUE(text.contains(QStringLiteral("已中断下载;")));
    // Both slow files fail while fast.bin between them is downloaded.
    EXPECT_EQ(marks(form.get()), (QList<int>{2, 1, 2}));
    // The file after an interrupted one still arrives whole.
    EXPECT_EQ(readAll(inst(QStringLiteral("update/fast.bin"))), slow);
    // The last file was interrupted, so Next offers to continue downloading rather than finish.
    EXPECT_EQ(next(form.get())->text(), QStringLiteral("继续下载"));
    // The interrupted copy keeps the 3000 bytes it received.
    EXPECT_EQ(readAll(inst(QStringLiteral("update/slow.bin"))), slow.left(3000));
}

// Closing during a pass asks first; "yes" ends the download in progress, skips
// the rest and closes the window once the pass has unwound.
TEST_F(Wizard, ClosingDuringAPassAsksAndStopsIt) {
    // ScriptedServer::reply builds a handler that sends a fixed text; here it answers HEAD
    // requests.
    ScriptedServer server(
        ScriptedServer::reply("HTTP/1.1 200 OK\r\nContent-Length: 10000\r\n\r\n"),
        [](int fd, const QByteArray &request) {
            if (request.startsWith("GET /prod/Product.htm")) {
                const QByteArray manifest = "[slow.bin]\ndatetime=2026-01-02 03:04:05\n"
                                            "[next.bin]\ndatetime=2026-01-02 03:04:05\n";
                ScriptedServer::send(
                    fd, "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(manifest.size()) +
                            "\r\nConnection: close\r\n\r\n" + manifest);
                return ScriptedServer::After::Close;
            }
            // Both files stall after 3000 bytes; next.bin is never asked for.
            ScriptedServer::send(fd, "HTTP/1.1 206 Partial\r\nContent-Range: bytes 0-9999/10000\r\n"
                                     "Content-Length: 10000\r\n\r\n" +
                                         QByteArray(3000, 'S'));
            return ScriptedServer::After::KeepOpen;
        });
    writePlov(QStringLiteral("http://127.0.0.1:%1/prod").arg(server.port()));
    auto form = makeForm();
    // The stalled body gets 5000 ms instead of plov.ini's 2000 ms before the downloader gives up.
    form->downloader().setTimeoutMs(5000);
    // Answers are consumed in order: the first close is refused, the second is accepted.
    prompter.answers = {false, true}; // the first close is refused, the second accepted
    int closes = 0;
    QTimer timer;
    timer.setInterval(0);
    // Closes at most twice, and only once a chunk has been shown.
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
    next(form.get())->click();
    timer.stop();
    // Each close during the pass asks the same question.
    EXPECT_EQ(prompter.questions, (QStringList{QStringLiteral("正在下载文件，要退出吗？"),
                                               QStringLiteral("正在下载文件，要退出吗？")}));
    // next.bin's need column stays empty: the pass stopped before reaching it.
    EXPECT_EQ(column(form.get(), 2).at(1), QString()); // next.bin was not started
    // The window hides only once the pass has returned, so QTRY_VERIFY keeps running the event
    // loop until then.
    QTRY_VERIFY(!form->isVisible());
    // The part received before the close is kept.
    EXPECT_EQ(readAll(inst(QStringLiteral("update/slow.bin"))), QByteArray(3000, 'S'));
}

// Each case ends the pass with exactly one error prompt. The list shows only the placeholder row,
// and Next goes back to its first caption.
TEST_F(Wizard, ManifestFailuresEndThePassWithOneMessage) {
    struct Case {
        const char *name;
        std::function<void(Wizard &)> arrange;
    };
    const Case cases[] = {
        {"no plov.ini", [](Wizard &) {}},
        {"no update folder",
         [](Wizard &w) {
             w.writePlov(w.base);
             w.writeManifest("[a.txt]\ndatetime=2026-01-02 03:04:05\n");
             QDir(w.inst(QStringLiteral("update"))).removeRecursively();
         }},
        {"no manifest on the server", [](Wizard &w) { w.writePlov(w.base); }},
        {"server unreachable", [](Wizard &w) { w.writePlov(QStringLiteral("http://127.0.0.1:1/prod")); }},
    };
    // Every case starts with no plov.ini, no Product.htm and an update/ folder, then arranges only
    // what it needs.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(inst(QStringLiteral("plov.ini")));
        QFile::remove(served(QStringLiteral("Product.htm")));
        QDir(install).mkpath(QStringLiteral("update"));
        c.arrange(*this);
        // The prompter is shared by all cases, so earlier prompts are cleared before each form is
        // built.
        prompter.shown.clear();
        auto form = makeForm();
        next(form.get())->click();
        ASSERT_EQ(prompter.shown.size(), 1);
        EXPECT_EQ(prompter.shown[0].caption, QStringLiteral("错误提示"));
        EXPECT_EQ(prompter.shown[0].text, QStringLiteral("取得升级信息出错！"));
        EXPECT_EQ(prompter.shown[0].icon, Prompter::Icon::Error);
        EXPECT_EQ(column(form.get(), 0), QStringList{QStringLiteral("分析文件升级信息...")});
        EXPECT_EQ(next(form.get())->text(), QStringLiteral("下一步"));
    }
}

TEST_F(Wizard, EmptyManifestFinishesAtOnceAndClosingAsks) {
    // A manifest made only of a comment line yields no files.
    writePlov(base);
    writeManifest("; nothing to update\n");
    auto form = makeForm();
    next(form.get())->click();
    // No files is not an error: no prompt is shown.
    EXPECT_TRUE(prompter.shown.isEmpty());
    EXPECT_EQ(next(form.get())->text(), QStringLiteral("完成升级"));

    // This close asks a question of its own; refusing keeps the window open.
    prompter.answers = {false};
    form->close();
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(prompter.questions,
              QStringList{QStringLiteral("文件下载已经完成，但并没有更新文件，要退出吗？")});
    prompter.answers = {true};
    form->close();
    EXPECT_FALSE(form->isVisible());
}

// a.txt is installed with a date and given a datetime that cannot be parsed; b.txt comes after it.
TEST_F(Wizard, UnreadableDateOfAnInstalledFileEndsThePass) {
    writePlov(base);
    writeFile(served(QStringLiteral("a.txt")), "a");
    writeManifest("[a.txt]\ndatetime=not a date\n[b.txt]\ndatetime=2026-01-02 03:04:05\n");
    writeFile(inst(QStringLiteral("a.txt")), "installed a", Old);
    auto form = makeForm();
    next(form.get())->click();
    // The error prompt quotes the unreadable text.
    ASSERT_EQ(prompter.shown.size(), 1);
    EXPECT_EQ(prompter.shown[0].icon, Prompter::Icon::Error);
    EXPECT_TRUE(prompter.shown[0].text.contains(QStringLiteral("not a date")));
    // After the error both Next and Stop stay disabled until Back is pressed.
    EXPECT_FALSE(next(form.get())->isEnabled());
    EXPECT_FALSE(child<QPushButton>(form.get(), "btn_stop")->isEnabled());
    // b.txt is never reached.
    EXPECT_TRUE(column(form.get(), 2).at(1).isEmpty()); // b.txt never reached
    // Back re-enables Next with its first caption, so the pass can be started again.
    child<QPushButton>(form.get(), "btn_pre")->click();
    EXPECT_TRUE(next(form.get())->isEnabled());
    EXPECT_EQ(next(form.get())->text(), QStringLiteral("下一步"));
}

} // namespace
