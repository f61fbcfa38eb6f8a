#include "updater/Downloader.h"

#include <QFile>
#include <QLocale>

#include <algorithm>

#include <cerrno>
#include <climits>
#include <cstring>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray UserAgent = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; .NET CLR 1.0.3705)";
const QString MsgComplete = QStringLiteral("文件下载完成");
const QString MsgReplyReceived = QStringLiteral("实际收到文件长度大于服务器标识长度，跳过下载");
const QString MsgLocalLonger = QStringLiteral("当前长度大于服务器标识长度，跳过下载");
const QString MsgFailed = QStringLiteral("服务器连接失败，取消下载");

// Any failure of the connection or of the reply: the download is cancelled.
struct DownloadFailure {};

// One blocking TCP connection with a time limit on every wait.
class Connection {
public:
    explicit Connection(int timeoutMs)
        : m_timeoutMs(timeoutMs) {}
    ~Connection() { close(); }
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    void close() {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
        m_open = false;
    }
    bool active() const { return m_open; }

    void open(const QString &host, quint16 port) {
        close();
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo *found = nullptr;
        const QByteArray service = QByteArray::number(port);
        if (::getaddrinfo(host.toUtf8().constData(), service.constData(), &hints, &found) != 0)
            throw DownloadFailure{};
        for (addrinfo *ai = found; ai; ai = ai->ai_next) {
            if (connectOne(ai))
                break;
        }
        ::freeaddrinfo(found);
        if (m_fd < 0)
            throw DownloadFailure{};
        m_open = true;
    }

    void send(const QByteArray &data) {
        qsizetype sent = 0;
        while (sent < data.size()) {
            if (!waitFor(POLLOUT))
                throw DownloadFailure{};
            const ssize_t n = ::send(m_fd, data.constData() + sent, size_t(data.size() - sent), MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                throw DownloadFailure{};
            sent += n;
        }
    }

    // Up to `size` bytes that are already there; -1 when none are yet, 0 when
    // the server closed the connection. A socket error throws.
    qsizetype receiveReady(char *buffer, qsizetype size) {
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
        for (;;) {
            // Take what is there; wait (with the limit) only when nothing is.
            const ssize_t n = ::recv(m_fd, buffer, size_t(size), MSG_DONTWAIT);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                if (!waitFor(POLLIN))
                    throw DownloadFailure{};
                continue;
            }
            if (n < 0)
                throw DownloadFailure{};
            if (n == 0)
                m_open = false;
            return n;
        }
    }

    // One header line, read a byte at a time, with its CR LF; empty when the
    // connection closed before a whole line arrived.
    QByteArray readLine() {
        QByteArray line;
        while (m_open) {
            char c;
            if (receive(&c, 1) == 0)
                return {};
            line.append(c);
            if (line.endsWith("\r\n"))
                return line;
        }
        return {};
    }

private:
    bool connectOne(const addrinfo *ai) {
        const int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
        if (fd < 0)
            return false;
        const int flags = ::fcntl(fd, F_GETFL);
        ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
        m_fd = fd;
        bool ok = ::connect(fd, ai->ai_addr, ai->ai_addrlen) == 0;
        if (!ok && errno == EINPROGRESS && waitFor(POLLOUT)) {
            int error = 0;
            socklen_t len = sizeof error;
            ok = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) == 0 && error == 0;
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

    bool waitFor(short events) {
        pollfd p{m_fd, events, 0};
        for (;;) {
            const int r = ::poll(&p, 1, m_timeoutMs);
            if (r < 0 && errno == EINTR)
                continue;
            return r > 0;
        }
    }

    int m_timeoutMs;
    int m_fd = -1;
    bool m_open = false;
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
        parseLength(span.mid(dash + 1));
    }
    return range;
}

struct ReplyHeader {
    std::optional<qint64> contentLength;
    std::optional<ContentRange> contentRange;
    bool complete = false; // the empty line arrived
};

ReplyHeader readHeader(Connection &connection, const bool &interrupted) {
    ReplyHeader header;
    while (connection.active() && !interrupted) {
        const QByteArray line = connection.readLine();
        if (line == "\r\n") {
            header.complete = true;
            break;
        }
        if (startsWithNoCase(line, "Content-Length: "))
            header.contentLength = parseLength(line.mid(16));
        else if (startsWithNoCase(line, "Content-Range:"))
            header.contentRange = parseContentRange(line.mid(14));
    }
    return header;
}

