/*
 * Wraps libcurl. A CookieJar owns a share handle whose cookie data the easy handles of its clients
 * attach to, guarded through the lock callbacks by one mutex per lock kind. The jar reads and
 * writes cookies through a short-lived CurlHandle of its own. A CurlHandle is used as prepare,
 * then perform or run; each transfer ends in finish, and interrupt sets an atomic flag that the
 * progress callback, perform and the run loop check.
 */
#include "core/CurlHandle.h"

#include <QDateTime>
#include <QFile>
#include <QSaveFile>

#include <curl/curl.h>

// Ties the fixed arrays in the header, m_locks[8] and m_error[256], to libcurl's constants, so
// every lock index and the error text fit.
static_assert(CURL_LOCK_DATA_LAST <= 8, "one lock for each kind of shared data");
static_assert(CURL_ERROR_SIZE <= 256, "room for libcurl's error text");

namespace {

void globalInit() {
    static std::once_flag once;
    // call_once runs the global set-up once even when the first jars and handles are made on
    // several threads at the same time.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

} // namespace

CookieJar::CookieJar() {
    globalInit();
    CURLSH *share = curl_share_init();
    // Without a share, withHandle does nothing, so the jar holds no cookies and keepLasting writes
    // only the header line.
    if (!share)
        return;
    curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &CookieJar::lock);
    curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &CookieJar::unlock);
    curl_share_setopt(share, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    m_share = share;
}

CookieJar::~CookieJar() {
    // Every client holding the jar is gone by now (they keep it alive).
    if (m_share)
        curl_share_cleanup(static_cast<CURLSH *>(m_share));
}

void CookieJar::lock(void *, int data, int, void *user) {
    // data is a curl_lock_data value below CURL_LOCK_DATA_LAST, so within the eight locks; the
    // access kind is ignored, and every lock is exclusive.
    static_cast<CookieJar *>(user)->m_locks[data].lock();
}

void CookieJar::unlock(void *, int data, void *user) {
    static_cast<CookieJar *>(user)->m_locks[data].unlock();
}

template <typename Use> void CookieJar::withHandle(Use use) const {
    if (!m_share)
        return;
    CurlHandle handle;
    if (!handle.valid())
        return;
    CurlHandle::attach(handle.easy(), *this);
    use(static_cast<CURL *>(handle.easy()));
}

void CookieJar::clear() {
    // CURLOPT_COOKIELIST with "ALL" or "SESS" acts on the cookies held at once, with no transfer
    // run.
    withHandle([](CURL *curl) { curl_easy_setopt(curl, CURLOPT_COOKIELIST, "ALL"); });
}

void CookieJar::clearSession() {
    withHandle([](CURL *curl) { curl_easy_setopt(curl, CURLOPT_COOKIELIST, "SESS"); });
}

void CookieJar::setLastingFile(const QString &path) {
    m_lastingFile = path;
    if (path.isEmpty())
        return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QList<QByteArray> lines = file.readAll().split('\n');
    withHandle([&lines](CURL *curl) {
        for (const QByteArray &line : lines) {
            // Netscape's lines, "#HttpOnly_" before the domain of an HttpOnly one.
            const QByteArray l = line.trimmed();
            // Comment lines are skipped except those carrying the HttpOnly marker, and only lines
            // with exactly seven tab-separated fields reach libcurl.
            if (l.isEmpty() || (l.startsWith('#') && !l.startsWith("#HttpOnly_")) || l.count('\t') != 6)
                continue;
            curl_easy_setopt(curl, CURLOPT_COOKIELIST, l.constData());
        }
    });
}

