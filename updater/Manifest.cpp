/*
 * Helpers applied to manifest entries: a name check that keeps section names inside the program
 * folder, date parsing, file dates rounded to two seconds, server addresses and SHA-256 hashes of
 * local files. Each function stands alone and shares no state.
 */
#include "updater/Manifest.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QStringList>
#include <QUrl>

namespace Manifest {

bool isSafeName(const QString &name) {
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')))
        return false;
    // Refusing backslash and colon here leaves "/" as the only separator, so "a\..\b" cannot get
    // past the per-part check below.
    for (QChar c : name) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || c == QLatin1Char('\\') || c == QLatin1Char(':'))
            return false;
    }
    const QStringList parts = name.split(QLatin1Char('/'));
    for (const QString &part : parts) {
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            return false;
        // A part made only of spaces, such as "a/ /b", is refused as well.
        if (part.trimmed().isEmpty())
            return false;
    }
    return true;
}

std::optional<QDateTime> parseDateTime(const QString &text) {
    const QString t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    static const char *const formats[] = {"yyyy-MM-dd HH:mm:ss", "yyyy-MM-dd HH:mm", "yyyy/M/d H:mm:ss",
                                          "yyyy/M/d H:mm",       "yyyy-M-d H:mm:ss", "yyyy-MM-ddTHH:mm:ss"};
    // The fixed formats are tried in order and the first valid parse wins; only after all fail are
    // the locale's forms tried.
    for (const char *format : formats) {
        const QDateTime dt = QDateTime::fromString(t, QLatin1String(format));
        if (dt.isValid())
            return dt;
    }
    const QLocale locale;
    for (QLocale::FormatType type : {QLocale::ShortFormat, QLocale::LongFormat}) {
        const QDateTime dt = locale.toDateTime(t, type);
        if (dt.isValid())
            return dt;
    }
    return std::nullopt;
}

QDateTime fileDate(const QString &path) {
    QDateTime t = QFileInfo(path).lastModified().toLocalTime();
    const QTime time = t.time();
    // Clearing bit 0 of the seconds rounds odd seconds down: 12:30:47 becomes 12:30:46, and
    // milliseconds are dropped.
    t.setTime(QTime(time.hour(), time.minute(), time.second() & ~1));
    return t;
}

QString fileAddress(const QString &base, const QString &name) {
    QStringList parts = name.split(QLatin1Char('/'));
    // Each part is encoded on its own so the "/" separators survive; a space becomes %20.
    for (QString &part : parts)
        part = QString::fromLatin1(QUrl::toPercentEncoding(part));
    return base + parts.join(QLatin1Char('/'));
}

QByteArray sha256Hex(const QString &path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // A read that fails partway returns empty, the same as a file that cannot be opened.
    if (!hash.addData(&f))
        return {};
    return hash.result().toHex();
}

} // namespace Manifest
