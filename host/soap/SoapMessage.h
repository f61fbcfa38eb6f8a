#pragma once

#include "contract/Contract.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

namespace host {

using Arguments = QList<QPair<QString, QString>>;

// One operation call as read from a SOAP 1.1 request envelope.
struct SoapCall {
    QString operation;
    Arguments args; // in the order they arrived
    // Set when the request cannot be served: "soap:Client" or "soap:Server".
    QString faultCode;
    QString faultString;
    // What the store knows the session the call is made within by; set once the
    // session has allowed the call.
    QString session;

    bool failed() const { return !faultCode.isEmpty(); }
    bool has(const QString &name) const;
    // The value of the first argument of that name; empty when there is none.
    QString arg(const QString &name) const;
};

// Reads the envelope posted to a port: Body, then one element in the port's
// target namespace naming a declared operation, then one child per argument.
// Every declared argument must be present; unknown ones are ignored.
SoapCall parseSoapRequest(const QByteArray &body, const contract::Port &port);

// The response envelope of an operation, its result element holding text (a
// Boolean result is sent as "true" or "false").
QByteArray soapResponse(const contract::Port &port, const QString &operation, const QString &result);
QByteArray soapFault(const QString &faultCode, const QString &faultString);

inline constexpr const char *kSoapContentType = "text/xml; charset=utf-8";

} // namespace host
