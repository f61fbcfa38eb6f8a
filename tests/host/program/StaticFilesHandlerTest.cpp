// The face pictures and the file folder, driven directly without a socket in between.

#include "host/program/StaticFilesHandler.h"

#include "tests/support/Printers.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

using namespace host;

// Builds a bare HTTP/1.1 GET with no headers; the range test adds its own Range header.
HttpRequest get(const QString &path, const QString &query = {}) {
    HttpRequest r;
    r.method = "GET";
    r.path = path;
    r.query = query;
    r.version = "HTTP/1.1";
    return r;
}

// The body a reply sends: its bytes, or those of its file's range.
QByteArray bodyOf(const HttpReply &r) {
    // A reply sent from a file keeps its body empty and names a descriptor, an offset and a length
    // instead.
    if (!r.file)
        return r.body;
    QByteArray data(r.file->length, Qt::Uninitialized);
    // pread reads exactly that range without moving the descriptor's position; a short read
    // returns a marker that matches no expected body.
    const ssize_t n = ::pread(r.file->fd, data.data(), static_cast<size_t>(data.size()), r.file->offset);
    return n == data.size() ? data : QByteArray("<short read>");
}

// Returns the first header of that name, or an empty array when there is none, which is how the
// range cases check that Content-Range is absent.
QByteArray headerOf(const HttpReply &r, const QByteArray &name) {
    for (const auto &h : r.headers)
        if (h.first == name)
            return h.second;
    return {};
}

// True only when the file opens and every byte is written.
bool writeFile(const QString &path, const QByteArray &data) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

TEST(StaticFilesHandler, ServesPlainNamesInsideTheFolderOnly) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString files = root.filePath(QStringLiteral("files"));
    ASSERT_TRUE(QDir().mkpath(files + QStringLiteral("/sub")));
    // A name with Chinese characters and a space, so the Content-Disposition check sees
    // percent-encoding.
    ASSERT_TRUE(writeFile(files + QStringLiteral("/报告 1.txt"), "inside"));
    ASSERT_TRUE(writeFile(files + QStringLiteral("/sub/deep.txt"), "deeper"));
    // Lies outside the files folder; the link below points at it, so serving the link would leak
    // "outside".
    ASSERT_TRUE(writeFile(root.filePath(QStringLiteral("secret.txt")), "outside"));
    ASSERT_TRUE(
        QFile::link(root.filePath(QStringLiteral("secret.txt")), files + QStringLiteral("/link.txt")));

    StaticFilesHandler handler;
    // Before a folder is set, even an existing file gets 404.
    EXPECT_EQ(handler.reply(get(QStringLiteral("/user/files/报告 1.txt"))).status, 404) << "no folder set";
    handler.setFilesDir(files);

    const HttpReply ok = handler.reply(get(QStringLiteral("/user/files/报告 1.txt")));
    EXPECT_EQ(ok.status, 200);
    EXPECT_EQ(bodyOf(ok), "inside");
    EXPECT_TRUE(ok.body.isEmpty()) << "sent from the file, not from memory";
    EXPECT_EQ(ok.contentType, "application/octet-stream");
    // The UTF-8 name is percent-encoded byte by byte, with the space as %20.
    EXPECT_TRUE(ok.headers.contains(
        qMakePair(QByteArray("Content-Disposition"),
                  QByteArray("attachment; filename*=UTF-8''%E6%8A%A5%E5%91%8A%201.txt"))));

    // Empty and dot names, parent steps with either slash, anything in a subfolder, a symbolic
    // link and a missing file all get 404.
    const char *refused[] = {"/user/files/",
                             "/user/files/.",
                             "/user/files/..",
                             "/user/files/../secret.txt",
                             "/user/files/sub/deep.txt",
                             "/user/files/sub",
                             "/user/files/..\\secret.txt",
                             "/user/files/link.txt",
                             "/user/files/missing.txt"};
    for (const char *path : refused) {
        const HttpReply r = handler.reply(get(QString::fromUtf8(path)));
        EXPECT_EQ(r.status, 404) << path;
        EXPECT_FALSE(r.body.contains("outside")) << path;
    }
    HttpRequest post = get(QStringLiteral("/user/files/报告 1.txt"));
    post.method = "POST";
    // A valid path with another method gets 405, not 404.
    EXPECT_EQ(handler.reply(post).status, 405);
}

TEST(StaticFilesHandler, FacePicturesByThreeDigitNumber) {
    StaticFilesHandler handler;
    // Face pictures need no folder and ignore the case of the path and extension; the body comes
    // from memory.
    const HttpReply face = handler.reply(get(QStringLiteral("/IMG/gb2312/face/101.GIF")));
    EXPECT_EQ(face.status, 200);
    EXPECT_EQ(face.contentType, "image/gif");
    EXPECT_TRUE(face.body.startsWith("GIF8"));
    // 1 and 1010 fail for their digit count; 999 shows that a three-digit number can still be
    // refused.
    for (const char *path :
         {"/img/gb2312/face/999.gif", "/img/gb2312/face/1.gif", "/img/gb2312/face/1010.gif"})
        EXPECT_EQ(handler.reply(get(QString::fromLatin1(path))).status, 404) << path;
    // The image prefix matches in any case, the files prefix only exactly.
    EXPECT_TRUE(StaticFilesHandler::serves(QStringLiteral("/img/GB2312/face/x")));
    EXPECT_FALSE(StaticFilesHandler::serves(QStringLiteral("/User/files/x"))) << "that prefix is exact";
}

TEST(StaticFilesHandler, ServesOneByteRangeOfAFile) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    // Ten bytes, each the digit of its own offset, so a body shows which range was sent.
    ASSERT_TRUE(writeFile(root.filePath(QStringLiteral("a.bin")), "0123456789"));
    StaticFilesHandler handler;
    handler.setFilesDir(root.path());
    // A null range sends no Range header; a null contentRange expects that header to be absent.
    const struct {
        const char *range;
        int status;
        const char *body;
        const char *contentRange;
    } cases[] = {
        {nullptr, 200, "0123456789", nullptr},
        {"bytes=2-4", 206, "234", "bytes 2-4/10"},
        {"bytes=7-", 206, "789", "bytes 7-9/10"},
        {"bytes=-3", 206, "789", "bytes 7-9/10"},
        {"bytes=5-99", 206, "56789", "bytes 5-9/10"},
        {"bytes=-99", 206, "0123456789", "bytes 0-9/10"},
        {"bytes=10-", 416, "", "bytes */10"},
        {"bytes=4-2", 200, "0123456789", nullptr},     // unreadable: the whole file
        {"bytes=0-1,4-5", 200, "0123456789", nullptr}, // several ranges: the whole file
        {"items=0-1", 200, "0123456789", nullptr},     // another unit
        {"bytes=x-1", 200, "0123456789", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.range ? c.range : "no Range");
        HttpRequest request = get(QStringLiteral("/user/files/a.bin"));
        if (c.range)
            request.headers = {{"Range", c.range}};
        const HttpReply r = handler.reply(request);
        EXPECT_EQ(r.status, c.status);
        // The body of a 416 reply is not compared.
        if (c.status != 416) {
            EXPECT_EQ(bodyOf(r), c.body);
        }
        EXPECT_EQ(headerOf(r, "Content-Range"), c.contentRange ? QByteArray(c.contentRange) : QByteArray());
    }
}

} // namespace
