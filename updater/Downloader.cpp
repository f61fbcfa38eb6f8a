#include "updater/Downloader.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QLocale>
#include <QSaveFile>

#include <algorithm>

#include <cerrno>
#include <climits>
#include <cstring>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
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

// Any failure of the connection or of the reply: the download is cancelled and
// the line (after the file's path) is logged. With dropReply, what this reply
// wrote is not to be trusted and is cut off again.
struct DownloadFailure {
    QString line = MsgFailed;
    bool dropReply = false;
};
// interrupt() was called.
struct Interrupted {};

// One blocking TCP connection with a time limit on every wait. Each wait also
// watches the downloader's wake-up descriptor, so that an interruption ends it
// at once.
class Connection {
public:
    Connection(int timeoutMs, int wakeFd, const std::atomic<bool> &interrupted)
        : m_timeoutMs(timeoutMs)
        , m_wakeFd(wakeFd)
        , m_interrupted(interrupted) {}
    ~Connection() { close(); }
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    void close() {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
        m_open = false;
        m_buffered.clear();
        m_bufferedAt = 0;
    }
    bool active() const { return m_open || m_bufferedAt < m_buffered.size(); }

    void open(const QString &host, quint16 port) {
        close();
        checkInterrupted();
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo *found = nullptr;
        const QByteArray service = QByteArray::number(port);
        if (::getaddrinfo(host.toUtf8().constData(), service.constData(), &hints, &found) != 0)
            throw DownloadFailure{};
        try {
            for (addrinfo *ai = found; ai; ai = ai->ai_next) {
                if (connectOne(ai))
                    break;
            }
        } catch (...) {
            ::freeaddrinfo(found);
            throw;
        }
        ::freeaddrinfo(found);
        if (m_fd < 0)
            throw DownloadFailure{};
        m_open = true;
    }

    void send(const QByteArray &data) {
        const QDeadlineTimer deadline(m_timeoutMs);
        qsizetype sent = 0;
        while (sent < data.size()) {
            if (!waitFor(POLLOUT, deadline))
                throw DownloadFailure{};
            const ssize_t n = ::send(m_fd, data.constData() + sent, size_t(data.size() - sent), MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                throw DownloadFailure{};
            sent += n;
        }
    }

    // The reply header up to and including its empty line, read in blocks; what
    // came after it is kept for the body. At most Downloader::MaxHeaderSize
    // bytes, all within the time limit.
    QByteArray readHeader() {
        const QDeadlineTimer deadline(m_timeoutMs);
        QByteArray header;
        char buffer[Downloader::ChunkSize];
        for (;;) {
            const qsizetype from = std::max<qsizetype>(0, header.size() - 3);
            const qsizetype n = receiveRaw(buffer, sizeof buffer, deadline, MsgHeaderTimeout);
            if (n == 0)
                throw DownloadFailure{}; // closed before the header was whole
            header.append(buffer, n);
            const qsizetype end = header.indexOf("\r\n\r\n", from);
            if (end >= 0 && end + 4 <= Downloader::MaxHeaderSize) {
                m_buffered = header.mid(end + 4);
                m_bufferedAt = 0;
                header.truncate(end + 4);
                return header;
            }
            if (header.size() >= Downloader::MaxHeaderSize)
                throw DownloadFailure{MsgHeaderTooLong};
        }
    }

    // Up to `size` bytes that are already there; -1 when none are yet, 0 when
    // the server closed the connection. A socket error throws.
    qsizetype receiveReady(char *buffer, qsizetype size) {
        if (const qsizetype n = takeBuffered(buffer, size))
            return n;
        if (!m_open)
            return 0;
        for (;;) {
            const ssize_t n = ::recv(m_fd, buffer, size_t(size), MSG_DONTWAIT);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return -1;
            if (n < 0)
                throw DownloadFailure{};
            if (n == 0)
                m_open = false;
            return n;
        }
    }

    // Up to `size` bytes; 0 when the server closed the connection. A wait
    // longer than the time limit or a socket error throws.
    qsizetype receive(char *buffer, qsizetype size) {
        if (const qsizetype n = takeBuffered(buffer, size))
            return n;
        if (!m_open)
            return 0;
        return receiveRaw(buffer, size, QDeadlineTimer(m_timeoutMs), MsgFailed);
    }

private:
    qsizetype takeBuffered(char *buffer, qsizetype size) {
        const qsizetype n = std::min(size, m_buffered.size() - m_bufferedAt);
        if (n <= 0)
            return 0;
        std::memcpy(buffer, m_buffered.constData() + m_bufferedAt, size_t(n));
        m_bufferedAt += n;
        return n;
    }

    qsizetype receiveRaw(char *buffer, qsizetype size, const QDeadlineTimer &deadline,
                         const QString &onTimeout) {
        for (;;) {
            // Take what is there; wait (with the limit) only when nothing is.
            const ssize_t n = ::recv(m_fd, buffer, size_t(size), MSG_DONTWAIT);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                if (!waitFor(POLLIN, deadline))
                    throw DownloadFailure{onTimeout};
                continue;
            }
            if (n < 0)
                throw DownloadFailure{};
            if (n == 0)
                m_open = false;
            return n;
        }
    }

