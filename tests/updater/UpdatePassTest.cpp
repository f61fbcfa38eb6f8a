/*
 * Exercises UpdatePass without the window. Pass builds a pass over the Installation fixture's
 * folders and records its logLine, progress and fileChanged signals. Each test walks the order the
 * wizard uses: fetchManifest on a server address, then downloadFiles, install, and finally finish
 * or rollBack, checking each file's need, mark, message and copy size on the way. Signer makes
 * ".minisig" signatures and the key lines of plov.ini's [trust] section, TestCa with
 * NginxProcess::Tls serves the same folder over HTTPS, and ScriptedServer plays servers that
 * stall, lie about lengths or fail.
 */
#include "updater/UpdatePass.h"

#include "tests/support/Printers.h"
#include "tests/updater/TlsFixture.h"
#include "tests/updater/UpdaterFixture.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace updater_test;
using Mark = UpdatePass::Mark;
using Need = UpdatePass::Need;

// A pass over the fixture's installation with its signals recorded.
class Pass : public Installation {
public:
    // The pass is the connection context, so these lambdas are dropped with it. The recorded lists
    // belong to the fixture and gather lines from every pass of a test unless cleared.
    std::unique_ptr<UpdatePass> makePass() {
        auto pass = std::make_unique<UpdatePass>(install);
        QObject::connect(pass.get(), &UpdatePass::logLine, pass.get(),
                         [this](const QString &line) { log << line; });
        QObject::connect(pass.get(), &UpdatePass::progress, pass.get(),
                         [this](const QString &text, qint64, qint64) { progress << text; });
        QObject::connect(pass.get(), &UpdatePass::fileChanged, pass.get(),
                         [this](int index) { changed << index; });
        return pass;
    }
    // Marks in files() order, which is the manifest's section order.
    static QList<Mark> marks(const UpdatePass &pass) {
        QList<Mark> result;
        for (const UpdatePass::File &f : pass.files())
            result << f.mark;
        return result;
    }
    // Needs in the same order; a file the pass never reached keeps Need::Unknown.
    static QList<Need> needs(const UpdatePass &pass) {
        QList<Need> result;
        for (const UpdatePass::File &f : pass.files())
            result << f.need;
        return result;
    }
    // The file being fetched: the one the pass is at.
    static QString current(const UpdatePass &pass) {
        // Returns an empty name when no file is Processing, as before the first file starts.
        for (const UpdatePass::File &f : pass.files()) {
            if (f.mark == Mark::Processing)
                return f.name;
        }
        return {};
    }

    // Every logLine of every pass built by this fixture; cases that need a fresh log clear it.
    QStringList log;
    // Only the progress text is kept; the handlers in InterruptEndsTheCurrentFileAndCancelTheRest
    // read the position directly.
    QStringList progress;
    // Indexes reported by fileChanged; index 5, the last of six files, must appear.
    QList<int> changed;
};

