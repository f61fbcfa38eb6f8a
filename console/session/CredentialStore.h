#pragma once

#include <QString>

#include <map>

// Where the console remembers the operator's password: the system's credential
// store, never user.ini. Every operation may fail quietly; a password that cannot
// be stored or read is simply not remembered.
class CredentialStore {
public:
    virtual ~CredentialStore() = default;
    // The password remembered for the two accounts, or empty.
    virtual QString read(const QString &siteAccount, const QString &agentAccount) = 0;
    virtual void write(const QString &siteAccount, const QString &agentAccount, const QString &password) = 0;
    virtual void forget(const QString &siteAccount, const QString &agentAccount) = 0;
};

// The desktop's secret service (or the platform's keychain). Calls wait for the
// store with a time limit so that a missing or hung service cannot hold the login.
class KeychainCredentialStore final : public CredentialStore {
public:
    explicit KeychainCredentialStore(int timeoutMs = 5000);
    QString read(const QString &siteAccount, const QString &agentAccount) override;
    void write(const QString &siteAccount, const QString &agentAccount, const QString &password) override;
    void forget(const QString &siteAccount, const QString &agentAccount) override;

private:
    int m_timeoutMs;
};

// Kept in memory for the run only; for tests and for systems without a store.
class MemoryCredentialStore final : public CredentialStore {
public:
    QString read(const QString &siteAccount, const QString &agentAccount) override;
    void write(const QString &siteAccount, const QString &agentAccount, const QString &password) override;
    void forget(const QString &siteAccount, const QString &agentAccount) override;

    std::map<QString, QString> entries;
};

// The key under which a password is kept for the two accounts.
QString credentialKey(const QString &siteAccount, const QString &agentAccount);
