#pragma once

#include "tests/support/NginxProcess.h"
#include "tests/updater/ScriptedServer.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sodium.h>

#include <memory>

namespace updater_test {

inline QByteArray readAll(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

inline void writeFile(const QString &path, const QByteArray &data, const QDateTime &modified = {}) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(data);
    f.flush(); // before the time is set: the close would write and touch it again
    if (modified.isValid())
        f.setFileTime(modified, QFileDevice::FileModificationTime);
}

inline QByteArray sha256(const QByteArray &data) {
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
}

// A minisign key made in the test, signing as minisign does.
class Signer {
public:
    Signer() {
        EXPECT_GE(sodium_init(), 0);
        crypto_sign_keypair(m_public, m_secret);
        randombytes_buf(m_keyId, sizeof m_keyId);
    }
    // The base64 line of the public key file, as "plov.ini" [trust] takes it.
    QByteArray publicKeyLine() const {
        return ("Ed" + QByteArray(reinterpret_cast<const char *>(m_keyId), 8) +
                QByteArray(reinterpret_cast<const char *>(m_public), 32))
            .toBase64();
    }
    // A ".minisig": "ED" (prehashed with BLAKE2b-512) or the legacy "Ed".
    QByteArray
    sign(const QByteArray &message,
         const QByteArray &trustedComment = "timestamp:1 file:Product.htm product=Product channel=stable",
         bool prehashed = true) const {
        QByteArray input = message;
        if (prehashed) {
            input.resize(crypto_generichash_BYTES_MAX);
            crypto_generichash(reinterpret_cast<unsigned char *>(input.data()), crypto_generichash_BYTES_MAX,
                               reinterpret_cast<const unsigned char *>(message.constData()),
                               quint64(message.size()), nullptr, 0);
        }
        const QByteArray signature = detached(input);
        const QByteArray line = (QByteArray(prehashed ? "ED" : "Ed") +
                                 QByteArray(reinterpret_cast<const char *>(m_keyId), 8) + signature)
                                    .toBase64();
        return "untrusted comment: signature from a test key\n" + line +
               "\ntrusted comment: " + trustedComment + "\n" +
               detached(signature + trustedComment).toBase64() + "\n";
    }

private:
    QByteArray detached(const QByteArray &message) const {
        unsigned char sig[crypto_sign_BYTES];
        crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char *>(message.constData()),
                             quint64(message.size()), m_secret);
        return QByteArray(reinterpret_cast<const char *>(sig), sizeof sig);
    }
    unsigned char m_public[crypto_sign_PUBLICKEYBYTES];
    unsigned char m_secret[crypto_sign_SECRETKEYBYTES];
    unsigned char m_keyId[8];
};

inline const QDateTime Old(QDate(2020, 1, 1), QTime(8, 0, 0));
inline const QDateTime Same(QDate(2025, 5, 5), QTime(10, 0, 0));

// A temporary installation ("install/", with "update/" and "backup/") and an
// update server folder ("site/prod/") that nginx serves.
class Installation : public ::testing::Test {
public:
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

    QString inst(const QString &name) const { return QDir(install).filePath(name); }
    QString served(const QString &name) const { return QDir(site).filePath(name); }

    // trust: the lines of section [trust], none when empty.
    void writePlov(const QString &serverBase, const QString &exe = QStringLiteral("qorx.new"),
                   const QByteArray &trust = {}) {
        writeFile(inst(QStringLiteral("plov.ini")),
                  ("[plov]\nSubSys=Product\nexe=" + exe + "\ntimeout_ms=2000\n[update]\n本地服务器=" +
                   serverBase + "\n备用服务器=http://127.0.0.1:1/other\n")
                          .toUtf8() +
                      (trust.isEmpty() ? QByteArray() : "[trust]\n" + trust));
    }
    void writeManifest(const QByteArray &text) { writeFile(served(QStringLiteral("Product.htm")), text); }

    // A whole update: the installation holds an old console, older data, a file
    // as new as the server's and an older copy under the download name; the
    // server offers a new console (with its SHA-256) as "qorx.new", new data
    // ("new data\n"), the same file, two names outside the folder and a new file
    // with a Chinese name. Returns the new console's bytes.
    QByteArray stageWholeUpdate() {
        writePlov(base);
        const QByteArray newConsole = QByteArray(20000, 'Q') + "new console";
        writeFile(served(QStringLiteral("qorx.new")), newConsole);
        writeFile(served(QStringLiteral("data.txt")), "new data\n");
        writeFile(served(QStringLiteral("same.txt")), "server copy of same");
        writeFile(served(QStringLiteral("更新说明.txt")), "fresh file");
        writeManifest("[qorx.new]\ndatetime=2026-01-02 03:04:05\nsha256=" + sha256(newConsole) +
                      "\n"
                      "[data.txt]\ndatetime=2026/1/2 3:04:05\n"
                      "[same.txt]\ndatetime=2025-05-05 10:00:00\n"
                      "[../evil.txt]\ndatetime=2026-01-02 03:04:05\n"
                      "[/tmp/evil.txt]\ndatetime=2026-01-02 03:04:05\n"
                      "[更新说明.txt]\ndatetime=2026-01-02 03:04:05\n");
        writeFile(inst(QStringLiteral("qorx")), "old console");
        writeFile(inst(QStringLiteral("qorx.new")), "older download name", Old);
        writeFile(inst(QStringLiteral("data.txt")), "old data\n", Old);
        writeFile(inst(QStringLiteral("same.txt")), "installed same",
                  Same.addSecs(1)); // odd second: rounds down
        return newConsole;
    }

    QTemporaryDir dir;
    QString install;
    QString site;
    QString base;
    std::unique_ptr<NginxProcess> nginx;
};

// A server whose manifest lists the given files (all dated 2026-01-02): each
// file named "fast*" comes whole (10,000 bytes of 'S'); any other sends its first
// 3,000 bytes and then nothing, holding the connection open.
inline std::unique_ptr<ScriptedServer> slowServer(const QStringList &files) {
    QByteArray manifest;
    for (const QString &name : files)
        manifest += "[" + name.toUtf8() + "]\ndatetime=2026-01-02 03:04:05\n";
    const QByteArray whole(10000, 'S');
    return std::make_unique<ScriptedServer>(
        ScriptedServer::reply("HTTP/1.1 200 OK\r\nContent-Length: 10000\r\n\r\n"),
        [manifest, whole](int fd, const QByteArray &request) {
            if (request.startsWith("GET /prod/Product.htm")) {
                ScriptedServer::send(fd, "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                                             QByteArray::number(manifest.size()) +
                                             "\r\nConnection: close\r\n\r\n" + manifest);
                return ScriptedServer::After::Close;
            }
            const QByteArray head = "HTTP/1.1 206 Partial\r\nContent-Range: bytes 0-9999/10000\r\n"
                                    "Content-Length: 10000\r\n\r\n";
            if (request.startsWith("GET /prod/fast")) {
                ScriptedServer::send(fd, head + whole);
                return ScriptedServer::After::Close;
            }
            ScriptedServer::send(fd, head + whole.left(3000));
            return ScriptedServer::After::KeepOpen;
        });
}

} // namespace updater_test