// The whole road: compare, download, refuse what may not be written, back up,
// install and put the console in place.
TEST_F(Pass, WholeUpdateOfAnInstallation) {
    // The fixture stages the same served files, manifest and installed files as the form test and
    // returns the console bytes it serves.
    const QByteArray newConsole = stageWholeUpdate();
    const QByteArray newData = "new data\n";

    auto pass = makePass();
    // Servers are listed in plov.ini's order, and the timeout is plov.ini's timeout_ms.
    EXPECT_EQ(pass->serverNames(), (QStringList{"本地服务器", "备用服务器"}));
    EXPECT_EQ(pass->firstServerAddress(), base);
    EXPECT_EQ(pass->downloader().timeoutMs(), 2000);
    // base is passed without a trailing slash; serverBase adds one, which later file URLs are
    // built on.
    ASSERT_TRUE(pass->fetchManifest(base));
    EXPECT_EQ(pass->serverBase(), base + QLatin1Char('/'));
    // With no [trust] key the manifest is used unverified, and a warning is logged.
    EXPECT_FALSE(pass->manifestVerified());
    EXPECT_TRUE(log.contains(QStringLiteral("未配置升级公钥（plov.ini [trust] key），升级清单未经签名验证")));
    // The verified manifest bytes are stored as update/update.ini with one newline appended.
    EXPECT_EQ(readAll(inst(QStringLiteral("update/update.ini"))),
              readAll(served(QStringLiteral("Product.htm"))) + "\n");
    // After the fetch all six files wait, none compared yet.
    EXPECT_EQ(marks(*pass), QList<Mark>(6, Mark::Waiting));

    // downloadFiles is true when no error ended the pass; complete() is true when no file was
    // interrupted.
    ASSERT_TRUE(pass->downloadFiles());
    EXPECT_TRUE(pass->complete());
    const QList<UpdatePass::File> &files = pass->files();
    ASSERT_EQ(files.size(), 6);
    QStringList names, dates;
    for (const UpdatePass::File &f : files) {
        names << f.name;
        dates << f.datetime;
    }
    EXPECT_EQ(names, (QStringList{"qorx.new", "data.txt", "same.txt", "../evil.txt", "/tmp/evil.txt",
                                  "更新说明.txt"}));
    // The datetime is kept as the manifest spells it, not normalised.
    EXPECT_EQ(dates.at(1), QStringLiteral("2026/1/2 3:04:05"));
    // The refused names stay Unknown: they are turned away before any date comparison.
    EXPECT_EQ(needs(*pass), (QList<Need>{Need::Upgrade, Need::Upgrade, Need::Current, Need::Unknown,
                                         Need::Unknown, Need::Create}));
    EXPECT_EQ(marks(*pass), (QList<Mark>{Mark::Downloaded, Mark::Downloaded, Mark::NotNeeded, Mark::Failed,
                                         Mark::Failed, Mark::Downloaded}));
    // copySize is the byte count in update/; same.txt has -1 because no copy exists.
    EXPECT_EQ(files[0].copySize, newConsole.size());
    EXPECT_EQ(files[0].message, inst(QStringLiteral("update/qorx.new")) + QStringLiteral("文件下载完成"));
    EXPECT_EQ(files[2].message, QStringLiteral("same.txt文件不需要更新，跳过下载"));
    EXPECT_EQ(files[2].copySize, -1);
    EXPECT_EQ(files[3].message, QStringLiteral("../evil.txt文件名超出程序目录，拒绝下载"));
    // The connect line names the full URL built from serverBase.
    EXPECT_TRUE(log.contains(QStringLiteral("连接远程文件：") + base + QStringLiteral("/qorx.new")));
    // A non-ASCII name is requested percent-encoded as UTF-8.
    EXPECT_TRUE(log.contains(QStringLiteral("连接远程文件：") + base +
                             QStringLiteral("/%E6%9B%B4%E6%96%B0%E8%AF%B4%E6%98%8E.txt")));
    // No line, not even a log line, builds a URL from a name that leaves the folder.
    EXPECT_FALSE(log.join('\n').contains(QStringLiteral("/../evil.txt")));
    EXPECT_FALSE(progress.isEmpty());
    EXPECT_TRUE(changed.contains(5));
    EXPECT_FALSE(QFile::exists(QDir(dir.path()).filePath(QStringLiteral("evil.txt"))));
    EXPECT_FALSE(QFile::exists(inst(QStringLiteral("update/same.txt"))));

    // The execute bit is removed first, so the next check shows that install sets it itself.
    QFile::setPermissions(inst(QStringLiteral("qorx")), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // install returns the path of the console to start.
    EXPECT_EQ(pass->install(), inst(QStringLiteral("qorx")));
    EXPECT_TRUE(readAll(inst(QStringLiteral("qorx"))) == newConsole);
    EXPECT_TRUE(QFile::permissions(inst(QStringLiteral("qorx"))) & QFileDevice::ExeOwner);
    EXPECT_FALSE(QFile::exists(inst(QStringLiteral("qorx.new"))));
    EXPECT_EQ(readAll(inst(QStringLiteral("data.txt"))), newData);
    EXPECT_EQ(readAll(inst(QStringLiteral("same.txt"))), QByteArray("installed same"));
    EXPECT_EQ(readAll(inst(QStringLiteral("更新说明.txt"))), QByteArray("fresh file"));
    EXPECT_EQ(readAll(inst(QStringLiteral("backup/qorx.new.bak"))), QByteArray("older download name"));
    EXPECT_EQ(readAll(inst(QStringLiteral("backup/data.txt.bak"))), QByteArray("old data\n"));
    EXPECT_EQ(readAll(inst(QStringLiteral("backup/same.txt.bak"))), QByteArray("installed same"));
    // The console replaced through exe is backed up as qorx.bak.
    EXPECT_EQ(readAll(inst(QStringLiteral("backup/qorx.bak"))), QByteArray("old console"));
    // A file that did not exist before the pass gets no backup.
    EXPECT_FALSE(QFile::exists(inst(QStringLiteral("backup/更新说明.txt.bak"))));
    // update/ keeps only update.ini once the copies are installed.
    EXPECT_EQ(QDir(inst(QStringLiteral("update"))).entryList(QDir::Files), QStringList{"update.ini"});
}

// A release signed by a key of [trust]: the manifest is checked before anything
// is fetched, every file is pinned by its SHA-256, and finishing records the
// manifest's date and trusted comment.
TEST_F(Pass, SignedReleaseInstallsAndRecordsItsManifest) {
    // Two key pairs: the signature comes from maker, while retired only sits in plov.ini.
    const Signer maker;
    const Signer retired;
    // The current key as "key2": rotation keeps the old one beside it.
    writePlov(base, QString(), "key=" + retired.publicKeyLine() + "\nkey2=" + maker.publicKeyLine() + "\n");
    writeFile(served(QStringLiteral("data.txt")), "new data\n");
    const QByteArray manifest =
        "[data.txt]\ndatetime=2026-01-02 03:04:05\nsha256=" + sha256("new data\n") + "\n";
    writeManifest(manifest);
    writeFile(served(QStringLiteral("Product.htm.minisig")),
              maker.sign(manifest, "product=Product channel=stable release 2026-01-02"));
    writeFile(inst(QStringLiteral("data.txt")), "old data\n", Old);

    auto pass = makePass();
    ASSERT_TRUE(pass->fetchManifest(base));
    // manifestVerified and trustedComment come from the checked signature, and the comment is
    // logged.
    EXPECT_TRUE(pass->manifestVerified());
    EXPECT_EQ(pass->trustedComment(), QStringLiteral("product=Product channel=stable release 2026-01-02"));
    EXPECT_TRUE(log.contains(
        QStringLiteral("升级清单签名有效，可信注释：product=Product channel=stable release 2026-01-02")));
    ASSERT_TRUE(pass->downloadFiles());
    EXPECT_EQ(marks(*pass), QList<Mark>{Mark::Downloaded});
    pass->install();
    EXPECT_EQ(readAll(inst(QStringLiteral("data.txt"))), QByteArray("new data\n"));
    // installed.ini is written by finish(), not by install().
    EXPECT_FALSE(QFile::exists(inst(QStringLiteral("installed.ini")))) << "done only once finished";
    pass->finish();
    const QByteArray record = readAll(inst(QStringLiteral("installed.ini")));
    // The record keeps the manifest's datetime in ISO form and the trusted comment word for word.
    EXPECT_TRUE(record.contains("date=2026-01-02T03:04:05")) << record.constData();
    EXPECT_TRUE(record.contains("trusted_comment=product=Product channel=stable release 2026-01-02"))
        << record.constData();
}

// The same over HTTPS, the server's certificate issued by the authority that
// [trust] ca= names: the manifest, its signature and the files all come that way.
TEST_F(Pass, SignedReleaseOverHttpsFromAPrivateAuthority) {
    // TestCa is the private authority; only plov.ini's ca= makes the pass trust it.
    const updater_test::TestCa ca;
    const Signer maker;
    // A second server over the same site folder, serving TLS.
    NginxProcess tls(QDir(dir.path()).filePath(QStringLiteral("site")),
                     NginxProcess::Tls{ca.certFile(), ca.keyFile(), {}});
    const QString httpsBase = tls.tlsBaseUrl() + QStringLiteral("/prod");
    writeFile(served(QStringLiteral("data.txt")), "new data\n");
    const QByteArray manifest =
        "[data.txt]\ndatetime=2026-01-02 03:04:05\nsha256=" + sha256("new data\n") + "\n";
    writeManifest(manifest);
    writeFile(served(QStringLiteral("Product.htm.minisig")), maker.sign(manifest));
    writeFile(inst(QStringLiteral("data.txt")), "old data\n", Old);

    // Without the authority the server is not trusted: nothing comes.
    // A limit well above a TLS handshake's time on a busy machine.
    writePlov(httpsBase, QString(), "key=" + maker.publicKeyLine() + "\n");
    // This plov.ini has no ca=, so the TLS handshake fails and fetchManifest reports it.
    auto untrusting = makePass();
    untrusting->downloader().setTimeoutMs(60000);
    EXPECT_FALSE(untrusting->fetchManifest(httpsBase));
    EXPECT_TRUE(log.join('\n').contains(QStringLiteral("安全连接失败"))) << log.join('\n').toStdString();

    // ca= names the authority file, and the same server is now accepted.
    writePlov(httpsBase, QString(), "key=" + maker.publicKeyLine() + "\nca=" + ca.caFile().toUtf8() + "\n");
    auto pass = makePass();
    pass->downloader().setTimeoutMs(60000);
    ASSERT_TRUE(pass->fetchManifest(httpsBase)) << log.join('\n').toStdString();
    EXPECT_TRUE(pass->manifestVerified());
    ASSERT_TRUE(pass->downloadFiles());
    pass->install();
    EXPECT_EQ(readAll(inst(QStringLiteral("data.txt"))), QByteArray("new data\n"));
    // nginx is the fixture's plain-HTTP server, which never saw a request for data.txt.
    EXPECT_FALSE(nginx->accessLog().contains(QStringLiteral("data.txt"))); // nothing in the clear
}

// With a key configured, a manifest that is not signed by it exactly as served
// is refused before any file is asked for, and nothing is installed.
TEST_F(Pass, RefusedManifestsInstallNothing) {
    // manifest pins data.txt to "evil\n", which is also what is served, so any accepted case would
    // install it.
    const Signer maker;
    const Signer stranger;
    const QByteArray manifest = "[data.txt]\ndatetime=2026-01-02 03:04:05\nsha256=" + sha256("evil\n") + "\n";
    const QByteArray good = maker.sign(manifest);
    // The trust line every case uses except the one with a key that cannot be used.
    const QByteArray keyLine = "key=" + maker.publicKeyLine() + "\n";
    // fetchError for a bad or missing signature.
    const QString refused = QStringLiteral("升级清单签名无效，已取消升级");
    // fetchError for a valid signature whose trusted comment names another product or channel.
    const QString foreign = QStringLiteral("升级清单不是为本产品签发的，已取消升级");
    // "[更新.txt]" in GBK.
    const QByteArray gbkManifest =
        "[\xb8\xfc\xd0\xc2.txt]\ndatetime=2026-01-02 03:04:05\nsha256=" + sha256("evil\n") + "\n" + manifest;
    // Each case: the served manifest, its ".minisig" (none when empty), the [trust] lines, a
    // fragment of the logged reason and the exact fetchError.
    struct Case {
        const char *name;
        QByteArray served;    // the manifest on the server
        QByteArray signature; // its ".minisig"; none when empty
        QByteArray trust;
        QString logLine; // the reason logged
        QString error;   // fetchError()
    };
    // Signature checks fail on: a missing file, another key, changed content, bad format,
    // truncation, an edited trusted comment and an unusable key. The product checks want exactly
    // one product=Product with channel=stable in the trusted comment. A non-UTF-8 manifest is
    // refused after its signature is good, and one over 1 MiB is refused with an empty fetchError.
    const Case cases[] = {
        {"unsigned", manifest, {}, keyLine, QStringLiteral("无法取得签名文件"), refused},
        {"signed by another key", manifest, stranger.sign(manifest), keyLine, QStringLiteral("不受信任"),
         refused},
        {"changed after signing", manifest + "[more.txt]\ndatetime=2026-01-02 03:04:05\n", good, keyLine,
         QStringLiteral("签名与文件内容不符"), refused},
        {"garbage signature", manifest, "garbage", keyLine, QStringLiteral("签名文件格式无效"), refused},
        {"truncated signature", manifest, good.left(80), keyLine, QStringLiteral("签名"), refused},
        {"trusted comment changed", manifest,
         QByteArray(good).replace("trusted comment: timestamp:1", "trusted comment: timestamp:9"), keyLine,
         QStringLiteral("可信注释的签名无效"), refused},
        {"key line that does not decode", manifest, good, "key=bm90IGEga2V5\n",
         QStringLiteral("没有可用的公钥"), refused},
        {"signed for another product", manifest, maker.sign(manifest, "product=Other channel=stable"),
         keyLine, QStringLiteral("未注明 product=Product channel=stable"), foreign},
        {"signed for another channel", manifest, maker.sign(manifest, "product=Product channel=beta"),
         keyLine, QStringLiteral("未注明 product=Product channel=stable"), foreign},
        {"signed naming no product", manifest, maker.sign(manifest, "timestamp:1 file:Product.htm"), keyLine,
         QStringLiteral("未注明 product=Product channel=stable"), foreign},
        {"signed naming two products", manifest,
         maker.sign(manifest, "product=Product product=Other channel=stable"), keyLine,
         QStringLiteral("未注明 product=Product channel=stable"), foreign},
        {"signed, but not UTF-8", gbkManifest, maker.sign(gbkManifest), keyLine,
         QStringLiteral("不是有效的 UTF-8 文本"),
         QStringLiteral("升级清单不是有效的 UTF-8 文本，已取消升级")},
        {"manifest over 1 MiB",
         manifest + "; " + QByteArray(1024 * 1024, 'x') + "\n",
         {},
         keyLine,
         QStringLiteral("超过"),
         {}},
    };
    // Every case rewrites all inputs and removes any earlier signature, so nothing leaks from the
    // case before it.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        writePlov(base, QString(), c.trust);
        writeFile(served(QStringLiteral("data.txt")), "evil\n");
        writeFile(inst(QStringLiteral("data.txt")), "old data\n", Old);
        writeManifest(c.served);
        QFile::remove(served(QStringLiteral("Product.htm.minisig")));
        if (!c.signature.isEmpty())
            writeFile(served(QStringLiteral("Product.htm.minisig")), c.signature);
        auto pass = makePass();
        // A refused fetch leaves no files: downloadFiles then has nothing to do and reports
        // success, and install changes nothing.
        EXPECT_FALSE(pass->fetchManifest(base));
        EXPECT_EQ(pass->fetchError(), c.error);
        EXPECT_TRUE(pass->files().isEmpty());
        EXPECT_TRUE(log.join('\n').contains(c.logLine)) << log.join('\n').toStdString();
        EXPECT_TRUE(pass->downloadFiles());
        pass->install();
        EXPECT_EQ(readAll(inst(QStringLiteral("data.txt"))), QByteArray("old data\n"));
        // No installed.ini is written for a refused manifest.
        EXPECT_FALSE(QFile::exists(inst(QStringLiteral("installed.ini"))));
    }
    // No case ever requested data.txt: refusal happens before any file is asked for.
    EXPECT_FALSE(nginx->accessLog().contains(QStringLiteral("data.txt")));
}

