// The credential store through the desktop's secret service, where there is one.
#include "console/session/CredentialStore.h"
#include "tests/support/Printers.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

TEST(KeychainCredentialStore, WithoutAStoreNothingIsRememberedAndNothingHangs) {
    // The test machines have no desktop secret service: the password is simply
    // not remembered, within the time limit.
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        GTEST_SKIP() << "a session bus is present";
    KeychainCredentialStore store(2000);
    QElapsedTimer clock;
    clock.start();
    store.write(QStringLiteral("demo"), QStringLiteral("admin"), QStringLiteral("secret"));
    EXPECT_TRUE(store.read(QStringLiteral("demo"), QStringLiteral("admin")).isEmpty());
    store.forget(QStringLiteral("demo"), QStringLiteral("admin"));
    EXPECT_LT(clock.elapsed(), 7000);
}

TEST(KeychainCredentialStore, RemembersAndForgetsThroughTheSecretService) {
    // Run by the keyring test, inside a session bus with an unlocked keyring.
    if (qEnvironmentVariable("QORX_SECRET_SERVICE") != QLatin1String("1"))
        GTEST_SKIP() << "no secret service set up for this run";
    KeychainCredentialStore store(10000);
    store.write(QStringLiteral("岚舟"), QStringLiteral("admin"), QStringLiteral("pw1"));
    EXPECT_EQ(store.read(QStringLiteral("岚舟"), QStringLiteral("admin")), QStringLiteral("pw1"));
    store.write(QStringLiteral("岚舟"), QStringLiteral("admin"), QStringLiteral("pw2"));
    EXPECT_EQ(store.read(QStringLiteral("岚舟"), QStringLiteral("admin")), QStringLiteral("pw2"));
    EXPECT_TRUE(store.read(QStringLiteral("岚舟"), QStringLiteral("kefu1")).isEmpty());
    store.forget(QStringLiteral("岚舟"), QStringLiteral("admin"));
    EXPECT_TRUE(store.read(QStringLiteral("岚舟"), QStringLiteral("admin")).isEmpty());
}
