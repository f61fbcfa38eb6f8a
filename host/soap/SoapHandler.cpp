#include "host/soap/SoapHandler.h"

#include "core/PasswordHash.h"
#include "host/http/RequestAddress.h"
#include "host/soap/Operations.h"
#include "host/soap/SoapMessage.h"

#include <QTimer>

#include <exception>

namespace host {

namespace {

const QString kBusy = QStringLiteral("服务器忙，请稍后再试。");

// The password an operation sets, if any: hashing it is slow.
QString newPasswordOf(const SoapCall &call) {
    if (call.operation == QLatin1String("AddService") || call.operation == QLatin1String("EditService"))
        return call.arg(QStringLiteral("s_pwd"));
    return {};
}

// The hash of a password, null when it cannot be computed.
PasswordHash hashedOrNull(const QString &password) {
    try {
        return hashPassword(password);
    } catch (const std::exception &e) {
        qWarning("qorx-host: cannot hash a password: %s", e.what());
        return {};
    }
}

// What checking the password of a sign-in found, on a worker thread.
struct PasswordCheck {
    bool matches = false;
    PasswordHash freshHash; // to replace an older stored hash; null when none
};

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
        // The configured public address, else the address the client used when it
        // is a plain host[:port], else the listening one; escaped for the document
        // all the same.
        const QString base = m_publicAddress.isEmpty()
                                 ? QStringLiteral("http://") + requestAddress(request, m_server)
                                 : m_publicAddress;
        r.body = contract::wsdlDocument(port.id, base.toHtmlEscaped());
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
    auto answer = [this, &port, call, script, responder, peer = request.peer,
                   cookie = request.header("Cookie")] {
        if (!script || script->kind == ScriptedReply::Kind::Normal) {
            if (call.operation == QLatin1String("CheckUser")) {
                signIn(port, call, peer, responder);
                return;
            }
            const std::optional<AgentSession> session = m_logins.session(cookie);
            if (const std::optional<QString> refused = m_logins.refusal(session, call)) {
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
            const QString newPassword = newPasswordOf(call);
            if (newPassword.isEmpty()) {
                answerOperation(port, call, session, {}, responder);
                return;
            }
            // A new password is hashed off the event loop, then the call goes on.
            const bool queued = m_passwords.submit(
                &m_delayed, [newPassword] { return hashedOrNull(newPassword); },
                [this, &port, call, session, responder](const PasswordHash &hash) {
                    if (hash.isNull()) {
                        responder.send(
                            soapReply(200, soapResponse(port, call.operation, QStringLiteral("false"))));
                        return;
                    }
                    answerOperation(port, call, session, hash, responder);
                });
            if (!queued)
                responder.send(soapReply(500, soapFault(QStringLiteral("soap:Server"), kBusy)));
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

void SoapHandler::answerOperation(const contract::Port &port, const SoapCall &call,
                                  const std::optional<AgentSession> &session, const PasswordHash &newPassword,
                                  const HttpResponder &responder) {
    const QString result = invokeOperation(m_store, call, newPassword);
    m_logins.noteAnswer(session, call, result);
    responder.send(soapReply(200, soapResponse(port, call.operation, result)));
}

// A sign-in: refused at once while sign-ins of the account or from the address
// are paused; otherwise the password is checked on a worker, against the stored
// hash, or for an unknown site or account against a fixed one, so that the answer
// takes as long and reads the same either way. A success starts a session, named
// by the cookie the reply sets.
void SoapHandler::signIn(const contract::Port &port, const SoapCall &call, const QHostAddress &peer,
                         const HttpResponder &responder) {
    const QString site = call.arg(QStringLiteral("c_name"));
    const QString account = call.arg(QStringLiteral("u_name"));
    const QString password = call.arg(QStringLiteral("u_password"));
    const int state = call.arg(QStringLiteral("statu")).trimmed().toInt();
    if (const std::optional<QString> paused = m_logins.signInPaused(site, account, peer)) {
        responder.send(soapReply(500, soapFault(QStringLiteral("soap:Client"), *paused)));
        return;
    }
    const std::optional<SignInRecord> record = m_store.signInRecord(site, account);
    const PasswordHash stored = record ? record->hash : unknownAgentHash();
    const bool queued = m_passwords.submit(
        &m_delayed,
        [stored, password, known = record.has_value()] {
            PasswordCheck check;
            check.matches = verifyPassword(stored, password) && known;
            if (check.matches && passwordNeedsRehash(stored))
                check.freshHash = hashedOrNull(password);
            return check;
        },
        [this, &port, record, site, account, state, peer, responder](const PasswordCheck &check) {
            if (!check.matches) {
                m_logins.noteFailure(site, account, peer);
                responder.send(soapReply(200, soapResponse(port, QStringLiteral("CheckUser"), QString())));
                return;
            }
            const QString company = m_store.completeSignIn(*record, state, check.freshHash);
            HttpReply reply = soapReply(200, soapResponse(port, QStringLiteral("CheckUser"), company));
            reply.headers.append(
                {"Set-Cookie", m_logins.startSession({company, record->account}, site, peer)});
            responder.send(reply);
        });
    if (!queued)
        responder.send(soapReply(500, soapFault(QStringLiteral("soap:Server"), kBusy)));
}

const PasswordHash &SoapHandler::unknownAgentHash() {
    // Made like every stored hash, so that checking it costs what checking theirs does.
    static const PasswordHash hash = hashedOrNull(QStringLiteral("qorx-host: no such agent"));
    return hash;
}

} // namespace host
