#pragma once

#include <QDateTime>

// The one source of the current time, so that times shown and file names made
// from it can be fixed in tests.
class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
};

class SystemClock final : public Clock {
public:
    QDateTime now() const override { return QDateTime::currentDateTime(); }
};
