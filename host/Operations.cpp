/*
 * Maps operation names to handlers that read named arguments from a call, run the matching
 * HostStore method and turn its result into reply text. The table is built once, on first use,
 * inside a function-local static, and both hasOperation and invokeOperation look names up in it by
 * exact, case-sensitive match. Store methods that return a Boolean are answered as "true" or
 * "false" through boolText; those that return text pass it through unchanged.
 */
#include "host/Operations.h"

#include "host/HostStore.h"

#include <QHash>

#include <functional>

namespace host {

namespace {

using Handler = std::function<QString(HostStore &, const SoapCall &)>;

QString boolText(bool b) {
    return b ? QStringLiteral("true") : QStringLiteral("false");
}

// Surrounding whitespace is ignored, so "TRUE", " true " and "1" give true; anything else,
// including an empty value, "yes" or "2", gives false.
bool boolArg(const QString &value) {
    const QString v = value.trimmed();
    return v.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || v == QLatin1String("1");
}

// Brace initialisation fills the Agent in member order, so this argument order must match the
// order of Agent's members. Only "sys" is read as a Boolean, through boolArg.
Agent agentFrom(const SoapCall &c) {
    return {c.arg(QStringLiteral("s_name")),      c.arg(QStringLiteral("s_pwd")),
            c.arg(QStringLiteral("s_showname")),  c.arg(QStringLiteral("d_name")),
            c.arg(QStringLiteral("email")),       c.arg(QStringLiteral("mobile")),
            boolArg(c.arg(QStringLiteral("sys")))};
}

const QHash<QString, Handler> &handlers() {
    // The immediately invoked lambda runs only once, and C++ makes the initialisation of a
    // function-local static thread-safe, so concurrent first calls still build the table only
    // once.
    static const QHash<QString, Handler> table = [] {
        // Reads one argument by its Latin-1 name. An argument the call lacks gives whatever
        // SoapCall::arg returns for it, and the handler is still run.
        auto a = [](const SoapCall &c, const char *name) { return c.arg(QString::fromLatin1(name)); };
        QHash<QString, Handler> t;
        // LoginSoap
        t[QStringLiteral("CheckUser")] = [a](HostStore &s, const SoapCall &c) {
            return s.checkUser(a(c, "c_name"), a(c, "u_name"), a(c, "u_password"), a(c, "statu"));
        };
        t[QStringLiteral("SetState")] = [a](HostStore &s, const SoapCall &c) {
            return boolText(s.setState(a(c, "u_name"), a(c, "state"), a(c, "c_code")));
        };
        // ChatServiceSoap
        t[QStringLiteral("GetChatId")] = [a](HostStore &s, const SoapCall &c) {
            return s.getChatId(a(c, "u_id"), a(c, "c_id"));
        };
        t[QStringLiteral("RemoveChatId")] = [a](HostStore &s, const SoapCall &c) {
            return boolText(s.removeChatId(a(c, "u_id"), a(c, "chatcode"), a(c, "c_id")));
        };
        t[QStringLiteral("GetChatLog")] = [a](HostStore &s, const SoapCall &c) {
            return s.getChatLog(a(c, "c_id"), a(c, "chatcode"));
        };
        t[QStringLiteral("WriteLog")] = [a](HostStore &s, const SoapCall &c) {
            return boolText(s.writeLog(a(c, "c_id"), a(c, "chatcode"), a(c, "msg")));
        };
        t[QStringLiteral("GetLeaveMsg")] = [a](HostStore &s, const SoapCall &c) {
            return s.getLeaveMsg(a(c, "sid"), a(c, "c_code"));
        };
        // NewViewerSoap
        t[QStringLiteral("CheckViewer")] = [a](HostStore &s, const SoapCall &c) {
            return s.checkViewer(a(c, "sid"), a(c, "c_code"));
        };
        // AppFunSoap
        t[QStringLiteral("AddDepart")] = [a](HostStore &s, const SoapCall &c) {
            return boolText(s.addDepart(a(c, "d_name"), a(c, "cid")));
        };
        t[QStringLiteral("EditDepart")] = [a](HostStore &s, const SoapCall &c) {
            return boolText(s.editDepart(a(c, "d_name"), a(c, "d_name_old"), a(c, "cid")));
        };
        t[QStringLiteral("DelDepart")] = [a](HostStore &s, const SoapCall &c) {
            return boolText(s.delDepart(a(c, "d_name"), a(c, "cid")));
        };
        t[QStringLiteral("AddService")] = [a](HostStore &s, const SoapCall &c) {
            return boolText(s.addService(a(c, "cid"), agentFrom(c)));
        };
        t[QStringLiteral("EditService")] = [a](HostStore &s, const SoapCall &c) {
            return boolText(s.editService(a(c, "cid"), agentFrom(c)));
        };
        t[QStringLiteral("DelService")] = [a](HostStore &s, const SoapCall &c) {
            return boolText(s.delService(a(c, "s_name"), a(c, "cid")));
        };
        t[QStringLiteral("UpdateHelloTitle")] = [a](HostStore &s, const SoapCall &c) {
            return boolText(s.updateHelloTitle(a(c, "title"), a(c, "sid"), a(c, "cid")));
        };
        t[QStringLiteral("UpdateInviteTitle")] = [a](HostStore &s, const SoapCall &c) {
            return boolText(s.updateInviteTitle(a(c, "title"), a(c, "sid"), a(c, "cid")));
        };
        // The argument names differ from the Company members they fill: linker becomes contact,
        // phone becomes telephone, mailcode becomes postCode and domain becomes website. Members
        // not set here keep Company's defaults.
        t[QStringLiteral("UpdateCompany")] = [a](HostStore &s, const SoapCall &c) {
            Company co;
            co.contact = a(c, "linker");
            co.email = a(c, "email");
            co.telephone = a(c, "phone");
            co.mobile = a(c, "mobile");
            co.address = a(c, "address");
            co.fax = a(c, "fax");
            co.postCode = a(c, "mailcode");
            co.qq = a(c, "qq");
            co.website = a(c, "domain");
            return boolText(s.updateCompany(a(c, "cid"), co));
        };
        t[QStringLiteral("GetCompany")] = [a](HostStore &s, const SoapCall &c) {
            return s.getCompany(a(c, "cid"));
        };
        t[QStringLiteral("GetServerInfo")] = [a](HostStore &s, const SoapCall &c) {
            return s.getServerInfo(a(c, "cid"), a(c, "sid"));
        };
        t[QStringLiteral("GetDepart")] = [a](HostStore &s, const SoapCall &c) {
            return s.getDepart(a(c, "cid"));
        };
        return t;
    }();
    return table;
}

} // namespace

// Uses the same table as invokeOperation, so a true answer means invokeOperation will run a
// handler for that name.
bool hasOperation(const QString &operation) {
    return handlers().contains(operation);
}

QString invokeOperation(HostStore &store, const SoapCall &call) {
    // An unknown operation gives a null QString without touching the store. Callers can check
    // hasOperation first to tell that case apart from a handler that answers with empty text.
    const auto it = handlers().constFind(call.operation);
    return it == handlers().cend() ? QString() : (*it)(store, call);
}

} // namespace host
