// Files the host serves as they are: the face pictures of the chat window at
// "/img/gb2312/face/NNN.gif" (bundled, ":/faces/"), and the file server's files
// at "/user/files/NAME" from the folder given with --files, which is where the
// FTP server stores the console's uploads. Only plain file names inside that
// folder are served; anything else is 404.
#include "host/program/StaticFilesHandler.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

namespace host {

namespace {

// Larger files are not read into memory to be sent.
constexpr qint64 kMaxServedBytes = 64 * 1024 * 1024;

HttpReply notFound() {
    return HttpReply::text(404, "not found\n");
}

HttpReply fileReply(const QString &path, const QByteArray &contentType) {
    QFile file(path);
    if (file.size() > kMaxServedBytes)
        return HttpReply::text(413, "too large to serve\n");
    if (!file.open(QIODevice::ReadOnly))
        return notFound();
    HttpReply r;
    r.contentType = contentType;
    r.body = file.readAll();
    r.headers = {{"X-Content-Type-Options", "nosniff"}};
    return r;
}

} // namespace

bool StaticFilesHandler::serves(const QString &path) {
    return path.startsWith(QLatin1String("/img/gb2312/face/"), Qt::CaseInsensitive) ||
           path.startsWith(QLatin1String("/user/files/"));
}

HttpReply StaticFilesHandler::reply(const HttpRequest &request) const {
    if (request.method != "GET" && request.method != "HEAD")
        return HttpReply::text(405, "method not allowed\n");
    const QString &path = request.path;
    static const QRegularExpression face(QStringLiteral(R"(^/img/gb2312/face/(\d{3})\.gif$)"),
                                         QRegularExpression::CaseInsensitiveOption);
    if (const QRegularExpressionMatch m = face.match(path); m.hasMatch()) {
        const QString picture = QStringLiteral(":/faces/%1.gif").arg(m.captured(1));
        return QFile::exists(picture) ? fileReply(picture, "image/gif") : notFound();
    }

    const QString name = path.mid(QStringLiteral("/user/files/").size());
    if (m_filesDir.isEmpty() || name.isEmpty() || name.contains(QLatin1Char('/')) ||
        name.contains(QLatin1Char('\\')) || name == QLatin1String(".") || name == QLatin1String("..") ||
        name.contains(QChar(0)))
        return notFound();
    const QDir dir(m_filesDir);
    const QFileInfo info(dir.filePath(name));
    // A link in the folder could point anywhere: only regular files that really
    // lie in it are served.
    if (!info.isFile() || QFileInfo(info.canonicalFilePath()).absolutePath() != dir.canonicalPath())
        return notFound();
    HttpReply r = fileReply(info.filePath(), "application/octet-stream");
    if (r.status == 200)
        r.headers.append({"Content-Disposition",
                          "attachment; filename*=UTF-8''" + QUrl::toPercentEncoding(info.fileName())});
    return r;
}

} // namespace host
