// Texts survive the files they are kept in: the GBK writer and reader agree on
// every character, the INI writer never writes a raw line break, and the
// deployment settings example of the README reads as it says.
#include "core/DeploySettings.h"
#include "core/Gbk.h"
#include "core/IniFile.h"
#include "tests/support/Printers.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// Every character of the Basic Multilingual Plane (surrogates aside) and a few
// beyond it read back as written, alone and inside Chinese text; a character
// whose GBK bytes read back keeps exactly those bytes.
TEST(GbkFiles, EveryCharacterReadsBackAsWritten) {
    QStringEncoder gbkEncoder("GBK", QStringEncoder::Flag::Stateless);
    ASSERT_TRUE(gbkEncoder.isValid());
    QStringList lost;
    int gbkKept = 0;
    for (char32_t u = 1; u <= 0x10FFFF; u = u < 0xFFFF ? u + 1 : u + 0x1011) {
        if (u >= 0xD800 && u <= 0xDFFF)
            continue;
        const QString c = QString::fromUcs4(&u, 1);
        const QString text = QStringLiteral("中") + c + QStringLiteral("文");
        if (gbk::decode(gbk::encode(c)) != c || gbk::decode(gbk::encode(text)) != text)
            lost << QString::number(uint(u), 16);
        QStringEncoder enc("GBK", QStringEncoder::Flag::Stateless);
        const QByteArray gbkBytes = enc.encode(c);
        if (!enc.hasError() && gbk::decode(gbkBytes) == c) {
            ++gbkKept;
            if (gbk::encode(c) != gbkBytes)
                lost << QStringLiteral("bytes changed: ") + QString::number(uint(u), 16);
        }
    }
    EXPECT_TRUE(lost.isEmpty()) << lost.mid(0, 20).join(u' ').toStdString();
    EXPECT_GT(gbkKept, 21000) << "the GBK repertoire keeps its bytes";
    EXPECT_EQ(gbk::encode(QStringLiteral("岚舟")), QByteArray("\xE1\xB0\xD6\xDB"));
    EXPECT_EQ(gbk::decode(gbk::encode(QStringLiteral("价格 €5"))), QStringLiteral("价格 €5"));
    EXPECT_EQ(gbk::byteCount(QStringLiteral("€")), 1) << "counted as GBK counts it";
    EXPECT_EQ(gbk::byteCount(QStringLiteral("中")), 2);
}

TEST(IniFile, AValueWithLineBreaksStaysOnItsLine) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("user.ini"));
    IniFile ini(path);
    ini.setValue(QStringLiteral("type"), QStringLiteral("是否记住密码"), QStringLiteral("是"));
    ini.setValue(QStringLiteral("问候语"), QStringLiteral("问候语"),
                 QStringLiteral("您好\n[type]\r\n是否记住密码=否\u2028€"));
    ASSERT_TRUE(ini.save());

    IniFile back(path);
    ASSERT_TRUE(back.load());
    EXPECT_EQ(back.value(QStringLiteral("type"), QStringLiteral("是否记住密码")), QStringLiteral("是"));
    EXPECT_EQ(back.value(QStringLiteral("问候语"), QStringLiteral("问候语")),
              QStringLiteral("您好 [type]  是否记住密码=否 €"));
    EXPECT_EQ(back.sections(), (QStringList{"type", "问候语"}));
}

// The README's deploy.ini, read by the settings reader.
TEST(DeploySettings, TheReadmeExampleReadsAsItSays) {
    QFile readme(QStringLiteral(QORX_README));
    ASSERT_TRUE(readme.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(readme.readAll());
    const QRegularExpressionMatch block =
        QRegularExpression(QStringLiteral("## Deployment settings.*?```ini\\n(.*?)```"),
                           QRegularExpression::DotMatchesEverythingOption)
            .match(text);
    ASSERT_TRUE(block.hasMatch());
    QTemporaryDir dir;
    QFile ini(dir.filePath(QStringLiteral("deploy.ini")));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write(block.captured(1).toUtf8());
    ini.close();

    const DeploySettings s = DeploySettings::load(ini.fileName());
    EXPECT_EQ(s.serviceBase, QStringLiteral("http://127.0.0.1:8080"));
    EXPECT_EQ(s.timeouts.connectMs, 10000);
    EXPECT_EQ(s.timeouts.totalMs, 30000);
    EXPECT_EQ(s.makerSite, QStringLiteral("http://127.0.0.1:8080"));
    EXPECT_EQ(s.fileServerHost, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(s.ftpPort, 21);
    EXPECT_EQ(s.fileDownloadBase(), QStringLiteral("http://127.0.0.1:8080"));
}
