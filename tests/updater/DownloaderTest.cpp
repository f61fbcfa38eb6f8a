/*
 * Tests the updater's Downloader against three kinds of server. The first is a real nginx serving
 * a random file, over plain HTTP and over HTTPS with a test certificate authority. The second is a
 * ScriptedServer whose HEAD and GET handlers send hand-written, often broken replies; the third is
 * a silent server that never answers. Each test drives download() or fetch() through a Recorder,
 * which captures the reported log lines and progress and can interrupt the download from its chunk
 * callback. Results are judged by the returned flag, the bytes left in the local file, the log
 * lines, and the requests the server saw. Several tests call download() twice on one Downloader,
 * so the second call must resume or discard what the first left behind.
 */
#include "updater/Downloader.h"
#include "tests/support/NginxProcess.h"
#include "tests/support/Printers.h"
#include "tests/updater/ScriptedServer.h"
#include "tests/updater/TlsFixture.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QRandomGenerator>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <thread>

namespace {

// Answers an empty array when the file cannot be opened, so a missing file compares equal to an
// expected empty copy.
QByteArray readAll(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Truncates any existing file, so it can also replace a local copy with something shorter.
void writeFile(const QString &path, const QByteArray &data) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

// A downloader whose log and progress the test reads.
struct Recorder {
    QStringList log;
    QStringList progress;
    QList<qint64> positions;
    // Called from the view's third callback. Tests set it to interrupt once a chunk has arrived;
    // clear() leaves it in place.
    std::function<void()> onChunk;
    // Declared after the lists and onChunk, so those are constructed before, and destroyed after,
    // the downloader whose callbacks write into them.
    Downloader downloader{DownloadView{
        [this](const QString &line) { log << line; },
        [this](qint64 maximum, qint64 position) {
            // Kept as the downloader formats it under the default locale. For the 307,323-byte
            // file below, the last entry shows 307,323 as both total and downloaded.
            progress << Downloader::progressText(maximum, position);
            positions << position;
        },
        [this](bool) {
            if (onChunk)
                onChunk();
        },
    }};
    void clear() {
        log.clear();
        progress.clear();
        positions.clear();
    }
};

class DownloaderNginx : public ::testing::Test {
protected:
    void SetUp() override {
        // The progress text follows this default locale, which is why the expected strings group
        // digits with commas and are in Chinese.
        QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
        ASSERT_TRUE(QDir(served.path()).mkpath(QStringLiteral("pkg")));
        // 300 × 1024 + 123 = 307,323 bytes, several chunks long and not a multiple of a round
        // block size.
        content.resize(300 * 1024 + 123);
        // The fixed seed makes the file the same on every run, while a misplaced byte still
        // changes its content.
        QRandomGenerator gen(7);
        for (char &c : content)
            c = char(gen.bounded(256));
        writeFile(served.filePath(QStringLiteral("pkg/file.bin")), content);
        nginx = std::make_unique<NginxProcess>(served.path());
        // Capital scheme and a port in the host: both must work.
        address = QStringLiteral("HTTP://127.0.0.1:%1/pkg/file.bin").arg(nginx->port());
        local = local_dir.filePath(QStringLiteral("file.bin"));
    }

    QTemporaryDir served;
    QTemporaryDir local_dir;
    QByteArray content;
    std::unique_ptr<NginxProcess> nginx;
    QString address;
    QString local;
};

TEST_F(DownloaderNginx, NewFileArrivesWholeWithGroupedProgress) {
    Recorder r;
    EXPECT_TRUE(r.downloader.download(address, local));
    EXPECT_EQ(readAll(local), content);
    EXPECT_EQ(r.log, QStringList{local + QStringLiteral("文件下载完成\n")});
    qint64 previous = 0;
    // Positions must rise strictly and never jump by more than ChunkSize; previous starts at 0, so
    // the first chunk is bounded too.
    for (qint64 position : r.positions) { // chunks of at most ChunkSize bytes
        EXPECT_GT(position, previous);
        EXPECT_LE(position - previous, Downloader::ChunkSize);
        previous = position;
    }
    // Both counts are the whole 307,323 bytes once the download completes.
    EXPECT_EQ(r.progress.last(), QStringLiteral("共 307,323 字节，已下载 307,323 字节"));
    const QString requests = nginx->accessLog();
    // A HEAD comes first, then a GET ranged from byte 0 even for a new file, which nginx answers
    // with 206.
    EXPECT_TRUE(requests.contains(QStringLiteral("HEAD /pkg/file.bin 200")));
    EXPECT_TRUE(requests.contains(QStringLiteral("GET /pkg/file.bin 206 bytes=0-")));
}

TEST_F(DownloaderNginx, InterruptedDownloadResumesToAnIdenticalFile) {
    Recorder r;
    r.onChunk = [&] {
        // The first chunk callback may come before any position is recorded; waiting for one makes
        // sure the part left is neither empty nor whole.
        if (!r.positions.isEmpty()) // the window's first turn once some bytes arrived
            r.downloader.interrupt();
    };
    EXPECT_FALSE(r.downloader.download(address, local));
    EXPECT_TRUE(r.downloader.lastInterrupted());
    // An interruption writes no log line, unlike a failure.
    EXPECT_TRUE(r.log.isEmpty());
    const qint64 partial = QFileInfo(local).size();
    EXPECT_GT(partial, 0);
    EXPECT_LT(partial, content.size());
    // The kept part must be exactly the start of the file, with nothing torn at its end.
    EXPECT_EQ(readAll(local), content.left(partial));

    r.onChunk = nullptr;
    EXPECT_TRUE(r.downloader.download(address, local)); // the flag is cleared at the start
    EXPECT_EQ(readAll(local), content);
    // The resume asks nginx for the rest from the part's size: for an N-byte part, bytes=N-.
    EXPECT_TRUE(nginx->accessLog().contains(QStringLiteral("GET /pkg/file.bin 206 bytes=%1-").arg(partial)));
}

// A whole copy this downloader left is used without fetching it again; one of
// the same size from elsewhere, or one whose file has changed on the server
// since, is fetched afresh.
TEST_F(DownloaderNginx, WholeCopyIsUsedOnlyWhenKnownToBeTheFile) {
    Recorder r;
    // A tag carrying only a release time. Passing the same tag again marks the copy left here as
    // this same file.
    const FileTag tag{QStringLiteral("2026-01-02 03:04:05"), {}};
    ASSERT_TRUE(r.downloader.download(address, local, tag));
    r.clear();
    // The second call with the same tag sends no GET and reports no progress, yet still logs the
    // completion line; the access log keeps a single GET.
    EXPECT_TRUE(r.downloader.download(address, local, tag));
    EXPECT_EQ(readAll(local), content);
    EXPECT_EQ(r.log, QStringList{local + QStringLiteral("文件下载完成\n")});
    EXPECT_TRUE(r.progress.isEmpty());
    EXPECT_EQ(nginx->accessLog().count(QStringLiteral("GET ")), 1);

    // The manifest names a newer release.
    r.clear();
    // A different release time makes the kept copy stale, so it is fetched again from byte 0,
    // giving two GETs with bytes=0-.
    EXPECT_TRUE(r.downloader.download(address, local, {QStringLiteral("2026-02-01 00:00:00"), {}}));
    EXPECT_EQ(r.log.first(), QStringLiteral("pkg/file.bin本地文件与服务器文件不符，重新下载\n"));
    EXPECT_EQ(nginx->accessLog().count(QStringLiteral("GET /pkg/file.bin 206 bytes=0-")), 2);

    // An older copy of the same size, nothing kept beside it.
    QByteArray older = content;
    // Flipping one bit keeps the size. With the tag file beside it removed, only the missing
    // record tells the downloader not to trust the copy.
    older[100] = char(older[100] ^ 1);
    writeFile(local, older);
    QFile::remove(Downloader::tagPath(local));
    EXPECT_TRUE(r.downloader.download(address, local, tag));
    EXPECT_EQ(readAll(local), content);

    // The file changed on the server after an interrupted download: its
    // validator differs, so the part is not resumed.
    r.onChunk = [&] {
        if (!r.positions.isEmpty())
            r.downloader.interrupt();
    };
    // Starting from nothing makes the interrupted download leave a fresh part, recorded with this
    // file's validator.
    QFile::remove(local);
    EXPECT_FALSE(r.downloader.download(address, local, tag));
    const qint64 partial = QFileInfo(local).size();
    ASSERT_GT(partial, 0);
    QByteArray changed = content;
    changed[0] = char(changed[0] ^ 1);
    {
        QFile f(served.filePath(QStringLiteral("pkg/file.bin")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(changed);
        f.flush();
        // nginx derives its ETag and Last-Modified from modification time and size. The size is
        // unchanged, so the time is moved a day ahead to make the validator differ.
        f.setFileTime(QDateTime::currentDateTime().addDays(1), QFileDevice::FileModificationTime);
    }
    r.onChunk = nullptr;
    EXPECT_TRUE(r.downloader.download(address, local, tag));
    EXPECT_EQ(readAll(local), changed);
    // No request may ask for the range after the old part; the changed file is expected to be
    // fetched whole instead.
    EXPECT_FALSE(nginx->accessLog().contains(QStringLiteral("bytes=%1-").arg(partial)));
}

TEST_F(DownloaderNginx, LongerLocalCopyIsDiscardedAndFetchedAgain) {
    // The local copy is four bytes longer than the server's file.
    writeFile(local, content + "tail");
    Recorder r;
    // The first call fails, logs one line and leaves the local file empty; the second call starts
    // from zero and completes.
    EXPECT_FALSE(r.downloader.download(address, local));
    EXPECT_EQ(r.log, QStringList{QStringLiteral("pkg/file.bin当前长度大于服务器标识长度，跳过下载\n")});
    EXPECT_EQ(QFileInfo(local).size(), 0);
    EXPECT_TRUE(r.downloader.download(address, local));
    EXPECT_EQ(readAll(local), content);
}

TEST_F(DownloaderNginx, MissingLocalFolderIsPassedOnUnlogged) {
    Recorder r;
    // A local folder that does not exist reaches the caller as LocalFileError instead of being
    // logged as a failed download.
    EXPECT_THROW(r.downloader.download(address, local_dir.filePath(QStringLiteral("no/such/file.bin"))),
                 LocalFileError);
    EXPECT_TRUE(r.log.isEmpty());
}

TEST(DownloaderAddress, Split) {
    struct Case {
        const char *address;
        const char *host;
        const char *hostName;
        int port;
        const char *path;
    };
    // The rows cover these cases: no port, which defaults to 80; blanks and a mixed-case scheme,
    // which are trimmed and accepted with the host's case kept; an explicit port; no scheme at
    // all, where the whole text is both host and path; a bracketed IPv6 host, whose brackets stay
    // in host but are dropped in hostName; and a port over 65535, which gives 0.
    const Case cases[] = {
        {"http://example.com/a/b.exe", "example.com", "example.com", 80, "a/b.exe"},
        {"  HtTp://Example.com/x  ", "Example.com", "Example.com", 80, "x"},
        {"http://127.0.0.1:8080/up/q", "127.0.0.1:8080", "127.0.0.1", 8080, "up/q"},
        {"host.only", "host.only", "host.only", 80, "host.only"},
        {"http://[::1]:81/f", "[::1]:81", "::1", 81, "f"},
        {"http://h:99999/f", "h:99999", "h", 0, "f"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.address);
        const Downloader::Address a = Downloader::splitAddress(QString::fromUtf8(c.address));
        EXPECT_EQ(a.host, QString::fromUtf8(c.host));
        EXPECT_EQ(a.hostName, QString::fromUtf8(c.hostName));
        EXPECT_EQ(a.port, c.port);
        // validPort must be false exactly when port is 0, as in the 99999 row.
        EXPECT_EQ(a.validPort, c.port != 0);
        EXPECT_EQ(a.path, QString::fromUtf8(c.path));
    }
}

// The misbehaving servers. Ten bytes "0123456789" are the file; its ETag is "v1".
class DownloaderScripted : public ::testing::Test {
protected:
    void SetUp() override { local = dir.filePath(QStringLiteral("f.bin")); }
    QString addressOf(const ScriptedServer &s) const {
        return QStringLiteral("http://127.0.0.1:%1/dl/f.bin").arg(s.port());
    }
    // A part of the file as an earlier download leaves it: the bytes and what
    // identifies them, from a reply that ends early.
    void partialCopy(const QByteArray &part) {
        QFile::remove(local);
        // The 206 promises 10 bytes but sends only part before the server closes, so the download
        // fails with that part on disk.
        ScriptedServer server(ScriptedServer::reply(HeadOk),
                              ScriptedServer::reply("HTTP/1.1 206 Partial\r\nContent-Range: bytes 0-9/10\r\n"
                                                    "Content-Length: 10\r\nETag: \"v1\"\r\n\r\n" +
                                                    part));
        Downloader d;
        // A short limit, so a stalled reply ends the helper quickly.
        d.setTimeoutMs(300);
        ASSERT_FALSE(d.download(addressOf(server), local));
        ASSERT_EQ(readAll(local), part);
    }
    static const QByteArray HeadOk;
    QTemporaryDir dir;
    QString local;
};

const QByteArray DownloaderScripted::HeadOk = "HTTP/1.1 200 OK\r\nContent-Length: 10\r\nETag: \"v1\"\r\n\r\n";

// A reset in the middle of the body, then a second attempt: it asks for the rest
// only of the same file (If-Range), and the requests are exactly these lines.
TEST_F(DownloaderScripted, ResetMidBodyThenResumeWithTheSameFile) {
    ScriptedServer server(ScriptedServer::reply(HeadOk), [](int fd, const QByteArray &request) {
        // The first GET asks from byte 0 and gets four bytes, then a reset; the resumed GET asks
        // from byte 4 and gets the other six.
        if (request.contains("bytes=0-")) {
            ScriptedServer::send(fd, "HTTP/1.1 206 Partial Content\r\nContent-Length: 10\r\n"
                                     "Content-Range: bytes 0-9/10\r\nETag: \"v1\"\r\n\r\n0123");
            // SO_LINGER on with a zero timeout makes close() send a TCP reset instead of a normal
            // shutdown.
            linger off{1, 0}; // closed with a reset
            ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &off, sizeof off);
        } else {
            ScriptedServer::send(fd, "HTTP/1.1 206 Partial Content\r\nContent-Length: 6\r\n"
                                     "Content-Range: bytes 4-9/10\r\n\r\n456789");
        }
        return ScriptedServer::After::Close;
    });
    Recorder r;
    r.downloader.setTimeoutMs(2000);
    // The reset fails the first call, but the four bytes that arrived stay in the file.
    EXPECT_FALSE(r.downloader.download(addressOf(server), local));
    EXPECT_EQ(readAll(local), QByteArray("0123"));
    EXPECT_EQ(r.log, QStringList{QStringLiteral("dl/f.bin服务器连接失败，取消下载\n")});
    r.clear();
    EXPECT_TRUE(r.downloader.download(addressOf(server), local));
    EXPECT_EQ(readAll(local), QByteArray("0123456789"));
    EXPECT_EQ(r.log, QStringList{local + QStringLiteral("文件下载完成\n")});

    const QByteArray host = "127.0.0.1:" + QByteArray::number(server.port());
    const QByteArray agent =
        "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; .NET CLR 1.0.3705)\r\n";
    // HEAD carries the no-cache headers and the GETs carry Accept; Host includes the port.
    const QByteArray head = "HEAD /dl/f.bin HTTP/1.1\r\nPragma: no-cache\r\nCache-Control: no-cache\r\n" +
                            agent + "Host: " + host + "\r\n\r\n";
    const QByteArray get =
        "GET /dl/f.bin HTTP/1.1\r\nAccept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*\r\n" +
        agent;
    // Four requests in order: HEAD, GET from 0, HEAD again, then GET from 4 with If-Range "v1".
    // With If-Range, a changed file would come back whole instead of being appended.
    const QList<QByteArray> expected = {
        head,
        get + "RANGE: bytes=0-\r\nHost: " + host + "\r\n\r\n",
        head,
        get + "RANGE: bytes=4-\r\nIf-Range: \"v1\"\r\nHost: " + host + "\r\n\r\n",
    };
    // The lines of each request are these; their order is the client library's.
    auto lines = [](const QList<QByteArray> &requests) {
        QList<QList<QByteArray>> result;
        for (const QByteArray &request : requests) {
            QList<QByteArray> l = request.split('\n');
            // The request line stays first. The header lines after it, including the empty pieces
            // from the closing blank line, are sorted, so their order does not matter but each
            // line and its count do.
            std::sort(l.begin() + 1, l.end());
            result << l;
        }
        return result;
    };
    EXPECT_EQ(lines(server.requests()), lines(expected));
}

TEST_F(DownloaderScripted, MisbehavingServers) {
    using After = ScriptedServer::After;
    const QString Failed = QStringLiteral("dl/f.bin服务器连接失败，取消下载\n");
    const QString Complete = local + QStringLiteral("文件下载完成\n");
    auto line = [](const char *text) { return QStringLiteral("dl/f.bin") + QString::fromUtf8(text) + '\n'; };
    // Builds a 206 reply with the given Content-Range; rest supplies the remaining headers, the
    // blank line and the body.
    auto partial = [](const char *range, const QByteArray &rest, After after = After::Close) {
        return ScriptedServer::reply(
            "HTTP/1.1 206 Partial\r\nContent-Range: bytes " + QByteArray(range) + "\r\n" + rest, after);
    };
    // A header of 70,000 bytes.
    QByteArray longHeader = "HTTP/1.1 200 OK\r\n";
    // Each filler line is 112 bytes. Lines are added after the 17-byte status line until the
    // header reaches 70,000 bytes, past the 64 KiB (65,536-byte) limit.
    while (longHeader.size() < 70000)
        longHeader += "X-Filler: " + QByteArray(100, 'x') + "\r\n";
    struct Case {
        const char *name;
        ScriptedServer::Handler head;
        ScriptedServer::Handler get;
        QByteArray before; // the local copy at the start
        bool tagged;       // ... left by an earlier download of this file
        bool result;
        QByteArray after;
        QStringList log;
    };
    // Each row gives the HEAD and GET handlers, the local copy at the start and whether an earlier
    // download left it, then the expected result, the bytes left and the log. A GET of "unused"
    // marks rows where the downloader is expected to stop after HEAD. Failing rows leave a prior
    // copy as it was.
    const Case cases[] = {
        {"HEAD closed unanswered",
         [](int, const QByteArray &) { return After::Close; },
         ScriptedServer::reply("unused"),
         "",
         false,
         false,
         "",
         {Failed}},
        {"HEAD refused",
         ScriptedServer::reply("HTTP/1.1 405 Not Allowed\r\n\r\n"),
         ScriptedServer::reply("unused"),
         "012",
         false,
         false,
         "012",
         {line("服务器应答状态 405，取消下载")}},
        {"redirect",
         ScriptedServer::reply("HTTP/1.1 302 Found\r\nLocation: /elsewhere/f.bin\r\n\r\n"),
         ScriptedServer::reply("unused"),
         "",
         false,
         false,
         "",
         {line("服务器应答状态 302，取消下载")}},
        {"404",
         ScriptedServer::reply(HeadOk),
         ScriptedServer::reply("HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found"),
         "",
         false,
         false,
         "",
         {line("服务器应答状态 404，取消下载")}},
        {"500 to a resumed download",
         ScriptedServer::reply(HeadOk),
         ScriptedServer::reply("HTTP/1.1 500 Internal Error\r\nContent-Length: 5\r\n\r\nerror"),
         "0123",
         true,
         false,
         "0123",
         {line("服务器应答状态 500，取消下载")}},
        {"error page with a Content-Range",
         ScriptedServer::reply(HeadOk),
         ScriptedServer::reply("HTTP/1.1 503 Service Unavailable\r\nContent-Range: bytes 0-9/10\r\n"
                               "Content-Length: 10\r\n\r\n<html>busy"),
         "",
         false,
         false,
         "",
         {line("服务器应答状态 503，取消下载")}},
        {"garbage instead of a status line",
         ScriptedServer::reply(HeadOk),
         ScriptedServer::reply("ICY 200 OK\r\n\r\n0123456789"),
         "",
         false,
         false,
         "",
         {line("服务器应答无效，取消下载")}},
        {"chunked whole file is decoded",
         ScriptedServer::reply(HeadOk),
         ScriptedServer::reply("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                               "4\r\n0123\r\n6;ext=1\r\n456789\r\n0\r\nX-Trailer: t\r\n\r\n"),
         "",
         false,
         true,
         "0123456789",
         {Complete}},
        {"chunked rest of a resumed file",
         ScriptedServer::reply(HeadOk),
         partial("4-9/10", "Transfer-Encoding: chunked\r\n\r\n3\r\n456\r\n3\r\n789\r\n0\r\n\r\n"),
         "0123",
         true,
         true,
         "0123456789",
         {Complete}},
        {"chunked without a length anywhere",
         ScriptedServer::reply("HTTP/1.1 200 OK\r\n\r\n"),
         ScriptedServer::reply(
             "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\na\r\n0123456789\r\n0\r\n\r\n"),
         "",
         false,
         true,
         "0123456789",
         {Complete}},
        {"broken chunk framing",
         ScriptedServer::reply(HeadOk),
         ScriptedServer::reply(
             "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\n0123XX6\r\n456789\r\n"),
         "",
         false,
         false,
         "",
         {line("服务器分块数据有误，取消下载")}},
        {"other transfer coding",
         ScriptedServer::reply(HeadOk),
         ScriptedServer::reply("HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n"),
         "",
         false,
         false,
         "",
         {line("服务器使用不支持的传输编码，取消下载")}},
        {"200 to a ranged GET restarts the file",
         ScriptedServer::reply(HeadOk),
         ScriptedServer::reply("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n0123456789"),
         "0123",
         true,
         true,
         "0123456789",
         {line("服务器返回完整文件，重新下载"), Complete}},
        {"partial copy of another release starts over",
         ScriptedServer::reply(HeadOk),
         partial("0-9/10", "Content-Length: 10\r\n\r\n0123456789"),
         "abcd",
         false,
         true,
         "0123456789",
         {line("本地文件与服务器文件不符，重新下载"), Complete}},
        {"whole older copy of the same size is fetched again",
         ScriptedServer::reply(HeadOk),
         partial("0-9/10", "Content-Length: 10\r\n\r\n0123456789"),
         "abcdefghij",
         false,
         true,
         "0123456789",
         {line("本地文件与服务器文件不符，重新下载"), Complete}},
        {"partial copy of this file, but the server's file changed",
         ScriptedServer::reply("HTTP/1.1 200 OK\r\nContent-Length: 10\r\nETag: \"v2\"\r\n\r\n"),
         partial("0-9/10", "Content-Length: 10\r\n\r\nABCDEFGHIJ"),
         "0123",
         true,
         true,
         "ABCDEFGHIJ",
         {line("本地文件与服务器文件不符，重新下载"), Complete}},
        {"HEAD and range disagree on the total",
         ScriptedServer::reply(HeadOk),
         partial("0-11/12", "Content-Length: 12\r\n\r\n0123456789ab"),
         "",
         false,
         false,
         "",
         {line("服务器返回的数据范围与本地文件不符，取消下载")}},
        {"range that does not continue the local copy",
         ScriptedServer::reply(HeadOk),
         partial("0-9/10", "Content-Length: 10\r\n\r\n0123456789"),
         "0123",
         true,
         false,
         "0123",
         {line("服务器返回的数据范围与本地文件不符，取消下载")}},
        {"range right, body from byte 0 with the whole length",
         ScriptedServer::reply(HeadOk),
         partial("4-9/10", "Content-Length: 10\r\n\r\n0123456789"),
         "0123",
         true,
         false,
         "0123",
         {line("服务器标识长度前后不一致，取消下载")}},
        {"range right, body from byte 0 without a length",
         ScriptedServer::reply(HeadOk),
         partial("4-9/10", "\r\n0123456789"),
         "0123",
         true,
         false,
         "0123",
         {line("服务器发送的数据多于标识长度，取消下载")}},
        {"206 without Content-Range",
         ScriptedServer::reply(HeadOk),
         ScriptedServer::reply("HTTP/1.1 206 Partial\r\nContent-Length: 10\r\n\r\n0123456789"),
         "",
         false,
         false,
         "",
         {line("服务器返回的数据范围与本地文件不符，取消下载")}},
        {"unknown full length: neither HEAD nor the range gives it",
         ScriptedServer::reply("HTTP/1.1 200 OK\r\n\r\n"),
         partial("0-9/*", "\r\n0123456789"),
         "",
         false,
         false,
         "",
         {Failed}},
        {"short body, then the server closes",
         ScriptedServer::reply(HeadOk),
         partial("0-9/10", "Content-Length: 10\r\n\r\n01234"),
         "",
         false,
         false,
         "01234",
         {Failed}},
        {"announced reply length received, copy still short",
         ScriptedServer::reply(HeadOk),
         partial("0-3/10", "Content-Length: 4\r\n\r\n0123", After::KeepOpen),
         "",
         false,
         false,
         "0123",
         {line("实际收到文件长度大于服务器标识长度，跳过下载")}},
        {"more bytes than announced",
         ScriptedServer::reply(HeadOk),
         partial("5-9/10", "Content-Length: 5\r\n\r\n56789EXTRA"),
         "01234",
         true,
         false,
         "01234",
         {line("服务器发送的数据多于标识长度，取消下载")}},
        {"closed in the middle of the GET header",
         ScriptedServer::reply(HeadOk),
         ScriptedServer::reply("HTTP/1.1 206 Partial\r\nContent-Ran"),
         "",
         false,
         false,
         "",
         {Failed}},
        {"stall after the header",
         ScriptedServer::reply(HeadOk),
         partial("0-9/10", "Content-Length: 10\r\n\r\n012", After::KeepOpen),
         "",
         false,
         false,
         "012",
         {Failed}},
        {"stall in the HEAD header",
         ScriptedServer::reply("HTTP/1.1 200 OK\r\n", After::KeepOpen),
         ScriptedServer::reply("unused"),
         "",
         false,
         false,
         "",
         {line("服务器应答头超时，取消下载")}},
        {"header trickling in longer than the time limit",
         [](int fd, const QByteArray &) {
             ScriptedServer::send(fd, "HTTP/1.1 200 OK\r\n");
             for (int i = 0; i < 30; ++i) { // a line every 50 ms: each wait well within the limit
                 std::this_thread::sleep_for(std::chrono::milliseconds(50));
                 // MSG_NOSIGNAL turns a write to a closed peer into an error instead of SIGPIPE,
                 // and the loop then stops.
                 if (::send(fd, "X-Slow: 1\r\n", 11, MSG_NOSIGNAL) < 0)
                     break;
             }
             return After::Close;
         },
         ScriptedServer::reply("unused"),
         "",
         false,
         false,
         "",
         {line("服务器应答头超时，取消下载")}},
        {"header over 64 KiB",
         ScriptedServer::reply(longHeader),
         ScriptedServer::reply("unused"),
         "",
         false,
         false,
         "",
         {line("服务器应答头超过 64 KiB，取消下载")}},
        {"malformed length in HEAD",
         ScriptedServer::reply("HTTP/1.1 200 OK\r\nContent-Length: 1x\r\n\r\n"),
         ScriptedServer::reply("unused"),
         "",
         false,
         false,
         "",
         {Failed}},
        {"negative length in GET",
         ScriptedServer::reply(HeadOk),
         partial("0-9/10", "Content-Length: -5\r\n\r\n"),
         "",
         false,
         false,
         "",
         {Failed}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Both the copy and the file kept beside it are removed, so no row sees what the previous
        // row left.
        QFile::remove(local);
        QFile::remove(Downloader::tagPath(local));
        // A tagged start comes from partialCopy, which also records the "v1" validator; an
        // untagged one is written directly and has no record.
        if (c.tagged)
            partialCopy(c.before);
        else if (!c.before.isEmpty())
            writeFile(local, c.before);
        ScriptedServer server(c.head, c.get);
        Recorder r;
        // 300 ms keeps the stall and trickle rows short.
        r.downloader.setTimeoutMs(300);
        EXPECT_EQ(r.downloader.download(addressOf(server), local), c.result);
        EXPECT_EQ(readAll(local), c.after);
        EXPECT_EQ(r.log, c.log);
    }
}

TEST_F(DownloaderScripted, UnreachableServerFails) {
    Recorder r;
    // Nothing is expected to listen on this port, so the connection fails.
    const QString address = QStringLiteral("http://127.0.0.1:%1/dl/f.bin").arg(freeLoopbackPort());
    EXPECT_FALSE(r.downloader.download(address, local));
    EXPECT_EQ(r.log, QStringList{QStringLiteral("dl/f.bin服务器连接失败，取消下载\n")});
    // The local file is created empty, even though the connection failed.
    EXPECT_EQ(QFileInfo(local).size(), 0); // created empty, as a new download would
}

// The same files over HTTPS from nginx, with a certificate authority made for
// the test: the server's certificate and name are checked, a failure says why
// and never falls back to plain HTTP.
class DownloaderHttps : public DownloaderNginx {
protected:
    void SetUp() override {
        QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
        ASSERT_TRUE(QDir(served.path()).mkpath(QStringLiteral("pkg")));
        // 600 × 1024 + 7 = 614,407 bytes of 'h', with every 97th byte set to the low byte of its
        // index. That is large enough to interrupt part way over TLS.
        content = QByteArray(600 * 1024 + 7, 'h');
        for (qsizetype i = 0; i < content.size(); i += 97)
            content[i] = char(i);
        writeFile(served.filePath(QStringLiteral("pkg/file.bin")), content);
        nginx = std::make_unique<NginxProcess>(
            served.path(),
            NginxProcess::Tls{ca.certFile(), ca.keyFile(),
                              "    location = /pkg/to-plain.bin { return 302 "
                              "http://127.0.0.1:1/pkg/file.bin; }\n"
                              "    location = /pkg/moved.bin { return 301 /pkg/file.bin; }\n"});
        address = nginx->tlsBaseUrl() + QStringLiteral("/pkg/file.bin");
        local = local_dir.filePath(QStringLiteral("file.bin"));
    }
    updater_test::TestCa ca;
};

TEST_F(DownloaderHttps, ServerIsCheckedAndFilesResume) {
    Recorder r;
    // Without this authority the certificate is refused, as the "unknown authority" case below
    // shows.
    r.downloader.setCaFile(ca.caFile());
    r.onChunk = [&] {
        if (!r.positions.isEmpty())
            r.downloader.interrupt();
    };
    EXPECT_FALSE(r.downloader.download(address, local));
    const qint64 partial = QFileInfo(local).size();
    EXPECT_GT(partial, 0);
    EXPECT_LT(partial, content.size());
    r.onChunk = nullptr;
    EXPECT_TRUE(r.downloader.download(address, local));
    EXPECT_EQ(readAll(local), content);
    EXPECT_TRUE(nginx->accessLog().contains(QStringLiteral("GET /pkg/file.bin 206 bytes=%1-").arg(partial)));

    // The manifest's way: a small file whole.
    const FetchedFile small = r.downloader.fetch(address, 1024 * 1024);
    EXPECT_TRUE(small.ok) << small.error.toStdString();
    EXPECT_EQ(small.body, content);
    EXPECT_FALSE(r.downloader.fetch(address, 1000).ok); // over its limit

    // nginx writes a request's line once it is done with it, so the fetch cut
    // short above may be written a little later: count once the log is still.
    const auto logLines = [&] { return int(nginx->accessLog().count(QLatin1Char('\n'))); };
    int requestsBefore = logLines();
    // Waits until five checks 100 ms apart, half a second in all, see no new line.
    for (int still = 0; still < 5;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const int now = logLines();
        still = now == requestsBefore ? still + 1 : 0;
        requestsBefore = now;
    }
    struct Case {
        const char *name;
        QString address;
        bool trustCa;
    };
    // The first case trusts no test authority. The second trusts it but addresses the server by a
    // name its certificate does not match.
    const Case refused[] = {
        {"unknown authority", address, false},
        {"wrong name", nginx->tlsBaseUrl(QStringLiteral("127.0.0.1")) + QStringLiteral("/pkg/file.bin"),
         true},
    };
    for (const Case &c : refused) {
        SCOPED_TRACE(c.name);
        QFile::remove(local);
        Recorder t;
        if (c.trustCa)
            t.downloader.setCaFile(ca.caFile());
        EXPECT_FALSE(t.downloader.download(c.address, local));
        ASSERT_EQ(t.log.size(), 1);
        // There is exactly one log line, starting with the secure-connection-failure text, and the
        // reason follows inside the bracket.
        EXPECT_TRUE(t.log[0].startsWith(QStringLiteral("pkg/file.bin安全连接失败（")))
            << t.log[0].toStdString();
        EXPECT_EQ(QFileInfo(local).size(), 0);
        EXPECT_FALSE(t.downloader.fetch(c.address, 1024 * 1024).ok);
    }
    // The line count must be unchanged, so none of the refused cases reached nginx with a request.
    EXPECT_EQ(int(nginx->accessLog().count(QLatin1Char('\n'))), requestsBefore); // nothing asked in the clear
}

// Redirects are followed to HTTPS or within the origin, never from HTTPS to
// plain HTTP.
TEST_F(DownloaderHttps, RedirectsOnlyToHttpsOrTheSameOrigin) {
    // The plain scripted server answers both HEAD and GET with a 302 to the HTTPS file.
    const QByteArray target = nginx->tlsBaseUrl().toUtf8() + "/pkg/file.bin";
    const auto toHttps = ScriptedServer::reply("HTTP/1.1 302 Found\r\nLocation: " + target + "\r\n\r\n");
    ScriptedServer plain(toHttps, toHttps);
    struct Case {
        const char *name;
        QString address;
        bool result;
        QStringList log;
    };
    const Case cases[] = {
        {"plain HTTP moved to HTTPS",
         QStringLiteral("http://127.0.0.1:%1/pkg/file.bin").arg(plain.port()),
         true,
         {local + QStringLiteral("文件下载完成\n")}},
        {"moved within the HTTPS origin",
         nginx->tlsBaseUrl() + QStringLiteral("/pkg/moved.bin"),
         true,
         {local + QStringLiteral("文件下载完成\n")}},
        {"HTTPS moved to plain HTTP",
         nginx->tlsBaseUrl() + QStringLiteral("/pkg/to-plain.bin"),
         false,
         {QStringLiteral("pkg/to-plain.bin服务器应答状态 302，取消下载\n")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(local);
        Recorder r;
        r.downloader.setCaFile(ca.caFile());
        EXPECT_EQ(r.downloader.download(c.address, local), c.result);
        EXPECT_EQ(r.log, c.log);
        // Only a followed redirect yields the file; the refused one leaves it empty.
        EXPECT_EQ(readAll(local), c.result ? content : QByteArray());
    }
    // An explicit :80 counts as the same origin as no port; another host, another port or a
    // non-HTTP scheme is refused.
    EXPECT_TRUE(Downloader::redirectAllowed(QStringLiteral("http://a.example/x"),
                                            QStringLiteral("http://a.example:80/y")));
    EXPECT_FALSE(Downloader::redirectAllowed(QStringLiteral("http://a.example/x"),
                                             QStringLiteral("http://b.example/y")));
    EXPECT_FALSE(Downloader::redirectAllowed(QStringLiteral("http://a.example/x"),
                                             QStringLiteral("http://a.example:8080/y")));
    EXPECT_FALSE(Downloader::redirectAllowed(QStringLiteral("https://a.example/x"),
                                             QStringLiteral("ftp://a.example/y")));
}

// A download waiting in a TLS handshake with a server that never answers ends
// at once when interrupted from another thread (as "中断下载" does), long before
// its time limit.
TEST(DownloaderInterrupt, EndsATlsHandshakeAtOnce) {
    updater_test::SilentServer silent;
    QTemporaryDir dir;
    // Runs once through download() and once through fetch(), each on a new Downloader.
    for (const bool fetch : {false, true}) {
        SCOPED_TRACE(fetch ? "fetch" : "download");
        const int before = silent.accepted();
        Downloader d;
        // With a 60 s limit, ending within 2 s can only come from the interruption.
        d.setTimeoutMs(60000);
        const QString address = QStringLiteral("https://127.0.0.1:%1/prod/f.bin").arg(silent.port());
        auto result = std::async(std::launch::async, [&] {
            return fetch ? d.fetch(address, 1024).ok
                         : d.download(address, dir.filePath(QStringLiteral("f.bin")));
        });
        QElapsedTimer waiting;
        waiting.start();
        // Waits up to 20 s for the connection, so the interrupt lands while the handshake is
        // pending.
        while (silent.accepted() == before && waiting.elapsed() < 20000)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_GT(silent.accepted(), before);
        QElapsedTimer stopping;
        stopping.start();
        d.interrupt();
        // The call must be ready within 10 s, and under 2 s after interrupt().
        ASSERT_EQ(result.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        EXPECT_LT(stopping.elapsed(), 2000);
        EXPECT_FALSE(result.get());
        if (!fetch) {
            EXPECT_TRUE(d.lastInterrupted());
        }
    }
}

// A name lookup that hangs needs a name server that never answers, which the
// test sets up in a namespace of its own: the test program runs again there
// (unshare), with "/etc/resolv.conf" pointing at a UDP socket the test holds on
// 127.0.0.1:53 and never answers. The lookup would wait 30 s; an interruption
// ends it at once.
TEST(DownloaderInterrupt, EndsANameLookupAtOnce) {
    // Set only in the copy started inside the namespaces below; there this process plays both the
    // silent name server and the downloader.
    if (qEnvironmentVariableIsSet("QORX_SILENT_DNS")) {
        // In the new user namespace (-r) the process is root, so it may bind port 53 on the
        // namespace's own loopback.
        const int udp = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(53);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::bind(udp, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0) << std::strerror(errno);
        QTemporaryDir dir;
        Downloader d;
        d.setTimeoutMs(60000);
        auto result = std::async(std::launch::async, [&] {
            // The name is looked up through the resolv.conf bind-mounted over /etc/resolv.conf,
            // which points at this socket.
            return d.download(QStringLiteral("http://update.qorx.test/prod/f.bin"), dir.filePath("f.bin"));
        });
        pollfd p{udp, POLLIN, 0};
        ASSERT_EQ(::poll(&p, 1, 20000), 1); // the lookup's query arrived, and stays unanswered
        QElapsedTimer stopping;
        stopping.start();
        d.interrupt();
        ASSERT_EQ(result.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        EXPECT_LT(stopping.elapsed(), 2000);
        EXPECT_FALSE(result.get());
        EXPECT_TRUE(d.lastInterrupted());
        ::close(udp);
        return;
    }
    QTemporaryDir dir;
    const QString resolv = dir.filePath(QStringLiteral("resolv.conf"));
    // One attempt with a 30 s timeout, so an uninterrupted lookup would hang for about 30 s.
    writeFile(resolv, "nameserver 127.0.0.1\noptions timeout:30 attempts:1\n");
    // A new network namespace starts with its loopback down. $1 is the path of the resolv.conf
    // written above.
    const QString setUp = QStringLiteral("mount --bind \"$1\" /etc/resolv.conf && ip link set lo up");
    auto inNamespace = [&](const QString &command, const QStringList &args) {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QORX_SILENT_DNS"), QStringLiteral("1"));
        p.setProcessEnvironment(env);
        // -r maps the caller to root, and -n and -m give new network and mount namespaces. The
        // "sh" fills $0, so args become $1 and $2.
        p.start(QStringLiteral("unshare"),
                QStringList{QStringLiteral("-r"), QStringLiteral("-n"), QStringLiteral("-m"),
                            QStringLiteral("sh"), QStringLiteral("-c"), command, QStringLiteral("sh")} +
                    args);
        // Waits up to 2 minutes, then kills the run; a killed or crashed run reports -1.
        if (!p.waitForFinished(120000))
            p.kill();
        return std::make_pair(p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAll());
    };
    const auto probe = inNamespace(setUp, {resolv});
    // If the setup alone fails, the namespaces are unavailable here, so the test is skipped.
    if (probe.first != 0)
        GTEST_SKIP() << "no user, network and mount namespaces here: " << probe.second.toStdString();
    // $2 is this test program. exec runs it inside the namespaces, filtered to this one test.
    const auto run = inNamespace(setUp + QStringLiteral(" && exec \"$2\" --gtest_filter=") +
                                     QStringLiteral("DownloaderInterrupt.EndsANameLookupAtOnce"),
                                 {resolv, QCoreApplication::applicationFilePath()});
    EXPECT_EQ(run.first, 0) << run.second.toStdString();
    // Exit code 0 alone would also follow a filter matching no test; the summary line shows the
    // test actually ran and passed.
    EXPECT_TRUE(run.second.contains("[  PASSED  ] 1 test")) << run.second.toStdString();
}

} // namespace
