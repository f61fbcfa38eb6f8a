/*
 * Tests how Signature reads minisign public key lines and how it judges signature files. Keys and
 * signatures come from the fixture's Signer, whose output withLine damages one line at a time, and
 * also from the installed minisign tool, whose output must pass the same checks. A failing case
 * must report exactly the expected reason, and a passing case returns the trusted comment.
 */
#include "updater/Signature.h"

#include "tests/support/Printers.h"
#include "tests/updater/UpdaterFixture.h"

#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace {

using updater_test::Signer;

QList<Signature::PublicKey> keysOf(const Signer &signer) {
    // Dereferences the optional without checking it, so this relies on every Signer's own key line
    // parsing.
    return {*Signature::parsePublicKey(QString::fromLatin1(signer.publicKeyLine()))};
}

// Replaces line `index` (0-based) of a signature file.
QByteArray withLine(const QByteArray &file, int index, const QByteArray &line) {
    // A trailing newline leaves an empty last element, so join puts the newline back; index must
    // be below the number of lines.
    QList<QByteArray> lines = file.split('\n');
    lines[index] = line;
    return lines.join('\n');
}

TEST(Signature, PublicKeyLines) {
    const Signer signer;
    EXPECT_TRUE(Signature::parsePublicKey(QString::fromLatin1(signer.publicKeyLine())));
    // Decoded key bytes, changed below into lines that are valid base64 but not a usable key.
    const QByteArray raw = QByteArray::fromBase64(signer.publicKeyLine());
    // Cases in order: empty, not base64, cut to 41 bytes, one byte too long, and a right length
    // whose first two algorithm bytes are unknown.
    const QByteArray bad[] = {
        "",
        "not base64 at all!",
        raw.left(41).toBase64(),
        (raw + "x").toBase64(),
        ("Xd" + raw.mid(2)).toBase64(),
    };
    for (const QByteArray &line : bad) {
        SCOPED_TRACE(line.constData());
        EXPECT_FALSE(Signature::parsePublicKey(QString::fromLatin1(line)));
    }
}