bool CookieJar::keepLasting() const {
    if (m_lastingFile.isEmpty())
        return false;
    QByteArray text = "# Netscape HTTP Cookie File\n";
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    withHandle([&text, now](CURL *curl) {
        struct curl_slist *list = nullptr;
        if (curl_easy_getinfo(curl, CURLINFO_COOKIELIST, &list) != CURLE_OK)
            return;
        for (struct curl_slist *l = list; l; l = l->next) {
            const QList<QByteArray> fields = QByteArray(l->data).split('\t');
            // Field 4 is the expiry in seconds since the epoch; session cookies carry 0 and so are
            // never written. Example: one expiring at now+3600 is kept, one at now-1 dropped.
            const qint64 expiry = fields.size() >= 7 ? fields[4].toLongLong() : 0;
            if (expiry > now)
                text += QByteArray(l->data) + '\n';
        }
        curl_slist_free_all(list);
    });
    // The mutex serialises writers of the file only; the cookie list was read before it was taken.
    std::lock_guard lock(m_fileMutex);
    // QSaveFile replaces the target only on commit, so a failed write leaves the earlier file in
    // place.
    QSaveFile file(m_lastingFile);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return file.write(text) == text.size() && file.commit();
}

QList<QByteArray> CookieJar::cookies() const {
    QList<QByteArray> out;
    withHandle([&out](CURL *curl) {
        struct curl_slist *list = nullptr;
        if (curl_easy_getinfo(curl, CURLINFO_COOKIELIST, &list) != CURLE_OK)
            return;
        // Netscape's lines: domain, subdomains, path, secure, expiry, name, value.
        for (struct curl_slist *l = list; l; l = l->next) {
            const QList<QByteArray> fields = QByteArray(l->data).split('\t');
            if (fields.size() >= 7)
                out.append(fields[5] + '=' + fields[6]);
        }
        curl_slist_free_all(list);
    });
    return out;
}

CurlHandle::CurlHandle(Runner runner) {
    globalInit();
    m_easy = curl_easy_init();
    // Only a Multi handle gets a multi handle; run on a Blocking one returns CURLE_FAILED_INIT.
    if (runner == Runner::Multi)
        m_multi = curl_multi_init();
}

CurlHandle::~CurlHandle() {
    curl_slist_free_all(static_cast<curl_slist *>(m_headers));
    if (m_easy)
        curl_easy_cleanup(static_cast<CURL *>(m_easy));
    if (m_multi)
        curl_multi_cleanup(static_cast<CURLM *>(m_multi));
}

bool CurlHandle::valid() const {
    return m_easy != nullptr;
}

void CurlHandle::attach(void *easy, const CookieJar &cookies) {
    curl_easy_setopt(static_cast<CURL *>(easy), CURLOPT_SHARE, cookies.share());
}

struct CurlHandle::Callbacks {
    static int progress(void *user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t sent) {
        auto *handle = static_cast<CurlHandle *>(user);
        // A non-zero return makes libcurl abort the transfer with CURLE_ABORTED_BY_CALLBACK.
        if (handle->m_interrupted)
            return 1;
        return handle->m_watch(qint64(received), qint64(sent)) ? 0 : 1;
    }
};

void CurlHandle::prepare(const CurlOptions &options) {
    CURL *curl = static_cast<CURL *>(m_easy);
    if (!curl)
        return;
    // Reset first, so libcurl no longer refers to the previous header list when finish frees it;
    // finish still sees the previous request's m_cookiesOn.
    curl_easy_reset(curl);
    finish();
    // Clearing the buffer lets errorText tell whether this request left text of its own.
    m_error[0] = '\0';
    m_watch = options.watch;
    m_cookiesOn = options.cookies != nullptr;
    // libcurl keeps its own copies of the texts set.
    curl_easy_setopt(curl, CURLOPT_URL, options.url.constData());
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, m_error);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, options.protocols.constData());
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(options.connectTimeoutMs));
    if (options.totalTimeoutMs > 0)
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, long(options.totalTimeoutMs));
    if (options.stallTimeoutMs > 0) {
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
        // Example: 2500 ms gives 2 seconds, and 500 ms gives 1 second through the qMax floor.
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, long(qMax(1, options.stallTimeoutMs / 1000)));
    }
    if (!options.caFile.isEmpty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, QFile::encodeName(options.caFile).constData());
    if (options.cookies) {
        // Cookies the server sets come back with later requests (a session's):
        // the jar keeps them, the engine is on for this request ("" names no file).
        attach(curl, *options.cookies);
        curl_easy_setopt(curl, CURLOPT_COOKIEFILE, "");
    }
    if (!options.headers.isEmpty()) {
        curl_slist *list = nullptr;
        for (const QByteArray &line : options.headers)
            list = curl_slist_append(list, line.constData());
        // Kept so that finish can free the list after the transfer, since libcurl does not copy
        // it.
        m_headers = list;
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
    }
    // The callback is installed only when a watch is given; it receives this handle to reach
    // m_interrupted and m_watch.
    if (m_watch) {
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &CurlHandle::Callbacks::progress);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    }
}