// The manifest is read from the bytes that were verified, as UTF-8, whatever
// charset the (unsigned) reply header names: a UTF-8 manifest served as GBK
// keeps every section and each file its own SHA-256, and a manifest that is not
// UTF-8 is refused even when the header names its charset.
TEST_F(Pass, ManifestIsReadAsUtf8WhateverItsReplySays) {
    const Signer maker;
    const QByteArray notes = "notes\n";
    const QByteArray console = "console\n";
    // Two pinned files, one with a non-ASCII name, so a wrong decoding would break the section
    // names.
    const QByteArray utf8 = "[更新说明.txt]\ndatetime=2026-01-02 03:04:05\nsha256=" + sha256(notes) +
                            "\n[qorx]\ndatetime=2026-01-02 03:04:05\nsha256=" + sha256(console) + "\n";
    const QByteArray gbk =
        "[\xb8\xfc\xd0\xc2.txt]\ndatetime=2026-01-02 03:04:05\nsha256=" + sha256(notes) + "\n";
    // Both manifests are served with a GBK charset header. The UTF-8 one must parse, and the GBK
    // one must be refused, even though the header names its charset.
    for (const QByteArray &manifest : {utf8, gbk}) {
        SCOPED_TRACE(manifest == utf8 ? "UTF-8 served as GBK" : "GBK served as GBK");
        const QByteArray signature = maker.sign(manifest);
        // No HEAD handler. The GET handler sends the signature for the ".minisig" path, the space
        // closing the path, and the manifest for anything else.
        ScriptedServer server(nullptr, [&](int fd, const QByteArray &request) {
            const QByteArray body =
                request.startsWith("GET /prod/Product.htm.minisig ") ? signature : manifest;
            ScriptedServer::send(fd, "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=gbk\r\n"
                                     "Content-Length: " +
                                         QByteArray::number(body.size()) + "\r\n\r\n" + body);
            return ScriptedServer::After::Close;
        });
        const QString served = QStringLiteral("http://127.0.0.1:%1/prod").arg(server.port());
        writePlov(served, QString(), "key=" + maker.publicKeyLine() + "\n");
        log.clear();
        // update.ini is removed first, so its absence after a refusal shows the refused bytes were
        // never stored.
        QFile::remove(inst(QStringLiteral("update/update.ini")));
        auto pass = makePass();
        if (manifest == utf8) {
            ASSERT_TRUE(pass->fetchManifest(served)) << log.join('\n').toStdString();
            EXPECT_TRUE(pass->manifestVerified());
            QStringList names;
            for (const UpdatePass::File &f : pass->files())
                names << f.name;
            EXPECT_EQ(names, (QStringList{QStringLiteral("更新说明.txt"), QStringLiteral("qorx")}));
            // The stored manifest is the verified bytes plus one newline, not a re-encoding.
            EXPECT_EQ(readAll(inst(QStringLiteral("update/update.ini"))), manifest + "\n");
        } else {
            EXPECT_FALSE(pass->fetchManifest(served));
            EXPECT_EQ(pass->fetchError(), QStringLiteral("升级清单不是有效的 UTF-8 文本，已取消升级"));
            EXPECT_TRUE(pass->files().isEmpty());
            // The reason is logged once, not once per step.
            EXPECT_EQ(log.filter(QStringLiteral("不是有效的 UTF-8 文本")).size(), 1) << "logged once";
            EXPECT_FALSE(QFile::exists(inst(QStringLiteral("update/update.ini"))));
        }
    }
}

