#pragma once

#include <QString>

#include <stdexcept>

// The one error a service call raises: the call did not complete, the service
// answered with a fault or an HTTP error, or its reply could not be read or held
// fewer fields than the caller reads. Callers catch this type and nothing else.
class ServiceError : public std::runtime_error {
public:
    enum class Kind {
        Fault,      // a SOAP fault; the message is its faultstring
        HttpStatus, // an HTTP error status without a fault
        Transport,  // no complete reply: refused, broken, unreachable
        TimedOut,   // the connect or total time limit ran out
        BadReply,   // not a SOAP reply of the operation, or an unreadable value
        ShortReply, // a reply with fewer fields than the caller reads
    };

    ServiceError(Kind kind, const QString &message)
        : std::runtime_error(message.toStdString())
        , m_kind(kind)
        , m_message(message) {}

    Kind kind() const { return m_kind; }
    QString message() const { return m_message; }

private:
    Kind m_kind;
    QString m_message;
};
