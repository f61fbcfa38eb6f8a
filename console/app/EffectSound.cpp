#include "console/app/EffectSound.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

void EffectSound::play(const QString &fileName) {
    const QString path = QDir::current().absoluteFilePath(fileName);
    if (!QFileInfo::exists(path))
        return;
    m_effect.stop();
    const QUrl source = QUrl::fromLocalFile(path);
    if (m_effect.source() != source)
        m_effect.setSource(source);
    m_effect.play();
}
