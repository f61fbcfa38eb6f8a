#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <atomic>
#include <memory>
#include <mutex>
#include <stdexcept>

// A transfer that did not complete: the connection failed, timed out or broke.
class TransferError : public std::runtime_error {
public:
    explicit TransferError(const QString &message, int curlCode = 0)
        : std::runtime_error(message.toStdString())
        , m_curlCode(curlCode) {}
    int curlCode() const { return m_curlCode; }
    bool timedOut() const;

private:
    int m_curlCode;
};

struct HttpResponse {
    long status = 0;
    QByteArray contentType;
    QByteArray body;
};

struct HttpTimeouts {
    int connectMs = 10000;
    int totalMs = 30000;
};

// Cookies several clients keep together, whatever threads they run on: the
// session cookie a service host gives at sign-in goes out with every later
// request of every client sharing the jar. A jar lives in memory only.
class CookieJar {
public:
    CookieJar();
    ~CookieJar();
    CookieJar(const CookieJar &) = delete;
    CookieJar &operator=(const CookieJar &) = delete;

    // Forgets every cookie: a new sign-in starts from an empty jar.
    void clear();
    // The cookies held, one "name=value" each.
    QList<QByteArray> cookies() const;

private:
    friend class HttpClient;
    // The libcurl share the clients' handles attach to.
    void *share() const { return m_share; }
    // Runs `use` with a handle of its own attached to the share.
    template <typename Use> void withHandle(Use use) const;
    static void lock(void *handle, int data, int access, void *user);
    static void unlock(void *handle, int data, void *user);

    void *m_share = nullptr;
    // One lock for each kind of data the share keeps (libcurl names eight).
    std::mutex m_locks[8];
};

// One HTTP client with a connection of its own, kept open between requests.
// Requests block the calling thread; a client is used by one thread at a time,
// except for abort(), which any thread may call. It keeps the cookies it is
// given, in the jar it shares with other clients or else in one of its own.
class HttpClient {
public:
    using Headers = QList<QPair<QByteArray, QByteArray>>;

    explicit HttpClient(HttpTimeouts timeouts = {}, std::shared_ptr<CookieJar> cookies = {});
    ~HttpClient();
    HttpClient(const HttpClient &) = delete;
    HttpClient &operator=(const HttpClient &) = delete;

    void setTimeouts(HttpTimeouts timeouts) { m_timeouts = timeouts; }
    HttpTimeouts timeouts() const { return m_timeouts; }

    // Throws TransferError when no complete reply arrives. HTTP error statuses
    // are returned; the caller decides what they mean.
    HttpResponse get(const QString &url, const Headers &headers = {});
    HttpResponse post(const QString &url, const QByteArray &body, const Headers &headers = {});

    // Decodes a text reply by the charset of its content type; without one, UTF-8
    // when the bytes are valid UTF-8, else GBK.
    static QString decodeText(const HttpResponse &response);

    // Forgets the cookies the client keeps (those of its jar, when it shares one).
    void clearCookies();

    // Ends the request in flight at once and refuses every later one with a
    // TransferError: for a client that is being dropped while a request waits.
    void abort();
    bool aborted() const { return m_aborted.load(); }

private:
    HttpResponse perform(const QString &url, const QByteArray *body, const Headers &headers);
    int transfer();

    void *m_curl = nullptr;
    void *m_multi = nullptr;
    // The jar given, or one of the client's own.
    std::shared_ptr<CookieJar> m_cookies;
    std::atomic<bool> m_aborted{false};
    HttpTimeouts m_timeouts;
};
