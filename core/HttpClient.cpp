#include "core/HttpClient.h"

#include "core/Gbk.h"

#include <QStringDecoder>

#include <curl/curl.h>

#include <mutex>

namespace {

void globalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

size_t appendBody(char *data, size_t size, size_t count, void *user) {
    static_cast<QByteArray *>(user)->append(data, qsizetype(size * count));
    return size * count;
}

} // namespace

static_assert(CURL_LOCK_DATA_LAST <= 8, "one lock for each kind of shared data");

CookieJar::CookieJar() {
    globalInit();
    CURLSH *share = curl_share_init();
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
    static_cast<CookieJar *>(user)->m_locks[data].lock();
}

void CookieJar::unlock(void *, int data, void *user) {
    static_cast<CookieJar *>(user)->m_locks[data].unlock();
}

template <typename Use> void CookieJar::withHandle(Use use) const {
    if (!m_share)
        return;
    CURL *curl = curl_easy_init();
    if (!curl)
        return;
    curl_easy_setopt(curl, CURLOPT_SHARE, m_share);
    use(curl);
    curl_easy_cleanup(curl);
}

void CookieJar::clear() {
    withHandle([](CURL *curl) { curl_easy_setopt(curl, CURLOPT_COOKIELIST, "ALL"); });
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

bool TransferError::timedOut() const {
    return m_curlCode == CURLE_OPERATION_TIMEDOUT;
}

HttpClient::HttpClient(HttpTimeouts timeouts, std::shared_ptr<CookieJar> cookies)
    : m_cookies(cookies ? std::move(cookies) : std::make_shared<CookieJar>())
    , m_timeouts(timeouts) {
    globalInit();
    m_curl = curl_easy_init();
    m_multi = curl_multi_init();
}

HttpClient::~HttpClient() {
    if (m_curl)
        curl_easy_cleanup(static_cast<CURL *>(m_curl));
    if (m_multi)
        curl_multi_cleanup(static_cast<CURLM *>(m_multi));
}

void HttpClient::clearCookies() {
    m_cookies->clear();
}

void HttpClient::abort() {
    m_aborted = true;
    if (m_multi)
        curl_multi_wakeup(static_cast<CURLM *>(m_multi));
}

// Runs the prepared transfer on the client's multi handle, which keeps the
// connection between requests and can be woken by abort(). The transfer's
// result code.
int HttpClient::transfer() {
    CURL *curl = static_cast<CURL *>(m_curl);
    CURLM *multi = static_cast<CURLM *>(m_multi);
    if (curl_multi_add_handle(multi, curl) != CURLM_OK)
        return CURLE_FAILED_INIT;
    CURLcode result = CURLE_OK;
    bool done = false;
    while (!done) {
        if (m_aborted) {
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
            if (msg->msg == CURLMSG_DONE && msg->easy_handle == curl) {
                result = msg->data.result;
                done = true;
            }
        }
        if (!done && running == 0) {
            result = CURLE_RECV_ERROR;
            break;
        }
        if (!done)
            curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
    curl_multi_remove_handle(multi, curl);
    return result;
}

HttpResponse HttpClient::get(const QString &url, const Headers &headers) {
    return perform(url, nullptr, headers);
}

HttpResponse HttpClient::post(const QString &url, const QByteArray &body, const Headers &headers) {
    return perform(url, &body, headers);
}

HttpResponse HttpClient::perform(const QString &url, const QByteArray *body, const Headers &headers) {
    CURL *curl = static_cast<CURL *>(m_curl);
    if (!curl || !m_multi)
        throw TransferError(QStringLiteral("cannot create an HTTP client"));
    if (m_aborted)
        throw TransferError(QStringLiteral("the request was abandoned"), CURLE_ABORTED_BY_CALLBACK);
    curl_easy_reset(curl);

    const QByteArray urlBytes = url.toUtf8();
    HttpResponse response;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl, CURLOPT_URL, urlBytes.constData());
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(m_timeouts.connectMs));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, long(m_timeouts.totalMs));
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "qorx/6");
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &appendBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &response.body);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    // Cookies the server sets come back with later requests (a session's): the
    // jar keeps them, the engine is on for this request ("" names no file).
    curl_easy_setopt(curl, CURLOPT_SHARE, m_cookies->share());
    curl_easy_setopt(curl, CURLOPT_COOKIEFILE, "");

    struct curl_slist *list = nullptr;
    // No "Expect: 100-continue" round trip on posts.
    list = curl_slist_append(list, "Expect:");
    QList<QByteArray> lines;
    for (const auto &h : headers) {
        lines.append(h.first + ": " + h.second);
        list = curl_slist_append(list, lines.last().constData());
    }
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
    if (body) {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body->constData());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body->size()));
    } else {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    }

    const CURLcode rc = CURLcode(transfer());
    curl_slist_free_all(list);
    // Lets go of the list of cookie files, which a reset would leave behind; the
    // cookies stay in the jar.
    curl_easy_setopt(curl, CURLOPT_COOKIEFILE, nullptr);
    if (rc != CURLE_OK) {
        const QString detail = errorBuffer[0] ? QString::fromLocal8Bit(errorBuffer)
                                              : QString::fromLatin1(curl_easy_strerror(rc));
        throw TransferError(detail, int(rc));
    }
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
    char *type = nullptr;
    if (curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type)
        response.contentType = type;
    return response;
}

QString HttpClient::decodeText(const HttpResponse &response) {
    const QByteArray type = response.contentType.toLower();
    const qsizetype at = type.indexOf("charset=");
    if (at >= 0) {
        QByteArray charset = type.mid(at + 8);
        const qsizetype end = charset.indexOf(';');
        if (end >= 0)
            charset.truncate(end);
        charset = charset.trimmed();
        if (charset.startsWith('"') && charset.endsWith('"') && charset.size() >= 2)
            charset = charset.mid(1, charset.size() - 2);
        if (charset == "gbk" || charset == "gb2312" || charset == "gb18030")
            return gbk::decode(response.body);
        QStringDecoder dec(charset.constData());
        if (dec.isValid())
            return dec.decode(response.body);
    }
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8.decode(response.body);
    if (!utf8.hasError())
        return text;
    return gbk::decode(response.body);
}
