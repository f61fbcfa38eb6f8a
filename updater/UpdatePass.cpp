#include "updater/UpdatePass.h"

#include "core/IniFile.h"
#include "updater/Manifest.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>

#include <cstdio>
#include <optional>
#include <stdexcept>

namespace {

const QString ManifestFile = QStringLiteral("update/update.ini");
const QString InstalledFile = QStringLiteral("installed.ini");
const QString SignatureRefused = QStringLiteral("升级清单签名无效，已取消升级");
const QString OlderRefused = QStringLiteral("升级清单早于已安装的版本，已取消升级");
const QString NotUtf8Refused = QStringLiteral("升级清单不是有效的 UTF-8 文本，已取消升级");
const QString ForeignRefused = QStringLiteral("升级清单不是为本产品签发的，已取消升级");
// The largest signature file taken.
constexpr qint64 MaxSignatureSize = 64 * 1024;
const QString ConsoleName = QStringLiteral("qorx");

// While data keeps coming, progress is sent at most this often (milliseconds).
constexpr qint64 ProgressIntervalMs = 40;

// A file or folder path of the installation, written with "/" on every platform.
QString joinPath(const QString &dir, const QString &name) {
    return QDir(dir).filePath(name);
}

// Copies src over dst through a temporary file beside dst, so that dst is either
// the old or the whole new file. Keeps dst's permissions when it existed.
bool replaceFile(const QString &src, const QString &dst) {
    const QString tmp = dst + QStringLiteral(".part-new");
    QFile::remove(tmp);
    if (!QFile::copy(src, tmp))
        return false;
    QFileDevice::Permissions perms = QFile::exists(dst) ? QFile::permissions(dst)
                                                        : (QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                           QFileDevice::ReadGroup | QFileDevice::ReadOther);
    QFile::setPermissions(tmp, perms | QFileDevice::WriteOwner);
    if (std::rename(QFile::encodeName(tmp).constData(), QFile::encodeName(dst).constData()) != 0) {
        QFile::remove(tmp);
        return false;
    }
    return true;
}

// The manifest's text: its bytes as UTF-8, whatever the reply's Content-Type
// says; none when they are not UTF-8 throughout.
std::optional<QString> utf8Text(const QByteArray &bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// The values of the words "name=value" of a trusted comment.
QStringList commentValues(const QString &comment, const QString &name) {
    QStringList values;
    const QString prefix = name + QLatin1Char('=');
    for (const QString &word : comment.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
        if (word.startsWith(prefix))
            values << word.mid(prefix.size());
    return values;
}

} // namespace

UpdatePass::UpdatePass(QString programDir, QObject *parent)
    : QObject(parent)
    , m_programDir(std::move(programDir)) {
    DownloadView view;
    view.log = [this](const QString &line) { log(line); };
    view.progress = [this](qint64 maximum, qint64 position) { reportProgress(maximum, position); };
    view.pause = [this](bool waiting) {
        if (waiting || m_progress.sent.hasExpired(ProgressIntervalMs))
            flushProgress();
    };
    m_downloader = std::make_unique<Downloader>(std::move(view));

    IniFile plov(programPath(QStringLiteral("plov.ini")), IniFile::Encoding::Utf8);
    plov.load();
    m_subSys = plov.value(QStringLiteral("plov"), QStringLiteral("SubSys"));
    m_channel = plov.value(QStringLiteral("plov"), QStringLiteral("channel")).trimmed();
    if (m_channel.isEmpty())
        m_channel = QStringLiteral("stable");
    bool okTimeout = false;
    const int timeoutMs = plov.value(QStringLiteral("plov"), QStringLiteral("timeout_ms")).toInt(&okTimeout);
    if (okTimeout && timeoutMs > 0)
        m_downloader->setTimeoutMs(timeoutMs);
    m_serverNames = plov.keys(QStringLiteral("update"));
    if (!m_serverNames.isEmpty())
        m_firstServerAddress = plov.value(QStringLiteral("update"), m_serverNames.first());

    // A private certificate authority for HTTPS servers, besides the system's.
    const QString ca = plov.value(QStringLiteral("trust"), QStringLiteral("ca")).trimmed();
    if (!ca.isEmpty())
        m_downloader->setCaFile(QDir::isAbsolutePath(ca) ? ca : programPath(ca));

    // "key", "key2", "key3" ...: every one of them is trusted.
    const QString trust = QStringLiteral("trust");
    for (const QString &key : plov.keys(trust)) {
        const QString name = key.trimmed().toLower();
        if (!name.startsWith(QLatin1String("key")))
            continue;
        bool numbered = false;
        name.mid(3).toUInt(&numbered);
        if (name != QLatin1String("key") && !numbered)
            continue;
        const QString line = plov.value(trust, key).trimmed();
        if (line.isEmpty())
            continue;
        m_trustConfigured = true;
        if (const std::optional<Signature::PublicKey> k = Signature::parsePublicKey(line))
            m_keys << *k;
        else
            m_badKeys << key;
    }
}

UpdatePass::~UpdatePass() = default;

QString UpdatePass::programPath(const QString &name) const {
    return joinPath(m_programDir, name);
}

void UpdatePass::log(const QString &line) {
    QString text = line;
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    if (m_current >= 0 && m_current < m_files.size())
        m_files[m_current].message = text;
    Q_EMIT logLine(text);
}

void UpdatePass::setMark(int index, Mark mark) {
    m_files[index].mark = mark;
    fileUpdated(index);
}

void UpdatePass::fileUpdated(int index) {
    Q_EMIT fileChanged(index, m_files.at(index));
}

// Each chunk's figures would be tens of thousands of queued signals for a large
// file, each a redraw: the first and the last of a reply are sent, others when
// the download waits for data and at most every 40 ms while it does not.
void UpdatePass::reportProgress(qint64 maximum, qint64 position) {
    PendingProgress &p = m_progress;
    const bool first = position < p.sentPosition || p.sentPosition < 0; // a new reply
    p.maximum = maximum;
    p.position = position;
    p.pending = true;
    if (first || (maximum > 0 && position >= maximum))
        flushProgress();
}

void UpdatePass::flushProgress() {
    PendingProgress &p = m_progress;
    if (!p.pending)
        return;
    p.pending = false;
    p.sentPosition = p.position;
    p.sent.start();
    Q_EMIT progress(Downloader::progressText(p.maximum, p.position), p.maximum, p.position);
}

bool UpdatePass::fetchManifest(const QString &serverAddress) {
    m_files.clear();
    m_fetchError.clear();
    m_verified = false;
    m_trustedComment.clear();
    m_manifestDate = {};
    m_base = serverAddress;
    if (!m_base.endsWith(QLatin1Char('/')))
        m_base += QLatin1Char('/');
    if (!m_base.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) &&
        !m_base.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
        return false;
    const QString address = m_base + m_subSys + QStringLiteral(".htm");
    const std::optional<QByteArray> reply = fetch(address, MaxManifestSize);
    if (!reply)
        return false;
    if (!checkSignature(address, *reply))
        return false;
    // What is read is what was verified: the same bytes, as UTF-8 only.
    const std::optional<QString> manifestText = utf8Text(*reply);
    if (!manifestText) {
        log(QStringLiteral("升级清单不是有效的 UTF-8 文本，不予使用：") + address);
        m_fetchError = NotUtf8Refused;
        m_verified = false;
        return false;
    }
    QFile out(programPath(ManifestFile));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QByteArray text = (*manifestText + QLatin1Char('\n')).toUtf8();
    if (out.write(text) != text.size() || !out.flush())
        return false;
    out.close();
    IniFile manifest(programPath(ManifestFile), IniFile::Encoding::Utf8);
    if (!manifest.load())
        return false;
    QList<File> files;
    for (const QString &name : manifest.sections()) {
        File file;
        file.name = name;
        files << file;
        const std::optional<QDateTime> date =
            Manifest::parseDateTime(manifest.value(name, QStringLiteral("datetime")));
        if (date && (!m_manifestDate.isValid() || *date > m_manifestDate))
            m_manifestDate = *date;
    }
    if (m_verified && refuseOlderManifest()) {
        QFile::remove(programPath(ManifestFile));
        return false;
    }
    m_files = files;
    return true;
}

std::optional<QByteArray> UpdatePass::fetch(const QString &address, qint64 limit) {
    const FetchedFile reply = m_downloader->fetch(
        address, limit, {"User-Agent: Mozilla/3.0 (compatible; Indy Library)", "Accept: text/html, */*"});
    if (!reply.ok) {
        log(address + QStringLiteral("：") + reply.error);
        return std::nullopt;
    }
    return reply.body;
}

// With keys configured, the manifest is taken only with a valid signature by
// one of them; without, it is taken as it is and the log says so.
bool UpdatePass::checkSignature(const QString &address, const QByteArray &manifest) {
    if (!m_trustConfigured) {
        log(QStringLiteral("未配置升级公钥（plov.ini [trust] key），升级清单未经签名验证"));
        return true;
    }
    for (const QString &key : std::as_const(m_badKeys))
        log(QStringLiteral("plov.ini [trust] %1 不是有效的 minisign 公钥，已忽略").arg(key));
    auto refuse = [this](const QString &reason) {
        log(QStringLiteral("升级清单签名无效：") + reason);
        m_fetchError = SignatureRefused;
        return false;
    };
    if (m_keys.isEmpty())
        return refuse(QStringLiteral("没有可用的公钥"));
    const QString signatureAddress = address + QStringLiteral(".minisig");
    const std::optional<QByteArray> signature = fetch(signatureAddress, MaxSignatureSize);
    if (!signature)
        return refuse(QStringLiteral("无法取得签名文件 ") + signatureAddress);
    const Signature::Verdict verdict = Signature::verify(manifest, *signature, m_keys);
    if (!verdict.valid)
        return refuse(verdict.reason);
    // The same key may sign other products and channels: the trusted comment
    // says which one this manifest is for.
    const QStringList products = commentValues(verdict.trustedComment, QStringLiteral("product"));
    const QStringList channels = commentValues(verdict.trustedComment, QStringLiteral("channel"));
    if (products.isEmpty() || channels.isEmpty() || products.count(m_subSys) != products.size() ||
        channels.count(m_channel) != channels.size()) {
        log(QStringLiteral("升级清单的可信注释“%1”未注明 product=%2 channel=%3，不予使用")
                .arg(verdict.trustedComment, m_subSys, m_channel));
        m_fetchError = ForeignRefused;
        return false;
    }
    m_verified = true;
    m_trustedComment = verdict.trustedComment;
    log(QStringLiteral("升级清单签名有效，可信注释：") + verdict.trustedComment);
    return true;
}

// A signed manifest older than the last one installed would bring back files
// that were replaced for a reason.
bool UpdatePass::refuseOlderManifest() {
    const QString recorded = IniFile::read(programPath(InstalledFile), QStringLiteral("manifest"),
                                           QStringLiteral("date"), IniFile::Encoding::Utf8);
    const QDateTime last = QDateTime::fromString(recorded, Qt::ISODate);
    if (!last.isValid() || !m_manifestDate.isValid() || m_manifestDate >= last)
        return false;
    log(QStringLiteral("升级清单的日期 %1 早于已安装的 %2，不予使用")
            .arg(m_manifestDate.toString(Qt::ISODate), last.toString(Qt::ISODate)));
    m_fetchError = OlderRefused;
    m_verified = false;
    return true;
}

bool UpdatePass::hasRequiredSha256(const QString &name, const QByteArray &sha256) {
    if (!m_verified)
        return true;
    bool hex = sha256.size() == 64;
    for (char c : sha256)
        hex = hex && ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'));
    if (hex)
        return true;
    log(name + QStringLiteral("未提供校验值，不予安装\n"));
    return false;
}

bool UpdatePass::downloadFiles() {
    m_error.clear();
    std::optional<bool> lastOutcome;
    try {
        for (int index = 0; index < m_files.size() && !m_cancelled; ++index) {
            m_current = index;
            lastOutcome = handleFile(index);
        }
    } catch (const std::exception &e) {
        m_current = -1;
        m_error = QString::fromStdString(e.what());
        m_downloader->clearInterrupt();
        return false;
    }
    m_current = -1;
    // An interruption no download took (the pass had ended) is not kept for the next pass.
    m_downloader->clearInterrupt();
    if (lastOutcome && *lastOutcome)
        m_complete = true;
    return true;
}

int UpdatePass::readyCount() const {
    int count = 0;
    for (const File &file : m_files) {
        if (file.mark == Mark::Downloaded)
            ++count;
    }
    return count;
}

bool UpdatePass::handleFile(int index) {
    File &file = m_files[index];
    IniFile manifest(programPath(ManifestFile), IniFile::Encoding::Utf8);
    manifest.load();
    file.datetime = manifest.value(file.name, QStringLiteral("datetime"));
    setMark(index, Mark::Processing);

    const QString name = file.name;
    if (!Manifest::isSafeName(name)) {
        log(name + QStringLiteral("文件名超出程序目录，拒绝下载\n"));
        setMark(index, Mark::Failed);
        return false;
    }
    const QByteArray expected = manifest.value(name, QStringLiteral("sha256")).trimmed().toLower().toLatin1();
    if (!hasRequiredSha256(name, expected)) {
        setMark(index, Mark::Failed);
        return false;
    }
    const QString address = Manifest::fileAddress(m_base, name);
    const QString localPath = programPath(QStringLiteral("update/") + name);
    log(QStringLiteral("连接远程文件：") + address + QLatin1Char('\n'));

    const QString installed = programPath(name);
    if (!QFileInfo::exists(installed)) {
        file.need = Need::Create;
    } else {
        const std::optional<QDateTime> serverDate = Manifest::parseDateTime(file.datetime);
        if (!serverDate)
            throw std::runtime_error(
                QStringLiteral("“%1”不是有效的日期时间").arg(file.datetime).toStdString());
        if (*serverDate > Manifest::fileDate(installed)) {
            file.need = Need::Upgrade;
        } else {
            file.need = Need::Current;
            fileUpdated(index);
            setMark(index, Mark::NotNeeded);
            log(name + QStringLiteral("文件不需要更新，跳过下载\n"));
            return true;
        }
    }
    fileUpdated(index);

    bool ok = false;
    try {
        ok = m_downloader->download(address, localPath, FileTag{file.datetime, expected});
    } catch (const LocalFileError &) {
        throw std::runtime_error(QStringLiteral("无法打开文件“%1”").arg(localPath).toStdString());
    }
    flushProgress();
    m_progress.sentPosition = -1;
    if (m_downloader->lastInterrupted())
        log(QStringLiteral("已中断下载;\n"));
    if (ok && !expected.isEmpty() && Manifest::sha256Hex(localPath) != expected) {
        // Not the file the manifest describes: never installed, fetched afresh next time.
        Downloader::removeCopy(localPath);
        log(name + QStringLiteral("文件校验失败（SHA-256 不符），不予安装\n"));
        ok = false;
    }
    const QFileInfo copy(localPath);
    m_files[index].copySize = copy.exists() ? copy.size() : -1;
    setMark(index, ok ? Mark::Downloaded : Mark::Failed);
    return ok;
}

void UpdatePass::interrupt() {
    m_complete = false;
    m_downloader->interrupt();
}

void UpdatePass::cancel() {
    m_cancelled = true;
    m_downloader->interrupt();
}

bool UpdatePass::backUp(const QString &name) {
    const QString target = programPath(name);
    const QString backup = programPath(QStringLiteral("backup/") + name + QStringLiteral(".bak"));
    // The first backup of a pass holds what was installed before it: a later
    // step of the same pass never writes over it.
    if (m_backedUp.contains(backup) || !QFileInfo::exists(target))
        return true;
    if (!replaceFile(target, backup)) {
        log(QStringLiteral("无法备份文件%1，不予更新\n").arg(name));
        return false;
    }
    m_backedUp.insert(backup);
    return true;
}

// Notes that the pass is about to change `name`, once, with what it was.
void UpdatePass::journal(const QString &name) {
    for (const Replaced &r : std::as_const(m_replaced))
        if (r.name == name)
            return;
    const QString backup = programPath(QStringLiteral("backup/") + name + QStringLiteral(".bak"));
    m_replaced.append({name, m_backedUp.contains(backup) ? backup : QString()});
}

QString UpdatePass::install() {
    m_replaced.clear();
    m_backedUp.clear();
    m_installFailed = false;
    m_undone = false;
    const QString console = programPath(ConsoleName);
    auto makeExecutable = [](const QString &path) {
        QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner | QFileDevice::ExeGroup |
                                        QFileDevice::ExeOther);
    };
    auto giveUp = [&] {
        m_installFailed = true;
        log(QStringLiteral("升级未完成\n"));
        rollBack();
        return QFileInfo(console).isFile() ? console : QString();
    };

    for (const File &file : std::as_const(m_files)) {
        if (Manifest::isSafeName(file.name) && !backUp(file.name))
            return giveUp();
    }
    for (const File &file : std::as_const(m_files)) {
        // Only copies that completed (and matched) in the last pass: a partial
        // one stays in "update" for the next run to resume.
        if (file.mark != Mark::Downloaded || !Manifest::isSafeName(file.name))
            continue;
        const QString fresh = programPath(QStringLiteral("update/") + file.name);
        if (!QFileInfo(fresh).isFile())
            continue;
        journal(file.name);
        if (!replaceFile(fresh, programPath(file.name))) {
            log(QStringLiteral("无法替换文件%1\n").arg(file.name));
            return giveUp();
        }
        Downloader::removeCopy(fresh);
    }

    IniFile plov(programPath(QStringLiteral("plov.ini")), IniFile::Encoding::Utf8);
    plov.load();
    const QString exe = plov.value(QStringLiteral("plov"), QStringLiteral("exe")).trimmed();
    if (exe.isEmpty() || !Manifest::isSafeName(exe))
        return {};
    const QString newConsole = programPath(exe);
    // The console is replaced only by a file that is there to replace it, and
    // only once the one it replaces is safe in "backup": the rename puts the new
    // one in its place in one step, never leaving the folder without a console.
    if (QFileInfo(newConsole).isFile() && QFileInfo(newConsole) != QFileInfo(console)) {
        if (!backUp(ConsoleName) || !backUp(exe))
            return giveUp();
        journal(ConsoleName);
        journal(exe);
        makeExecutable(newConsole);
        if (std::rename(QFile::encodeName(newConsole).constData(), QFile::encodeName(console).constData()) !=
            0) {
            log(QStringLiteral("无法替换原程序\n"));
            return giveUp();
        }
    }
    makeExecutable(console);
    return QFileInfo(console).isFile() ? console : QString();
}

void UpdatePass::finish() {
    m_replaced.clear();
    if (!m_verified || m_installFailed || m_undone)
        return;
    IniFile record(programPath(InstalledFile), IniFile::Encoding::Utf8);
    record.load();
    const QString section = QStringLiteral("manifest");
    record.setValue(section, QStringLiteral("date"), m_manifestDate.toString(Qt::ISODate));
    record.setValue(section, QStringLiteral("trusted_comment"), m_trustedComment);
    record.setValue(section, QStringLiteral("server"), m_base);
    if (!record.save())
        log(QStringLiteral("无法记录已安装的升级清单：") + record.errorString());
}

bool UpdatePass::rollBack() {
    const QList<Replaced> replaced = m_replaced;
    m_replaced.clear();
    m_undone = true;
    bool ok = true;
    // Latest first: a file changed twice ends as it was before the first change.
    for (auto it = replaced.crbegin(); it != replaced.crend(); ++it) {
        const QString target = programPath(it->name);
        if (it->backup.isEmpty()) {
            // Not there before the pass: it goes.
            if (QFileInfo::exists(target) && !QFile::remove(target)) {
                log(QStringLiteral("无法删除本次升级新增的文件%1\n").arg(it->name));
                ok = false;
            }
            continue;
        }
        if (!replaceFile(it->backup, target)) {
            log(QStringLiteral("无法从备份恢复文件%1\n").arg(it->name));
            ok = false;
            continue;
        }
        if (it->name == ConsoleName)
            QFile::setPermissions(target, QFile::permissions(target) | QFileDevice::ExeOwner |
                                              QFileDevice::ExeGroup | QFileDevice::ExeOther);
    }
    if (!replaced.isEmpty())
        log(ok ? QStringLiteral("已从备份恢复本次升级替换的全部文件\n")
               : QStringLiteral("本次升级替换的文件未能全部恢复\n"));
    return ok;
}
