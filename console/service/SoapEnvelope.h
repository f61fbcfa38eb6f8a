#pragma once

#include "contract/Contract.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <variant>

// SOAP 1.1 document/literal messages of the contract's ports: the request
// envelope of an operation, the result of its reply, and the endpoint address
// named in a port's WSDL. Reading functions raise ServiceError.
namespace soap {

inline constexpr char EnvelopeNs[] = "http://schemas.xmlsoap.org/soap/envelope/";
inline constexpr char WsdlNs[] = "http://schemas.xmlsoap.org/wsdl/";
inline constexpr char WsdlSoapNs[] = "http://schemas.xmlsoap.org/wsdl/soap/";

// A text argument, or the one Boolean kind (written true/false).
using Argument = std::variant<QString, bool>;

// The envelope (UTF-8) of one call: Body, then the operation element in the
// port's target namespace holding one element per argument in declared order.
// The arguments must match the operation's parameters in number and kind.
QByteArray buildRequest(const contract::Port &port, const contract::Operation &op,
                        const QList<Argument> &args);

// The text of the single child of the operation's response element. A SOAP
// fault raises Kind::Fault with its faultstring (ServiceError::fault); a body that
// is not such a reply raises Kind::BadReply.
QString readResult(const QByteArray &body, const contract::Port &port, const contract::Operation &op);

// A Boolean result as xs:boolean spells it ("true", "false", "1", "0" with
// surrounding white space); anything else raises Kind::BadReply.
bool readBoolean(const QString &text, const QString &operation);

// The soap:address location of the named port of the named service.
QString readEndpoint(const QByteArray &wsdl, const QString &serviceName, const QString &portName);

} // namespace soap
