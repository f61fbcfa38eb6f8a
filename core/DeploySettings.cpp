/*
 * Reads an installation's addresses and time limits from a UTF-8 INI file into a DeploySettings
 * value. Any key that is absent keeps the struct's default. Two helpers build URLs without doubled
 * slashes.
 */
#include "core/DeploySettings.h"

#include "core/IniFile.h"

#include <QCoreApplication>
#include <QDir>

namespace {
// Falls back on a missing, unparsable, zero or negative value. A blank timeout_ms or ftp_port=0
// therefore keeps the default instead of giving a zero limit or port.
int intValue(const IniFile &ini, const char *section, const char *key, int fallback) {
    bool ok = false;
    const int v = ini.value(QLatin1String(section), QLatin1String(key)).toInt(&ok);
    return ok && v > 0 ? v : fallback;
}

QString stripSlash(QString s) {
    while (s.endsWith(QLatin1Char('/')))
        s.chop(1);
    return s;
}
} // namespace

DeploySettings DeploySettings::load(const QString &path) {
    IniFile ini(path, IniFile::Encoding::Utf8);
    // A missing or unreadable file leaves IniFile with no sections, so every field below keeps its
    // default.
    ini.load();
    DeploySettings s;
    s.serviceBase = stripSlash(ini.value(QStringLiteral("service"), QStringLiteral("base")));
    s.makerSite = stripSlash(ini.value(QStringLiteral("maker"), QStringLiteral("site")));
    s.fileServerHost = ini.value(QStringLiteral("fileserver"), QStringLiteral("host"));
    s.ftpPort = intValue(ini, "fileserver", "ftp_port", 21);
    s.fileServerHttpBase = stripSlash(ini.value(QStringLiteral("fileserver"), QStringLiteral("http_base")));
    // The struct's own values serve as fallbacks, so a bad entry keeps the HttpTimeouts defaults.
    s.timeouts.connectMs = intValue(ini, "service", "connect_timeout_ms", s.timeouts.connectMs);
    s.timeouts.totalMs = intValue(ini, "service", "timeout_ms", s.timeouts.totalMs);
    // Any value other than off, 0, false or no (case and surrounding blanks ignored) turns events
    // on, and that includes an absent key, which reads as empty.
    const QString events = ini.value(QStringLiteral("service"), QStringLiteral("events")).trimmed().toLower();
    s.events = !(events == QLatin1String("off") || events == QLatin1String("0") ||
                 events == QLatin1String("false") || events == QLatin1String("no"));
    return s;
}

DeploySettings DeploySettings::loadBesideProgram() {
    return load(QDir(QCoreApplication::applicationDirPath()).filePath(QLatin1String(FileName)));
}

QString DeploySettings::fileDownloadBase() const {
    return fileServerHttpBase.isEmpty() ? QStringLiteral("http://") + fileServerHost : fileServerHttpBase;
}

QString DeploySettings::join(const QString &base, const QString &path) {
    QString b = stripSlash(base);
    if (path.startsWith(QLatin1Char('/')))
        return b + path;
    return b + QLatin1Char('/') + path;
}
