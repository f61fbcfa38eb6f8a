// The face pictures and the file folder, driven directly without a socket in between.

#include "host/program/StaticFilesHandler.h"

#include "tests/support/Printers.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using namespace host;

HttpRequest get(const QString &path, const QString &query = {}) {
    HttpRequest r;
    r.method = "GET";
    r.path = path;
    r.query = query;
    r.version = "HTTP/1.1";
    return r;
}

bool writeFile(const QString &path, const QByteArray &data) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

TEST(StaticFilesHandler, ServesPlainNamesInsideTheFolderOnly) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString files = root.filePath(QStringLiteral("files"));
    ASSERT_TRUE(QDir().mkpath(files + QStringLiteral("/sub")));
    ASSERT_TRUE(writeFile(files + QStringLiteral("/报告 1.txt"), "inside"));
    ASSERT_TRUE(writeFile(files + QStringLiteral("/sub/deep.txt"), "deeper"));
    ASSERT_TRUE(writeFile(root.filePath(QStringLiteral("secret.txt")), "outside"));
    ASSERT_TRUE(
        QFile::link(root.filePath(QStringLiteral("secret.txt")), files + QStringLiteral("/link.txt")));

    StaticFilesHandler handler;
    EXPECT_EQ(handler.reply(get(QStringLiteral("/user/files/报告 1.txt"))).status, 404) << "no folder set";
    handler.setFilesDir(files);

    const HttpReply ok = handler.reply(get(QStringLiteral("/user/files/报告 1.txt")));
    EXPECT_EQ(ok.status, 200);
    EXPECT_EQ(ok.body, "inside");
    EXPECT_EQ(ok.contentType, "application/octet-stream");
    EXPECT_TRUE(ok.headers.contains(
        qMakePair(QByteArray("Content-Disposition"),
                  QByteArray("attachment; filename*=UTF-8''%E6%8A%A5%E5%91%8A%201.txt"))));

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
    EXPECT_EQ(handler.reply(post).status, 405);
}

TEST(StaticFilesHandler, FacePicturesByThreeDigitNumber) {
    StaticFilesHandler handler;
    const HttpReply face = handler.reply(get(QStringLiteral("/IMG/gb2312/face/101.GIF")));
    EXPECT_EQ(face.status, 200);
    EXPECT_EQ(face.contentType, "image/gif");
    EXPECT_TRUE(face.body.startsWith("GIF8"));
    for (const char *path :
         {"/img/gb2312/face/999.gif", "/img/gb2312/face/1.gif", "/img/gb2312/face/1010.gif"})
        EXPECT_EQ(handler.reply(get(QString::fromLatin1(path))).status, 404) << path;
    EXPECT_TRUE(StaticFilesHandler::serves(QStringLiteral("/img/GB2312/face/x")));
    EXPECT_FALSE(StaticFilesHandler::serves(QStringLiteral("/User/files/x"))) << "that prefix is exact";
}

} // namespace
