#include "updater/Downloader.h"
#include "tests/support/NginxProcess.h"
#include "tests/support/Printers.h"
#include "tests/updater/ScriptedServer.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QRandomGenerator>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>

namespace {

QByteArray readAll(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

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
    std::function<void()> onChunk;
    Downloader downloader{DownloadView{
        [this](const QString &line) { log << line; },
        [this](const QString &text, qint64, qint64 position) {
            progress << text;
            positions << position;
        },
        [this] {
            if (onChunk)
                onChunk();
        },
    }};
};

class DownloaderNginx : public ::testing::Test {
protected:
    void SetUp() override {
        QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
        ASSERT_TRUE(QDir(served.path()).mkpath(QStringLiteral("pkg")));
        content.resize(300 * 1024 + 123);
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
    for (qint64 position : r.positions) { // chunks of at most 4096 bytes
        EXPECT_GT(position, previous);
        EXPECT_LE(position - previous, 4096);
        previous = position;
    }
    EXPECT_EQ(r.progress.last(), QStringLiteral("共 307,323 字节，已下载 307,323 字节"));
    const QString requests = nginx->accessLog();
    EXPECT_TRUE(requests.contains(QStringLiteral("HEAD /pkg/file.bin 200")));
    EXPECT_TRUE(requests.contains(QStringLiteral("GET /pkg/file.bin 206 bytes=0-")));
}

TEST_F(DownloaderNginx, InterruptedDownloadResumesToAnIdenticalFile) {
    Recorder r;
    r.onChunk = [&] {
        if (!r.positions.isEmpty()) // the window's first turn once some bytes arrived
            r.downloader.interrupt();
    };
    EXPECT_FALSE(r.downloader.download(address, local));
    EXPECT_TRUE(r.log.isEmpty());
    const qint64 partial = QFileInfo(local).size();
    EXPECT_GT(partial, 0);
    EXPECT_LT(partial, content.size());
    EXPECT_EQ(readAll(local), content.left(partial));

    r.onChunk = nullptr;
    EXPECT_TRUE(r.downloader.download(address, local)); // the flag is cleared at the start
    EXPECT_EQ(readAll(local), content);
    EXPECT_TRUE(nginx->accessLog().contains(QStringLiteral("GET /pkg/file.bin 206 bytes=%1-").arg(partial)));
}

TEST_F(DownloaderNginx, WholeLocalCopyEndsAtOnceWithoutWriting) {
    writeFile(local, content);
    Recorder r;
    EXPECT_TRUE(r.downloader.download(address, local));
    EXPECT_EQ(readAll(local), content);
    EXPECT_EQ(r.log, QStringList{local + QStringLiteral("文件下载完成\n")});
    EXPECT_TRUE(r.progress.isEmpty());
}

TEST_F(DownloaderNginx, LongerLocalCopyIsDiscardedAndFetchedAgain) {
    writeFile(local, content + "tail");
    Recorder r;
    EXPECT_FALSE(r.downloader.download(address, local));
    EXPECT_EQ(r.log, QStringList{QStringLiteral("pkg/file.bin当前长度大于服务器标识长度，跳过下载\n")});
    EXPECT_EQ(QFileInfo(local).size(), 0);
    EXPECT_TRUE(r.downloader.download(address, local));
    EXPECT_EQ(readAll(local), content);
}

TEST_F(DownloaderNginx, MissingLocalFolderIsPassedOnUnlogged) {
    Recorder r;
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
        EXPECT_EQ(a.validPort, c.port != 0);
        EXPECT_EQ(a.path, QString::fromUtf8(c.path));
    }
}

// The misbehaving servers. Ten bytes "0123456789" are the file.
class DownloaderScripted : public ::testing::Test {
protected:
    void SetUp() override { local = dir.filePath(QStringLiteral("f.bin")); }
    QString addressOf(const ScriptedServer &s) const {
        return QStringLiteral("http://127.0.0.1:%1/dl/f.bin").arg(s.port());
    }
    QTemporaryDir dir;
    QString local;
};

const QByteArray HeadOk = "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n";

TEST_F(DownloaderScripted, RequestsAreSentByteForByte) {
    writeFile(local, "0123");
    ScriptedServer server(ScriptedServer::reply(HeadOk),
                          ScriptedServer::reply("HTTP/1.1 206 Partial Content\r\nContent-Length: 6\r\n"
                                                "Content-Range: bytes 4-9/10\r\n\r\n456789"));
    Recorder r;
    EXPECT_TRUE(r.downloader.download(addressOf(server), local));
    EXPECT_EQ(readAll(local), QByteArray("0123456789"));
    const QByteArray host = "127.0.0.1:" + QByteArray::number(server.port());
    const QByteArray agent =
        "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; .NET CLR 1.0.3705)\r\n";
    const QList<QByteArray> expected = {
        "HEAD /dl/f.bin HTTP/1.1\r\nPragma: no-cache\r\nCache-Control: no-cache\r\n" + agent +
            "Host: " + host + "\r\n\r\n",
        "GET /dl/f.bin HTTP/1.1\r\nAccept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*\r\n" +
            agent + "RANGE: bytes=4-\r\nHost: " + host + "\r\n\r\n",
    };
    EXPECT_EQ(server.requests(), expected);
}

TEST_F(DownloaderScripted, MisbehavingServers) {
    using After = ScriptedServer::After;
    const QString Failed = QStringLiteral("dl/f.bin服务器连接失败，取消下载\n");
    struct Case {
        const char *name;
        ScriptedServer::Handler head;
        ScriptedServer::Handler get;
        QByteArray before; // the local copy at the start
        bool result;
        QByteArray after;
        QString log; // the one log line, or none
    };
    const Case cases[] = {
        {"HEAD closed unanswered: the ranged reply's total is the full length",
         [](int, const QByteArray &) { return After::Close; },
         ScriptedServer::reply(
             "HTTP/1.1 206 Partial\r\nContent-Range: bytes 0-9/10\r\nContent-Length: 10\r\n\r\n"
             "0123456789"),
         "", true, "0123456789", local + QStringLiteral("文件下载完成\n")},
        {"HEAD refused without a length, GET without Content-Length",
         ScriptedServer::reply("HTTP/1.1 405 Not Allowed\r\n\r\n"),
         ScriptedServer::reply("HTTP/1.1 206 Partial\r\nContent-Range: bytes 3-9/10\r\n\r\n3456789"), "012",
         true, "0123456789", local + QStringLiteral("文件下载完成\n")},
        {"HEAD and range disagree: the range's total holds", ScriptedServer::reply(HeadOk),
         ScriptedServer::reply(
             "HTTP/1.1 206 Partial\r\nContent-Range: bytes 0-11/12\r\nContent-Length: 12\r\n\r\n"
             "0123456789ab"),
         "", true, "0123456789ab", local + QStringLiteral("文件下载完成\n")},
        {"no Content-Range: nothing written, nothing logged",
         ScriptedServer::reply(HeadOk),
         ScriptedServer::reply("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n0123456789"),
         "",
         false,
         "",
         {}},
        {"range that does not continue the local copy", ScriptedServer::reply(HeadOk),
         ScriptedServer::reply(
             "HTTP/1.1 206 Partial\r\nContent-Range: bytes 0-9/10\r\nContent-Length: 10\r\n\r\n"
             "0123456789"),
         "0123", false, "0123", Failed},
        {"unknown full length: neither HEAD nor the range gives it",
         ScriptedServer::reply("HTTP/1.1 200 OK\r\n\r\n"),
         ScriptedServer::reply("HTTP/1.1 206 Partial\r\nContent-Range: bytes 0-9/*\r\n\r\n0123456789"), "",
         false, "", Failed},
        {"short body, then the server closes", ScriptedServer::reply(HeadOk),
         ScriptedServer::reply(
             "HTTP/1.1 206 Partial\r\nContent-Range: bytes 0-9/10\r\nContent-Length: 10\r\n\r\n"
             "01234"),
         "", false, "01234", Failed},
        {"announced reply length received, copy still short", ScriptedServer::reply(HeadOk),
         ScriptedServer::reply(
             "HTTP/1.1 206 Partial\r\nContent-Range: bytes 0-9/10\r\nContent-Length: 4\r\n\r\n"
             "0123",
             After::KeepOpen),
         "", false, "0123", QStringLiteral("dl/f.bin实际收到文件长度大于服务器标识长度，跳过下载\n")},
        {"closed in the middle of the GET header", ScriptedServer::reply(HeadOk),
         ScriptedServer::reply("HTTP/1.1 206 Partial\r\nContent-Ran"), "", false, "", Failed},
        {"stall after the header", ScriptedServer::reply(HeadOk),
         ScriptedServer::reply(
             "HTTP/1.1 206 Partial\r\nContent-Range: bytes 0-9/10\r\nContent-Length: 10\r\n\r\n"
             "012",
             After::KeepOpen),
         "", false, "012", Failed},
        {"stall in the HEAD header", ScriptedServer::reply("HTTP/1.1 200 OK\r\n", After::KeepOpen),
         ScriptedServer::reply("unused"), "", false, "", Failed},
        {"malformed length in HEAD", ScriptedServer::reply("HTTP/1.1 200 OK\r\nContent-Length: 1x\r\n\r\n"),
         ScriptedServer::reply("unused"), "", false, "", Failed},
        {"negative length in GET", ScriptedServer::reply(HeadOk),
         ScriptedServer::reply(
             "HTTP/1.1 206 Partial\r\nContent-Range: bytes 0-9/10\r\nContent-Length: -5\r\n\r\n"),
         "", false, "", Failed},
        {"more bytes than announced are not written", ScriptedServer::reply(HeadOk),
         ScriptedServer::reply(
             "HTTP/1.1 206 Partial\r\nContent-Range: bytes 5-9/10\r\nContent-Length: 5\r\n\r\n"
             "56789EXTRA"),
         "01234", true, "0123456789", local + QStringLiteral("文件下载完成\n")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(local);
        if (!c.before.isEmpty())
            writeFile(local, c.before);
        ScriptedServer server(c.head, c.get);
        Recorder r;
        r.downloader.setTimeoutMs(300);
        EXPECT_EQ(r.downloader.download(addressOf(server), local), c.result);
        EXPECT_EQ(readAll(local), c.after);
        EXPECT_EQ(r.log, c.log.isEmpty() ? QStringList() : QStringList{c.log});
    }
}

TEST_F(DownloaderScripted, UnreachableServerFails) {
    Recorder r;
    const QString address = QStringLiteral("http://127.0.0.1:%1/dl/f.bin").arg(freeLoopbackPort());
    EXPECT_FALSE(r.downloader.download(address, local));
    EXPECT_EQ(r.log, QStringList{QStringLiteral("dl/f.bin服务器连接失败，取消下载\n")});
    EXPECT_EQ(QFileInfo(local).size(), 0); // created empty, as a new download would
}

} // namespace
