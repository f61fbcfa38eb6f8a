#pragma once

#include "core/CurlHandle.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <memory>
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
    // Forgets the session cookies only; lasting ones (a device's) stay.
    void clearSessionCookies();
    // Writes the lasting cookies to the jar's file, when it has one.
    void keepLastingCookies();

    // Ends the request in flight at once and refuses every later one with a
    // TransferError: for a client that is being dropped while a request waits.
    void abort();
    bool aborted() const { return m_handle.interrupted(); }

private:
    HttpResponse perform(const QString &url, const QByteArray *body, const Headers &headers);

    // The jar given, or one of the client's own.
    std::shared_ptr<CookieJar> m_cookies;
    HttpTimeouts m_timeouts;
    // Goes before the jar it is attached to; its multi handle keeps the connection.
    CurlHandle m_handle{CurlHandle::Runner::Multi};
};