// In a signed manifest each file must name its SHA-256, and a file that does not
// match it is not installed.
TEST_F(Pass, SignedFilesNeedTheirSha256) {
    const Signer maker;
    writePlov(base, QString(), "key=" + maker.publicKeyLine() + "\n");
    writeFile(served(QStringLiteral("bare.txt")), "bare\n");
    writeFile(served(QStringLiteral("tampered.txt")), "evil\n");
    writeFile(served(QStringLiteral("short.txt")), "short\n");
    // bare.txt has no sha256, short.txt has one that is not a full hash, and tampered.txt is
    // pinned to other content.
    const QByteArray manifest = "[bare.txt]\ndatetime=2026-01-02 03:04:05\n"
                                "[short.txt]\ndatetime=2026-01-02 03:04:05\nsha256=abc123\n"
                                "[tampered.txt]\ndatetime=2026-01-02 03:04:05\nsha256=" +
                                sha256("good\n") + "\n";
    writeManifest(manifest);
    writeFile(served(QStringLiteral("Product.htm.minisig")), maker.sign(manifest));
    for (const char *name : {"bare.txt", "short.txt", "tampered.txt"})
        writeFile(inst(QString::fromLatin1(name)), "installed\n", Old);

    auto pass = makePass();
    ASSERT_TRUE(pass->fetchManifest(base));
    ASSERT_TRUE(pass->downloadFiles());
    // All three fail; a signed manifest accepts none of them.
    EXPECT_EQ(marks(*pass), (QList<Mark>{Mark::Failed, Mark::Failed, Mark::Failed}));
    // A hash that is not a full SHA-256 counts as none at all.
    EXPECT_EQ(pass->files()[0].message, QStringLiteral("bare.txt未提供校验值，不予安装"));
    EXPECT_EQ(pass->files()[1].message, QStringLiteral("short.txt未提供校验值，不予安装"));
    EXPECT_EQ(pass->files()[2].message, QStringLiteral("tampered.txt文件校验失败（SHA-256 不符），不予安装"));
    pass->install();
    for (const char *name : {"bare.txt", "short.txt", "tampered.txt"})
        EXPECT_EQ(readAll(inst(QString::fromLatin1(name))), QByteArray("installed\n")) << name;
    const QString requests = nginx->accessLog();
    // Files without a usable hash are never requested; only tampered.txt is fetched and then
    // refused.
    EXPECT_FALSE(requests.contains(QStringLiteral("bare.txt")));
    EXPECT_FALSE(requests.contains(QStringLiteral("short.txt")));
}

// Once a signed manifest is installed, an older one (a replay of a release with
// known faults) is refused; the same one again is taken.
TEST_F(Pass, OlderSignedManifestIsRefused) {
    const Signer maker;
    writePlov(base, QString(), "key=" + maker.publicKeyLine() + "\n");
    // Publishes content under a manifest with the given date, signed with a trusted comment that
    // carries the same date.
    auto publish = [&](const QByteArray &date, const QByteArray &content) {
        writeFile(served(QStringLiteral("data.txt")), content);
        const QByteArray manifest = "[data.txt]\ndatetime=" + date + "\nsha256=" + sha256(content) + "\n";
        writeManifest(manifest);
        writeFile(served(QStringLiteral("Product.htm.minisig")),
                  maker.sign(manifest, "product=Product channel=stable release " + date));
    };
    writeFile(inst(QStringLiteral("data.txt")), "old\n", Old);
    publish("2026-03-01 10:00:00", "march\n");
    {
        auto pass = makePass();
        ASSERT_TRUE(pass->fetchManifest(base));
        ASSERT_TRUE(pass->downloadFiles());
        pass->install();
        pass->finish();
        EXPECT_EQ(readAll(inst(QStringLiteral("data.txt"))), QByteArray("march\n"));
    }
    publish("2026-02-01 10:00:00", "february\n");
    {
        auto pass = makePass();
        // A manifest older than the recorded one is refused, and the log names both dates in ISO
        // form.
        EXPECT_FALSE(pass->fetchManifest(base));
        EXPECT_EQ(pass->fetchError(), QStringLiteral("升级清单早于已安装的版本，已取消升级"));
        EXPECT_TRUE(pass->files().isEmpty());
        EXPECT_TRUE(log.contains(QStringLiteral("升级清单的日期 2026-02-01T10:00:00 早于已安装的 "
                                                "2026-03-01T10:00:00，不予使用")));
        // install after the refusal leaves the newer content in place.
        pass->install();
        EXPECT_EQ(readAll(inst(QStringLiteral("data.txt"))), QByteArray("march\n"));
    }
    publish("2026-03-01 10:00:00", "march\n");
    auto pass = makePass();
    // A manifest with the same date as the recorded one is accepted again.
    EXPECT_TRUE(pass->fetchManifest(base));
}

