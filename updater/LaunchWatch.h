#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <functional>

// Watches a program just started until it has kept running for the settling
// time, or until it ends before: `settled(true)` once it has run that long,
// `settled(false)` as soon as it is found gone. Looked at every 100 ms.
class LaunchWatch : public QObject {
    Q_OBJECT
public:
    static constexpr int LookMs = 100;

    LaunchWatch(std::function<bool()> running, int settleMs, QObject *parent = nullptr);
    void start();
    bool watching() const { return m_look.isActive(); }

Q_SIGNALS:
    void settled(bool running);

private:
    std::function<bool()> m_running;
    int m_settleMs;
    QTimer m_look;
    QElapsedTimer m_since;
};
