#pragma once

#include "host/soap/SoapMessage.h"

#include <QDateTime>
#include <QList>
#include <QString>

namespace host {

// One operation call the host received, as the control interface lists it.
struct RecordedCall {
    QString port;
    QString operation;
    Arguments args;
    QString soapAction;  // the header as sent, quotes included
    QString contentType; // the header as sent
    QDateTime time;
};

// The operation calls received, oldest first. The oldest are dropped beyond a
// fixed number, so a long demo run stays small. Passwords are not kept: every
// argument named like one (any name holding "pwd" or "password", case ignored) is
// recorded as "********", whatever the operation (an empty one stays empty, which
// tells "no new password"); an operation its port does not declare is recorded
// without its arguments.
class CallLog {
public:
    void record(RecordedCall call);
    const QList<RecordedCall> &calls() const { return m_calls; }
    void clear() { m_calls.clear(); }

private:
    QList<RecordedCall> m_calls;
};

} // namespace host
