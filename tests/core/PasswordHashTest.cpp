#include "core/PasswordHash.h"

#include "tests/support/Printers.h"

#include <gtest/gtest.h>

namespace {

TEST(PasswordHash, HashesAreSaltedAndVerify) {
    const QString password = QStringLiteral("Pa55-密码");
    const QString hash = hashPassword(password);
    EXPECT_TRUE(hash.startsWith(QStringLiteral("$argon2id$"))) << hash.toStdString();
    EXPECT_FALSE(hash.contains(password));
    // A fresh salt every time: two hashes of one password differ, and both verify.
    const QString again = hashPassword(password);
    EXPECT_NE(hash, again);
    EXPECT_TRUE(verifyPassword(hash, password));
    EXPECT_TRUE(verifyPassword(again, password));
}

TEST(PasswordHash, VerifyRejects) {
    const QString hash = hashPassword(QStringLiteral("secret"));
    struct Case {
        const char *name;
        QString hash;
        QString password;
    };
    const Case cases[] = {
        {"wrong password", hash, QStringLiteral("Secret")},
        {"empty password against a hash", hash, QString()},
        {"stored empty, password given", QString(), QStringLiteral("secret")},
        {"not a hash", QStringLiteral("secret"), QStringLiteral("secret")},
        {"damaged hash", hash.left(hash.size() - 4), QStringLiteral("secret")},
        {"non-Latin hash text", QStringLiteral("$argon2id$密码"), QStringLiteral("secret")},
    };
    for (const Case &c : cases)
        EXPECT_FALSE(verifyPassword(c.hash, c.password)) << c.name;
}

TEST(PasswordHash, AnEmptyPasswordStaysEmpty) {
    EXPECT_TRUE(hashPassword(QStringLiteral("")).isEmpty());
    EXPECT_FALSE(hashPassword(QStringLiteral("")).isNull());
    EXPECT_TRUE(hashPassword(QString()).isNull());
    EXPECT_TRUE(verifyPassword(QString(), QString()));
}

} // namespace
