/*
 * Turns one SOAP call into its reply text: a table keyed by exact operation name holds one
 * function per operation, each reading the call's named arguments, calling one or more HostStore
 * methods and wording the answer with the ReplyFormat functions. Callers can check `hasOperation`
 * first, run `operationRefusal` to reject unusable AddService or EditService arguments, and then
 * call `invokeOperation`, passing the password hash they made beforehand. Apart from the one
 * table, built on first use, no state is kept between calls; the store holds everything.
 */
#include "host/soap/Operations.h"

#include "host/soap/ReplyFormat.h"
#include "host/store/AccountKey.h"
#include "host/store/HostStore.h"

#include <QHash>

#include <functional>

namespace host {

namespace {

using Operation = std::function<QString(HostStore &, const SoapCall &, const PasswordHash &)>;

// Only "true" in any letter case or "1", after trimming, counts as true; "yes", "TRUE " and an
// empty value give true, true and false respectively.
bool boolArg(const QString &value) {
    const QString v = value.trimmed();
    return v.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || v == QLatin1String("1");
}

// The line the console writes into a chat it has no free slot for.
bool isBusyReply(const QString &msg) {
    // This is a prefix match, so whatever the console appends after the fixed opening still counts
    // as the busy reply.
    return msg.startsWith(QStringLiteral("<span style=font-size:12px>客服正忙请稍后..."));
}

// An agent's state as sent: a number, anything else counting as 0.
int stateArg(const QString &value) {
    // QString::toInt gives 0 when the text is not a number, so " 2 " gives 2 and "busy" gives 0.
    return value.trimmed().toInt();
}

// The braces fill Agent's members in their declaration order, so this order of arguments must
// follow that declaration; "s_pwd" is taken as sent, and the stored password comes from the
// separate hash.
Agent agentFrom(const SoapCall &c) {
    return {c.arg(QStringLiteral("s_name")),      c.arg(QStringLiteral("s_pwd")),
            c.arg(QStringLiteral("s_showname")),  c.arg(QStringLiteral("d_name")),
            c.arg(QStringLiteral("email")),       c.arg(QStringLiteral("mobile")),
            boolArg(c.arg(QStringLiteral("sys")))};
}

// An absent store result, such as no waiting chat or an unknown company, becomes an empty reply
// instead of a formatted one.
template <typename T, typename Format> QString formatOrEmpty(const std::optional<T> &value, Format format) {
    return value ? format(*value) : QString();
}

// The table is built once, on first use, as a function-local static, which C++ initialises only
// once even when threads race.
const QHash<QString, Operation> &operations() {
    static const QHash<QString, Operation> table = [] {
        auto a = [](const SoapCall &c, const char *name) { return c.arg(QString::fromLatin1(name)); };
        QHash<QString, Operation> t;
        // LoginSoap
        t[QStringLiteral("CheckUser")] = [a](HostStore &s, const SoapCall &c, const PasswordHash &) {
            // An absent sign-in result from the store gives an empty reply, which the console
            // treats as a failed CheckUser.
            return s.signIn(a(c, "c_name"), a(c, "u_name"), a(c, "u_password"), stateArg(a(c, "statu")))
                .value_or(QString());
        };
        t[QStringLiteral("SetState")] = [a](HostStore &s, const SoapCall &c, const PasswordHash &) {
            return formatBool(s.setAgentState(a(c, "c_code"), a(c, "u_name"), stateArg(a(c, "state"))));
        };
        // ChatServiceSoap
        t[QStringLiteral("GetChatId")] = [a](HostStore &s, const SoapCall &c, const PasswordHash &) {
            return formatOrEmpty(s.takeNextChat(a(c, "c_id"), a(c, "u_id")), formatChatRequest);
        };
        t[QStringLiteral("RemoveChatId")] = [a](HostStore &s, const SoapCall &c, const PasswordHash &) {
            // "u_id" carries the console's tab caption here, which names nobody.
            return formatBool(s.closeChat(a(c, "c_id"), a(c, "chatcode")));
        };
        t[QStringLiteral("GetChatLog")] = [a](HostStore &s, const SoapCall &c, const PasswordHash &) {
            return formatOrEmpty(s.takeVisitorTexts(a(c, "c_id"), a(c, "chatcode")), formatVisitorTexts);
        };
        t[QStringLiteral("WriteLog")] = [a](HostStore &s, const SoapCall &c, const PasswordHash &) {
            const QString msg = a(c, "msg");
            // The chat is requeued only when the message was stored, so a busy reply to an unknown
            // chat changes nothing.
            const bool written = s.addAgentMessage(a(c, "c_id"), a(c, "chatcode"), msg);
            // The console's busy reply: the agent had no free slot and keeps no
            // window for this chat, so it waits in the queue again.
            if (written && isBusyReply(msg))
                s.returnToQueue(a(c, "c_id"), a(c, "chatcode"));
            return formatBool(written);
        };
        // The caller's session, not an argument, tells the store which console is asking, so that
        // a second ask by the same session confirms the messages.
        t[QStringLiteral("GetLeaveMsg")] = [a](HostStore &s, const SoapCall &c, const PasswordHash &) {
            // The company's messages go to whichever agent's console asks first, and
            // again until its session confirms them by asking once more. "sid" is
            // not needed.
            return formatLeftMessages(s.takeLeftMessages(a(c, "c_code"), c.session));
        };
        // NewViewerSoap
        t[QStringLiteral("CheckViewer")] = [a](HostStore &s, const SoapCall &c, const PasswordHash &) {
            return s.takeNotice(a(c, "c_code"), a(c, "sid")).value_or(QString());
        };
        // AppFunSoap
        t[QStringLiteral("AddDepart")] = [a](HostStore &s, const SoapCall &c, const PasswordHash &) {
            return formatBool(s.addDepartment(a(c, "cid"), a(c, "d_name")));
        };
        t[QStringLiteral("EditDepart")] = [a](HostStore &s, const SoapCall &c, const PasswordHash &) {
            return formatBool(s.renameDepartment(a(c, "cid"), a(c, "d_name_old"), a(c, "d_name")));
        };
        t[QStringLiteral("DelDepart")] = [a](HostStore &s, const SoapCall &c, const PasswordHash &) {
            return formatBool(s.removeDepartment(a(c, "cid"), a(c, "d_name")));
        };
        t[QStringLiteral("AddService")] = [a](HostStore &s, const SoapCall &c, const PasswordHash &hash) {
            // Only AddService and EditService use the hash that the caller made in advance; every
            // other operation ignores it.
            return formatBool(s.addAgent(a(c, "cid"), agentFrom(c), hash));
        };
        t[QStringLiteral("EditService")] = [a](HostStore &s, const SoapCall &c, const PasswordHash &hash) {
            return formatBool(s.updateAgent(a(c, "cid"), agentFrom(c), hash));
        };
        t[QStringLiteral("DelService")] = [a](HostStore &s, const SoapCall &c, const PasswordHash &) {
            return formatBool(s.removeAgent(a(c, "cid"), a(c, "s_name")));
        };
        t[QStringLiteral("UpdateHelloTitle")] = [a](HostStore &s, const SoapCall &c, const PasswordHash &) {
            return formatBool(s.setGreeting(a(c, "cid"), a(c, "sid"), a(c, "title")));
        };
        t[QStringLiteral("UpdateInviteTitle")] = [a](HostStore &s, const SoapCall &c, const PasswordHash &) {
            return formatBool(s.setInvitation(a(c, "cid"), a(c, "sid"), a(c, "title")));
        };
        t[QStringLiteral("UpdateCompany")] = [a](HostStore &s, const SoapCall &c, const PasswordHash &) {
            // The SOAP names differ from the field names: "linker" fills contact, "mailcode" fills
            // postCode and "domain" fills website; fields not set here keep their defaults.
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
            return formatBool(s.updateCompany(a(c, "cid"), co));
        };
        t[QStringLiteral("GetCompany")] = [a](HostStore &s, const SoapCall &c, const PasswordHash &) {
            return formatOrEmpty(s.company(a(c, "cid")), formatCompany);
        };
        t[QStringLiteral("GetServerInfo")] = [a](HostStore &s, const SoapCall &c, const PasswordHash &) {
            return formatOrEmpty(s.agent(a(c, "cid"), a(c, "sid")), formatAgentInfo);
        };
        t[QStringLiteral("GetDepart")] = [a](HostStore &s, const SoapCall &c, const PasswordHash &) {
            return formatDepartments(s.departments(a(c, "cid")));
        };
        return t;
    }();
    return table;
}

} // namespace

bool hasOperation(const QString &operation) {
    return operations().contains(operation);
}

// Only AddService and EditService are checked; every other operation passes. The password check
// applies to both, so AddService with an empty account and a blank "s_pwd" gets the password fault
// first.
std::optional<QString> operationRefusal(HostStore &store, const SoapCall &call) {
    const bool add = call.operation == QLatin1String("AddService");
    if (!add && call.operation != QLatin1String("EditService"))
        return std::nullopt;
    // Every agent has a password: an empty one would sign in with nothing.
    if (call.arg(QStringLiteral("s_pwd")).trimmed().isEmpty())
        return QStringLiteral("密码不能为空。");
    const QString account = call.arg(QStringLiteral("s_name"));
    // An account whose key is empty could not be told apart from others, so an added agent needs a
    // name that yields a key.
    if (add && accountKey(account).isEmpty())
        return QStringLiteral("客服账号不能为空。");
    // Duplicates are found by the account's key within the company, so another spelling of an
    // existing name is refused too.
    if (add && store.agentIdOf(call.arg(QStringLiteral("cid")), account))
        return QStringLiteral("客服账号已存在。");
    return std::nullopt;
}

// An unknown operation gives an empty reply; callers use hasOperation to tell that case apart from
// an empty result.
QString invokeOperation(HostStore &store, const SoapCall &call, const PasswordHash &newPassword) {
    const auto it = operations().constFind(call.operation);
    return it == operations().cend() ? QString() : (*it)(store, call, newPassword);
}

} // namespace host