void CurlHandle::finish() {
    // Lets go of the list of cookie files, which a reset would leave behind; the
    // cookies stay in the jar.
    if (m_cookiesOn)
        curl_easy_setopt(static_cast<CURL *>(m_easy), CURLOPT_COOKIEFILE, nullptr);
    m_cookiesOn = false;
    curl_easy_setopt(static_cast<CURL *>(m_easy), CURLOPT_HTTPHEADER, nullptr);
    curl_slist_free_all(static_cast<curl_slist *>(m_headers));
    m_headers = nullptr;
}

int CurlHandle::perform() {
    CURL *curl = static_cast<CURL *>(m_easy);
    if (!curl)
        return CURLE_FAILED_INIT;
    // An interrupt set before the call refuses the transfer without touching the network, until
    // clearInterrupt.
    if (m_interrupted)
        return CURLE_ABORTED_BY_CALLBACK;
    const CURLcode result = curl_easy_perform(curl);
    finish();
    return result;
}

// The multi handle keeps the connection between requests and its wait can be
// woken by interrupt().
int CurlHandle::run(const std::function<int()> &turn) {
    CURL *curl = static_cast<CURL *>(m_easy);
    CURLM *multi = static_cast<CURLM *>(m_multi);
    if (!curl || !multi || curl_multi_add_handle(multi, curl) != CURLM_OK)
        return CURLE_FAILED_INIT;
    CURLcode result = CURLE_OK;
    bool done = false;
    while (!done) {
        if (m_interrupted) {
            result = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            result = CURLE_RECV_ERROR;
            break;
        }
        int queued = 0;
        while (CURLMsg *msg = curl_multi_info_read(multi, &queued)) {
            // Every queued message is drained, but only the completion of this handle's own
            // transfer ends the loop with its result.
            if (msg->msg == CURLMSG_DONE && msg->easy_handle == curl) {
                result = msg->data.result;
                done = true;
            }
        }
        if (done)
            break;
        // Nothing running and no completion message is treated as a receive error rather than
        // waiting forever.
        if (running == 0) {
            result = CURLE_RECV_ERROR;
            break;
        }
        const int waitMs = turn ? turn() : 1000;
        if (waitMs < 0) {
            result = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        // After an interrupt the loop skips the poll and goes back to the top, where the flag ends
        // it.
        if (m_interrupted)
            continue;
        // qMax turns a 0 from turn into a 1 ms wait; curl_multi_wakeup in interrupt cuts the poll
        // short.
        curl_multi_poll(multi, nullptr, 0, qMax(waitMs, 1), nullptr);
    }
    // Removing the easy handle on every exit path lets the next run add it again.
    curl_multi_remove_handle(multi, curl);
    finish();
    return result;
}

void CurlHandle::interrupt() {
    m_interrupted = true;
    if (m_multi)
        curl_multi_wakeup(static_cast<CURLM *>(m_multi));
}

QString CurlHandle::errorText(int code) const {
    return m_error[0] ? QString::fromLocal8Bit(m_error)
                      : QString::fromLatin1(curl_easy_strerror(CURLcode(code)));
}
