#pragma once

#include "core/SoundPlayer.h"

#include <QSoundEffect>

#include <functional>

// Plays the console's wave files from the working folder. One sound at a time:
// a new one replaces one still playing. A file that is missing or cannot be
// played sounds the system's default sound instead.
class EffectSound final : public SoundPlayer {
public:
    // `beep`: the system's default sound (QApplication::beep).
    explicit EffectSound(std::function<void()> beep = {});
    void play(const QString &fileName) override;

private:
    QSoundEffect m_effect;
    std::function<void()> m_beep;
};
