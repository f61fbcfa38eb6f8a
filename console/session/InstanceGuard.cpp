#include "console/session/InstanceGuard.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <QLockFile>
#include <QRegularExpression>
#include <QWidget>

#include <unistd.h>

namespace {
constexpr char RestoreRequest[] = "restore\n";
constexpr char RestoreAnswer[] = "ok\n";
} // namespace

InstanceGuard::InstanceGuard(QString key, QObject *parent)
    : QObject(parent)
    , m_key(std::move(key)) {
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&m_server, &QLocalServer::newConnection, this, &InstanceGuard::onNewConnection);
}

InstanceGuard::~InstanceGuard() = default;

QString InstanceGuard::defaultKey() {
    return keyFor(::getuid(), QProcessEnvironment::systemEnvironment());
}

QString InstanceGuard::keyFor(uint uid, const QProcessEnvironment &environment) {
    QString session;
    const QString wayland = environment.value(QStringLiteral("WAYLAND_DISPLAY"));
    QString x11 = environment.value(QStringLiteral("DISPLAY"));
    if (!wayland.isEmpty()) {
        session = QStringLiteral("wayland:") + wayland;
    } else if (!x11.isEmpty()) {
        // ":0" and ":0.1" are screens of one display, so of one desktop.
        static const QRegularExpression screen(QStringLiteral("\\.\\d+$"));
        x11.remove(screen);
        session = QStringLiteral("x11:") + x11;
    } else {
        session = QStringLiteral("session:") + environment.value(QStringLiteral("XDG_SESSION_ID"));
    }
    // A socket name holds no slashes and stays short: the session is hashed.
    const QByteArray hash =
        QCryptographicHash::hash(session.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    return QStringLiteral("qorx-CAF49BBB-AF40-4FDE-8757-51D5AEB5BBBF-%1-%2")
        .arg(uid)
        .arg(QString::fromLatin1(hash));
}

bool InstanceGuard::RegisterInstance() {
    // The lock makes test-and-listen one step between processes starting at the
    // same instant. A lock left by a crashed process is stale and is taken over.
    QLockFile lock(QDir(QDir::tempPath()).filePath(m_key + QStringLiteral(".lock")));
    lock.setStaleLockTime(0);
    const bool locked = lock.tryLock(10000);

    if (askRunningInstance()) {
        m_state = State::Redirected;
        return true;
    }
    // Nobody answered: whatever socket file is left belongs to a dead instance.
    QLocalServer::removeServer(m_key);
    m_state = m_server.listen(m_key) ? State::Registered : State::Unguarded;
    if (locked)
        lock.unlock();
    return false;
}

bool InstanceGuard::askRunningInstance() {
    QLocalSocket socket;
    socket.connectToServer(m_key);
    if (!socket.waitForConnected(1000))
        return false;
    socket.write(RestoreRequest);
    socket.waitForBytesWritten(1000);
    // A hung instance does not hold this start for ever: past the time-out the
    // request stands unanswered and this process exits all the same.
    QElapsedTimer clock;
    clock.start();
    while (!socket.canReadLine() && clock.elapsed() < AnswerTimeoutMs) {
        if (!socket.waitForReadyRead(int(AnswerTimeoutMs - clock.elapsed())))
            break;
    }
    return true;
}

void InstanceGuard::onNewConnection() {
    while (QLocalSocket *socket = m_server.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            while (socket->canReadLine()) {
                if (socket->readLine() == RestoreRequest) {
                    Q_EMIT restoreRequested();
                    socket->write(RestoreAnswer);
                    socket->flush();
                }
            }
        });
    }
}

WindowRaiser::WindowRaiser(QObject *parent)
    : QObject(parent) {
    qApp->installEventFilter(this);
}

bool WindowRaiser::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::WindowActivate && watched->isWidgetType()) {
        auto *w = static_cast<QWidget *>(watched);
        if (w->isWindow())
            m_last = w;
    }
    return QObject::eventFilter(watched, event);
}

QWidget *WindowRaiser::restoreAndRaise() {
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w->isVisible() && (w->windowState() & Qt::WindowMinimized))
            w->setWindowState((w->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    }
    QWidget *target = QApplication::activeModalWidget();
    if (!target)
        target = m_last;
    if (!target || !target->isVisible() || !target->isEnabled())
        return nullptr;
    target->raise();
    target->activateWindow();
    return target;
}
