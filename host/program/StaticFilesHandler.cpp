// Files the host serves as they are: the face pictures of the chat window at
// "/img/gb2312/face/NNN.gif" (bundled, ":/faces/"), and the file server's files
// at "/user/files/NAME" from the folder given with --files, which is where the
// FTP server stores the console's uploads. Only plain file names inside that
// folder are served; anything else is 404. The folder's files are sent from the
// open file as the client reads them (never read into memory), whole or one byte
// range ("Range: bytes=FIRST-LAST", "FIRST-" or "-SUFFIX"; a list of ranges gets
// the whole file).
#include "host/program/StaticFilesHandler.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <optional>

namespace host {

namespace {

HttpReply notFound() {
    return HttpReply::text(404, "not found\n");
}

// A bundled picture, small and in memory already.
HttpReply resourceReply(const QString &path, const QByteArray &contentType) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return notFound();
    HttpReply r;
    r.contentType = contentType;
    r.body = file.readAll();
    r.headers = {{"X-Content-Type-Options", "nosniff"}};
    return r;
}

struct ByteRange {
    qint64 first = 0;
    qint64 length = 0;
};

// The one range a Range header asks for in a file of `size` bytes: nullopt for the
// whole file (no header, another unit, several ranges, unreadable), a range of
// length 0 when none of it lies in the file.
std::optional<ByteRange> requestedRange(const QByteArray &header, qint64 size) {
    if (header.isNull() || !header.startsWith("bytes=") || header.contains(','))
        return std::nullopt;
    const QByteArray bounds = header.mid(6).trimmed();
    const qsizetype dash = bounds.indexOf('-');
    if (dash < 0)
        return std::nullopt;
    const QByteArray a = bounds.left(dash);
    const QByteArray b = bounds.mid(dash + 1);
    auto number = [](const QByteArray &text, bool *ok) {
        *ok = !text.isEmpty() && text.size() <= 18;
        for (char c : text)
            *ok = *ok && c >= '0' && c <= '9';
        return *ok ? text.toLongLong() : 0;
    };
    bool okA = false;
    bool okB = false;
    const qint64 first = number(a, &okA);
    const qint64 last = number(b, &okB);
    if (a.isEmpty()) { // the last `last` bytes
        if (!okB)
            return std::nullopt;
        const qint64 length = std::min(last, size);
        return ByteRange{size - length, length};
    }
    if (!okA || (!b.isEmpty() && (!okB || last < first)))
        return std::nullopt;
    if (first >= size)
        return ByteRange{0, 0};
    const qint64 end = b.isEmpty() ? size - 1 : std::min(last, size - 1);
    return ByteRange{first, end - first + 1};
}

// A file of the folder, sent from its descriptor.
HttpReply fileReply(const QString &path, const QByteArray &range) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return notFound();
    auto file = std::make_shared<FileBody>();
    file->fd = fd;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return notFound();
    const qint64 size = st.st_size;
    HttpReply r;
    r.contentType = "application/octet-stream";
    r.headers = {{"X-Content-Type-Options", "nosniff"}, {"Accept-Ranges", "bytes"}};
    file->length = size;
    if (const std::optional<ByteRange> part = requestedRange(range, size)) {
        if (part->length == 0) {
            HttpReply refused = HttpReply::text(416, "range not satisfiable\n");
            refused.headers = {{"Content-Range", "bytes */" + QByteArray::number(size)}};
            return refused;
        }
        r.status = 206;
        r.headers.append({"Content-Range", "bytes " + QByteArray::number(part->first) + '-' +
                                               QByteArray::number(part->first + part->length - 1) + '/' +
                                               QByteArray::number(size)});
        file->offset = part->first;
        file->length = part->length;
    }
    r.file = std::move(file);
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
        return QFile::exists(picture) ? resourceReply(picture, "image/gif") : notFound();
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
    HttpReply r = fileReply(info.filePath(), request.header("Range"));
    if (r.status == 200 || r.status == 206)
        r.headers.append({"Content-Disposition",
                          "attachment; filename*=UTF-8''" + QUrl::toPercentEncoding(info.fileName())});
    return r;
}

} // namespace host