// The local copy, written with plain POSIX calls: appended to, never truncated
// except when it is discarded. Chunks are gathered into writes of up to 64 KiB
// (one system call per sixteen chunks instead of one each); flush() puts them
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
    void discard() {
        m_pending.clear();
        if (::ftruncate(m_fd, 0) == 0) {
            m_size = 0;
            ::lseek(m_fd, 0, SEEK_SET);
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

} // namespace

Downloader::Downloader(DownloadView view)
    : m_view(std::move(view)) {}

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

QByteArray Downloader::getRequest(const Address &address, qint64 startOffset) {
    return "GET /" + address.path.toUtf8() + " HTTP/1.1\r\n" +
           "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*\r\n" +
           "User-Agent: " + UserAgent + "\r\n" + "RANGE: bytes=" + QByteArray::number(startOffset) + "-\r\n" +
           "Host: " + address.host.toUtf8() + "\r\n" + "\r\n";
}

QString Downloader::groupDigits(qint64 value) {
    QLocale locale;
    locale.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
    return locale.toString(value);
}

bool Downloader::download(const QString &address, const QString &localPath) {
    m_interrupted = false;
    const Address a = splitAddress(address);
    auto log = [this](const QString &line) {
        if (m_view.log)
            m_view.log(line + QLatin1Char('\n'));
    };

    LocalFile file(localPath); // throws LocalFileError to the caller
    const qint64 startOffset = file.size();
    bool result = false;
    try {
        if (!a.validPort)
            throw DownloadFailure{};
        Connection connection(m_timeoutMs);

        connection.open(a.hostName, a.port);
        connection.send(headRequest(a));
        std::optional<qint64> fullLength;
        {
            const ReplyHeader head = readHeader(connection, m_interrupted);
            // A server that closes instead of answering HEAD leaves the full
            // length to the ranged reply.
            if (head.complete)
                fullLength = head.contentLength;
        }

        connection.open(a.hostName, a.port);
        connection.send(getRequest(a, startOffset));
        const ReplyHeader get = readHeader(connection, m_interrupted);
        if (m_interrupted)
            return false;
        if (!get.complete)
            throw DownloadFailure{};
        if (!get.contentRange)
            return false; // no byte ranges served here, or an error reply: nothing written
        // The total the ranged reply gives describes the bytes it sends: it wins
        // over a HEAD reply that disagrees (a file replaced in between).
        if (get.contentRange->total)
            fullLength = get.contentRange->total;
        if (!fullLength)
            throw DownloadFailure{}; // nothing tells when the copy would be whole

        if (file.size() > *fullLength) {
            file.discard();
            log(a.path + MsgLocalLonger);
            return false;
        }
        if (file.size() == *fullLength) {
            log(localPath + MsgComplete);
            return true;
        }
        // The body must continue the local copy exactly where it ends.
        if (get.contentRange->first != startOffset)
            throw DownloadFailure{};
        const qint64 replyLength = get.contentLength ? *get.contentLength : *fullLength - startOffset;

        qint64 received = 0;
        char buffer[ChunkSize];
        // The window handles its input (the stop button among it) whenever the
        // next chunk is not there yet, and at least every 16 chunks (64 KiB)
        // while data keeps coming: a turn of the event loop per 4 KiB would cost
        // more than receiving and writing them.
        int chunksSinceYield = 0;
        auto yieldToWindow = [&] {
            chunksSinceYield = 0;
            if (m_view.processEvents)
                m_view.processEvents();
        };
        while (connection.active() && !m_interrupted) {
            if (file.size() >= *fullLength) {
                file.flush();
                result = true;
                log(localPath + MsgComplete);
                break;
            }
            if (replyLength <= received) {
                // The reply is over, the copy still short: the next attempt resumes.
                log(a.path + MsgReplyReceived);
                break;
            }
            qsizetype n = connection.receiveReady(buffer, ChunkSize);
            if (n < 0) {
                // Nothing there yet: the window's turn before the wait.
                yieldToWindow();
                if (m_interrupted)
                    break;
                n = connection.receive(buffer, ChunkSize);
            }
            if (n == 0)
                throw DownloadFailure{}; // closed before the announced length arrived
            const qint64 wanted = std::min({qint64(n), replyLength - received, *fullLength - file.size()});
            file.append(buffer, qsizetype(wanted));
            received += n;
            if (m_view.progress)
                m_view.progress(QStringLiteral("共 %1 字节，已下载 %2 字节")
                                    .arg(groupDigits(replyLength), groupDigits(received)),
                                replyLength, received);
            if (++chunksSinceYield >= ChunksPerYield)
                yieldToWindow();
        }
        file.flush();
    } catch (const DownloadFailure &) {
        file.close();
        log(a.path + MsgFailed);
        return false;
    }
    return result;
}
