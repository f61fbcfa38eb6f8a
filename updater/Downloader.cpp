#include "updater/Downloader.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLocale>
#include <QSaveFile>
#include <QUrl>

#include <curl/curl.h>

#include <algorithm>
#include <exception>
#include <utility>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray UserAgent = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; .NET CLR 1.0.3705)";
const QString MsgComplete = QStringLiteral("文件下载完成");
const QString MsgReplyReceived = QStringLiteral("实际收到文件长度大于服务器标识长度，跳过下载");
const QString MsgLocalLonger = QStringLiteral("当前长度大于服务器标识长度，跳过下载");
const QString MsgFailed = QStringLiteral("服务器连接失败，取消下载");
const QString MsgStatus = QStringLiteral("服务器应答状态 %1，取消下载");
const QString MsgBadReply = QStringLiteral("服务器应答无效，取消下载");
const QString MsgHeaderTooLong = QStringLiteral("服务器应答头超过 64 KiB，取消下载");
const QString MsgHeaderTimeout = QStringLiteral("服务器应答头超时，取消下载");
const QString MsgCoding = QStringLiteral("服务器使用不支持的传输编码，取消下载");
const QString MsgBadChunks = QStringLiteral("服务器分块数据有误，取消下载");
const QString MsgRange = QStringLiteral("服务器返回的数据范围与本地文件不符，取消下载");
const QString MsgLengths = QStringLiteral("服务器标识长度前后不一致，取消下载");
const QString MsgCopyUnknown = QStringLiteral("本地文件与服务器文件不符，重新下载");
const QString MsgWholeReply = QStringLiteral("服务器返回完整文件，重新下载");
const QString MsgExtra = QStringLiteral("服务器发送的数据多于标识长度，取消下载");
const QString MsgTls = QStringLiteral("安全连接失败（%1），取消下载");

// libcurl hands the body over in pieces of up to this many bytes.
constexpr long ReceiveBufferSize = 128 * 1024;

// Any failure of the connection or of the reply: the download is cancelled and
// the line (after the file's path) is logged. With dropReply, what this reply
// wrote is not to be trusted and is cut off again.
struct DownloadFailure {
    QString line = MsgFailed;
    bool dropReply = false;
};
// interrupt() was called.
struct Interrupted {};

bool startsWithNoCase(const QByteArray &line, const char *prefix) {
    const qsizetype n = qsizetype(std::strlen(prefix));
    return line.size() >= n && qstrnicmp(line.constData(), prefix, n) == 0;
}

// A non-negative decimal number, digits only.
qint64 parseLength(const QByteArray &text) {
    const QByteArray t = text.trimmed();
    if (t.isEmpty() || t.size() > 15)
        throw DownloadFailure{};
    for (char c : t) {
        if (c < '0' || c > '9')
            throw DownloadFailure{};
    }
    return t.toLongLong();
}

} // namespace

// What a reply says of itself (named, not anonymous: Downloader::Exchange holds one).
namespace download_reply {

struct ContentRange {
    std::optional<qint64> first; // absent in "bytes */total"
    std::optional<qint64> last;
    std::optional<qint64> total; // absent in "bytes a-b/*"
};

} // namespace download_reply

namespace {

using download_reply::ContentRange;

// "bytes first-last/total", "bytes */total" or "bytes first-last/*".
ContentRange parseContentRange(const QByteArray &value) {
    QByteArray v = value.trimmed();
    if (!startsWithNoCase(v, "bytes"))
        throw DownloadFailure{};
    v = v.mid(5).trimmed();
    const qsizetype slash = v.indexOf('/');
    if (slash < 0)
        throw DownloadFailure{};
    ContentRange range;
    const QByteArray span = v.left(slash).trimmed();
    const QByteArray total = v.mid(slash + 1).trimmed();
    if (total != "*")
        range.total = parseLength(total);
    if (span != "*") {
        const qsizetype dash = span.indexOf('-');
        if (dash < 0)
            throw DownloadFailure{};
        range.first = parseLength(span.left(dash));
        range.last = parseLength(span.mid(dash + 1));
        if (*range.last < *range.first)
            throw DownloadFailure{};
    }
    return range;
}

} // namespace

