#pragma once

#include <QString>

#include <functional>
#include <optional>
#include <stdexcept>

// The local file of a download could not be opened or created (folder missing,
// no permission). It is passed on to the caller rather than logged.
class LocalFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Where a download shows its progress and writes its log lines.
struct DownloadView {
    std::function<void(const QString &line)> log;
    // The text for the progress label and the gauge's maximum and position.
    std::function<void(const QString &text, qint64 maximum, qint64 position)> progress;
    // Lets the window handle input (the stop button) during the body: whenever
    // the next chunk has not arrived yet, and after every 16 chunks.
    std::function<void()> processEvents;
};

// A small HTTP/1.1 client on a blocking TCP socket that fetches one file into a
// local file, resuming after what the local copy already holds: a HEAD request
// for the full length, then a ranged GET on a fresh connection for the rest,
// appended in chunks of at most 4096 bytes.
//
// A download reports success only when the local copy holds the whole file:
//  - the full length is the total of the GET reply's Content-Range or, where
//    that is "*", the HEAD reply's Content-Length; with neither, nothing is
//    written and the download fails;
//  - the GET reply must say (Content-Range) that its body starts where the local
//    copy ends; otherwise nothing is written;
//  - a reply whose announced length has arrived while the copy is still short,
//    a server that closes the connection early, or one that sends nothing for
//    longer than the time limit ends the download as failed, keeping what
//    arrived for the next attempt to resume from;
//  - a local copy longer than the server's file is not that file: it is emptied
//    so that the next attempt starts afresh, and the download fails.
class Downloader {
public:
    static constexpr int ChunkSize = 4096;
    static constexpr int ChunksPerYield = 16;
    static constexpr int DefaultTimeoutMs = 60000;

    explicit Downloader(DownloadView view = {});

    // Limit for connecting and for each wait for data from the server.
    void setTimeoutMs(int ms) { m_timeoutMs = ms; }
    int timeoutMs() const { return m_timeoutMs; }

    // address: "http://host[:port]/path" (scheme optional, any letter case).
    // Throws LocalFileError when the local file cannot be opened or created.
    bool download(const QString &address, const QString &localPath);

    // Ends the download in progress before its next chunk; cleared when a
    // download starts.
    void interrupt() { m_interrupted = true; }
    bool interrupted() const { return m_interrupted; }

    struct Address {
        QString host; // as sent in "Host: ", port included
        QString path; // without the leading "/"
        QString hostName;
        quint16 port = 80;
        bool validPort = true;
    };
    static Address splitAddress(const QString &address);

    static QByteArray headRequest(const Address &address);
    static QByteArray getRequest(const Address &address, qint64 startOffset);

    // "1,234,567" with the locale's group separator.
    static QString groupDigits(qint64 value);

private:
    DownloadView m_view;
    int m_timeoutMs = DefaultTimeoutMs;
    bool m_interrupted = false;
};
