#pragma once

#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

// A chat request the service announced and nobody has taken yet.
struct WaitingRequest {
    QString chatCode;
    QString name;      // the name the visitor gave (outside text)
    QString firstLine; // what he wrote first (outside text)
    qint64 sinceMs = 0;
};

// Keeps the agent from missing a request: while one waits in the queue it
// rings every `repeat` seconds (once, for 0), and says which wait, until each
// is taken (by this agent or another) or its visitor leaves. It never touches
// a window: the console shows what it says, without taking the focus.
class RequestAlert : public QObject {
    Q_OBJECT
public:
    static constexpr int DefaultRepeatSeconds = 10;
    // A request that no word ends is forgotten after this long.
    static constexpr qint64 ForgetAfterMs = 10 * 60 * 1000;

    // `nowMs`: the console's clock, in ms since 1970.
    explicit RequestAlert(std::function<qint64()> nowMs, QObject *parent = nullptr);

    void setRepeatSeconds(int seconds);
    int repeatSeconds() const { return m_repeatSeconds; }

    // A request entered the queue.
    void announced(const WaitingRequest &request);
    // The request was taken, or its visitor left: it no longer waits.
    void ended(const QString &chatCode);
    void clear();

    const QList<WaitingRequest> &waiting() const { return m_waiting; }
    QTimer *timer() { return &m_repeat; }

Q_SIGNALS:
    // The sound, the notification and the task bar: time to ask for attention.
    void ring();
    // The requests that wait changed (empty: all quiet again).
    void waitingChanged(const QList<WaitingRequest> &waiting);

private:
    void forgetOld();

    QList<WaitingRequest> m_waiting;
    QTimer m_repeat;
    int m_repeatSeconds = DefaultRepeatSeconds;
    std::function<qint64()> m_now;
};
Q_DECLARE_METATYPE(WaitingRequest)