    bool connectOne(const addrinfo *ai) {
        const int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
        if (fd < 0)
            return false;
        const int flags = ::fcntl(fd, F_GETFL);
        ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
        m_fd = fd;
        bool ok = ::connect(fd, ai->ai_addr, ai->ai_addrlen) == 0;
        try {
            if (!ok && errno == EINPROGRESS && waitFor(POLLOUT, QDeadlineTimer(m_timeoutMs))) {
                int error = 0;
                socklen_t len = sizeof error;
                ok = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) == 0 && error == 0;
            }
        } catch (const Interrupted &) {
            ::close(fd);
            m_fd = -1;
            throw;
        }
        if (!ok) {
            ::close(fd);
            m_fd = -1;
            return false;
        }
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        return true;
    }

    void checkInterrupted() const {
        if (m_interrupted.load(std::memory_order_relaxed))
            throw Interrupted{};
    }

    // False when the deadline passed; throws Interrupted when the downloader
    // was woken.
    bool waitFor(short events, const QDeadlineTimer &deadline) {
        pollfd p[2] = {{m_fd, events, 0}, {m_wakeFd, POLLIN, 0}};
        for (;;) {
            checkInterrupted();
            const qint64 left = deadline.remainingTime();
            const int r = ::poll(p, m_wakeFd >= 0 ? 2 : 1, int(std::min<qint64>(left, INT_MAX)));
            if (r < 0 && errno == EINTR)
                continue;
            checkInterrupted();
            if (r > 0 && p[0].revents)
                return true;
            if (r > 0) { // a late wake-up of an interruption already taken: drained
                quint64 count = 0;
                [[maybe_unused]] const ssize_t n = ::read(m_wakeFd, &count, sizeof count);
                continue;
            }
            return false;
        }
    }

    int m_timeoutMs;
    int m_wakeFd;
    const std::atomic<bool> &m_interrupted;
    int m_fd = -1;
    bool m_open = false;
    QByteArray m_buffered; // bytes read after the header
    qsizetype m_bufferedAt = 0;
};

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

struct ContentRange {
    std::optional<qint64> first; // absent in "bytes */total"
    std::optional<qint64> last;
    std::optional<qint64> total; // absent in "bytes a-b/*"
};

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

struct ReplyHeader {
    int status = 0;
    std::optional<qint64> contentLength;
    std::optional<ContentRange> contentRange;
    bool chunked = false;
    QByteArray etag;
    QByteArray lastModified;

    // What identifies the file served: a strong ETag, else the date of its last
    // change; empty when the reply gives neither.
    QByteArray validator() const {
        if (!etag.isEmpty() && !etag.startsWith("W/"))
            return etag;
        return lastModified;
    }
};

// Splits a reply header read whole by Connection::readHeader.
ReplyHeader parseHeader(const QByteArray &text) {
    ReplyHeader header;
    const QList<QByteArray> lines = text.split('\n');
    // "HTTP/1.x NNN reason"
    const QByteArray statusLine = lines.first().trimmed();
    if (!statusLine.startsWith("HTTP/1.") || statusLine.size() < 12 || statusLine.at(8) != ' ')
        throw DownloadFailure{MsgBadReply};
    const QByteArray code = statusLine.mid(9, 3);
    if (statusLine.size() > 12 && statusLine.at(12) != ' ')
        throw DownloadFailure{MsgBadReply};
    for (char c : code) {
        if (c < '0' || c > '9')
            throw DownloadFailure{MsgBadReply};
    }
    header.status = code.toInt();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        if (line.isEmpty())
            continue;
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
        }
    }
    return header;
}

// The body of a chunked reply: sizes in hex with optional extensions, the data,
// CR LF after each, a last chunk of size 0 and optional trailers. decode() takes
// the bytes as they arrive and hands on the data in them.
class ChunkDecoder {
public:
    bool done() const { return m_state == State::Done; }

