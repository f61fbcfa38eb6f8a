#pragma once

#include "console/service/SoapEnvelope.h"
#include "contract/Contract.h"
#include "core/HttpClient.h"

#include <QString>

#include <memory>
#include <mutex>

// A SOAP client of one port, with a connection of its own kept between calls.
// On its first call it reads the port's WSDL from the service host at its WSDL
// path and takes the named port's address as the endpoint; every call is then one
// POST of a SOAP 1.1 envelope to that endpoint. Calls block the calling thread and
// are serialised, so a client may be shared between threads. Every failure raises
// ServiceError. The session cookie the host gives at sign-in is kept in the
// client's cookie jar (shared with the console's other clients when given one)
// and sent with every later call.
class SoapClient {
public:
    SoapClient(contract::PortId port, QString wsdlPath, QString serviceBase, bool charsetInHeader,
               HttpTimeouts timeouts, std::shared_ptr<CookieJar> cookies = {});
    ~SoapClient();
    SoapClient(const SoapClient &) = delete;
    SoapClient &operator=(const SoapClient &) = delete;

    const contract::Port &port() const { return *m_port; }
    QString wsdlPath() const { return m_wsdlPath; }
    QString wsdlUrl() const;
    bool charsetInHeader() const { return m_charsetInHeader; }

    void setTimeouts(HttpTimeouts timeouts);
    // Uses this address for every call instead of the one in the WSDL.
    void setEndpoint(const QString &url);
    // The endpoint, located through the WSDL if not known yet.
    QString endpoint();

    // Ends the call in flight at once (any thread); later calls fail.
    void abort() { m_http->abort(); }
    // Forgets the session cookies of the client's jar: a sign-in starts a new
    // session. Lasting cookies (the service's device cookies) stay.
    void clearCookies();
    // Writes the jar's lasting cookies to its file, when it has one.
    void keepLastingCookies();

    QString callText(const QString &operation, const QList<soap::Argument> &args);
    bool callBoolean(const QString &operation, const QList<soap::Argument> &args);

    // The HTTP headers of a call of the operation: Content-Type with or without
    // the charset, and SOAPAction in double quotes.
    HttpClient::Headers requestHeaders(const QString &operation) const;

private:
    QString call(const contract::Operation &op, const QList<soap::Argument> &args);
    const contract::Operation &operation(const QString &name, bool booleanReply) const;
    QString locateEndpoint();

    const contract::Port *m_port;
    QString m_wsdlPath;
    QString m_serviceBase;
    bool m_charsetInHeader;
    std::mutex m_mutex;
    std::unique_ptr<HttpClient> m_http;
    QString m_endpoint;
};