namespace download_reply {

struct ReplyHeader {
    int status = 0;
    std::optional<qint64> contentLength;
    std::optional<ContentRange> contentRange;
    bool chunked = false;
    QByteArray etag;
    QByteArray lastModified;
    QByteArray contentType;
    QByteArray location;

    // What identifies the file served: a strong ETag, else the date of its last
    // change; empty when the reply gives neither.
    QByteArray validator() const {
        if (!etag.isEmpty() && !etag.startsWith("W/"))
            return etag;
        return lastModified;
    }
};

} // namespace download_reply

using download_reply::ReplyHeader;

namespace {

// One line of a reply header (the status line excepted) into `header`.
void parseHeaderLine(const QByteArray &raw, ReplyHeader &header) {
    const QByteArray line = raw.trimmed();
    if (line.isEmpty())
        return;
    const qsizetype colon = line.indexOf(':');
    if (colon <= 0)
        throw DownloadFailure{MsgBadReply};
    const QByteArray name = line.left(colon).trimmed().toLower();
    const QByteArray value = line.mid(colon + 1).trimmed();
    if (name == "content-length") {
        const qint64 length = parseLength(value);
        if (header.contentLength && *header.contentLength != length)
            throw DownloadFailure{MsgBadReply};
        header.contentLength = length;
    } else if (name == "content-range") {
        header.contentRange = parseContentRange(value);
    } else if (name == "transfer-encoding") {
        const QByteArray coding = value.toLower();
        if (coding == "chunked")
            header.chunked = true;
        else if (coding != "identity")
            throw DownloadFailure{MsgCoding};
    } else if (name == "etag") {
        header.etag = value;
    } else if (name == "last-modified") {
        header.lastModified = value;
    } else if (name == "content-type") {
        header.contentType = value;
    } else if (name == "location") {
        header.location = value;
    }
}

// "HTTP/1.x NNN reason": the status.
int parseStatusLine(const QByteArray &raw) {
    const QByteArray statusLine = raw.trimmed();
    if (!statusLine.startsWith("HTTP/1.") || statusLine.size() < 12 || statusLine.at(8) != ' ')
        throw DownloadFailure{MsgBadReply};
    const QByteArray code = statusLine.mid(9, 3);
    if (statusLine.size() > 12 && statusLine.at(12) != ' ')
        throw DownloadFailure{MsgBadReply};
    for (char c : code) {
        if (c < '0' || c > '9')
            throw DownloadFailure{MsgBadReply};
    }
    return code.toInt();
}

bool isRedirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The local copy, written with plain POSIX calls: appended to, never truncated
// except when it is discarded. Chunks are gathered into writes of about 64 KiB
// (one system call per four chunks instead of one each); flush() puts them
// in the file and runs before every return of a download, so the file always
// ends with the last byte received.
class LocalFile {
public:
    static constexpr qsizetype WriteSize = 64 * 1024;

    explicit LocalFile(const QString &path) {
        m_fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (m_fd < 0)
            throw LocalFileError(std::string("cannot open ") + path.toStdString() + ": " +
                                 std::strerror(errno));
        struct stat st {};
        if (::fstat(m_fd, &st) != 0) {
            ::close(m_fd);
            throw LocalFileError(std::string("cannot read the size of ") + path.toStdString());
        }
        m_size = st.st_size;
        ::lseek(m_fd, m_size, SEEK_SET);
        m_pending.reserve(WriteSize);
    }
    ~LocalFile() { close(); }
    LocalFile(const LocalFile &) = delete;
    LocalFile &operator=(const LocalFile &) = delete;

