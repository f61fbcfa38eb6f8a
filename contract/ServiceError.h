#pragma once

#include <QString>

#include <stdexcept>

// The one error a service call raises: the call did not complete, the service
// answered with a fault or an HTTP error, or its reply could not be read or held
// fewer fields than the caller reads. Callers catch this type and nothing else.
class ServiceError : public std::runtime_error {
public:
    enum class Kind {
        Fault,      // a SOAP fault; the message is its faultstring (see fault())
        HttpStatus, // an HTTP error status without a fault
        Transport,  // no complete reply: refused, broken, unreachable
        TimedOut,   // the connect or total time limit ran out
        BadReply,   // not a SOAP reply of the operation, or an unreadable value
        ShortReply, // a reply with fewer fields than the caller reads
    };

    // A fault made this way gives the message as its text.
    ServiceError(Kind kind, const QString &message)
        : std::runtime_error(message.toStdString())
        , m_kind(kind)
        , m_message(message)
        , m_faultString(kind == Kind::Fault && !message.trimmed().isEmpty() ? message : QString()) {}

    // A SOAP fault as it came, its faultstring possibly blank: the message is then
    // its faultcode, or "SOAP fault" without one.
    static ServiceError fault(const QString &faultString, const QString &faultCode) {
        if (!faultString.trimmed().isEmpty())
            return ServiceError(Kind::Fault, faultString);
        ServiceError error(Kind::Fault, faultCode.isEmpty() ? QStringLiteral("SOAP fault") : faultCode);
        error.m_faultString.clear();
        return error;
    }

    Kind kind() const { return m_kind; }
    QString message() const { return m_message; }
    // The service's own reason for a fault; empty when the error is no fault or
    // the fault gave none.
    QString faultString() const { return m_faultString; }

private:
    Kind m_kind;
    QString m_message;
    QString m_faultString;
};
