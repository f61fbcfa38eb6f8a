// user.ini beside the programs: GBK, the titles kept by the personal options,
// and a file that cannot be written.
#include "console/session/UserSettings.h"
#include "core/Gbk.h"
#include "tests/support/Printers.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(UserSettings, TitlesAreKeptInGbkBesideTheAccounts) {
    QTemporaryDir dir;
    // The settings file is user.ini directly inside the folder given to the constructor. A fresh
    // folder has no such file yet, so the greeting reads back empty.
    UserSettings settings(dir.path());
    EXPECT_EQ(settings.path(), dir.filePath(QStringLiteral("user.ini")));
    EXPECT_TRUE(settings.greeting().isEmpty());
    ASSERT_TRUE(
        settings.keepLogin(QStringLiteral("demo"), QStringLiteral("admin"), true, QStringLiteral("在线")));
    ASSERT_TRUE(settings.keepGreeting(QStringLiteral("您好，欢迎光临")));
    ASSERT_TRUE(settings.keepInvitation(QStringLiteral("需要帮助吗？")));
    EXPECT_EQ(settings.greeting(), QStringLiteral("您好，欢迎光临"));
    EXPECT_EQ(settings.invitation(), QStringLiteral("需要帮助吗？"));

    QFile file(settings.path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // The raw bytes are checked, not the parsed values. Each title sits under a section named like
    // its key, uses CRLF line ends and is written in GBK.
    EXPECT_TRUE(bytes.contains(gbk::encode(QStringLiteral("[问候语]\r\n问候语=您好，欢迎光临\r\n"))));
    EXPECT_TRUE(bytes.contains(gbk::encode(QStringLiteral("[邀请语]\r\n邀请语=需要帮助吗？\r\n"))));
    // A later login leaves the titles as they are.
    ASSERT_TRUE(
        settings.keepLogin(QStringLiteral("demo"), QStringLiteral("kefu1"), false, QStringLiteral("隐身")));
    EXPECT_EQ(settings.greeting(), QStringLiteral("您好，欢迎光临"));
    // The last keepLogin passed false, so the remembered login reports the flag off while the file
    // itself still reads.
    const RememberedLogin r = settings.remembered();
    EXPECT_TRUE(r.readable);
    EXPECT_FALSE(r.remember);
}

TEST(UserSettings, AFileThatCannotBeWrittenKeepsNothing) {
    QTemporaryDir dir;
    // A folder named user.ini takes the file's place, so no write can succeed: every keep call
    // returns false and nothing reads back.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("user.ini")));
    UserSettings settings(dir.path());
    EXPECT_FALSE(
        settings.keepLogin(QStringLiteral("demo"), QStringLiteral("admin"), true, QStringLiteral("在线")));
    EXPECT_FALSE(settings.keepGreeting(QStringLiteral("你好")));
    EXPECT_FALSE(settings.keepInvitation(QStringLiteral("你好")));
    EXPECT_TRUE(settings.greeting().isEmpty());
    EXPECT_FALSE(settings.remembered().readable);
}
