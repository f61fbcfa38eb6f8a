/*
 * Reads SOAP 1.1 request envelopes into SoapCall values and writes the response and fault
 * envelopes sent back. parseSoapRequest walks the posted bytes once with a stream reader: the root
 * must be Envelope in the SOAP namespace, its first Body child is entered, the first element in
 * that is the operation and each child of the operation is one argument. The port's namespace,
 * operation and declared arguments are checked only after the whole document has been read. Every
 * refusal comes back as a SoapCall with faultCode set rather than as an exception. Both writers
 * pass their text through escapeText before wrapping it in the same envelope.
 */
#include "host/soap/SoapMessage.h"

#include "core/XmlGuard.h"

#include <QXmlStreamReader>

namespace host {

namespace {

const QString kEnvelopeNs = QStringLiteral("http://schemas.xmlsoap.org/soap/envelope/");

// A call that was already read is passed in on the later faults, so it keeps its operation and
// arguments and the handler can still record what was asked.
SoapCall fault(const QString &code, const QString &text, SoapCall call = {}) {
    call.faultCode = code;
    call.faultString = text;
    return call;
}

// Element content: markup characters escaped, carriage returns kept as a character
// reference (a reader would fold them into line feeds), and characters that XML
// cannot carry at all left out.
QString escapeText(const QString &text) {
    // Room for a few escapes; "a&b" grows by four characters to "a&amp;b".
    QString out;
    out.reserve(text.size() + 16);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        const char16_t u = c.unicode();
        if (c == QLatin1Char('&'))
            out += QLatin1String("&amp;");
        else if (c == QLatin1Char('<'))
            out += QLatin1String("&lt;");
        else if (c == QLatin1Char('>'))
            out += QLatin1String("&gt;");
        else if (c == QLatin1Char('\r'))
            out += QLatin1String("&#xD;");
        else if (u < 0x20 && u != '\t' && u != '\n')
            continue;
        else if (u == 0xFFFE || u == 0xFFFF)
            continue;
        else if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            // Both halves of a valid pair are copied, and i is advanced past the low half so the
            // next pass does not drop it as a lone surrogate.
            out += c;
            out += text[++i];
        } else if (c.isSurrogate())
            continue;
        else
            out += c;
    }
    // The result may be shorter than the input, and even empty, when every character was dropped.
    return out;
}

// The body is inserted as markup without escaping, so callers hand in text already passed through
// escapeText.
QByteArray envelope(const QString &body) {
    return QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>"
                             "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                             "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                             "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\"><soap:Body>") +
           body.toUtf8() + QByteArrayLiteral("</soap:Body></soap:Envelope>");
}

} // namespace

// A linear scan over the arguments in arrival order.
bool SoapCall::has(const QString &name) const {
    for (const auto &a : args)
        if (a.first == name)
            return true;
    return false;
}

// When an argument arrives twice, the first one wins.
QString SoapCall::arg(const QString &name) const {
    for (const auto &a : args)
        if (a.first == name)
            return a.second;
    return {};
}

SoapCall parseSoapRequest(const QByteArray &body, const contract::Port &port) {
    const QString client = QStringLiteral("soap:Client");
    // The depth is checked on the raw bytes before any parsing, so a deeply nested request is
    // refused without being walked.
    if (xmlguard::tooDeep(body))
        return fault(
            client,
            QStringLiteral("The request nests elements deeper than %1 levels.").arg(xmlguard::kMaxDepth));
    QXmlStreamReader xml(body);

    // Up to the root element; a document type declaration is refused outright.
    while (!xml.atEnd() && xml.readNext() != QXmlStreamReader::StartElement) {
        if (xml.tokenType() == QXmlStreamReader::DTD)
            return fault(client, QStringLiteral("Document type declarations are not accepted."));
    }
    // An empty body reaches the end without a start element and is refused here too.
    if (xml.hasError() || xml.tokenType() != QXmlStreamReader::StartElement)
        return fault(client, QStringLiteral("The request is not an XML document: %1").arg(xml.errorString()));
    if (xml.name() != QLatin1String("Envelope") || xml.namespaceUri() != kEnvelopeNs)
        return fault(client, QStringLiteral("The root element is not a SOAP 1.1 envelope."));

    bool haveBody = false;
    // Envelope children before Body, such as a header, are skipped whole. Only the first Body is
    // used.
    while (xml.readNextStartElement()) {
        if (xml.name() == QLatin1String("Body") && xml.namespaceUri() == kEnvelopeNs) {
            haveBody = true;
            break;
        }
        xml.skipCurrentElement();
    }
    if (!haveBody)
        return fault(client, xml.hasError() ? QStringLiteral("Malformed XML: %1").arg(xml.errorString())
                                            : QStringLiteral("The envelope holds no body."));
    // Only the first element in Body is the operation. Anything after it is read only so that the
    // check for well-formed XML covers it.
    if (!xml.readNextStartElement())
        return fault(client, xml.hasError() ? QStringLiteral("Malformed XML: %1").arg(xml.errorString())
                                            : QStringLiteral("The body holds no operation."));

    SoapCall call;
    call.operation = xml.name().toString();
    const QString ns = xml.namespaceUri().toString();
    // Each child of the operation element becomes one (name, text) pair. Names are kept without
    // their namespace.
    while (xml.readNextStartElement()) {
        const QString name = xml.name().toString();
        call.args.append({name, xmlguard::readText(xml)});
    }
    // Read to the end, so that a broken rest of the document is noticed too.
    while (!xml.atEnd())
        xml.readNext();
    if (xml.hasError())
        return fault(client, QStringLiteral("Malformed XML: %1").arg(xml.errorString()), call);

    // These checks come after the full read, so a call whose XML is well formed but names the
    // wrong namespace or operation still keeps its arguments in the fault.
    if (ns != port.targetNamespace)
        return fault(client,
                     QStringLiteral("The operation element %1 is in namespace \"%2\", not in \"%3\".")
                         .arg(call.operation, ns, port.targetNamespace),
                     call);
    const contract::Operation *op = port.operation(call.operation);
    if (!op)
        return fault(client,
                     QStringLiteral("Server did not recognize the operation %1 of %2.")
                         .arg(call.operation, port.portName),
                     call);
    // Parameters are checked in declaration order, so the fault names the first one missing.
    for (const QString &param : op->params)
        if (!call.has(param))
            return fault(client, QStringLiteral("Argument %1 of %2 is missing.").arg(param, call.operation),
                         call);
    return call;
}

QByteArray soapResponse(const contract::Port &port, const QString &operation, const QString &result) {
    const QString value = escapeText(result);
    // An empty value is written as a self-closing element, for example "<CheckUserResult />".
    const QString resultElement = value.isEmpty()
                                      ? QStringLiteral("<%1Result />").arg(operation)
                                      : QStringLiteral("<%1Result>%2</%1Result>").arg(operation, value);
    return envelope(QStringLiteral("<%1Response xmlns=\"%2\">%3</%1Response>")
                        .arg(operation, port.targetNamespace, resultElement));
}

QByteArray soapFault(const QString &faultCode, const QString &faultString) {
    return envelope(QStringLiteral("<soap:Fault><faultcode>%1</faultcode><faultstring>%2</faultstring>"
                                   "<detail /></soap:Fault>")
                        .arg(escapeText(faultCode), escapeText(faultString)));
}

} // namespace host