// Copies that did not come whole or do not match are never installed; failures
// are not interruptions, so the pass still counts as complete.
TEST_F(Pass, FailedOrMismatchedCopiesAreNotInstalled) {
    writePlov(base, QString());
    writeFile(served(QStringLiteral("tampered.bin")), "evil payload");
    writeManifest("[tampered.bin]\ndatetime=2026-01-02 03:04:05\nsha256=" + sha256("good payload") +
                  "\n"
                  "[gone.bin]\ndatetime=2026-01-02 03:04:05\n");
    writeFile(inst(QStringLiteral("tampered.bin")), "installed", Old);
    writeFile(inst(QStringLiteral("gone.bin")), "installed", Old);

    auto pass = makePass();
    ASSERT_TRUE(pass->fetchManifest(base));
    ASSERT_TRUE(pass->downloadFiles());
    // A mismatch and a 404 both fail without interrupting, so complete() stays true.
    EXPECT_EQ(marks(*pass), (QList<Mark>{Mark::Failed, Mark::Failed}));
    EXPECT_EQ(pass->files()[0].message, QStringLiteral("tampered.bin文件校验失败（SHA-256 不符），不予安装"));
    // The mismatched copy is deleted, so the next pass fetches it afresh.
    EXPECT_EQ(pass->files()[0].copySize, -1); // removed: fetched afresh next time
    // A 404 has no Content-Range: nothing is written into the new local copy.
    EXPECT_EQ(pass->files()[1].copySize, 0);
    // The 404 leaves an empty copy in update/.
    EXPECT_EQ(readAll(inst(QStringLiteral("update/gone.bin"))), QByteArray());
    EXPECT_TRUE(pass->complete());

    // exe is empty, so install returns no console to start.
    EXPECT_EQ(pass->install(), QString()); // "exe" empty: no console to start
    EXPECT_EQ(readAll(inst(QStringLiteral("tampered.bin"))), QByteArray("installed"));
    EXPECT_EQ(readAll(inst(QStringLiteral("gone.bin"))), QByteArray("installed"));
    // gone.bin is backed up even though its copy is not installed.
    EXPECT_EQ(readAll(inst(QStringLiteral("backup/gone.bin.bak"))), QByteArray("installed"));
    EXPECT_FALSE(QFile::exists(inst(QStringLiteral("update/tampered.bin"))));
}

// interrupt() ends only the file being fetched, which keeps its part; the next
// file still comes, and an interrupted last file leaves the pass incomplete.
// cancel() ends the file and skips the rest.
TEST_F(Pass, InterruptEndsTheCurrentFileAndCancelTheRest) {
    {
        // slowServer serves these files; its "slow" ones stall after 3000 bytes, and fast.bin
        // arrives whole.
        auto server = slowServer({"slow.bin", "fast.bin", "slow2.bin"});
        writePlov(QStringLiteral("http://127.0.0.1:%1/prod").arg(server->port()));
        auto pass = makePass();
        QObject::connect(pass.get(), &UpdatePass::progress, pass.get(),
                         [&](const QString &, qint64, qint64 position) {
                             if (position >= 3000 && current(*pass).startsWith(QLatin1String("slow")))
                                 pass->interrupt();
                         });
        // A trailing slash on the address is accepted as well.
        ASSERT_TRUE(pass->fetchManifest(QStringLiteral("http://127.0.0.1:%1/prod/").arg(server->port())));
        ASSERT_TRUE(pass->downloadFiles());
        // Interrupting ends slow.bin only: fast.bin still arrives, and slow2.bin is interrupted
        // the same way.
        EXPECT_EQ(marks(*pass), (QList<Mark>{Mark::Failed, Mark::Downloaded, Mark::Failed}));
        EXPECT_EQ(pass->files()[0].message, QStringLiteral("已中断下载;"));
        // The interrupted copy keeps its 3000 bytes for a later resume.
        EXPECT_EQ(pass->files()[0].copySize, 3000);
        EXPECT_EQ(pass->files()[1].copySize, 10000);
        EXPECT_EQ(readAll(inst(QStringLiteral("update/slow.bin"))), QByteArray(3000, 'S'));
        EXPECT_EQ(readAll(inst(QStringLiteral("update/fast.bin"))), QByteArray(10000, 'S'));
        // The last file was interrupted, so the pass is not complete.
        EXPECT_FALSE(pass->complete());
        // One log line for each interrupted file.
        EXPECT_EQ(log.count(QStringLiteral("已中断下载;")), 2);
    }
    {
        // Removes the part the first block left, so this block starts without a copy.
        QFile::remove(inst(QStringLiteral("update/slow.bin")));
        auto server = slowServer({"slow.bin", "next.bin"});
        writePlov(QStringLiteral("http://127.0.0.1:%1/prod").arg(server->port()));
        auto pass = makePass();
        QObject::connect(pass.get(), &UpdatePass::progress, pass.get(),
                         [&](const QString &, qint64, qint64 position) {
                             // cancel() at the same point ends slow.bin and every file after it.
                             if (position >= 3000)
                                 pass->cancel();
                         });
        ASSERT_TRUE(pass->fetchManifest(pass->firstServerAddress()));
        ASSERT_TRUE(pass->downloadFiles());
        // next.bin stays Waiting with need Unknown: it was never compared.
        EXPECT_EQ(marks(*pass), (QList<Mark>{Mark::Failed, Mark::Waiting}));
        EXPECT_EQ(pass->files()[1].need, Need::Unknown);
        EXPECT_EQ(readAll(inst(QStringLiteral("update/slow.bin"))), QByteArray(3000, 'S'));
        // The server's request list shows next.bin was never asked for.
        for (const QByteArray &request : server->requests())
            EXPECT_FALSE(request.contains("next.bin")) << request.constData();
    }
}

