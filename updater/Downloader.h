#pragma once

#include <QByteArray>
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

// A small HTTP/1.1 client on a blocking TCP socket that fetches one file into a
// local file, resuming after what the local copy already holds: a HEAD request
// for the full length and the file's validator (ETag, else Last-Modified), then
// a ranged GET on a fresh connection for the rest.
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
//    so that the next attempt starts afresh, and the download fails.
//
// interrupt() may be called from any thread; it ends the download in progress
// at once, whatever it is waiting for (connection, header or body), or the next
// one when none is in progress.
class Downloader {
public:
    static constexpr int ChunkSize = 16384;
    static constexpr int ChunksPerYield = 16;
    static constexpr int DefaultTimeoutMs = 60000;
    static constexpr int MaxHeaderSize = 64 * 1024;

    explicit Downloader(DownloadView view = {});
    ~Downloader();
    Downloader(const Downloader &) = delete;
    Downloader &operator=(const Downloader &) = delete;

    // Limit for connecting, for a whole reply header and for each wait for data
    // of the body.
    void setTimeoutMs(int ms) { m_timeoutMs = ms; }
    int timeoutMs() const { return m_timeoutMs; }

    // address: "http://host[:port]/path" (scheme optional, any letter case).
    // Throws LocalFileError when the local file cannot be opened or created.
    bool download(const QString &address, const QString &localPath, const FileTag &tag = {});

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
    };
    static Address splitAddress(const QString &address);

    static QByteArray headRequest(const Address &address);
    // validator: the ETag or Last-Modified sent as If-Range; none when empty.
    static QByteArray getRequest(const Address &address, qint64 startOffset,
                                 const QByteArray &validator = {});

    // "1,234,567" with the locale's group separator.
    static QString groupDigits(qint64 value);
    // The progress label's text: "共 N 字节，已下载 M 字节".
    static QString progressText(qint64 maximum, qint64 position);

private:
    bool run(const QString &address, const QString &localPath, const FileTag &tag);

    DownloadView m_view;
    int m_timeoutMs = DefaultTimeoutMs;
    std::atomic<bool> m_interrupted{false};
    bool m_lastInterrupted = false;
    int m_wakeFd = -1; // an eventfd that interrupt() signals, polled with the socket
};
