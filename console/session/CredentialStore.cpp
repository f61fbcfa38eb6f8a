/*
 * Keeps passwords under a "site/agent" key, either in the system keychain through QtKeychain jobs
 * under the service name "qorx" or in a std::map. Each keychain call builds a job, runs it
 * synchronously inside a local event loop with a time limit, then schedules its deletion. Failures
 * never propagate: a read gives an empty string, and write or forget results are dropped.
 */
#include "console/session/CredentialStore.h"

#include <QEventLoop>
#include <QTimer>

#include <qt6keychain/keychain.h>

namespace {

// Every entry of the console lives under this one service name.
const QString ServiceName = QStringLiteral("qorx");

// Runs a keychain job to its end or to the time limit; true when it succeeded.
bool runJob(QKeychain::Job &job, int timeoutMs) {
    // With auto-delete off, the job survives its finished signal, so error() and textData() can
    // still be read afterwards; callers delete it themselves.
    job.setAutoDelete(false);
    QEventLoop loop;
    bool finished = false;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, [&] {
        finished = true;
        loop.quit();
    });
    // On time-out the loop quits with finished still false, so the result is false even if the job
    // finishes later.
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    job.start();
    // A job that finished inside start() has already quit the loop; exec() would then block until
    // the timer fired.
    if (!finished)
        loop.exec();
    return finished && job.error() == QKeychain::NoError;
}

} // namespace

QString credentialKey(const QString &siteAccount, const QString &agentAccount) {
    // For example "shop" and "agent1" give "shop/agent1".
    return siteAccount + QLatin1Char('/') + agentAccount;
}

KeychainCredentialStore::KeychainCredentialStore(int timeoutMs)
    : m_timeoutMs(timeoutMs) {}

QString KeychainCredentialStore::read(const QString &siteAccount, const QString &agentAccount) {
    auto *job = new QKeychain::ReadPasswordJob(ServiceName);
    // Without the insecure fallback, the password is never written to a plain file when no
    // keychain is available.
    job->setInsecureFallback(false);
    job->setKey(credentialKey(siteAccount, agentAccount));
    const bool ok = runJob(*job, m_timeoutMs);
    // A time-out or any job error gives an empty password, the same as nothing stored.
    const QString password = ok ? job->textData() : QString();
    // Deferred to the event loop, so a job still running after a time-out is deleted there rather
    // than under its own feet.
    job->deleteLater();
    return password;
}

void KeychainCredentialStore::write(const QString &siteAccount, const QString &agentAccount,
                                    const QString &password) {
    auto *job = new QKeychain::WritePasswordJob(ServiceName);
    job->setInsecureFallback(false);
    job->setKey(credentialKey(siteAccount, agentAccount));
    job->setTextData(password);
    // The outcome is ignored; a failed write leaves the password unremembered.
    runJob(*job, m_timeoutMs);
    job->deleteLater();
}

void KeychainCredentialStore::forget(const QString &siteAccount, const QString &agentAccount) {
    auto *job = new QKeychain::DeletePasswordJob(ServiceName);
    job->setInsecureFallback(false);
    job->setKey(credentialKey(siteAccount, agentAccount));
    runJob(*job, m_timeoutMs);
    job->deleteLater();
}

QString MemoryCredentialStore::read(const QString &siteAccount, const QString &agentAccount) {
    const auto it = entries.find(credentialKey(siteAccount, agentAccount));
    // An unknown key gives an empty string.
    return it == entries.end() ? QString() : it->second;
}

void MemoryCredentialStore::write(const QString &siteAccount, const QString &agentAccount,
                                  const QString &password) {
    // Overwrites any earlier password for the same pair.
    entries[credentialKey(siteAccount, agentAccount)] = password;
}

void MemoryCredentialStore::forget(const QString &siteAccount, const QString &agentAccount) {
    // Erasing a key that is absent changes nothing.
    entries.erase(credentialKey(siteAccount, agentAccount));
}