    // The size including what is still to be written.
    qint64 size() const { return m_size + m_pending.size(); }
    void append(const char *data, qsizetype size) {
        m_pending.append(data, size);
        if (m_pending.size() >= WriteSize)
            flush();
    }
    // Throws DownloadFailure when the file cannot be written.
    void flush() {
        const char *data = m_pending.constData();
        qsizetype left = m_pending.size();
        while (left > 0) {
            const ssize_t n = ::write(m_fd, data, size_t(left));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                m_pending.clear();
                throw DownloadFailure{};
            }
            data += n;
            left -= n;
            m_size += n;
        }
        m_pending.clear();
    }
    void discard() { truncate(0); }
    // Cuts the file back to its first `size` bytes.
    void truncate(qint64 size) {
        m_pending.clear();
        if (::ftruncate(m_fd, size) == 0) {
            m_size = size;
            ::lseek(m_fd, size, SEEK_SET);
        }
    }
    // Writes what is pending (failures ignored: the download has failed anyway)
    // and closes.
    void close() {
        if (m_fd < 0)
            return;
        try {
            flush();
        } catch (const DownloadFailure &) {
        }
        ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
    qint64 m_size = 0;
    QByteArray m_pending;
};

// What identifies the file a local copy is (a part of), as kept beside it.
QByteArray tagText(const FileTag &tag, const QByteArray &validator, qint64 length) {
    return "datetime=" + tag.datetime.trimmed().toUtf8() + "\nsha256=" + tag.sha256.trimmed().toLower() +
           "\nvalidator=" + validator + "\nlength=" + QByteArray::number(length) + "\n";
}

QByteArray readTag(const QString &path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.read(4096);
}

// Best effort: a copy whose identity could not be kept is only fetched afresh.
void writeTag(const QString &path, const QByteArray &text) {
    QSaveFile f(path);
    if (f.open(QIODevice::WriteOnly) && f.write(text) == text.size())
        f.commit();
}

} // namespace

// One request and its reply: what the caller wants done with the final header
// and the body, and what the transfer found. The callbacks throw
// DownloadFailure or Interrupted; the throw is kept and the transfer ended.
struct Downloader::Exchange {
    bool head = false;
    QList<QByteArray> headers;
    // The final header (not a 1xx, not a redirect that is followed); returns
    // false when no body is to follow.
    std::function<bool(const ReplyHeader &)> onHeader;
    // A piece of the body; returns false when the body is complete.
    std::function<bool(const char *, qsizetype)> onBody;

    ReplyHeader header;
    bool inHeader = false;
    bool headerDone = false;
    qint64 headerBytes = 0;
    // The body was complete before the server ended the reply.
    bool bodyComplete = false;
    // A redirect to follow (resolved by the caller), or empty.
    QByteArray redirect;
    std::exception_ptr error;
    qint64 received = 0;
    QElapsedTimer sinceData;
};

namespace {

using Exchange = Downloader::Exchange;

size_t onHeaderLine(char *data, size_t size, size_t count, void *user) {
    auto *ex = static_cast<Exchange *>(user);
    const size_t n = size * count;
    if (ex->headerDone)
        return n; // trailers of a chunked body
    try {
        ex->sinceData.start();
        ex->headerBytes += qint64(n);
        if (ex->headerBytes > Downloader::MaxHeaderSize)
            throw DownloadFailure{MsgHeaderTooLong};
        const QByteArray line(data, qsizetype(n));
        if (!ex->inHeader) { // the status line of a header
            ex->header = ReplyHeader();
            ex->header.status = parseStatusLine(line);
            ex->inHeader = true;
            return n;
        }
        if (line != "\r\n" && line != "\n") {
            parseHeaderLine(line, ex->header);
            return n;
        }
        ex->inHeader = false;
        if (ex->header.status >= 100 && ex->header.status < 200)
            return n; // an interim reply; the real one follows
        ex->headerDone = true;
        if (isRedirect(ex->header.status) && !ex->header.location.isEmpty()) {
            ex->redirect = ex->header.location;
            return 0; // its body is not wanted
        }
        if (ex->onHeader && !ex->onHeader(ex->header)) {
            ex->bodyComplete = true;
            return 0;
        }
        return n;
    } catch (...) {
        ex->error = std::current_exception();
        return 0;
    }
}

size_t onBodyData(char *data, size_t size, size_t count, void *user) {
    auto *ex = static_cast<Exchange *>(user);
    const size_t n = size * count;
    try {
        ex->sinceData.start();
        ex->received += qint64(n);
        if (ex->onBody && !ex->onBody(data, qsizetype(n))) {
            ex->bodyComplete = true;
            return 0; // nothing more is wanted
        }
        return n;
    } catch (...) {
        ex->error = std::current_exception();
        return 0;
    }
}

bool isTlsFailure(CURLcode code) {
    switch (code) {
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_USE_SSL_FAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
        return true;
    default:
        return false;
    }
}

} // namespace

