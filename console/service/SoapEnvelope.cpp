/*
 * Writes and reads the SOAP 1.1 messages with Qt's stream XML classes. buildRequest declares the
 * soap, xsi and xsd prefixes on the Envelope. It then makes the port's target namespace the
 * default on the operation element, so the unprefixed argument elements fall in that namespace
 * too. readResult and readEndpoint first reject input nested beyond xmlguard's depth limit. They
 * then walk only the element path they expect, skip every other element, and raise BadReply for
 * anything they cannot use.
 */
#include "console/service/SoapEnvelope.h"

#include "contract/ServiceError.h"
#include "core/XmlGuard.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <stdexcept>

namespace soap {

namespace {

const QString envelopeNs = QString::fromLatin1(EnvelopeNs);

[[noreturn]] void badReply(const QString &message) {
    throw ServiceError(ServiceError::Kind::BadReply, message);
}

// Moves to the next start element inside the current element; false at its end.
bool nextChild(QXmlStreamReader &xml) {
    // readNextStartElement returns false at the end tag of the current element and leaves the
    // reader there, which lets each nested loop hand control back to the loop one level up.
    return xml.readNextStartElement();
}

// Reads the children of soap:Fault and skips any other child. A missing faultstring or faultcode
// reaches ServiceError::fault as empty text, and when one appears twice the last one wins.
ServiceError readFault(QXmlStreamReader &xml) {
    QString faultCode;
    QString faultString;
    while (nextChild(xml)) {
        // faultcode and faultstring are unqualified in SOAP 1.1.
        if (xml.name() == QLatin1String("faultstring"))
            faultString = xmlguard::readText(xml);
        else if (xml.name() == QLatin1String("faultcode"))
            faultCode = xmlguard::readText(xml);
        else
            xml.skipCurrentElement();
    }
    return ServiceError::fault(faultString, faultCode);
}

// One argument element. A carriage return is written as a character reference,
// which XML readers keep, where a literal one would be folded into the line feed.
// Control characters that XML 1.0 cannot carry at all are left out.
void writeArgument(QXmlStreamWriter &xml, const QString &name, const QString &value) {
    // Characters gather in run, which is flushed before each carriage-return reference. For
    // example, "a\r\nb" writes "a", then "&#13;", then "\nb".
    xml.writeStartElement(name);
    QString run;
    for (const QChar c : value) {
        const char16_t u = c.unicode();
        if (u == u'\r') {
            xml.writeCharacters(run);
            run.clear();
            xml.writeEntityReference(QStringLiteral("#13"));
        } else if ((u < 0x20 && u != u'\t' && u != u'\n') || u == 0xFFFE || u == 0xFFFF) {
            continue;
        } else {
            run += c;
        }
    }
    xml.writeCharacters(run);
    xml.writeEndElement();
}

} // namespace

QByteArray buildRequest(const contract::Port &port, const contract::Operation &op,
                        const QList<Argument> &args) {
    // Checks the count first, so the writer never starts a request that would then fail partway
    // through.
    if (args.size() != op.params.size())
        throw std::invalid_argument("argument count does not match the operation " + op.name.toStdString());

    QByteArray out;
    QXmlStreamWriter xml(&out);
    xml.writeStartDocument();
    xml.writeNamespace(envelopeNs, QStringLiteral("soap"));
    xml.writeNamespace(QStringLiteral("http://www.w3.org/2001/XMLSchema-instance"), QStringLiteral("xsi"));
    xml.writeNamespace(QStringLiteral("http://www.w3.org/2001/XMLSchema"), QStringLiteral("xsd"));
    xml.writeStartElement(envelopeNs, QStringLiteral("Envelope"));
    xml.writeStartElement(envelopeNs, QStringLiteral("Body"));
    xml.writeStartElement(op.name);
    // Written after the start element, so the declaration lands on the operation element itself
    // and its children inherit it.
    xml.writeDefaultNamespace(port.targetNamespace);
    for (qsizetype i = 0; i < args.size(); ++i) {
        // Only the argument at op.booleanParam must hold a bool, and every other argument must
        // hold text. A mismatch either way throws invalid_argument.
        const bool isBoolean = i == op.booleanParam;
        if (std::holds_alternative<bool>(args[i]) != isBoolean)
            throw std::invalid_argument("argument " + op.params[i].toStdString() + " of " +
                                        op.name.toStdString() + " has the wrong kind");
        const QString value = isBoolean ? QLatin1String(std::get<bool>(args[i]) ? "true" : "false")
                                        : std::get<QString>(args[i]);
        writeArgument(xml, op.params[i], value);
    }
    xml.writeEndElement(); // operation
    xml.writeEndElement(); // Body
    xml.writeEndElement(); // Envelope
    xml.writeEndDocument();
    return out;
}

QString readResult(const QByteArray &body, const contract::Port &port, const contract::Operation &op) {
    // The depth check runs on the raw bytes before any parsing starts.
    if (xmlguard::tooDeep(body))
        badReply(QStringLiteral("%1: the reply nests elements deeper than %2 levels")
                     .arg(op.name)
                     .arg(xmlguard::kMaxDepth));
    QXmlStreamReader xml(body);
    if (!xml.readNextStartElement() || xml.namespaceUri() != envelopeNs ||
        xml.name() != QLatin1String("Envelope"))
        badReply(QStringLiteral("%1: the reply is not a SOAP envelope").arg(op.name));

    // For GetCompany, for example, the code expects a GetCompanyResponse element holding a
    // GetCompanyResult element.
    const QString responseName = op.name + QLatin1String("Response");
    const QString resultName = op.name + QLatin1String("Result");
    std::optional<QString> result;
    std::optional<ServiceError> fault;
    bool responseSeen = false;
    // Children of the Envelope other than soap:Body are skipped. Inside the Body, a Fault is
    // recorded and the loop goes on. So when both a fault and a result are present, the fault is
    // the one raised below.
    while (nextChild(xml)) {
        if (xml.namespaceUri() != envelopeNs || xml.name() != QLatin1String("Body")) {
            xml.skipCurrentElement(); // soap:Header
            continue;
        }
        while (nextChild(xml)) {
            if (xml.namespaceUri() == envelopeNs && xml.name() == QLatin1String("Fault")) {
                fault = readFault(xml);
                continue;
            }
            // The response element counts only when it is in the port's target namespace. Any
            // other element is skipped.
            if (xml.name() != responseName || xml.namespaceUri() != port.targetNamespace) {
                xml.skipCurrentElement();
                continue;
            }
            responseSeen = true;
            while (nextChild(xml)) {
                // Only the first matching result element is taken, and later duplicates are
                // skipped. ErrorOnUnexpectedElement makes a result that holds child elements a
                // reader error, which becomes BadReply below unless a fault was read.
                if (!result && xml.name() == resultName && xml.namespaceUri() == port.targetNamespace) {
                    result = xml.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
                    continue;
                }
                xml.skipCurrentElement();
            }
        }
    }
    // Read to the end, so a reply cut short or followed by junk is not taken.
    while (!xml.atEnd() && !xml.hasError())
        xml.readNext();
    // A parse error is reported only when no fault was read, so a fault followed by broken XML
    // still raises the fault.
    if (xml.hasError() && !fault)
        badReply(QStringLiteral("%1: unreadable reply (%2)").arg(op.name, xml.errorString()));
    if (fault)
        throw *fault;
    // A text result that is null is sent without its element: it reads as the
    // empty text. A Boolean result is never null.
    if (!result && responseSeen && !op.booleanReply)
        return QString();
    // For example, an empty Body, or a Boolean operation whose result element is missing, ends
    // here.
    if (!result)
        badReply(QStringLiteral("%1: the reply has no %2 in %3").arg(op.name, resultName, responseName));
    return *result;
}

bool readBoolean(const QString &text, const QString &operation) {
    // Trimming lets " true\n" read as true. "True" or "yes" still raises BadReply.
    const QString t = text.trimmed();
    if (t == QLatin1String("true") || t == QLatin1String("1"))
        return true;
    if (t == QLatin1String("false") || t == QLatin1String("0"))
        return false;
    badReply(QStringLiteral("%1: \"%2\" is not a Boolean").arg(operation, text));
}

// Walks definitions, then the service with the given name, then the port with the given name, then
// soap:address. If the root is not wsdl:definitions, nothing is read and the no-address error
// follows.
QString readEndpoint(const QByteArray &wsdl, const QString &serviceName, const QString &portName) {
    const QString wsdlNs = QString::fromLatin1(WsdlNs);
    const QString soapNs = QString::fromLatin1(WsdlSoapNs);
    if (xmlguard::tooDeep(wsdl))
        badReply(QStringLiteral("the service description nests elements deeper than %1 levels")
                     .arg(xmlguard::kMaxDepth));
    QXmlStreamReader xml(wsdl);
    QString location;
    if (xml.readNextStartElement() && xml.namespaceUri() == wsdlNs &&
        xml.name() == QLatin1String("definitions")) {
        while (nextChild(xml)) {
            if (xml.namespaceUri() != wsdlNs || xml.name() != QLatin1String("service") ||
                xml.attributes().value(QLatin1String("name")) != serviceName) {
                xml.skipCurrentElement();
                continue;
            }
            while (nextChild(xml)) {
                if (xml.namespaceUri() != wsdlNs || xml.name() != QLatin1String("port") ||
                    xml.attributes().value(QLatin1String("name")) != portName) {
                    xml.skipCurrentElement();
                    continue;
                }
                while (nextChild(xml)) {
                    // The first address found in document order is kept, and later ones are
                    // skipped. A location that is only white space trims to empty and ends in the
                    // no-address error.
                    if (location.isEmpty() && xml.namespaceUri() == soapNs &&
                        xml.name() == QLatin1String("address"))
                        location = xml.attributes().value(QLatin1String("location")).toString().trimmed();
                    xml.skipCurrentElement();
                }
            }
        }
    }
    if (xml.hasError())
        badReply(QStringLiteral("the service description is unreadable (%1)").arg(xml.errorString()));
    if (location.isEmpty())
        badReply(QStringLiteral("the service description names no address for %1 of %2")
                     .arg(portName, serviceName));
    return location;
}

} // namespace soap
