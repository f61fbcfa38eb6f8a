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

// The password workers' queue is full.
HttpReply busyReply() {
    return soapReply(500, soapFault(QStringLiteral("soap:Server"), kBusy));
}

// The key a call's statements run under: its chat. Calls on no chat (taking the
// next request or a notice, the company's data) wait for nothing but a worker.
QString keyOf(const SoapCall &call) {
    return call.arg(QStringLiteral("chatcode")).trimmed();
}

// What a call within a session came to, on a store worker.
struct CallOutcome {
    enum class Kind { Result, Fault, NeedsHash };
    Kind kind = Kind::Result;
    QString text; // the result, or the fault's string
    QString faultCode;
};

// Checks a call against the session its cookie names and, when that allows it,
// makes it. Without `newPassword`, a call that sets a password stops after the
// check, to have the password hashed first.
CallOutcome callWithin(HostStore &store, const AgentLogins &settings, const SoapCall &call,
                       const QByteArray &cookie, const PasswordHash *newPassword) {
    AgentLogins logins(settings, store);
    const std::optional<AgentSession> session = logins.session(cookie);
    if (const std::optional<QString> refused = logins.refusal(session, call))
        return {CallOutcome::Kind::Fault, *refused, QStringLiteral("soap:Client")};
    if (!hasOperation(call.operation))
        return {CallOutcome::Kind::Fault,
                QStringLiteral("The operation %1 is not implemented here.").arg(call.operation),
                QStringLiteral("soap:Server")};
    if (const std::optional<QString> refused = operationRefusal(store, call)) {
        qWarning("qorx-host: %s for company %s refused: %s", qPrintable(call.operation),
                 qPrintable(call.arg(QStringLiteral("cid")).trimmed().left(32)), qPrintable(*refused));
        return {CallOutcome::Kind::Fault, *refused, QStringLiteral("soap:Client")};
    }
    if (!newPassword && !newPasswordOf(call).isEmpty())
        return {CallOutcome::Kind::NeedsHash, {}, {}};
    SoapCall within = call;
    if (session)
        within.session = session->key;
    const QString result = invokeOperation(store, within, newPassword ? *newPassword : PasswordHash());
    logins.noteAnswer(session, call, result);
    return {CallOutcome::Kind::Result, result, {}};
}

HttpReply replyOf(const contract::Port &port, const SoapCall &call, const CallOutcome &outcome) {
    if (outcome.kind == CallOutcome::Kind::Fault)
        return soapReply(500, soapFault(outcome.faultCode, outcome.text));
    return soapReply(200, soapResponse(port, call.operation, outcome.text));
}

struct SignedIn {
    QString company;
    AgentLogins::Started started;
};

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
            if (call.operation == QLatin1String("CheckUser"))
                signIn(port, call, peer, cookie, responder);
            else
                answerOperation(port, call, cookie, responder);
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

void SoapHandler::answerOperation(const contract::Port &port, const SoapCall &call, const QByteArray &cookie,
                                  const HttpResponder &responder) {
    m_stores.run(
        keyOf(call), &m_delayed,
        [settings = AgentLogins(m_logins), call, cookie](HostStore &store) {
            return callWithin(store, settings, call, cookie, nullptr);
        },
        [this, &port, call, cookie, responder](const CallOutcome &outcome) {
            if (outcome.kind == CallOutcome::Kind::NeedsHash)
                hashAndAnswer(port, call, cookie, responder);
            else
                responder.send(replyOf(port, call, outcome));
        });
}

// A call that sets a password, allowed within its session: the password is hashed
// on a worker, then the call is checked again and made.
void SoapHandler::hashAndAnswer(const contract::Port &port, const SoapCall &call, const QByteArray &cookie,
                                const HttpResponder &responder) {
    const bool queued = m_passwords.submit(
        &m_delayed, [newPassword = newPasswordOf(call)] { return hashedOrNull(newPassword); },
        [this, &port, call, cookie, responder](const PasswordHash &hash) {
            if (hash.isNull()) {
                responder.send(soapReply(200, soapResponse(port, call.operation, QStringLiteral("false"))));
                return;
            }
            m_stores.run(
                keyOf(call), &m_delayed,
                [settings = AgentLogins(m_logins), call, cookie, hash](HostStore &store) {
                    return callWithin(store, settings, call, cookie, &hash);
                },
                [&port, call, responder](const CallOutcome &outcome) {
                    responder.send(replyOf(port, call, outcome));
                });
        });
    if (!queued)
        responder.send(busyReply());
}