TEST(Signature, VerdictsOnSignatureFiles) {
    const Signer signer;
    const Signer other;
    const QByteArray message = "[qorx.new]\ndatetime=2026-01-02 03:04:05\nsha256=00\n";
    const QByteArray good = signer.sign(message, "timestamp:1 file:Product.htm");
    const QByteArray sigLine = good.split('\n').at(1);
    const QByteArray rawSig = QByteArray::fromBase64(sigLine);
    QByteArray flipped = rawSig;
    // Byte 20 lies after the 2 algorithm bytes and the 8 key id bytes, so flipping its low bit
    // changes only the signature itself.
    flipped[20] = char(flipped[20] ^ 1);
    struct Case {
        const char *name;
        QByteArray message;
        QByteArray signature;
        bool valid;
        QString reason;
    };
    // Each case changes one thing about the good file, or uses a wholly different file, and names
    // the single reason it must fail with.
    const Case cases[] = {
        {"prehashed (ED)", message, good, true, {}},
        {"legacy (Ed)", message, signer.sign(message, "legacy", false), true, {}},
        {"CR LF line ends", message, QByteArray(good).replace("\n", "\r\n"), true, {}},
        {"other key", message, other.sign(message), false, QStringLiteral("签名所用密钥 %1 不受信任")},
        {"message changed after signing", message + " ", good, false, QStringLiteral("签名与文件内容不符")},
        {"signature of another file", message, signer.sign("[other]\n"), false,
         QStringLiteral("签名与文件内容不符")},
        {"signature bytes altered", message, withLine(good, 1, flipped.toBase64()), false,
         QStringLiteral("签名与文件内容不符")},
        {"trusted comment changed", message,
         withLine(good, 2, "trusted comment: timestamp:2 file:Product.htm"), false,
         QStringLiteral("可信注释的签名无效")},
        {"global signature garbage", message, withLine(good, 3, "AAAA"), false,
         QStringLiteral("可信注释的签名无法解码")},
        {"unknown algorithm", message, withLine(good, 1, ("Xx" + rawSig.mid(2)).toBase64()), false,
         QStringLiteral("不支持的签名算法")},
        {"signature line not base64", message, withLine(good, 1, "!!!"), false,
         QStringLiteral("签名无法解码")},
        {"truncated", message, good.left(good.indexOf("trusted")), false, QStringLiteral("签名文件格式无效")},
        {"empty", message, "", false, QStringLiteral("签名文件格式无效")},
        {"garbage", message, "<html>404 not found</html>\n", false, QStringLiteral("签名文件格式无效")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Signature::Verdict v = Signature::verify(c.message, c.signature, keysOf(signer));
        EXPECT_EQ(v.valid, c.valid);
        // The untrusted-key reason contains the key id, so only the text before the placeholder is
        // compared: its first 7 characters.
        if (c.reason.contains(QLatin1String("%1")))
            EXPECT_TRUE(v.reason.startsWith(c.reason.left(7))) << v.reason.toStdString();
        else
            EXPECT_EQ(v.reason, c.reason);
    }
    // Any of several keys; the comment comes back once verified.
    const Signature::Verdict v =
        Signature::verify(message, good, {keysOf(other).first(), keysOf(signer).first()});
    // The trusted key is second in the list, so verify must go on past a key that does not match.
    EXPECT_TRUE(v.valid);
    EXPECT_EQ(v.trustedComment, QStringLiteral("timestamp:1 file:Product.htm"));
}

// Keys and signatures made by Debian's minisign, in its default (prehashed)
// and its legacy format.
TEST(Signature, FilesSignedByTheMinisignTool) {
    const QString minisign = QStandardPaths::findExecutable(QStringLiteral("minisign"));
    // Without the tool the test fails rather than skips.
    ASSERT_FALSE(minisign.isEmpty()) << "minisign is not installed (scripts/deps.sh installs it)";
    QTemporaryDir dir;
    const QString pub = dir.filePath(QStringLiteral("maker.pub"));
    const QString sec = dir.filePath(QStringLiteral("maker.key"));
    const QString file = dir.filePath(QStringLiteral("Product.htm"));
    const QByteArray manifest = "[qorx.new]\ndatetime=2026-01-02 03:04:05\n";
    updater_test::writeFile(file, manifest);
    auto run = [&](const QStringList &args) {
        QProcess p;
        p.start(minisign, args);
        // Closing stdin lets minisign see end of input at once if it reads from it, instead of
        // waiting until the timeout.
        p.closeWriteChannel();
        EXPECT_TRUE(p.waitForFinished(30000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    };
    // -G makes a key pair and -W leaves the secret key without a password, so signing below needs
    // no input.
    run({QStringLiteral("-G"), QStringLiteral("-W"), QStringLiteral("-p"), pub, QStringLiteral("-s"), sec});
    const QList<QByteArray> pubLines = updater_test::readAll(pub).split('\n');
    ASSERT_GE(pubLines.size(), 2);
    const std::optional<Signature::PublicKey> key =
        Signature::parsePublicKey(QString::fromLatin1(pubLines.at(1)));
    ASSERT_TRUE(key);

    // The prehashed run signs with the default format, and the legacy run adds -l.
    for (const bool legacy : {false, true}) {
        SCOPED_TRACE(legacy ? "legacy" : "prehashed");
        QStringList args{QStringLiteral("-S"),
                         QStringLiteral("-s"),
                         sec,
                         QStringLiteral("-m"),
                         file,
                         QStringLiteral("-t"),
                         QStringLiteral("产品 2026-01-02 版")};
        if (legacy)
            args << QStringLiteral("-l");
        run(args);
        // minisign writes the signature next to the signed file, with ".minisig" added to its
        // name.
        const QByteArray signature = updater_test::readAll(file + QStringLiteral(".minisig"));
        EXPECT_EQ(QByteArray::fromBase64(signature.split('\n').at(1)).left(2),
                  QByteArray(legacy ? "Ed" : "ED"));
        const Signature::Verdict v = Signature::verify(manifest, signature, {*key});
        EXPECT_TRUE(v.valid) << v.reason.toStdString();
        EXPECT_EQ(v.trustedComment, QStringLiteral("产品 2026-01-02 版"));
        // One added line in the manifest must make the same signature fail.
        EXPECT_FALSE(Signature::verify(manifest + "[evil]\n", signature, {*key}).valid);
    }
}

} // namespace