    // Returns how many of the bytes belong to the body (all but what follows its end).
    template <class Sink> qsizetype decode(const char *data, qsizetype size, Sink &&sink) {
        qsizetype i = 0;
        while (i < size && m_state != State::Done) {
            if (m_state == State::Data) {
                const qsizetype n = qsizetype(std::min<qint64>(m_left, size - i));
                sink(data + i, n);
                i += n;
                m_left -= n;
                if (m_left == 0)
                    m_state = State::DataEnd;
                continue;
            }
            const char c = data[i++];
            m_line.append(c);
            if (m_line.size() > (m_state == State::Trailer ? Downloader::MaxHeaderSize : 1024))
                throw DownloadFailure{MsgBadChunks, true};
            if (c != '\n')
                continue;
            const QByteArray line = m_line;
            m_line.clear();
            if (!line.endsWith("\r\n"))
                throw DownloadFailure{MsgBadChunks, true};
            switch (m_state) {
            case State::Size:
                startChunk(line);
                break;
            case State::DataEnd:
                if (line != "\r\n")
                    throw DownloadFailure{MsgBadChunks, true};
                m_state = State::Size;
                break;
            case State::Trailer:
                m_trailerSize += line.size();
                if (m_trailerSize > Downloader::MaxHeaderSize)
                    throw DownloadFailure{MsgBadChunks, true};
                if (line == "\r\n")
                    m_state = State::Done;
                break;
            case State::Data:
            case State::Done:
                break;
            }
        }
        return i;
    }

private:
    enum class State { Size, Data, DataEnd, Trailer, Done };

    void startChunk(const QByteArray &line) {
        QByteArray digits = line.left(line.size() - 2);
        const qsizetype semicolon = digits.indexOf(';');
        if (semicolon >= 0)
            digits.truncate(semicolon);
        digits = digits.trimmed();
        if (digits.isEmpty() || digits.size() > 15)
            throw DownloadFailure{MsgBadChunks, true};
        qint64 size = 0;
        for (char c : digits) {
            int v;
            if (c >= '0' && c <= '9')
                v = c - '0';
            else if (c >= 'a' && c <= 'f')
                v = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                v = c - 'A' + 10;
            else
                throw DownloadFailure{MsgBadChunks, true};
            size = size * 16 + v;
        }
        m_left = size;
        m_state = size == 0 ? State::Trailer : State::Data;
    }

    State m_state = State::Size;
    QByteArray m_line;
    qint64 m_left = 0;
    qint64 m_trailerSize = 0;
};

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

