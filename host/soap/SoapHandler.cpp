#include "host/soap/SoapHandler.h"

#include "host/http/RequestAddress.h"
#include "host/soap/Operations.h"
#include "host/soap/SoapMessage.h"

#include <QTimer>

namespace host {

namespace {

HttpReply soapReply(int status, const QByteArray &envelope) {
    HttpReply r;
    r.status = status;
    r.contentType = kSoapContentType;
    r.body = envelope;
    return r;
}

} // namespace

void SoapHandler::handle(const contract::Port &port, const HttpRequest &request,
                         const HttpResponder &responder) {
    if (request.method == "POST") {
        handleCall(port, request, responder);
        return;
    }
    if (request.method != "GET" && request.method != "HEAD") {
        responder.send(HttpReply::text(405, "method not allowed\n"));
        return;
    }
    responder.send(describe(port, request));
}

HttpReply SoapHandler::describe(const contract::Port &port, const HttpRequest &request) const {
    if (request.query.compare(QLatin1String("wsdl"), Qt::CaseInsensitive) == 0) {
        HttpReply r;
        r.contentType = "text/xml; charset=utf-8";
        r.body = contract::wsdlDocument(port.id,
                                        QStringLiteral("http://") + requestAddress(request, m_server.port()));
        return r;
    }
    // Without "?wsdl": a short page naming the operations, as such services have.
    QString list;
    for (const contract::Operation &op : port.operations)
        list += QStringLiteral("<li>%1</li>").arg(op.name);
    return HttpReply::html(QStringLiteral("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>%1"
                                          "</title></head><body><h1>%1</h1><ul>%2</ul>"
                                          "<p><a href=\"%3?WSDL\">%3?WSDL</a></p></body></html>\n")
                               .arg(port.serviceName, list, port.endpointPath));
}

void SoapHandler::handleCall(const contract::Port &port, const HttpRequest &request,
                             const HttpResponder &responder) {
    const SoapCall call = parseSoapRequest(request.body, port);
    if (!call.operation.isEmpty())
        m_calls.record({port.portName, call.operation, call.args,
                        QString::fromLatin1(request.header("SOAPAction")),
                        QString::fromLatin1(request.header("Content-Type")), QDateTime::currentDateTime()});
    if (call.failed()) {
        responder.send(soapReply(500, soapFault(call.faultCode, call.faultString)));
        return;
    }

    const std::optional<ScriptedReply> script = m_scripts.take(call.operation);
    auto answer = [this, &port, call, script, responder, peer = request.peer] {
        if (!script || script->kind == ScriptedReply::Kind::Normal) {
            if (const std::optional<QString> refused = m_logins.refusal(peer, call)) {
                responder.send(soapReply(500, soapFault(QStringLiteral("soap:Client"), *refused)));
                return;
            }
            if (!hasOperation(call.operation)) {
                responder.send(soapReply(
                    500,
                    soapFault(
                        QStringLiteral("soap:Server"),
                        QStringLiteral("The operation %1 is not implemented here.").arg(call.operation))));
                return;
            }
            const QString result = invokeOperation(m_store, call);
            m_logins.noteAnswer(peer, call, result);
            responder.send(soapReply(200, soapResponse(port, call.operation, result)));
            return;
        }
        switch (script->kind) {
        case ScriptedReply::Kind::Result:
            responder.send(soapReply(200, soapResponse(port, call.operation, script->result)));
            break;
        case ScriptedReply::Kind::Fault:
            responder.send(soapReply(500, soapFault(script->faultCode, script->faultString)));
            break;
        case ScriptedReply::Kind::HttpError: {
            HttpReply r = HttpReply::text(script->httpStatus, script->httpBody);
            r.contentType = "text/html; charset=utf-8";
            responder.send(r);
            break;
        }
        case ScriptedReply::Kind::Normal:
            break;
        }
    };
    if (script && script->delayMs > 0)
        QTimer::singleShot(script->delayMs, &m_delayed, answer);
    else
        answer();
}

} // namespace host
