/*
 * A blocking HTTP client over a reusable CurlHandle driven by a multi handle. get and post both go
 * through perform. perform refuses work once abort() has been called, limits protocols to http and
 * https, and applies the timeouts, the cookie jar and the headers. It collects the body through
 * appendBody and turns any curl failure into a TransferError. decodeText then picks the text
 * encoding of a response, from its content type or by testing for UTF-8.
 */
#include "core/HttpClient.h"

#include "core/Gbk.h"

#include <QStringDecoder>

#include <curl/curl.h>

namespace {

// Appends each chunk to the response body; returning the full size tells libcurl every byte was
// taken.
size_t appendBody(char *data, size_t size, size_t count, void *user) {
    static_cast<QByteArray *>(user)->append(data, qsizetype(size * count));
    return size * count;
}

} // namespace

bool TransferError::timedOut() const {
    return m_curlCode == CURLE_OPERATION_TIMEDOUT;
}

// A null jar gives the client a private jar, so m_cookies is never null and the cookie methods
// call it directly.
HttpClient::HttpClient(HttpTimeouts timeouts, std::shared_ptr<CookieJar> cookies)
    : m_cookies(cookies ? std::move(cookies) : std::make_shared<CookieJar>())
    , m_timeouts(timeouts) {}

HttpClient::~HttpClient() = default;

void HttpClient::clearCookies() {
    m_cookies->clear();
}

void HttpClient::clearSessionCookies() {
    m_cookies->clearSession();
}

void HttpClient::keepLastingCookies() {
    m_cookies->keepLasting();
}

// Only marks the handle interrupted; a request in flight then fails in run(), and later ones throw
// at the interrupted() check.
void HttpClient::abort() {
    m_handle.interrupt();
}

HttpResponse HttpClient::get(const QString &url, const Headers &headers) {
    return perform(url, nullptr, headers);
}

HttpResponse HttpClient::post(const QString &url, const QByteArray &body, const Headers &headers) {
    return perform(url, &body, headers);
}

HttpResponse HttpClient::perform(const QString &url, const QByteArray *body, const Headers &headers) {
    if (!m_handle.valid())
        throw TransferError(QStringLiteral("cannot create an HTTP client"));
    // Checked before any option is set, so an aborted client sends nothing and reports the same
    // curl code as an abort in flight.
    if (m_handle.interrupted())
        throw TransferError(QStringLiteral("the request was abandoned"), CURLE_ABORTED_BY_CALLBACK);

    CurlOptions options;
    options.url = url.toUtf8();
    options.protocols = "http,https";
    options.connectTimeoutMs = m_timeouts.connectMs;
    options.totalTimeoutMs = m_timeouts.totalMs;
    options.cookies = m_cookies.get();
    // No "Expect: 100-continue" round trip on posts.
    options.headers.append("Expect:");
    // Caller headers follow the empty Expect as "name: value", in the order given.
    for (const auto &h : headers)
        options.headers.append(h.first + ": " + h.second);
    m_handle.prepare(options);

    CURL *curl = static_cast<CURL *>(m_handle.easy());
    // run() writes into response.body through CURLOPT_WRITEDATA, so response must stay on this
    // frame until run() returns.
    HttpResponse response;
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "qorx/6");
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &appendBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &response.body);

    if (body) {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        // libcurl does not copy POSTFIELDS, so the body must stay alive through run(), which it
        // does because the caller holds it for the whole call. The explicit size lets a body
        // contain zero bytes.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body->constData());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body->size()));
    } else {
        // Makes the request a GET even on a handle that carried a POST before.
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    }

    const int rc = m_handle.run();
    // Only transport failures throw; a reply with status 404 or 500 finishes with CURLE_OK and
    // comes back in status.
    if (rc != CURLE_OK)
        throw TransferError(m_handle.errorText(rc), rc);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
    char *type = nullptr;
    // libcurl owns the content-type string, so it is copied into the response before the handle is
    // used again.
    if (curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type)
        response.contentType = type;
    return response;
}

QString HttpClient::decodeText(const HttpResponse &response) {
    // The whole type is lower-cased, so for "text/html; Charset=\"GB2312\"" the steps below yield
    // gb2312, with quotes and blanks removed.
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
        // The GB family goes to gbk::decode, which reads all three as GB18030.
        if (charset == "gbk" || charset == "gb2312" || charset == "gb18030")
            return gbk::decode(response.body);
        QStringDecoder dec(charset.constData());
        // An unknown charset name falls through to the UTF-8 test below.
        if (dec.isValid())
            return dec.decode(response.body);
    }
    // Without a usable charset, bytes that decode as UTF-8 without error are taken as UTF-8, else
    // as GBK.
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8.decode(response.body);
    if (!utf8.hasError())
        return text;
    return gbk::decode(response.body);
}
