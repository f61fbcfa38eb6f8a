#pragma once

#include "updater/Downloader.h"
#include "updater/Signature.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <optional>

// One update of an installation, without a window: reads "plov.ini", fetches the
// product's manifest into "update/update.ini", downloads each file that is newer
// on the server than the installed one (or missing) into "update/", verifies its
// SHA-256 when the manifest gives one, and on install() backs the installed
// files up into "backup/NAME.bak", puts in place the copies that arrived whole
// and renames the downloaded console ("exe") to "qorx".
//
// Trust: when section [trust] of "plov.ini" names public keys ("key", "key2",
// ... : the base64 line of a minisign public key), the manifest counts only
// with a valid signature by one of them, fetched from its address followed by
// ".minisig", whose trusted comment names this product and channel
// ("product=<SubSys> channel=<channel>", the channel "stable" unless [plov]
// channel= names another); every file must then carry its "sha256", and a manifest older than
// the last signed one installed (recorded in "installed.ini" at finishing) is
// refused. Without keys the manifest is used unverified, and the log says so.
//
// What happened to each file is kept in files(); the log lines, the download
// progress and each file's changes are reported by signals. Names that would
// leave the program folder are refused and never written.
//
// fetchManifest() and downloadFiles() may run on a worker thread (the window's
// signals are then queued); interrupt() and cancel() may be called from any
// thread while they run. files(), install() and the rest are for when no pass
// is running.
class UpdatePass : public QObject {
    Q_OBJECT
public:
    // A file's state in the pass. The numbers are the row marks the wizard keeps
    // beside each file.
    enum class Mark { Waiting = -1, Processing = 0, Downloaded = 1, Failed = 2, NotNeeded = 3 };
    // What comparing with the installed file found.
    enum class Need { Unknown, Create, Upgrade, Current };

    struct File {
        QString name;     // the manifest's section: a path below the program folder
        QString datetime; // its "datetime", as written
        Need need = Need::Unknown;
        Mark mark = Mark::Waiting;
        // The last log line written while the file was handled (its outcome).
        QString message;
        // The size of the copy in "update/" after the download; -1 when none is there.
        qint64 copySize = -1;
    };

    // Reads "plov.ini" of programDir: the product (SubSys), the time limit and
    // the servers.
    explicit UpdatePass(QString programDir, QObject *parent = nullptr);
    ~UpdatePass() override;

    // The names of the servers ([update] of "plov.ini"), in file order, and the
    // address of the first, the one the wizard offers.
    QStringList serverNames() const { return m_serverNames; }
    QString firstServerAddress() const { return m_firstServerAddress; }

    Downloader &downloader() { return *m_downloader; }

    // Fetches <serverAddress>/<SubSys>.htm into "update/update.ini" and lists its
    // sections as the files of this pass (all Waiting). False when the address is
    // not http(s), the server does not answer 200, the manifest is refused (its
    // signature, its product, its age, bytes that are not UTF-8: fetchError()) or
    // the file cannot be written or read back; the list is then empty. The
    // manifest is read from the bytes fetched (and verified) as UTF-8, never in
    // the charset the reply's Content-Type names.
    bool fetchManifest(const QString &serverAddress);
    // The server address of the last fetch, ending in "/".
    QString serverBase() const { return m_base; }
    // Why the last fetch refused the manifest, for the operator; empty when it
    // failed only to fetch it.
    QString fetchError() const { return m_fetchError; }
    // Whether the manifest of the last fetch carried a valid signature, and its
    // trusted comment.
    bool manifestVerified() const { return m_verified; }
    QString trustedComment() const { return m_trustedComment; }
    // The manifest's date: the latest "datetime" of its files.
    QDateTime manifestDate() const { return m_manifestDate; }

    // The largest manifest taken.
    static constexpr qint64 MaxManifestSize = 1024 * 1024;

    // Handles the listed files in order: compares, downloads, verifies; after
    // cancel(), none. False when
    // the pass ended on an error (errorText()): an installed file's date that
    // cannot be read, or a copy in "update/" that cannot be opened; the files
    // after it stay Waiting.
    bool downloadFiles();
    QString errorText() const { return m_error; }
    // After downloadFiles(): no interruption, or the last file came whole.
    bool complete() const { return m_complete; }

