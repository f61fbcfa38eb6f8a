#include "core/PasswordHash.h"

#include "tests/support/Printers.h"

#include <gtest/gtest.h>

#include <type_traits>

namespace {

// A hash and a password cannot be swapped in a call, nor a stored text used as a
// hash without saying so.
static_assert(!std::is_invocable_v<decltype(&verifyPassword), const QString &, const QString &>);
static_assert(!std::is_invocable_v<decltype(&verifyPassword), const QString &, const PasswordHash &>);
static_assert(!std::is_invocable_v<decltype(&hashPassword), const PasswordHash &>);
static_assert(!std::is_convertible_v<QString, PasswordHash>);

TEST(PasswordHash, HashesAreSaltedAndVerify) {
    const QString password = QStringLiteral("Pa55-密码");
    const PasswordHash hash = hashPassword(password);
    EXPECT_TRUE(hash.text().startsWith(QStringLiteral("$argon2id$"))) << hash.text().toStdString();
    EXPECT_FALSE(hash.text().contains(password));
    // A fresh salt every time: two hashes of one password differ, and both verify.
    const PasswordHash again = hashPassword(password);
    EXPECT_NE(hash, again);
    EXPECT_TRUE(verifyPassword(hash, password));
    EXPECT_TRUE(verifyPassword(again, password));
    // What was stored and read back verifies the same.
    EXPECT_TRUE(verifyPassword(PasswordHash(QString(hash.text())), password));
}

// The service host's older stored form, made with an independent PBKDF2-HMAC-SHA256.
TEST(PasswordHash, TheHostsOlderFormStillVerifies) {
    const QString salt = QStringLiteral("a1b2c3d4e5f60718293a4b5c6d7e8f90");
    auto older = [&](const char *iterations, const char *hash) {
        return PasswordHash(QStringLiteral("pbkdf2-sha256$%1$%2$%3")
                                .arg(QLatin1String(iterations), salt, QLatin1String(hash)));
    };
    const PasswordHash stored =
        older("4096", "bdad1143144959710259ea9fc52c0ce27a2dfbac6f71bee5d5a9f3b82511ad3b");
    EXPECT_TRUE(verifyPassword(stored, QStringLiteral("Pa55-密码")));
    EXPECT_TRUE(verifyPassword(
        PasswordHash(QStringLiteral("pbkdf2-sha256$4096$00112233445566778899aabbccddeeff$"
                                    "c09589ab4cbc226bb922406238de4f2a47e916d38439f1d0611877d03b17b24a")),
        QStringLiteral("admin123")));
    // The older form hashed the empty password as any other.
    EXPECT_TRUE(verifyPassword(
        older("4096", "5affb8041b18e1ee06a538195e0f431cc2acbb2f304f3bb11a40879757e50486"), QString()));
    // The longest key accepted, 64 bytes.
    EXPECT_TRUE(
        verifyPassword(older("1", "4e351f579680197aad61df84cf673792b87d64320212f14e9c99aafcbd5201843072b93e"
                                  "f80a90fc70b7a6ed9a4d8d0dff5667d171312dadd364b8a2ff1ce694"),
                       QStringLiteral("secret")));
    // A key longer than one block of the hash function.
    EXPECT_TRUE(verifyPassword(
        older("1", "4e351f579680197aad61df84cf673792b87d64320212f14e9c99aafcbd5201843072b93ef80a90fc"),
        QStringLiteral("secret")));

    struct Case {
        const char *name;
        PasswordHash hash;
        QString password;
    };
    const Case rejected[] = {
        {"wrong password", stored, QStringLiteral("pa55-密码")},
        {"empty password", stored, QString()},
        {"other iteration count",
         older("4095", "bdad1143144959710259ea9fc52c0ce27a2dfbac6f71bee5d5a9f3b82511ad3b"),
         QStringLiteral("Pa55-密码")},
        {"no iterations", older("0", "bdad1143144959710259ea9fc52c0ce27a2dfbac6f71bee5d5a9f3b82511ad3b"),
         QStringLiteral("Pa55-密码")},
        {"empty hash part", older("4096", ""), QStringLiteral("Pa55-密码")},
        {"missing part", PasswordHash(QStringLiteral("pbkdf2-sha256$4096$") + salt),
         QStringLiteral("Pa55-密码")},
        // A stored hash cannot make a check run for minutes: beyond the bounds a
        // hash that would match is refused without being computed.
        {"more than a million iterations",
         older("1000001", "b549c0d63dabca513518542d036b13bedf63ca9e64c55ef440f8ce94066af042"),
         QStringLiteral("secret")},
        {"iterations beyond an int", older("99999999999", "bdad11"), QStringLiteral("secret")},
        {"a key of more than 64 bytes",
         older("1",
               "4e351f579680197aad61df84cf673792b87d64320212f14e9c99aafcbd5201843072b93ef80a90fc70b7a6ed9a"
               "4d8d0dff5667d171312dadd364b8a2ff1ce694ff"),
         QStringLiteral("secret")},
    };
    for (const Case &c : rejected)
        EXPECT_FALSE(verifyPassword(c.hash, c.password)) << c.name;
}

// A hash that verified is replaced when it is of the older form or made with
// other limits than a new one would be.
TEST(PasswordHash, OlderHashesNeedRehashing) {
    const struct {
        const char *name;
        PasswordHash hash;
        bool needs;
    } cases[] = {
        {"a new hash", hashPassword(QStringLiteral("pw")), false},
        {"the empty hash", PasswordHash(QString()), false},
        {"the older PBKDF2 form",
         PasswordHash(QStringLiteral("pbkdf2-sha256$4096$00112233445566778899aabbccddeeff$"
                                     "c09589ab4cbc226bb922406238de4f2a47e916d38439f1d0611877d03b17b24a")),
         true},
        {"Argon2id with other limits",
         PasswordHash(QStringLiteral("$argon2id$v=19$m=8,t=1,p=1$c29tZXNhbHRzb21lc2FsdA$"
                                     "0000000000000000000000000000000000000000000")),
         true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(passwordNeedsRehash(c.hash), c.needs) << c.name;
}

TEST(PasswordHash, VerifyRejects) {
    const PasswordHash hash = hashPassword(QStringLiteral("secret"));
    struct Case {
        const char *name;
        PasswordHash hash;
        QString password;
    };
    const Case cases[] = {
        {"wrong password", hash, QStringLiteral("Secret")},
        {"empty password against a hash", hash, QString()},
        {"stored empty, password given", PasswordHash(), QStringLiteral("secret")},
        {"not a hash", PasswordHash(QStringLiteral("secret")), QStringLiteral("secret")},
        {"damaged hash", PasswordHash(hash.text().left(hash.text().size() - 4)), QStringLiteral("secret")},
        {"non-Latin hash text", PasswordHash(QStringLiteral("$argon2id$密码")), QStringLiteral("secret")},
    };
    for (const Case &c : cases)
        EXPECT_FALSE(verifyPassword(c.hash, c.password)) << c.name;
}

TEST(PasswordHash, AnEmptyPasswordStaysEmpty) {
    EXPECT_TRUE(hashPassword(QStringLiteral("")).isEmpty());
    EXPECT_FALSE(hashPassword(QStringLiteral("")).isNull());
    EXPECT_TRUE(hashPassword(QString()).isNull());
    EXPECT_TRUE(verifyPassword(PasswordHash(), QString()));
}

} // namespace
