#pragma once

#include <QString>

#include <atomic>
#include <functional>

// Where and how a file is stored on an FTP server.
struct FtpTarget {
    QString host;
    int port = 21;
    QString user = QStringLiteral("anonymous");
    QString password; // empty for an anonymous login
    QString folder;   // absolute remote folder, e.g. "/user/files"; must exist
    int connectTimeoutMs = 10000;
    // A transfer that moves fewer than 1 byte per second for this long is given up.
    int stallTimeoutMs = 30000;
};

// How an upload ended.
struct FtpUploadResult {
    enum class Outcome {
        Stored,    // the server confirmed the whole file
        Failed,    // nothing was transferred: connection, login, folder or store refused,
                   // or the local file could not be read
        Aborted,   // the data transfer had begun and was broken off
        Cancelled, // the caller called it off
    };
    Outcome outcome = Outcome::Failed;
    int curlCode = 0;
    QString message;

    bool stored() const { return outcome == Outcome::Stored; }
};

// Stores a local file on an FTP server with libcurl: connect and log in, change
// to the folder (one CWD with the whole path), then a plain binary STOR (not an
// append; a file of that name is replaced). The remote name is sent as UTF-8.
// Blocks the calling thread until the transfer ends.
//
// `progress`, when given, hears the bytes sent so far and the file's size as
// the transfer goes (on the calling thread); `cancel`, when given, is watched
// by the transfer, which stops soon after it turns true.
struct FtpUploadControl {
    std::function<void(qint64 sent, qint64 total)> progress;
    const std::atomic<bool> *cancel = nullptr;
};
FtpUploadResult ftpUpload(const FtpTarget &target, const QString &localFile, const QString &remoteName,
                          const FtpUploadControl &control = {});
