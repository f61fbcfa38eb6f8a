/*
 * Implements the SOAP client. A call builds its envelope outside the lock, then takes the client's
 * mutex to locate the endpoint, post the envelope and turn the reply into a result or a
 * ServiceError. The endpoint is located only once, by fetching and reading the WSDL. callText and
 * callBoolean check the named operation against the port's contract first, so asking for the wrong
 * reply kind fails before any traffic. The setters here take the same mutex, so they wait for any
 * call in flight to finish.
 */
#include "console/service/SoapClient.h"

#include "contract/ServiceError.h"
#include "core/DeploySettings.h"

#include <stdexcept>

namespace {

// A transfer timeout maps to Kind::TimedOut and any other transfer failure to Kind::Transport. The
// message starts with what was under way: the WSDL URL or the operation name.
[[noreturn]] void rethrowTransfer(const TransferError &e, const QString &what) {
    throw ServiceError(e.timedOut() ? ServiceError::Kind::TimedOut : ServiceError::Kind::Transport,
                       QStringLiteral("%1: %2").arg(what, QString::fromStdString(e.what())));
}

} // namespace

// m_port points into the contract's port table, looked up once by id. The HTTP client gets the
// timeouts and the cookie jar, which may be shared with other clients.
SoapClient::SoapClient(contract::PortId port, QString wsdlPath, QString serviceBase, bool charsetInHeader,
                       HttpTimeouts timeouts, std::shared_ptr<CookieJar> cookies)
    : m_port(&contract::port(port))
    , m_wsdlPath(std::move(wsdlPath))
    , m_serviceBase(std::move(serviceBase))
    , m_charsetInHeader(charsetInHeader)
    , m_http(std::make_unique<HttpClient>(timeouts, std::move(cookies))) {}

SoapClient::~SoapClient() = default;

QString SoapClient::wsdlUrl() const {
    return DeploySettings::join(m_serviceBase, m_wsdlPath);
}

void SoapClient::setTimeouts(HttpTimeouts timeouts) {
    std::lock_guard lock(m_mutex);
    m_http->setTimeouts(timeouts);
}

void SoapClient::clearCookies() {
    std::lock_guard lock(m_mutex);
    m_http->clearSessionCookies();
}

void SoapClient::keepLastingCookies() {
    std::lock_guard lock(m_mutex);
    m_http->keepLastingCookies();
}

void SoapClient::setEndpoint(const QString &url) {
    std::lock_guard lock(m_mutex);
    m_endpoint = url;
}

QString SoapClient::endpoint() {
    std::lock_guard lock(m_mutex);
    return locateEndpoint();
}

// The caller must hold m_mutex. An address given to setEndpoint, or one found earlier, is returned
// with no traffic. Otherwise the WSDL is fetched and read only on status 200. If fetching or
// reading throws, m_endpoint stays empty, so the next call tries again.
QString SoapClient::locateEndpoint() {
    if (!m_endpoint.isEmpty())
        return m_endpoint;
    const QString url = wsdlUrl();
    HttpResponse response;
    try {
        response = m_http->get(url);
    } catch (const TransferError &e) {
        rethrowTransfer(e, url);
    }
    if (response.status != 200)
        throw ServiceError(ServiceError::Kind::HttpStatus,
                           QStringLiteral("%1: HTTP status %2").arg(url).arg(response.status));
    m_endpoint = soap::readEndpoint(response.body, m_port->serviceName, m_port->portName);
    return m_endpoint;
}

// With charsetInHeader false the Content-Type is plain "text/xml". SOAPAction is the port's action
// for the operation, wrapped in double quotes.
HttpClient::Headers SoapClient::requestHeaders(const QString &operation) const {
    return {
        {"Content-Type",
         m_charsetInHeader ? QByteArray("text/xml; charset=\"utf-8\"") : QByteArray("text/xml")},
        {"SOAPAction", '"' + m_port->soapAction(operation).toUtf8() + '"'},
    };
}

// Throws invalid_argument when the port has no such operation or when its reply kind differs from
// the one the caller asked for. For example, callBoolean on a text operation fails here.
const contract::Operation &SoapClient::operation(const QString &name, bool booleanReply) const {
    const contract::Operation *op = m_port->operation(name);
    if (!op || op->booleanReply != booleanReply)
        throw std::invalid_argument(name.toStdString() + " is not a " + (booleanReply ? "Boolean" : "text") +
                                    " operation of " + m_port->portName.toStdString());
    return *op;
}

QString SoapClient::callText(const QString &operation, const QList<soap::Argument> &args) {
    return call(this->operation(operation, false), args);
}

bool SoapClient::callBoolean(const QString &operation, const QList<soap::Argument> &args) {
    return soap::readBoolean(call(this->operation(operation, true), args), operation);
}

// The envelope is built before the lock is taken, so a wrong argument count or kind throws without
// waiting behind another thread's call. Any 2xx status is read as a reply.
QString SoapClient::call(const contract::Operation &op, const QList<soap::Argument> &args) {
    const QByteArray envelope = soap::buildRequest(*m_port, op, args);
    std::lock_guard lock(m_mutex);
    const QString url = locateEndpoint();
    HttpResponse response;
    try {
        response = m_http->post(url, envelope, requestHeaders(op.name));
    } catch (const TransferError &e) {
        rethrowTransfer(e, op.name);
    }
    if (response.status >= 200 && response.status < 300)
        return soap::readResult(response.body, *m_port, op);

    // An error status: a fault in the body says why; without one, the status does.
    try {
        // The body is read only to find a SOAP fault. A readable result, or a BadReply, is dropped
        // so that the status error below is raised instead.
        soap::readResult(response.body, *m_port, op);
    } catch (const ServiceError &e) {
        if (e.kind() == ServiceError::Kind::Fault)
            throw;
    }
    throw ServiceError(ServiceError::Kind::HttpStatus,
                       QStringLiteral("%1: HTTP status %2").arg(op.name).arg(response.status));
}
