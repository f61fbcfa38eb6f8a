#pragma once

#include "contract/ServiceError.h"

#include <QObject>
#include <QString>

// Sees the outcome of every call the console's service clients make, on the
// thread their replies are handled on: the console learns here that its
// sign-in session has ended (whichever client was refused), and when the
// service answers again after calls failed, so that every poll can end its
// pause at once instead of waiting out its own back-off.
class CallWatch : public QObject {
    Q_OBJECT
public:
    // The fault the service answers a call with when the caller's sign-in
    // session is unknown or has ended.
    static const QString NotSignedInText;
    static bool notSignedIn(const ServiceError &error) {
        return error.kind() == ServiceError::Kind::Fault && error.faultString() == NotSignedInText;
    }

    using QObject::QObject;

    // A call was answered.
    void answered() {
        if (!m_failing)
            return;
        m_failing = false;
        Q_EMIT serviceBack();
    }
    // A call failed; a refusal for want of a session is said apart.
    void failed(const ServiceError &error) {
        if (notSignedIn(error)) {
            Q_EMIT signedOut();
            return;
        }
        if (error.kind() == ServiceError::Kind::Transport || error.kind() == ServiceError::Kind::TimedOut ||
            error.kind() == ServiceError::Kind::HttpStatus)
            m_failing = true;
    }
    // Whether the service failed to answer the last call that reached no answer.
    bool failing() const { return m_failing; }

Q_SIGNALS:
    // A call was refused because the sign-in session is gone.
    void signedOut();
    // The first call answered after calls could not reach the service.
    void serviceBack();

private:
    bool m_failing = false;
};
