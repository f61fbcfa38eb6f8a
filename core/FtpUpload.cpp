#include "core/FtpUpload.h"

#include <QFile>
#include <QUrl>

#include <curl/curl.h>

#include <mutex>

namespace {

void globalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Source {
    QFile *file;
    qint64 sent = 0;
    bool readError = false;
};

size_t readBody(char *buffer, size_t size, size_t count, void *user) {
    auto *source = static_cast<Source *>(user);
    const qint64 n = source->file->read(buffer, qint64(size * count));
    if (n < 0) {
        source->readError = true;
        return CURL_READFUNC_ABORT;
    }
    source->sent += n;
    return size_t(n);
}

size_t discard(char *, size_t size, size_t count, void *) {
    return size * count;
}

struct Watch {
    const FtpUploadControl *control;
    qint64 total = 0;
    qint64 lastSent = -1;
};

int watchTransfer(void *user, curl_off_t, curl_off_t, curl_off_t, curl_off_t sent) {
    auto *watch = static_cast<Watch *>(user);
    if (watch->control->cancel && watch->control->cancel->load())
        return 1;
    if (watch->control->progress && qint64(sent) != watch->lastSent) {
        watch->lastSent = qint64(sent);
        watch->control->progress(qint64(sent), watch->total);
    }
    return 0;
}

// "ftp://host:port/%2Fuser/files/" + name: "%2F" makes the folder absolute, and
// with the single-CWD method libcurl changes to "/user/files" in one command.
QByteArray urlOf(const FtpTarget &target, const QString &remoteName) {
    QByteArray folder;
    for (const QString &part : target.folder.split(QLatin1Char('/'), Qt::SkipEmptyParts))
        folder += QUrl::toPercentEncoding(part) + '/';
    QUrl host;
    host.setHost(target.host);
    const QString authority = host.host(QUrl::FullyEncoded);
    const bool v6 = authority.contains(QLatin1Char(':'));
    return "ftp://" + (v6 ? '[' + authority.toLatin1() + ']' : authority.toLatin1()) + ':' +
           QByteArray::number(target.port) + "/%2F" + folder + QUrl::toPercentEncoding(remoteName);
}

} // namespace

FtpUploadResult ftpUpload(const FtpTarget &target, const QString &localFile, const QString &remoteName,
                          const FtpUploadControl &control) {
    using Outcome = FtpUploadResult::Outcome;
    FtpUploadResult result;
    QFile file(localFile);
    if (!file.open(QIODevice::ReadOnly)) {
        result.message = QStringLiteral("%1: %2").arg(localFile, file.errorString());
        return result;
    }
    globalInit();
    CURL *curl = curl_easy_init();
    if (!curl) {
        result.message = QStringLiteral("cannot create an FTP client");
        return result;
    }

    Source source{&file};
    char errorBuffer[CURL_ERROR_SIZE] = {};
    const QByteArray url = urlOf(target, remoteName);
    const QByteArray user = target.user.toUtf8();
    const QByteArray password = target.password.toUtf8();
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "ftp");
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_USERNAME, user.constData());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, password.constData());
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(target.connectTimeoutMs));
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, long(qMax(1, target.stallTimeoutMs / 1000)));
    curl_easy_setopt(curl, CURLOPT_FTP_FILEMETHOD, long(CURLFTPMETHOD_SINGLECWD));
    curl_easy_setopt(curl, CURLOPT_FTP_CREATE_MISSING_DIRS, long(CURLFTP_CREATE_DIR_NONE));
    curl_easy_setopt(curl, CURLOPT_TRANSFERTEXT, 0L);
    curl_easy_setopt(curl, CURLOPT_APPEND, 0L);
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, curl_off_t(file.size()));
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, &readBody);
    curl_easy_setopt(curl, CURLOPT_READDATA, &source);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &discard);
    Watch watch{&control, file.size()};
    if (control.progress || control.cancel) {
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &watchTransfer);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &watch);
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    }

    const CURLcode code = curl_easy_perform(curl);
    curl_off_t uploaded = 0;
    curl_easy_getinfo(curl, CURLINFO_SIZE_UPLOAD_T, &uploaded);
    curl_easy_cleanup(curl);

    result.curlCode = int(code);
    if (code == CURLE_OK) {
        result.outcome = Outcome::Stored;
        return result;
    }
    result.message = QString::fromUtf8(errorBuffer[0] ? errorBuffer : curl_easy_strerror(code));
    if (code == CURLE_ABORTED_BY_CALLBACK) {
        result.outcome = Outcome::Cancelled;
        return result;
    }
    if (source.readError)
        result.message = QStringLiteral("%1: %2").arg(localFile, file.errorString());
    // Bytes had gone out on the data connection: the transfer was broken off,
    // rather than refused before it began.
    result.outcome = (uploaded > 0 || source.sent > 0) ? Outcome::Aborted : Outcome::Failed;
    return result;
}