TEST_F(Pass, ManifestFailuresLeaveNoFiles) {
    struct Case {
        const char *name;
        std::function<void(Pass &)> arrange;
        // The address given to fetchManifest; empty means firstServerAddress(), which depends on
        // plov.ini.
        QString server; // empty: the first of plov.ini
    };
    const Case cases[] = {
        {"no plov.ini", [](Pass &) {}, {}},
        {"no update folder",
         [](Pass &p) {
             p.writePlov(p.base);
             p.writeManifest("[a.txt]\ndatetime=2026-01-02 03:04:05\n");
             QDir(p.inst(QStringLiteral("update"))).removeRecursively();
         },
         {}},
        {"no manifest on the server", [](Pass &p) { p.writePlov(p.base); }, {}},
        {"server unreachable", [](Pass &p) { p.writePlov(QStringLiteral("http://127.0.0.1:1/prod")); }, {}},
        {"not http",
         [](Pass &p) {
             p.writePlov(p.base);
             p.writeManifest("[a.txt]\ndatetime=2026-01-02 03:04:05\n");
         },
         QStringLiteral("ftp://127.0.0.1/prod")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts with no plov.ini, no manifest and an update/ folder.
        QFile::remove(inst(QStringLiteral("plov.ini")));
        QFile::remove(served(QStringLiteral("Product.htm")));
        QDir(install).mkpath(QStringLiteral("update"));
        c.arrange(*this);
        auto pass = makePass();
        const QString server = c.server.isEmpty() ? pass->firstServerAddress() : c.server;
        EXPECT_FALSE(pass->fetchManifest(server));
        EXPECT_TRUE(pass->files().isEmpty());
        // serverBase ends in '/' even after a failed fetch.
        EXPECT_TRUE(pass->serverBase().endsWith(QLatin1Char('/')));
        // With no files, downloadFiles has nothing to fail on and returns true.
        EXPECT_TRUE(pass->downloadFiles()); // nothing to do
    }
}

// An installed file's date that cannot be read, or a copy that cannot be
// opened, ends the pass with a message; the files after it are not touched.
TEST_F(Pass, ErrorsEndThePass) {
    struct Case {
        const char *name;
        QByteArray manifest;
        std::function<void(Pass &)> arrange;
        QString error;
    };
    // The first case has an unparsable datetime for an installed file. The second names a file in
    // a subfolder update/ does not have, so its copy cannot be opened; the expected text gets the
    // copy's path filled in for %1.
    const Case cases[] = {
        {"unreadable date of an installed file",
         "[a.txt]\ndatetime=not a date\n[b.txt]\ndatetime=2026-01-02 03:04:05\n",
         [](Pass &p) { writeFile(p.inst(QStringLiteral("a.txt")), "installed a", Old); },
         QStringLiteral("“not a date”不是有效的日期时间")},
        {"a folder missing under update/",
         "[sub/a.txt]\ndatetime=2026-01-02 03:04:05\n[b.txt]\ndatetime=2026-01-02 03:04:05\n",
         [](Pass &p) {
             QDir(p.site).mkpath(QStringLiteral("sub"));
             writeFile(p.served(QStringLiteral("sub/a.txt")), "a");
         },
         QStringLiteral("无法打开文件“%1”")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        writePlov(base);
        writeManifest(c.manifest);
        c.arrange(*this);
        auto pass = makePass();
        // The manifest itself is fine; the error comes only during downloadFiles.
        ASSERT_TRUE(pass->fetchManifest(base)) << log.join('\n').toStdString();
        // downloadFiles returns false, and errorText carries the message.
        EXPECT_FALSE(pass->downloadFiles());
        EXPECT_EQ(pass->errorText(), c.error.contains(QLatin1String("%1"))
                                         ? c.error.arg(inst(QStringLiteral("update/sub/a.txt")))
                                         : c.error);
        // The failing file stays Processing and b.txt stays Waiting: the pass stopped at the file
        // that failed.
        EXPECT_EQ(marks(*pass), (QList<Mark>{Mark::Processing, Mark::Waiting}));
        EXPECT_FALSE(QFile::exists(inst(QStringLiteral("update/b.txt"))));
    }
}

// A manifest that lists the console and also the file "exe" names: the first
// backup of the console, the one installed before the pass, is the one kept;
// rolling back puts every file of the pass back as it was and removes the
// files the pass added. A signed pass rolled back records nothing.
TEST_F(Pass, RollBackRestoresEveryFileOfThePass) {
    const Signer maker;
    // exe is qorx.new, and the manifest lists both qorx and qorx.new, so qorx is written twice in
    // one pass.
    writePlov(base, QStringLiteral("qorx.new"), "key=" + maker.publicKeyLine() + "\n");
    // Pairs of name and served content; each file is pinned by the hash of its content.
    const QByteArray files[][2] = {{"qorx", "console from the manifest"},
                                   {"qorx.new", "console named by exe"},
                                   {"data.txt", "new data"},
                                   {"notes.txt", "new notes"}};
    QByteArray manifest;
    for (const auto &f : files) {
        writeFile(served(QString::fromLatin1(f[0])), f[1]);
        manifest += "[" + f[0] + "]\ndatetime=2026-01-02 03:04:05\nsha256=" + sha256(f[1]) + "\n";
    }
    writeManifest(manifest);
    writeFile(served(QStringLiteral("Product.htm.minisig")), maker.sign(manifest));
    // qorx, qorx.new and data.txt exist before the pass, while notes.txt is new.
    writeFile(inst(QStringLiteral("qorx")), "old console", Old);
    writeFile(inst(QStringLiteral("qorx.new")), "older download", Old);
    writeFile(inst(QStringLiteral("data.txt")), "old data", Old);

    auto pass = makePass();
    ASSERT_TRUE(pass->fetchManifest(base));
    ASSERT_TRUE(pass->downloadFiles());
    EXPECT_EQ(pass->install(), inst(QStringLiteral("qorx")));
    EXPECT_FALSE(pass->installFailed());
    // qorx ends with the content served as qorx.new, the file exe names.
    EXPECT_EQ(readAll(inst(QStringLiteral("qorx"))), QByteArray("console named by exe"));
    // qorx.bak keeps the console installed before the pass, not the one the manifest put there
    // first.
    EXPECT_EQ(readAll(inst(QStringLiteral("backup/qorx.bak"))), QByteArray("old console"));
    EXPECT_EQ(readAll(inst(QStringLiteral("notes.txt"))), QByteArray("new notes"));

    // rollBack restores every replaced file from its backup, keeps qorx executable and deletes the
    // files the pass added.
    EXPECT_TRUE(pass->rollBack());
    EXPECT_EQ(readAll(inst(QStringLiteral("qorx"))), QByteArray("old console"));
    EXPECT_TRUE(QFile::permissions(inst(QStringLiteral("qorx"))) & QFileDevice::ExeOwner);
    EXPECT_EQ(readAll(inst(QStringLiteral("qorx.new"))), QByteArray("older download"));
    EXPECT_EQ(readAll(inst(QStringLiteral("data.txt"))), QByteArray("old data"));
    EXPECT_FALSE(QFile::exists(inst(QStringLiteral("notes.txt"))));
    EXPECT_TRUE(log.contains(QStringLiteral("已从备份恢复本次升级替换的全部文件")));
    // finish after a rollback writes no installed.ini, even for a signed pass.
    pass->finish();
    EXPECT_FALSE(QFile::exists(inst(QStringLiteral("installed.ini"))));
}

// A file that cannot be put in place is logged, the files the pass replaced
// before it are put back, and the pass is not done.
TEST_F(Pass, AFailedReplaceIsLoggedAndUndoesThePass) {
    const Signer maker;
    writePlov(base, QString(), "key=" + maker.publicKeyLine() + "\n");
    writeFile(served(QStringLiteral("data.txt")), "new data");
    writeFile(served(QStringLiteral("new.txt")), "new");
    const QByteArray manifest = "[data.txt]\ndatetime=2026-01-02 03:04:05\nsha256=" + sha256("new data") +
                                "\n[new.txt]\ndatetime=2026-01-02 03:04:05\nsha256=" + sha256("new") + "\n";
    writeManifest(manifest);
    writeFile(served(QStringLiteral("Product.htm.minisig")), maker.sign(manifest));
    writeFile(inst(QStringLiteral("data.txt")), "old data", Old);

    auto pass = makePass();
    ASSERT_TRUE(pass->fetchManifest(base));
    ASSERT_TRUE(pass->downloadFiles());
    // Both copies arrive, so the failure comes only from install.
    ASSERT_EQ(marks(*pass), (QList<Mark>{Mark::Downloaded, Mark::Downloaded}));
    // A folder where the copy is made beside the file: it cannot be put in
    // place, whoever runs the pass.
    ASSERT_TRUE(QDir().mkpath(inst(QStringLiteral("new.txt.part-new/in-the-way"))));
    pass->install();
    // installFailed reports the failed replace.
    EXPECT_TRUE(pass->installFailed());
    EXPECT_TRUE(log.contains(QStringLiteral("无法替换文件new.txt"))) << log.join('\n').toStdString();
    // The failure is logged once.
    EXPECT_EQ(log.filter(QStringLiteral("无法替换文件")).size(), 1);
    // data.txt, replaced before new.txt failed, holds its old content again.
    EXPECT_EQ(readAll(inst(QStringLiteral("data.txt"))), QByteArray("old data"));
    pass->finish();
    // A failed install records nothing.
    EXPECT_FALSE(QFile::exists(inst(QStringLiteral("installed.ini"))));
}

// "exe" of plov.ini becomes "qorx" only when it names a file inside the folder;
// the console is started only when it is there.
TEST_F(Pass, ConsoleIsPutInPlaceOnlyFromAFileThatIsThere) {
    // Each case: the exe setting, whether qorx.new and the old console exist, what qorx holds
    // afterwards, and whether install returns the console to start.
    struct Case {
        const char *name;
        QString exe;
        bool newThere;
        bool consoleThere;
        QByteArray console; // "qorx" afterwards
        bool started;
    };
    // Only exe naming a file inside the folder replaces qorx. When nothing replaces it, an
    // existing qorx is still started if exe is set, while an empty exe or one that leaves the
    // folder starts nothing.
    const Case cases[] = {
        {"downloaded console", QStringLiteral("qorx.new"), true, true, "new", true},
        {"downloaded console, none installed", QStringLiteral("qorx.new"), true, false, "new", true},
        {"no download", QStringLiteral("qorx.new"), false, true, "old", true},
        {"nothing at all", QStringLiteral("qorx.new"), false, false, "<missing>", false},
        {"exe is the console", QStringLiteral("qorx"), false, true, "old", true},
        {"exe outside the folder", QStringLiteral("../qorx.new"), true, true, "old", false},
        {"no exe", QString(), true, true, "old", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (const QString &name : {QStringLiteral("qorx"), QStringLiteral("qorx.new")})
            QFile::remove(inst(name));
        // A qorx.new beside the installation, the file "../qorx.new" would reach; it must stay as
        // written.
        QFile::remove(QDir(dir.path()).filePath(QStringLiteral("qorx.new")));
        writePlov(base, c.exe);
        if (c.newThere) {
            writeFile(inst(QStringLiteral("qorx.new")), "new");
            writeFile(QDir(dir.path()).filePath(QStringLiteral("qorx.new")), "new");
        }
        if (c.consoleThere) {
            writeFile(inst(QStringLiteral("qorx")), "old");
            // The console starts without an execute bit; every started case must end with the
            // owner bit set.
            QFile::setPermissions(inst(QStringLiteral("qorx")),
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        }
        auto pass = makePass();
        EXPECT_EQ(pass->install(), c.started ? inst(QStringLiteral("qorx")) : QString());
        EXPECT_EQ(readAll(inst(QStringLiteral("qorx"))), c.console);
        if (c.started) {
            EXPECT_TRUE(QFile::permissions(inst(QStringLiteral("qorx"))) & QFileDevice::ExeOwner);
        }
        // The file outside the installation is never moved or removed.
        EXPECT_EQ(readAll(QDir(dir.path()).filePath(QStringLiteral("qorx.new"))),
                  c.newThere ? QByteArray("new") : QByteArray("<missing>"));
    }
}

// Each misbehaving server against a pass over one file "f.bin" (installed, older
// than the manifest's date), whose right content is "0123456789": what is left in
// "update/", the file's last log line and mark, and what install() puts in place.
TEST_F(Pass, MisbehavingServersNeverInstallAWrongFile) {
    using After = ScriptedServer::After;
    using Handler = ScriptedServer::Handler;
    // The HEAD reply used when a case gives none: length 10 and the same ETag the GET replies
    // carry.
    const QByteArray headOk = "HTTP/1.1 200 OK\r\nContent-Length: 10\r\nETag: \"v1\"\r\n\r\n";
    // Wraps ScriptedServer::reply; the connection is closed after the reply unless a case says
    // otherwise.
    auto get = [](const QByteArray &reply, After after = After::Close) {
        return ScriptedServer::reply(reply, after);
    };
    const Handler whole = get("HTTP/1.1 206 Partial\r\nContent-Range: bytes 0-9/10\r\nContent-Length: 10\r\n"
                              "ETag: \"v1\"\r\n\r\n0123456789");
    // Announces 10 bytes but sends 5, then closes: a body cut short.
    const Handler shortBody =
        get("HTTP/1.1 206 Partial\r\nContent-Range: bytes 0-9/10\r\nContent-Length: 10\r\n"
            "ETag: \"v1\"\r\n\r\n01234");
    const QString copy = inst(QStringLiteral("update/f.bin"));
    // Messages of failed files begin with the file's path under the server.
    auto line = [](const char *text) { return QStringLiteral("prod/f.bin") + QString::fromUtf8(text); };
    // A downloaded file's message names its local copy.
    const QString complete = copy + QStringLiteral("文件下载完成");
    struct Case {
        const char *name;
        QByteArray before; // in "update/" before the pass
        Handler earlier;   // an earlier pass's server, when there was one
        Handler head;
        Handler get;
        QByteArray copyAfter;
        QString message;
        Mark mark;
    };
    // The "earlier" handlers run a first pass with shortBody, which leaves "01234" in update/ so
    // the second pass must resume from byte 5. With the resumed reply, "0123456789" arrives whole.
    // A reply that claims bytes 5-9 but sends all ten exceeds what it announced, so the copy keeps
    // only "01234". The HEAD 301 fails before any GET.
    const Case cases[] = {
        {"chunked reply is decoded",
         {},
         nullptr,
         nullptr,
         get("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\n01234\r\n5\r\n56789\r\n0\r\n\r\n"),
         "0123456789",
         complete,
         Mark::Downloaded},
        {"error page with a Content-Range",
         {},
         nullptr,
         nullptr,
         get("HTTP/1.1 503 Service Unavailable\r\nContent-Range: bytes 0-9/10\r\nContent-Length: "
             "10\r\n\r\n<h1>busy!"),
         "",
         line("服务器应答状态 503，取消下载"),
         Mark::Failed},
        {"404",
         {},
         nullptr,
         nullptr,
         get("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"),
         "",
         line("服务器应答状态 404，取消下载"),
         Mark::Failed},
        {"500",
         {},
         nullptr,
         nullptr,
         get("HTTP/1.1 500 Oops\r\nContent-Length: 0\r\n\r\n"),
         "",
         line("服务器应答状态 500，取消下载"),
         Mark::Failed},
        {"redirect",
         {},
         nullptr,
         get("HTTP/1.1 301 Moved\r\nLocation: http://127.0.0.1:1/f.bin\r\n\r\n"),
         whole,
         "",
         line("服务器应答状态 301，取消下载"),
         Mark::Failed},
        {"short body, then close",
         {},
         nullptr,
         nullptr,
         shortBody,
         "01234",
         line("服务器连接失败，取消下载"),
         Mark::Failed},
        {"reset mid-body, then resumed",
         {},
         shortBody,
         nullptr,
         get("HTTP/1.1 206 Partial\r\nContent-Range: bytes 5-9/10\r\nContent-Length: 5\r\n\r\n56789"),
         "0123456789",
         complete,
         Mark::Downloaded},
        {"206 with the right header, body from byte 0",
         {},
         shortBody,
         nullptr,
         get("HTTP/1.1 206 Partial\r\nContent-Range: bytes 5-9/10\r\n\r\n0123456789"),
         "01234",
         line("服务器发送的数据多于标识长度，取消下载"),
         Mark::Failed},
        {"more bytes than announced",
         {},
         nullptr,
         nullptr,
         get("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n0123456789 and more"),
         "",
         line("服务器发送的数据多于标识长度，取消下载"),
         Mark::Failed},
        {"partial copy of an older release", "abc", nullptr, nullptr, whole, "0123456789", complete,
         Mark::Downloaded},
        {"whole older copy of the same size", "abcdefghij", nullptr, nullptr, whole, "0123456789", complete,
         Mark::Downloaded},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an installed f.bin older than the manifest date, so the file is
        // needed.
        writeFile(inst(QStringLiteral("f.bin")), "installed", Old);
        // Clears the copy through the downloader, then writes whatever the case says was there
        // before.
        Downloader::removeCopy(copy);
        if (!c.before.isEmpty())
            writeFile(copy, c.before);
        // Every pass gets its own server: the manifest comes from the GET handler, and everything
        // else goes to fileGet.
        auto passAgainst = [&](const Handler &head, const Handler &fileGet) {
            const QByteArray manifest = "[f.bin]\ndatetime=2026-01-02 03:04:05\n";
            ScriptedServer server(head ? head : get(headOk), [&](int fd, const QByteArray &request) {
                if (request.startsWith("GET /prod/Product.htm")) {
                    ScriptedServer::send(fd, "HTTP/1.1 200 OK\r\nContent-Length: " +
                                                 QByteArray::number(manifest.size()) + "\r\n\r\n" + manifest);
                    return After::Close;
                }
                return fileGet(fd, request);
            });
            writePlov(QStringLiteral("http://127.0.0.1:%1/prod").arg(server.port()), QString());
            auto pass = makePass();
            // A 500 ms timeout ends the stalled and short replies quickly.
            pass->downloader().setTimeoutMs(500);
            EXPECT_TRUE(pass->fetchManifest(pass->firstServerAddress()));
            EXPECT_TRUE(pass->downloadFiles());
            return pass;
        };
        // The earlier pass only leaves its partial copy behind; its result is not checked.
        if (c.earlier)
            passAgainst(nullptr, c.earlier);
        auto pass = passAgainst(c.head, c.get);
        ASSERT_EQ(pass->files().size(), 1);
        EXPECT_EQ(readAll(copy), c.copyAfter);
        EXPECT_EQ(pass->files()[0].message, c.message);
        EXPECT_EQ(pass->files()[0].mark, c.mark);
        // readyCount counts the files ready to install: one when the copy was downloaded, none
        // otherwise.
        EXPECT_EQ(pass->readyCount(), c.mark == Mark::Downloaded ? 1 : 0);
        pass->install();
        // install replaces f.bin only with a downloaded copy; otherwise "installed" stays.
        EXPECT_EQ(readAll(inst(QStringLiteral("f.bin"))),
                  c.mark == Mark::Downloaded ? QByteArray("0123456789") : QByteArray("installed"));
    }

    // A name that would leave the folder is refused before anything is asked for.
    writeFile(served(QStringLiteral("f.bin")), "0123456789");
    // The refused-name check runs against nginx, whose access log shows whether f.bin was
    // requested.
    writePlov(base, QString());
    writeManifest("[../f.bin]\ndatetime=2026-01-02 03:04:05\n");
    auto pass = makePass();
    ASSERT_TRUE(pass->fetchManifest(base));
    ASSERT_TRUE(pass->downloadFiles());
    EXPECT_EQ(pass->files()[0].message, QStringLiteral("../f.bin文件名超出程序目录，拒绝下载"));
    EXPECT_EQ(pass->files()[0].mark, Mark::Failed);
    EXPECT_EQ(pass->readyCount(), 0);
    // f.bin was never requested, and nothing was written beside the installation.
    EXPECT_FALSE(nginx->accessLog().contains(QStringLiteral("f.bin")));
    EXPECT_FALSE(QFile::exists(QDir(dir.path()).filePath(QStringLiteral("f.bin"))));
}

} // namespace
