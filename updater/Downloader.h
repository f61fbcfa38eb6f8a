#pragma once

#include "core/CurlHandle.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <functional>
#include <optional>
#include <stdexcept>

// The local file of a download could not be opened or created (folder missing,
// no permission). It is passed on to the caller rather than logged.
class LocalFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Where a download shows its progress and writes its log lines. The functions
// are called on the thread that runs the download.
struct DownloadView {
    std::function<void(const QString &line)> log;
    // The gauge's maximum and position after each chunk (Downloader::progressText
    // words them for the label).
    std::function<void(qint64 maximum, qint64 position)> progress;
    // The caller's turn during the body: whenever the next chunk has not arrived
    // yet (waiting), and after every 16 chunks.
    std::function<void(bool waiting)> pause;
};

// What the manifest says of a file. It is kept beside a partial copy, with the
// server's validator, so that only a copy of the same file is resumed.
struct FileTag {
    QString datetime;
    QByteArray sha256;
};

// A small reply fetched whole (the manifest, its signature).
struct FetchedFile {
    bool ok = false;
    QByteArray contentType;
    QByteArray body;
    // Why it failed, for the log.
    QString error;
};

// Fetches one file into a local file over HTTP/1.1 or HTTPS (libcurl), resuming
// after what the local copy already holds: a HEAD request for the full length
// and the file's validator (ETag, else Last-Modified), then a ranged GET on a
// fresh connection for the rest.
//
// Connections: HTTPS checks the server's certificate and name against the
// system's store (and a private CA file when one is set); a redirect is
// followed only to HTTPS or within the same origin, at most five times; a
// proxy is taken from the environment (http_proxy, https_proxy, no_proxy).
//
// A download reports success only when the local copy holds the whole file:
//  - the HEAD must answer 200; the GET must answer 206 with a Content-Range that
//    starts where the local copy ends and whose total is the full length, or
//    200, which sends the whole file and restarts the copy from its first byte;
//    any other status fails with the status in the log and writes nothing;
//  - a chunked body is decoded; other transfer codings are refused;
//  - a reply that sends more than its header announced (or than the file's
//    length) is not the file asked for: what it wrote is cut off again and the
//    download fails;
//  - a partial copy is resumed only when what identified it is kept beside it
//    (NAME.part-id: the manifest's date and SHA-256, the server's validator and
//    the full length) and matches the file on the server now, and the GET says
//    If-Range with that validator; any other copy is emptied and fetched anew.
//    A whole copy left from before is used without a download only on the same
//    terms;
//  - the header of a reply may be 64 KiB at most and must arrive whole within
//    the time limit;
//  - a reply whose announced length has arrived while the copy is still short,
//    a server that closes the connection early, or one that sends nothing for
//    longer than the time limit ends the download as failed, keeping what
//    arrived (and its identity) for the next attempt to resume from;
//  - a local copy longer than the server's file is not that file: it is emptied
//    so that the next attempt starts afresh, and the download fails;
//  - a TLS failure (unknown authority, wrong name, expired) fails the download
//    with its reason in the log; there is no fallback to plain HTTP.
//
// interrupt() may be called from any thread; it ends the download or fetch in
// progress at once, whatever it is waiting for (name lookup, connection, TLS
// handshake, header or body), or the next one when none is in progress.
class Downloader {
public:
    static constexpr int ChunkSize = 16384;
    static constexpr int ChunksPerYield = 16;
    static constexpr int DefaultTimeoutMs = 60000;
    static constexpr int MaxHeaderSize = 64 * 1024;
    static constexpr int MaxRedirects = 5;

    explicit Downloader(DownloadView view = {});
    ~Downloader();
    Downloader(const Downloader &) = delete;
    Downloader &operator=(const Downloader &) = delete;

    // Limit for connecting (name lookup and TLS handshake included), for a whole
    // reply header and for each wait for data of the body.
    void setTimeoutMs(int ms) { m_timeoutMs = ms; }
    int timeoutMs() const { return m_timeoutMs; }
    // A file of certificate authorities trusted besides the system's.
    void setCaFile(const QString &path) { m_caFile = path; }

    // address: "http://host[:port]/path" or "https://..." (scheme optional, any
    // letter case). Throws LocalFileError when the local file cannot be opened
    // or created.
    bool download(const QString &address, const QString &localPath, const FileTag &tag = {});

    // GETs a file of at most `limit` bytes whole, under the same rules for
    // connections, redirects and interruption; only a 200 reply counts.
    FetchedFile fetch(const QString &address, qint64 limit, const QList<QByteArray> &headers = {});

    // Ends the download in progress, or the next one to start. A download that
    // returns takes the request with it.
    void interrupt();
    // Forgets an interruption that no download has taken yet.
    void clearInterrupt();
    // Whether the last download ended because of interrupt().
    bool lastInterrupted() const { return m_lastInterrupted; }

    // The file beside a local copy that says what the copy is a part of.
    static QString tagPath(const QString &localPath);
    // Removes a local copy and what identified it.
    static void removeCopy(const QString &localPath);

    struct Address {
        QString host; // as sent in "Host: ", port included
        QString path; // without the leading "/"
        QString hostName;
        quint16 port = 80;
        bool validPort = true;
        bool secure = false; // https
    };
    static Address splitAddress(const QString &address);
    // The address as libcurl takes it: scheme in small letters, "http://" when none.
    static QString requestUrl(const QString &address);
    // Whether a redirect from `from` to `to` may be followed: to HTTPS, or within
    // the same origin.
    static bool redirectAllowed(const QString &from, const QString &to);

    // "1,234,567" with the locale's group separator.
    static QString groupDigits(qint64 value);
    // The progress label's text: "共 N 字节，已下载 M 字节".
    static QString progressText(qint64 maximum, qint64 position);

    struct Exchange;

private:
    bool run(const QString &address, const QString &localPath, const FileTag &tag);
    // One request on a fresh connection, following redirects; returns the
    // address that answered. Throws on failure.
    QString request(const QString &address, Exchange &exchange);
    void perform(const QString &url, Exchange &exchange);

    DownloadView m_view;
    int m_timeoutMs = DefaultTimeoutMs;
    QString m_caFile;
    bool m_lastInterrupted = false;
    // One request at a time, on its multi handle, which interrupt() wakes.
    CurlHandle m_handle{CurlHandle::Runner::Multi};
};
