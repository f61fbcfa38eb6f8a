#pragma once

#include <QString>

// Plays a short sound file once, without waiting for it.
class SoundPlayer {
public:
    virtual ~SoundPlayer() = default;
    // fileName is looked up in the working folder ("1.wav", "2.wav"). A sound that
    // cannot be played is the system's default sound; a new sound replaces one
    // still playing.
    virtual void play(const QString &fileName) = 0;
};
