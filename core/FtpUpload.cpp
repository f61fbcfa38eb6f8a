#include "core/FtpUpload.h"

#include "core/CurlHandle.h"

#include <QFile>
#include <QUrl>

#include <curl/curl.h>

namespace {

// Shared between ftpUpload and readBody through CURLOPT_READDATA: the open file, how many bytes
// have been handed to libcurl, and whether a read failed.
struct Source {
    QFile *file;
    qint64 sent = 0;
    bool readError = false;
};

// Fills up to size*count bytes from the file. A return of 0 at end of file ends the upload. A read
// error aborts it and sets the flag, so ftpUpload can report the file's own error.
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

// Claims every byte as taken, since returning less would make libcurl fail the transfer with a
// write error.
size_t discard(char *, size_t size, size_t count, void *) {
    return size * count;
}

// "ftp://host:port/%2Fuser/files/" + name: "%2F" makes the folder absolute, and
// with the single-CWD method libcurl changes to "/user/files" in one command.
QByteArray urlOf(const FtpTarget &target, const QString &remoteName) {
    // Each folder part is percent-encoded on its own, so "a b" becomes "a%20b". Empty parts are
    // dropped, so "/user//files/" gives "user/files/".
    QByteArray folder;
    for (const QString &part : target.folder.split(QLatin1Char('/'), Qt::SkipEmptyParts))
        folder += QUrl::toPercentEncoding(part) + '/';
    // QUrl normalises the host without brackets; an IPv6 address contains colons and must be
    // bracketed in the URL, so "::1" becomes "[::1]".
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
    CurlHandle handle;
    if (!handle.valid()) {
        result.message = QStringLiteral("cannot create an FTP client");
        return result;
    }

    // source must outlive perform(), because libcurl calls readBody with this pointer during the
    // transfer.
    Source source{&file};
    CurlOptions options;
    options.url = urlOf(target, remoteName);
    options.protocols = "ftp";
    options.connectTimeoutMs = target.connectTimeoutMs;
    // A stall limit of less than a second is one of a second.
    options.stallTimeoutMs = qMax(1000, target.stallTimeoutMs);
    if (control.progress || control.cancel) {
        // control is captured by reference and stays valid because the transfer runs within this
        // call. total is the file size taken once here. lastSent starts at -1 so the first report
        // goes out even at 0 bytes, and repeats of the same count are skipped.
        options.watch = [&control, total = file.size(), lastSent = qint64(-1)](qint64, qint64 sent) mutable {
            if (control.cancel && control.cancel->load())
                return false;
            if (control.progress && sent != lastSent) {
                lastSent = sent;
                control.progress(sent, total);
            }
            return true;
        };
    }
    handle.prepare(options);

    CURL *curl = static_cast<CURL *>(handle.easy());
    const QByteArray user = target.user.toUtf8();
    const QByteArray password = target.password.toUtf8();
    curl_easy_setopt(curl, CURLOPT_USERNAME, user.constData());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, password.constData());
    // One CWD with the whole path, and no folder is created, so a folder that does not exist fails
    // the upload.
    curl_easy_setopt(curl, CURLOPT_FTP_FILEMETHOD, long(CURLFTPMETHOD_SINGLECWD));
    curl_easy_setopt(curl, CURLOPT_FTP_CREATE_MISSING_DIRS, long(CURLFTP_CREATE_DIR_NONE));
    // Binary mode, a plain STOR rather than an append, and the size is announced before the data.
    curl_easy_setopt(curl, CURLOPT_TRANSFERTEXT, 0L);
    curl_easy_setopt(curl, CURLOPT_APPEND, 0L);
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, curl_off_t(file.size()));
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, &readBody);
    curl_easy_setopt(curl, CURLOPT_READDATA, &source);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &discard);

    const CURLcode code = CURLcode(handle.perform());
    curl_off_t uploaded = 0;
    // libcurl's own count of bytes sent, read even after a failure, to tell a broken transfer from
    // a refused one.
    curl_easy_getinfo(curl, CURLINFO_SIZE_UPLOAD_T, &uploaded);

    result.curlCode = int(code);
    if (code == CURLE_OK) {
        result.outcome = Outcome::Stored;
        return result;
    }
    result.message = handle.errorText(code);
    // Checked before the read-error and byte tests, so a cancel is reported as Cancelled even when
    // bytes had gone out.
    if (code == CURLE_ABORTED_BY_CALLBACK) {
        result.outcome = Outcome::Cancelled;
        return result;
    }
    // A local read failure replaces libcurl's text with the file's error; the outcome still turns
    // on whether bytes had gone out.
    if (source.readError)
        result.message = QStringLiteral("%1: %2").arg(localFile, file.errorString());
    // Bytes had gone out on the data connection: the transfer was broken off,
    // rather than refused before it began.
    result.outcome = (uploaded > 0 || source.sent > 0) ? Outcome::Aborted : Outcome::Failed;
    return result;
}