Downloader::Downloader(DownloadView view)
    : m_view(std::move(view)) {
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

Downloader::~Downloader() {
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
}

void Downloader::interrupt() {
    m_interrupted = true;
    if (m_wakeFd >= 0) {
        const quint64 one = 1;
        [[maybe_unused]] const ssize_t n = ::write(m_wakeFd, &one, sizeof one);
    }
}

void Downloader::clearInterrupt() {
    m_interrupted = false;
    if (m_wakeFd >= 0) {
        quint64 count = 0;
        [[maybe_unused]] const ssize_t n = ::read(m_wakeFd, &count, sizeof count);
    }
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
    if (text.startsWith(QLatin1String("http://"), Qt::CaseInsensitive))
        text = text.mid(7);
    Address a;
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

QByteArray Downloader::headRequest(const Address &address) {
    return "HEAD /" + address.path.toUtf8() + " HTTP/1.1\r\n" + "Pragma: no-cache\r\n" +
           "Cache-Control: no-cache\r\n" + "User-Agent: " + UserAgent + "\r\n" +
           "Host: " + address.host.toUtf8() + "\r\n" + "\r\n";
}

QByteArray Downloader::getRequest(const Address &address, qint64 startOffset, const QByteArray &validator) {
    QByteArray request = "GET /" + address.path.toUtf8() + " HTTP/1.1\r\n" +
                         "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*\r\n" +
                         "User-Agent: " + UserAgent + "\r\n" +
                         "RANGE: bytes=" + QByteArray::number(startOffset) + "-\r\n";
    if (!validator.isEmpty())
        request += "If-Range: " + validator + "\r\n";
    return request + "Host: " + address.host.toUtf8() + "\r\n" + "\r\n";
}

QString Downloader::groupDigits(qint64 value) {
    QLocale locale;
    locale.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
    return locale.toString(value);
}

QString Downloader::progressText(qint64 maximum, qint64 position) {
    return QStringLiteral("共 %1 字节，已下载 %2 字节").arg(groupDigits(maximum), groupDigits(position));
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
    if (!result && m_interrupted)
        m_lastInterrupted = true;
    clearInterrupt();
    return result;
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
        Connection connection(m_timeoutMs, m_wakeFd, m_interrupted);

        connection.open(a.hostName, a.port);
        connection.send(headRequest(a));
        const ReplyHeader head = parseHeader(connection.readHeader());
        if (head.status != 200)
            throw DownloadFailure{MsgStatus.arg(head.status)};
        const std::optional<qint64> headLength = head.contentLength;

        if (headLength && file.size() > *headLength) {
            file.discard();
            QFile::remove(tagFile);
            log(a.path + MsgLocalLonger);
            return false;
        }
        // The copy is resumed (or, when whole, used) only when it is known to be
        // a part of the file the server has now.
        qint64 startOffset = file.size();
        const QByteArray validator = head.validator();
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

        connection.open(a.hostName, a.port);
        connection.send(getRequest(a, startOffset, startOffset > 0 ? validator : QByteArray()));
        const ReplyHeader get = parseHeader(connection.readHeader());

        // How long the whole file is and how much of it this reply sends.
        std::optional<qint64> fullLength = headLength;
        std::optional<qint64> replyLength;
        if (get.status == 206) {
            const std::optional<ContentRange> &range = get.contentRange;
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
            if (!get.chunked && get.contentLength && *get.contentLength != *replyLength)
                throw DownloadFailure{MsgLengths};
        } else if (get.status == 200) {
            // The whole file, whatever was asked for: the copy starts over.
            if (startOffset > 0) {
                log(a.path + MsgWholeReply);
                file.discard();
                startOffset = 0;
            }
            if (!get.chunked && get.contentLength) {
                if (headLength && *get.contentLength != *headLength)
                    throw DownloadFailure{MsgLengths};
                fullLength = get.contentLength;
            }
            if (!get.chunked && !fullLength)
                throw DownloadFailure{}; // nothing tells when the copy would be whole
            replyLength = fullLength;
        } else {
            throw DownloadFailure{MsgStatus.arg(get.status)};
        }

        replyStart = startOffset;
        if (startOffset == 0) {
            // A copy started afresh: what it is a part of, for the next attempt.
            const QByteArray servedValidator = get.validator().isEmpty() ? validator : get.validator();
            if (fullLength && !servedValidator.isEmpty())
                writeTag(tagFile, tagText(tag, servedValidator, *fullLength));
            else
                QFile::remove(tagFile);
        }

        // The figures shown: the length of this reply's body (what the file still
        // needs when a chunked reply does not say) and how much of it arrived.
        const qint64 shownLength = replyLength ? *replyLength : 0;
        qint64 received = 0;
        qint64 bodyLeft = replyLength && !get.chunked ? *replyLength : -1;
        ChunkDecoder chunks;
        auto store = [&](const char *data, qsizetype size) {
            if (fullLength && size > *fullLength - file.size())
                throw DownloadFailure{MsgExtra, true};
            file.append(data, size);
        };
        auto bodyOver = [&] { return get.chunked ? chunks.done() : bodyLeft == 0; };

        char buffer[ChunkSize];
        // The caller's turn whenever the next chunk is not there yet, and at least
        // every 16 chunks (256 KiB) while data keeps coming.
        int chunksSinceYield = 0;
        auto yieldToCaller = [&](bool waiting) {
            chunksSinceYield = 0;
            if (m_view.pause)
                m_view.pause(waiting);
            if (m_interrupted)
                throw Interrupted{};
        };
        // A body longer than its header said is not the file asked for; bytes
        // that are already there after the end show it.
        auto checkNothingFollows = [&] {
            char extra;
            if (connection.receiveReady(&extra, 1) > 0)
                throw DownloadFailure{MsgExtra, true};
        };
        for (;;) {
            if (m_interrupted)
                throw Interrupted{};
            if (fullLength && file.size() >= *fullLength && (!get.chunked || chunks.done())) {
                checkNothingFollows();
                file.flush();
                log(localPath + MsgComplete);
                return true;
            }
            if (bodyOver()) {
                checkNothingFollows();
                if (!fullLength) { // a chunked whole file of a length told by nobody
                    file.flush();
                    log(localPath + MsgComplete);
                    return true;
                }
                // The reply is over, the copy still short: the next attempt resumes.
                log(a.path + MsgReplyReceived);
                file.flush();
                return false;
            }
            qsizetype n = connection.receiveReady(buffer, ChunkSize);
            if (n < 0) {
                yieldToCaller(true); // nothing there yet: the caller's turn before the wait
                n = connection.receive(buffer, ChunkSize);
            }
            if (n == 0)
                throw DownloadFailure{}; // closed before the announced length arrived
            if (get.chunked) {
                if (chunks.decode(buffer, n, store) < n)
                    throw DownloadFailure{MsgExtra, true};
            } else {
                if (n > bodyLeft)
                    throw DownloadFailure{MsgExtra, true};
                store(buffer, n);
                bodyLeft -= n;
            }
            received += n;
            if (m_view.progress)
                m_view.progress(shownLength, received);
            if (++chunksSinceYield >= ChunksPerYield)
                yieldToCaller(false);
        }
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