Downloader::Downloader(DownloadView view)
    : m_view(std::move(view)) {}

Downloader::~Downloader() = default;

void Downloader::interrupt() {
    m_handle.interrupt();
}

void Downloader::clearInterrupt() {
    m_handle.clearInterrupt();
}

QString Downloader::tagPath(const QString &localPath) {
    return localPath + QStringLiteral(".part-id");
}

void Downloader::removeCopy(const QString &localPath) {
    QFile::remove(localPath);
    QFile::remove(tagPath(localPath));
}

Downloader::Address Downloader::splitAddress(const QString &address) {
    QString text = address.trimmed();
    Address a;
    if (text.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)) {
        text = text.mid(7);
    } else if (text.startsWith(QLatin1String("https://"), Qt::CaseInsensitive)) {
        text = text.mid(8);
        a.secure = true;
        a.port = 443;
    }
    const qsizetype slash = text.indexOf(QLatin1Char('/'));
    if (slash < 0) {
        a.host = text;
        a.path = text;
    } else {
        a.host = text.left(slash);
        a.path = text.mid(slash + 1);
    }
    a.hostName = a.host;
    // A port after the host name ("host:8080"); a bracketed IPv6 address keeps
    // its own colons.
    const qsizetype colon = a.host.lastIndexOf(QLatin1Char(':'));
    const qsizetype bracket = a.host.lastIndexOf(QLatin1Char(']'));
    if (colon > bracket) {
        bool ok = false;
        const uint port = a.host.mid(colon + 1).toUInt(&ok);
        a.validPort = ok && port > 0 && port <= 65535;
        a.port = a.validPort ? quint16(port) : 0;
        a.hostName = a.host.left(colon);
    }
    if (a.hostName.startsWith(QLatin1Char('[')) && a.hostName.endsWith(QLatin1Char(']')))
        a.hostName = a.hostName.mid(1, a.hostName.size() - 2);
    return a;
}

QString Downloader::requestUrl(const QString &address) {
    const QString text = address.trimmed();
    for (const QLatin1String scheme : {QLatin1String("http://"), QLatin1String("https://")}) {
        if (text.startsWith(scheme, Qt::CaseInsensitive))
            return scheme + text.mid(scheme.size());
    }
    return QStringLiteral("http://") + text;
}

bool Downloader::redirectAllowed(const QString &from, const QString &to) {
    const QUrl a(from);
    const QUrl b(to);
    if (!b.isValid() || b.host().isEmpty())
        return false;
    if (b.scheme() == QLatin1String("https"))
        return true;
    auto defaultPort = [](const QUrl &u) { return u.port(u.scheme() == QLatin1String("https") ? 443 : 80); };
    return a.scheme() == b.scheme() && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 &&
           defaultPort(a) == defaultPort(b);
}

QString Downloader::groupDigits(qint64 value) {
    QLocale locale;
    locale.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
    return locale.toString(value);
}

QString Downloader::progressText(qint64 maximum, qint64 position) {
    return QStringLiteral("共 %1 字节，已下载 %2 字节").arg(groupDigits(maximum), groupDigits(position));
}

