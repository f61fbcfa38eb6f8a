#pragma once

// A login port answering CheckUser from the test, recording every call.

#include "contract/Ports.h"
#include "contract/ServiceError.h"

#include <QStringList>

#include <optional>

struct ScriptedLogin : LoginPort {
    QList<QStringList> calls;
    QString reply = QStringLiteral("C1001");
    bool fail = false;
    std::optional<ServiceError> error; // raised by CheckUser when set
    QString CheckUser(const QString &c, const QString &u, const QString &p, const QString &s) override {
        calls.append({c, u, p, s});
        if (fail)
            throw ServiceError(ServiceError::Kind::Transport, QStringLiteral("connection refused"));
        if (error)
            throw *error;
        return reply;
    }
    bool SetState(const QString &, const QString &, const QString &) override { return true; }
};
