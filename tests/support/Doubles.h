#pragma once

// Doubles of the console's seams shared by the tests: a clock the test sets and
// a sound player that records what it was asked to play.

#include "core/Clock.h"
#include "core/SoundPlayer.h"

#include <QDateTime>
#include <QStringList>

class FixedClock final : public Clock {
public:
    explicit FixedClock(QDateTime at = QDateTime(QDate(2024, 3, 7), QTime(9, 5, 7)))
        : time(std::move(at)) {}
    QDateTime time;
    QDateTime now() const override { return time; }
};

class RecordingSound final : public SoundPlayer {
public:
    QStringList played;
    void play(const QString &fileName) override { played << fileName; }
};
