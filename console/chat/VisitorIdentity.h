#pragma once

#include <QString>
#include <QStringList>

// Who the visitor of a chat is, as the service's event channel announced the
// request: the name he gave, the page he came from, his browser and when his
// request entered the queue. Outside text, bounded, shown as plain text only.
struct VisitorIdentity {
    static constexpr int NameMax = 32;
    static constexpr int ReferrerMax = 200;
    static constexpr int BrowserMax = 200;

    QString name;
    QString referrer;
    QString browser;
    // When the request was queued and handed to the slot (ms since 1970; 0 when
    // unknown).
    qint64 queuedMs = 0;
    qint64 handedMs = 0;

    bool known() const { return !name.isEmpty() || !referrer.isEmpty() || !browser.isEmpty(); }
    // Seconds the visitor waited for an agent; -1 when unknown.
    int waitedSeconds() const {
        return queuedMs > 0 && handedMs >= queuedMs ? int((handedMs - queuedMs) / 1000) : -1;
    }
    QString waitedText() const {
        const int s = waitedSeconds();
        if (s < 0)
            return {};
        return s < 60 ? QStringLiteral("%1 秒").arg(s)
                      : QStringLiteral("%1 分 %2 秒").arg(s / 60).arg(s % 60);
    }
    // The facts as lines ("姓名：…"), the known ones only.
    QStringList lines() const {
        QStringList out;
        if (!name.isEmpty())
            out << QStringLiteral("姓名：") + name;
        if (!referrer.isEmpty())
            out << QStringLiteral("来自：") + referrer;
        if (!browser.isEmpty())
            out << QStringLiteral("浏览器：") + browser;
        if (waitedSeconds() >= 0)
            out << QStringLiteral("等待：") + waitedText();
        return out;
    }
};