// Runs one request on a fresh connection on the multi handle, whose wait
// interrupt() wakes. Time limits: libcurl's for the connection (name lookup and
// TLS handshake included), ours for the header (from the moment the request
// goes out) and for each wait for body data.
void Downloader::perform(const QString &url, Exchange &ex) {
    if (!m_handle.valid())
        throw DownloadFailure{};
    CurlOptions options;
    options.url = url.toUtf8();
    options.protocols = "http,https"; // redirects are followed here, by our rules
    options.connectTimeoutMs = m_timeoutMs;
    options.caFile = m_caFile;
    options.headers = ex.headers;
    m_handle.prepare(options);

    CURL *curl = static_cast<CURL *>(m_handle.easy());
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    // One connection per request, as the server expects of this client.
    curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
    // An interrupted name lookup is left to its thread instead of waited for.
    curl_easy_setopt(curl, CURLOPT_QUICK_EXIT, 1L);
    // The body's end is decided here (Content-Length, Content-Range, the file's
    // length), so that a reply longer than announced is seen.
    curl_easy_setopt(curl, CURLOPT_IGNORE_CONTENT_LENGTH, 1L);
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, ReceiveBufferSize);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &onHeaderLine);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &ex);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &onBodyData);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &ex);
    if (ex.head)
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);

    ex.sinceData.start();
    QElapsedTimer started;
    started.start();
    std::optional<DownloadFailure> timedOut;
    qint64 before = ex.received; // what had arrived before libcurl's last step
    // Between libcurl's steps: our time limits, and the caller's turn while
    // nothing comes.
    const int result = m_handle.run([&]() -> int {
        const qint64 arrived = std::exchange(before, ex.received);
        if (ex.error)
            return -1;
        qint64 waitMs = 1000;
        if (!ex.headerDone) {
            curl_off_t sentAt = 0; // microseconds from the start, once the request goes out
            curl_easy_getinfo(curl, CURLINFO_PRETRANSFER_TIME_T, &sentAt);
            if (sentAt > 0) {
                const qint64 waited = started.elapsed() - qint64(sentAt / 1000);
                if (waited >= m_timeoutMs) {
                    timedOut = DownloadFailure{MsgHeaderTimeout};
                    return -1;
                }
                waitMs = std::min<qint64>(waitMs, m_timeoutMs - waited);
            }
        } else {
            const qint64 idle = ex.sinceData.elapsed();
            if (idle >= m_timeoutMs) {
                timedOut = DownloadFailure{};
                return -1;
            }
            waitMs = std::min<qint64>(waitMs, m_timeoutMs - idle);
            if (ex.received == arrived && m_view.pause)
                m_view.pause(true); // nothing came: the caller's turn before the wait
        }
        return int(std::max<qint64>(waitMs, 1));
    });

    if (ex.error)
        std::rethrow_exception(ex.error);
    if (m_handle.interrupted())
        throw Interrupted{};
    if (timedOut)
        throw *timedOut;
    if (ex.bodyComplete || !ex.redirect.isEmpty())
        return;
    if (result == CURLE_OK)
        return;
    if (isTlsFailure(CURLcode(result)))
        throw DownloadFailure{MsgTls.arg(m_handle.errorText(result))};
    if (result == CURLE_RECV_ERROR && ex.header.chunked && std::strstr(m_handle.errorBuffer(), "chunk"))
        throw DownloadFailure{MsgBadChunks, true};
    if (result == CURLE_UNSUPPORTED_PROTOCOL && ex.headerBytes == 0)
        throw DownloadFailure{MsgBadReply}; // not an HTTP reply at all
    throw DownloadFailure{};
}

QString Downloader::request(const QString &address, Exchange &exchange) {
    QString url = requestUrl(address);
    for (int hops = 0;; ++hops) {
        Exchange ex;
        ex.head = exchange.head;
        ex.headers = exchange.headers;
        ex.onHeader = exchange.onHeader;
        ex.onBody = exchange.onBody;
        perform(url, ex);
        if (ex.redirect.isEmpty()) {
            if (!ex.headerDone)
                throw DownloadFailure{}; // closed before the header was whole
            exchange.header = ex.header;
            exchange.headerDone = true;
            exchange.bodyComplete = ex.bodyComplete;
            exchange.received = ex.received;
            return url;
        }
        const QString next =
            QUrl(url).resolved(QUrl(QString::fromUtf8(ex.redirect))).toString(QUrl::FullyEncoded);
        if (hops >= MaxRedirects || !redirectAllowed(url, next))
            throw DownloadFailure{MsgStatus.arg(ex.header.status)};
        url = next;
    }
}

