/*
 * Plays one wave file at a time through a single sound effect, and falls back to the beep when the
 * file is missing or fails to load.
 */
#include "console/app/EffectSound.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

EffectSound::EffectSound(std::function<void()> beep)
    : m_beep(beep ? std::move(beep) : std::function<void()>(&QApplication::beep)) {
    QObject::connect(&m_effect, &QSoundEffect::statusChanged, &m_effect, [this] {
        if (m_effect.status() == QSoundEffect::Error)
            m_beep();
    });
}

void EffectSound::play(const QString &fileName) {
    const QString path = QDir::current().absoluteFilePath(fileName);
    if (!QFileInfo::exists(path)) {
        m_beep();
        return;
    }
    m_effect.stop();
    const QUrl source = QUrl::fromLocalFile(path);
    // The same source is not set again, so a repeated sound is not reloaded.
    if (m_effect.source() != source)
        m_effect.setSource(source);
    m_effect.play();
}
