#pragma once

#include <QLocalServer>
#include <QObject>
#include <QPointer>
#include <QProcessEnvironment>
#include <QString>
#include <QWidget>

class QWidget;

// Keeps the console to one running instance per desktop session. The first
// instance listens on a local socket readable by the same user only; a later
// start in the same session connects to it, asks it to restore and raise its last
// active window, and then exits. A console of the same user on another display
// starts on its own.
class InstanceGuard : public QObject {
    Q_OBJECT
public:
    enum class State { Undecided, Registered, Redirected, Unguarded };

    // key names the guard; the default is the console's own, per user and
    // desktop session.
    explicit InstanceGuard(QString key = defaultKey(), QObject *parent = nullptr);
    ~InstanceGuard() override;

    // True when another instance is running and has been asked to come to the
    // front; false when this process may go on (registered or unguarded).
    bool RegisterInstance();
    State state() const { return m_state; }

    // The console's key for this process's desktop session.
    static QString defaultKey();
    // The key for a user and the environment of a desktop session: its display
    // (Wayland's, else X's, the screen number left out), or, without a display,
    // the login session (XDG_SESSION_ID).
    static QString keyFor(uint uid, const QProcessEnvironment &environment);
    // How long a second start waits for the running instance to answer.
    static constexpr int AnswerTimeoutMs = 3000;

Q_SIGNALS:
    // A later start asked this instance to come to the front.
    void restoreRequested();

private:
    void onNewConnection();
    bool askRunningInstance();

    QString m_key;
    QLocalServer m_server;
    State m_state = State::Undecided;
};

// Follows which top-level window was active last, and brings the application
// back as a later start asks: minimised windows are restored, and the last active
// window (a modal dialog first) is raised when it is visible and enabled.
class WindowRaiser : public QObject {
    Q_OBJECT
public:
    explicit WindowRaiser(QObject *parent = nullptr);
    // Returns the window that was raised, or nullptr when none could be.
    QWidget *restoreAndRaise();
    QWidget *lastActive() const { return m_last; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWidget> m_last;
};