bool Downloader::download(const QString &address, const QString &localPath, const FileTag &tag) {
    m_lastInterrupted = false;
    bool result = false;
    try {
        result = run(address, localPath, tag);
    } catch (...) {
        clearInterrupt();
        throw;
    }
    // The interruption, if any, ended this download; the next one starts clean.
    if (!result && m_handle.interrupted())
        m_lastInterrupted = true;
    clearInterrupt();
    return result;
}

FetchedFile Downloader::fetch(const QString &address, qint64 limit, const QList<QByteArray> &headers) {
    FetchedFile file;
    Exchange ex;
    ex.headers = headers;
    ex.onHeader = [&](const ReplyHeader &h) {
        if (h.status != 200)
            throw DownloadFailure{MsgStatus.arg(h.status)};
        if (h.contentLength && *h.contentLength > limit)
            throw DownloadFailure{QStringLiteral("文件超过 %1 字节，不予使用").arg(limit)};
        return true;
    };
    std::optional<qint64> length; // of a reply that is not chunked, when it says
    ex.onHeader = [&, checkStatus = ex.onHeader](const ReplyHeader &h) {
        checkStatus(h);
        if (!h.chunked)
            length = h.contentLength;
        return !length || *length > 0;
    };
    ex.onBody = [&](const char *data, qsizetype size) {
        if (file.body.size() + size > limit)
            throw DownloadFailure{QStringLiteral("文件超过 %1 字节，不予使用").arg(limit)};
        if (length && file.body.size() + size > *length)
            throw DownloadFailure{MsgExtra};
        file.body.append(data, size);
        return !length || file.body.size() < *length;
    };
    try {
        request(address, ex);
        // A reply that ends before its announced length is not the whole file.
        if (length && file.body.size() != *length)
            throw DownloadFailure{};
        file.ok = true;
        file.contentType = ex.header.contentType;
    } catch (const DownloadFailure &failure) {
        file.error = failure.line;
        file.body.clear();
    } catch (const Interrupted &) {
        file.error = QStringLiteral("已中断");
        file.body.clear();
    }
    clearInterrupt();
    return file;
}

