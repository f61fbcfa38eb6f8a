#pragma once

#include <QHash>
#include <QSet>
#include <QString>

#include <algorithm>
#include <iterator>

namespace host {

// The sign-in pauses this host has learnt of from the store, kept in memory on
// the event loop, so that an attempt refused during one costs neither a password
// check nor a store step. The store stays the authority: a pause that another
// host started is learnt at this host's next attempt that reaches the store.
class SignInPauses {
public:
    bool paused(const QString &subject, qint64 now) const { return m_until.value(subject, 0) > now; }
    void learn(const QString &subject, qint64 until, qint64 now) {
        if (until <= now) {
            m_until.remove(subject);
            return;
        }
        if (m_until.size() >= kMostKept)
            prune(now);
        m_until[subject] = std::max(until, m_until.value(subject, 0));
    }
    void forget(const QString &subject) { m_until.remove(subject); }

    // Device cookies the store did not know for the account they were sent with:
    // such a client is held back like one without a cookie, at once.
    bool untrusted(const QString &deviceKey) const { return m_untrusted.contains(deviceKey); }
    void distrust(const QString &deviceKey) {
        if (m_untrusted.size() >= kMostKept)
            m_untrusted.clear();
        m_untrusted.insert(deviceKey);
    }

private:
    static constexpr qsizetype kMostKept = 100000;
    void prune(qint64 now) {
        for (auto it = m_until.begin(); it != m_until.end();)
            it = it.value() <= now ? m_until.erase(it) : std::next(it);
        // Still full of live pauses: the oldest knowledge goes, the store keeps it.
        if (m_until.size() >= kMostKept)
            m_until.clear();
    }
    QHash<QString, qint64> m_until;
    QSet<QString> m_untrusted;
};

} // namespace host