    const QList<File> &files() const { return m_files; }
    // The files of the last pass that arrived whole and are waiting in "update/".
    int readyCount() const;

    // Ends the download in progress (the pass goes on with the next file), or
    // the next one when none is in progress, and marks the pass incomplete.
    void interrupt();
    // Ends the download in progress and skips the files after it, in this pass
    // and any later one: the pass is being given up.
    void cancel();

    // Backs up every installed file the manifest names into "backup/NAME.bak",
    // installs the copies marked Downloaded and puts the downloaded console
    // ("exe" of "plov.ini") in place as "qorx" after backing the one it replaces
    // up into "backup/qorx.bak". Every file is put in place by a rename in its
    // own folder, so that it is always either the old or the whole new file, and
    // a backup made in the pass is never written over later in it: it holds
    // what was installed before. A backup or replace that fails is logged, every
    // file of the pass is put back (rollBack()) and installFailed() is true.
    // Returns the console's path when it is there to be started, else an empty
    // string. The update counts as done only with finish().
    QString install();
    bool installFailed() const { return m_installFailed; }
    // The update is done (the new console runs, or there is none to start):
    // records a signed manifest's date and trusted comment in "installed.ini".
    void finish();
    // Puts every file install() changed back as it was before the pass, from
    // its backup (a file the pass added is removed), and logs it. False when a
    // file could not be put back (logged).
    bool rollBack();

Q_SIGNALS:
    // One line of the log, without its line end.
    void logLine(const QString &line);
    // A download's progress: the text for the label, the reply's length and how
    // much of it has arrived. Sent for the first and last bytes of a reply,
    // whenever the download waits for data and every 40 ms between.
    void progress(const QString &text, qint64 maximum, qint64 position);
    // files()[index] changed; file is its new state.
    void fileChanged(int index, const UpdatePass::File &file);

private:
    QString programPath(const QString &name) const;
    // A small file (the manifest, its signature) of at most `limit` bytes, as sent.
    std::optional<QByteArray> fetch(const QString &address, qint64 limit);
    bool checkSignature(const QString &address, const QByteArray &manifest);
    bool refuseOlderManifest();
    // The file's "sha256" when a signed manifest must give it; false (logged)
    // when it does not.
    bool hasRequiredSha256(const QString &name, const QByteArray &sha256);
    void log(const QString &line);
    void setMark(int index, Mark mark);
    void fileUpdated(int index);
    bool handleFile(int index);
    bool backUp(const QString &name);
    void journal(const QString &name);
    void reportProgress(qint64 maximum, qint64 position);
    void flushProgress();

    QString m_programDir;
    std::unique_ptr<Downloader> m_downloader;
    QString m_subSys;
    QString m_channel; // [plov] channel, "stable" when not set
    QStringList m_serverNames;
    QString m_firstServerAddress;
    QString m_base;
    // [trust] of plov.ini: the keys that decoded, and whether any was configured.
    QList<Signature::PublicKey> m_keys;
    bool m_trustConfigured = false;
    QStringList m_badKeys;
    QString m_fetchError;
    bool m_verified = false;
    QString m_trustedComment;
    QDateTime m_manifestDate;
    QList<File> m_files;
    int m_current = -1;
    QString m_error;
    std::atomic<bool> m_complete{true};
    std::atomic<bool> m_cancelled{false};
    // What install() changed, in order: each file with its backup from before
    // the pass (empty when the pass added the file), for rollBack().
    struct Replaced {
        QString name;
        QString backup;
    };
    QList<Replaced> m_replaced;
    QSet<QString> m_backedUp; // backups made by the running install()
    bool m_installFailed = false;
    bool m_undone = false; // rolled back: the pass is not done

    // The progress not yet sent (see progress()).
    struct PendingProgress {
        qint64 maximum = 0;
        qint64 position = 0;
        bool pending = false;
        qint64 sentPosition = -1; // -1: nothing sent for this reply yet
        QElapsedTimer sent;
    } m_progress;
};