bool Downloader::run(const QString &address, const QString &localPath, const FileTag &tag) {
    const Address a = splitAddress(address);
    auto log = [this](const QString &line) {
        if (m_view.log)
            m_view.log(line + QLatin1Char('\n'));
    };

    LocalFile file(localPath); // throws LocalFileError to the caller
    const QString tagFile = tagPath(localPath);
    qint64 replyStart = file.size(); // where the body of the GET reply goes
    try {
        if (!a.validPort)
            throw DownloadFailure{};

        Exchange head;
        head.head = true;
        // "Accept:" keeps libcurl from adding one of its own.
        head.headers = {"Pragma: no-cache", "Cache-Control: no-cache", "User-Agent: " + UserAgent, "Accept:"};
        const QString served = request(address, head);
        if (head.header.status != 200)
            throw DownloadFailure{MsgStatus.arg(head.header.status)};
        const std::optional<qint64> headLength = head.header.contentLength;

        if (headLength && file.size() > *headLength) {
            file.discard();
            QFile::remove(tagFile);
            log(a.path + MsgLocalLonger);
            return false;
        }
        // The copy is resumed (or, when whole, used) only when it is known to be
        // a part of the file the server has now.
        qint64 startOffset = file.size();
        const QByteArray validator = head.header.validator();
        const bool known =
            headLength && !validator.isEmpty() && readTag(tagFile) == tagText(tag, validator, *headLength);
        if (startOffset > 0 && !known) {
            log(a.path + MsgCopyUnknown);
            file.discard();
            QFile::remove(tagFile);
            startOffset = 0;
        }
        if (known && startOffset == *headLength) {
            log(localPath + MsgComplete);
            return true;
        }

        // How long the whole file is and how much of this reply is still to come
        // (-1: a chunked reply, which ends itself).
        std::optional<qint64> fullLength = headLength;
        std::optional<qint64> replyLength;
        qint64 bodyLeft = -1;
        qint64 received = 0;
        int chunksSinceYield = 0;

        Exchange get;
        get.headers = {"Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*",
                       "User-Agent: " + UserAgent, "RANGE: bytes=" + QByteArray::number(startOffset) + "-"};
        if (startOffset > 0 && !validator.isEmpty())
            get.headers << "If-Range: " + validator;
        get.onHeader = [&](const ReplyHeader &h) {
            if (h.status == 206) {
                const std::optional<ContentRange> &range = h.contentRange;
                if (!range || !range->first)
                    throw DownloadFailure{MsgRange};
                const std::optional<qint64> total = range->total ? range->total : headLength;
                if (!total)
                    throw DownloadFailure{}; // nothing tells when the copy would be whole
                if (*range->first != startOffset || (headLength && *total != *headLength) ||
                    *range->last >= *total)
                    throw DownloadFailure{MsgRange};
                fullLength = total;
                replyLength = *range->last - *range->first + 1;
                if (!h.chunked && h.contentLength && *h.contentLength != *replyLength)
                    throw DownloadFailure{MsgLengths};
            } else if (h.status == 200) {
                // The whole file, whatever was asked for: the copy starts over.
                if (startOffset > 0) {
                    log(a.path + MsgWholeReply);
                    file.discard();
                    startOffset = 0;
                }
                if (!h.chunked && h.contentLength) {
                    if (headLength && *h.contentLength != *headLength)
                        throw DownloadFailure{MsgLengths};
                    fullLength = h.contentLength;
                }
                if (!h.chunked && !fullLength)
                    throw DownloadFailure{}; // nothing tells when the copy would be whole
                replyLength = fullLength;
            } else {
                throw DownloadFailure{MsgStatus.arg(h.status)};
            }
            replyStart = startOffset;
            bodyLeft = replyLength && !h.chunked ? *replyLength : -1;
            if (startOffset == 0) {
                // A copy started afresh: what it is a part of, for the next attempt.
                const QByteArray servedValidator = h.validator().isEmpty() ? validator : h.validator();
                if (fullLength && !servedValidator.isEmpty())
                    writeTag(tagFile, tagText(tag, servedValidator, *fullLength));
                else
                    QFile::remove(tagFile);
            }
            return bodyLeft != 0;
        };
        get.onBody = [&](const char *data, qsizetype size) {
            if (bodyLeft >= 0 && size > bodyLeft)
                throw DownloadFailure{MsgExtra, true}; // longer than its header said
            if (fullLength && size > *fullLength - file.size())
                throw DownloadFailure{MsgExtra, true};
            const qint64 shownLength = replyLength ? *replyLength : 0;
            // Progress in pieces of ChunkSize, the caller's turn every 16 of them.
            for (qsizetype at = 0; at < size; at += ChunkSize) {
                const qsizetype n = std::min<qsizetype>(ChunkSize, size - at);
                file.append(data + at, n);
                received += n;
                if (m_view.progress)
                    m_view.progress(shownLength, received);
                if (++chunksSinceYield >= ChunksPerYield) {
                    chunksSinceYield = 0;
                    if (m_view.pause)
                        m_view.pause(false);
                    if (m_handle.interrupted())
                        throw Interrupted{};
                }
            }
            if (bodyLeft >= 0) {
                bodyLeft -= size;
                return bodyLeft > 0;
            }
            return true;
        };
        request(served, get);

        if (bodyLeft > 0)
            throw DownloadFailure{}; // closed before the announced length arrived
        file.flush();
        if (!fullLength || file.size() >= *fullLength) {
            log(localPath + MsgComplete);
            return true;
        }
        // The reply is over, the copy still short: the next attempt resumes.
        log(a.path + MsgReplyReceived);
        return false;
    } catch (const DownloadFailure &failure) {
        if (failure.dropReply)
            file.truncate(replyStart);
        file.close();
        log(a.path + failure.line);
        return false;
    } catch (const Interrupted &) {
        file.close();
        return false;
    }
}