// A sign-in: refused at once while sign-ins are paused for it as far as this host
// knows; otherwise counted in the store (which may know of a pause from another
// host) before its password is checked on a worker, against the stored hash, or
// for an unknown site or account against a fixed one, so that the answer takes
// as long and reads the same either way. A failure needs no further step; a
// success ends the run it was counted in and starts a session, named by the
// cookie the reply sets, beside the device cookie.
void SoapHandler::signIn(const contract::Port &port, const SoapCall &call, const QHostAddress &peer,
                         const QByteArray &cookie, const HttpResponder &responder) {
    SignInAttempt attempt{port,
                          call.arg(QStringLiteral("c_name")),
                          call.arg(QStringLiteral("u_name")),
                          call.arg(QStringLiteral("u_password")),
                          call.arg(QStringLiteral("statu")).trimmed().toInt(),
                          peer,
                          {},
                          AgentLogins(m_logins),
                          responder};
    // An empty password signs nobody in, whoever has one stored: the same answer
    // for every account, at once.
    if (attempt.password.isEmpty()) {
        responder.send(soapReply(200, soapResponse(port, QStringLiteral("CheckUser"), QString())));
        return;
    }
    attempt.deviceToken = AgentLogins::deviceToken(cookie, attempt.site, attempt.account);
    const QString device = AgentLogins::deviceKey(attempt.deviceToken);
    const qint64 t = m_logins.nowMs();
    const bool paused =
        !device.isEmpty() && !m_pauses.untrusted(device)
            ? m_pauses.paused(AgentLogins::deviceSubject(device), t)
            : m_pauses.paused(AgentLogins::accountSubject(attempt.site, attempt.account), t) ||
                  m_pauses.paused(AgentLogins::addressSubject(peer), t);
    if (paused) {
        responder.send(
            soapReply(500, soapFault(QStringLiteral("soap:Client"), AgentLogins::tooManyAttempts())));
        return;
    }
    m_stores.run(
        attempt.key(), &m_delayed,
        [attempt](HostStore &store) {
            return AgentLogins(attempt.settings, store)
                .countAttempt(attempt.site, attempt.account, attempt.peer, attempt.deviceToken);
        },
        [this, attempt, device](const AgentLogins::Counted &counted) {
            const qint64 now = m_logins.nowMs();
            if (!device.isEmpty() && !counted.trustedDevice && counted.count.stored)
                m_pauses.distrust(device);
            if (counted.count.paused()) {
                m_pauses.learn(counted.count.pausedSubject, counted.count.pausedUntil, now);
                attempt.responder.send(
                    soapReply(500, soapFault(QStringLiteral("soap:Client"), AgentLogins::tooManyAttempts())));
                return;
            }
            if (!counted.count.stored) {
                // Not counted, so not checked.
                attempt.responder.send(busyReply());
                return;
            }
            for (const SubjectCount &c : counted.count.counts)
                m_pauses.learn(c.subject, c.pausedUntil, now);
            checkPassword(attempt, counted);
        });
}

void SoapHandler::checkPassword(const SignInAttempt &attempt, const AgentLogins::Counted &counted) {
    const std::optional<SignInRecord> &record = counted.record;
    const PasswordHash stored = record ? record->hash : unknownAgentHash();
    const bool queued = m_passwords.submit(
        &m_delayed,
        [stored, password = attempt.password, known = record.has_value()] {
            PasswordCheck check;
            check.matches = verifyPassword(stored, password) && known;
            if (check.matches && passwordNeedsRehash(stored))
                check.freshHash = hashedOrNull(password);
            return check;
        },
        [this, attempt, counted](const PasswordCheck &check) {
            if (check.matches) {
                finishSignIn(attempt, counted, check.freshHash);
                return;
            }
            // Counted before the check: the answer goes at once.
            AgentLogins::noteFailure(counted, attempt.site, attempt.account, attempt.peer);
            attempt.responder.send(
                soapReply(200, soapResponse(attempt.port, QStringLiteral("CheckUser"), QString())));
        });
    if (!queued)
        attempt.responder.send(busyReply());
}

void SoapHandler::finishSignIn(const SignInAttempt &attempt, const AgentLogins::Counted &counted,
                               const PasswordHash &freshHash) {
    m_stores.run(
        attempt.key(), &m_delayed,
        [attempt, counted, freshHash](HostStore &store) {
            SignedIn in;
            in.company = store.completeSignIn(*counted.record, attempt.state, freshHash);
            in.started =
                AgentLogins(attempt.settings, store)
                    .startSession(*counted.record, attempt.site, counted, attempt.peer, attempt.deviceToken);
            return in;
        },
        [this, attempt, counted](const SignedIn &in) {
            const qint64 now = m_logins.nowMs();
            if (counted.trustedDevice)
                for (const SubjectCount &c : counted.count.counts)
                    m_pauses.forget(c.subject);
            for (const SubjectCount &c : in.started.pauses) {
                m_pauses.forget(c.subject);
                m_pauses.learn(c.subject, c.pausedUntil, now);
            }
            HttpReply reply =
                soapReply(200, soapResponse(attempt.port, QStringLiteral("CheckUser"), in.company));
            for (const QByteArray &cookie : in.started.cookies)
                reply.headers.append({"Set-Cookie", cookie});
            attempt.responder.send(reply);
        });
}

const PasswordHash &SoapHandler::unknownAgentHash() {
    // Made like every stored hash, so that checking it costs what checking theirs does.
    static const PasswordHash hash = hashedOrNull(QStringLiteral("qorx-host: no such agent"));
    return hash;
}

} // namespace host
