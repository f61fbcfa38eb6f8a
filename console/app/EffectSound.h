#pragma once

#include "core/SoundPlayer.h"

#include <QSoundEffect>

// Plays the console's wave files from the working folder. One sound at a time:
// a new one replaces one still playing. A file that is missing or cannot be
// played is silence.
class EffectSound final : public SoundPlayer {
public:
    void play(const QString &fileName) override;

private:
    QSoundEffect m_effect;
};
