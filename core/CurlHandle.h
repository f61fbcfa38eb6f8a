#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <functional>
#include <mutex>

class CurlHandle;

// Cookies several clients keep together, whatever threads they run on: the
// session cookie a service host gives at sign-in goes out with every later
// request of every client sharing the jar. A jar lives in memory, but for its
// lasting cookies (those with an expiry, such as the device cookie a service host
// gives at sign-in) when it is given a file to keep them in across runs.

class CookieJar {
public:
    CookieJar();
    ~CookieJar();
    CookieJar(const CookieJar &) = delete;
    CookieJar &operator=(const CookieJar &) = delete;

    // Forgets every cookie.
    void clear();
    // Forgets the session cookies (those without an expiry); lasting ones stay:
    // a new sign-in starts from a jar holding only those.
    void clearSession();
    // Keeps the lasting cookies in that file (Netscape's cookie file format,
    // readable by the user only): those in it now are taken into the jar, and
    // keepLasting() writes them. An empty path keeps none.
    void setLastingFile(const QString &path);
    // Writes the lasting cookies not yet expired to the file given; nothing when none.
    bool keepLasting() const;
    // The cookies held, one "name=value" each.
    QList<QByteArray> cookies() const;

private:
    friend class CurlHandle;
    // The libcurl share the clients' handles attach to.
    void *share() const { return m_share; }
    // Runs `use` with a handle of its own attached to the share.
    template <typename Use> void withHandle(Use use) const;
    static void lock(void *handle, int data, int access, void *user);
    static void unlock(void *handle, int data, void *user);

    void *m_share = nullptr;
    QString m_lastingFile;
    mutable std::mutex m_fileMutex; // one writer of the file at a time
    // One lock for each kind of data the share keeps (libcurl names eight).
    std::mutex m_locks[8];
};

// What every transfer of the programs is set up with, whatever its protocol.
// The rest (method, body, the FTP commands, the sinks of the reply) its owner
// sets on the handle itself.
struct CurlOptions {
    QByteArray url;
    // The protocols the transfer may use, in libcurl's list form ("http,https", "ftp").
    QByteArray protocols;
    // Limit for connecting, name lookup and TLS handshake included.
    int connectTimeoutMs = 10000;
    // Limit for the whole transfer; 0: none.
    int totalTimeoutMs = 0;
    // A transfer that moves fewer than 1 byte per second for this long (in whole
    // seconds, at least one) is given up; 0: no such limit.
    int stallTimeoutMs = 0;
    // A file of certificate authorities trusted besides the system's store.
    QString caFile;
    // Header lines of an HTTP request ("Name: value"; "Name:" drops one libcurl
    // would send), in this order.
    QList<QByteArray> headers;
    // The jar whose cookies go out with the request and take those it sets;
    // none: the cookie engine stays off.
    CookieJar *cookies = nullptr;
    // Hears the bytes received and sent so far while the transfer goes on (at
    // least once a second); returning false ends it.
    std::function<bool(qint64 received, qint64 sent)> watch;
};

// One libcurl easy handle, and everything that all the programs' transfers
// share: libcurl's global set-up (once, whatever thread comes first), the
// common options of every request (CurlOptions), the error text, and the two
// ways of ending a transfer early: interrupt(), which wakes a transfer run on
// the handle's own multi handle at once, and the watch, which libcurl asks
// during the transfer.
//
// Every request is verified as libcurl does by default: HTTPS checks the
// server's certificate and name against the system's store (and the CA file
// given); there is no switch to turn that off. A proxy is taken from the
// environment (http_proxy, https_proxy, ftp_proxy, no_proxy), as libcurl does
// by default; none is set here. Redirects are never followed by libcurl: an
// owner that follows them does so by its own rules.
//
// A handle runs one transfer at a time, on one thread at a time; interrupt()
// may be called from any thread.
class CurlHandle {
public:
    // How a transfer runs: on the calling thread until it ends (perform), or on
    // a multi handle of the handle's own (run), which keeps its connections
    // between requests and which interrupt() wakes.
    enum class Runner { Blocking, Multi };

    explicit CurlHandle(Runner runner = Runner::Blocking);
    ~CurlHandle();
    CurlHandle(const CurlHandle &) = delete;
    CurlHandle &operator=(const CurlHandle &) = delete;

    // Whether libcurl gave the handles asked for.
    bool valid() const;
    // The easy handle (a CURL *), for the owner's own options and information.
    void *easy() const { return m_easy; }

    // Starts a new request: every option back to libcurl's default, then those
    // every transfer has (no signals, no redirects followed, the error text
    // kept here) and the options given.
    void prepare(const CurlOptions &options);

    // Runs the prepared request to its end on the calling thread; its result
    // (a CURLcode). Ends at the watch's word, and at once when interrupted.
    int perform();
    // Runs the prepared request on the multi handle; its result (a CURLcode):
    // CURLE_ABORTED_BY_CALLBACK when interrupt() or `turn` ended it. `turn`,
    // when given, has its say after each step of libcurl's work while the
    // transfer goes on: how long to wait for the network at most before the
    // next step (1000 ms without it), or a negative number to end the transfer.
    int run(const std::function<int()> &turn = {});

    // Ends the transfer in progress at once, and refuses every later one until
    // clearInterrupt().
    void interrupt();
    void clearInterrupt() { m_interrupted = false; }
    bool interrupted() const { return m_interrupted.load(); }

    // Why the last request failed: libcurl's text for it, else the text of its
    // result code.
    QString errorText(int code) const;
    // libcurl's text for the last failure as it gave it; empty when none.
    const char *errorBuffer() const { return m_error; }

private:
    friend class CookieJar;
    struct Callbacks;
    static void attach(void *easy, const CookieJar &cookies);
    // After a request: what it left on the handle that the next must not find.
    void finish();

    void *m_easy = nullptr;
    void *m_multi = nullptr;
    std::atomic<bool> m_interrupted{false};
    std::function<bool(qint64, qint64)> m_watch;
    bool m_cookiesOn = false;
    // The request's header lines as libcurl takes them (a curl_slist).
    void *m_headers = nullptr;
    // Room for libcurl's text (CURL_ERROR_SIZE).
    char m_error[256] = {};
};
