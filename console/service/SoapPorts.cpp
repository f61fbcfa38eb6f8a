/*
 * Binds each contract port's operations to a SoapClient. Every wrapper passes its parameters, in
 * order, as the operation's arguments and returns callText's text or callBoolean's Boolean as they
 * come. The constructors accept only a client made for their own port, so a wrapper cannot send
 * its operations to another port's endpoint. CheckUser alone also handles the cookie jar around
 * its call. Errors raised by the client, ServiceError or invalid_argument, pass straight through.
 */
#include "console/service/SoapPorts.h"

#include <QScopeGuard>

#include <stdexcept>

namespace {

// Throws invalid_argument for a null client or a client of another port. For example, a
// SoapLoginPort given a ChatService client fails when constructed rather than at its first call.
std::unique_ptr<SoapClient> checked(std::unique_ptr<SoapClient> client, contract::PortId id) {
    if (!client || client->port().id != id)
        throw std::invalid_argument("a SOAP port needs a client of its own port");
    return client;
}

} // namespace

SoapLoginPort::SoapLoginPort(std::unique_ptr<SoapClient> client)
    : m_client(checked(std::move(client), contract::PortId::Login)) {}

QString SoapLoginPort::CheckUser(const QString &c_name, const QString &u_name, const QString &u_password,
                                 const QString &statu) {
    // A sign-in is a new session: the cookie of an earlier one goes first. The
    // device cookies the service gave at earlier sign-ins go with it, and the one
    // it gives now is kept for the next run.
    m_client->clearCookies();
    // The guard runs once the call returns or throws, so the jar's lasting cookies are written to
    // its file even when CheckUser raises.
    const auto keep = qScopeGuard([this] { m_client->keepLastingCookies(); });
    // The arguments go in this order, which must match the contract's declared parameters.
    // buildRequest catches only a wrong count or kind, not two text arguments that have been
    // swapped.
    return m_client->callText(QStringLiteral("CheckUser"), {c_name, u_name, u_password, statu});
}

bool SoapLoginPort::SetState(const QString &u_name, const QString &state, const QString &c_code) {
    // A false return is the service's reply. Failures raise rather than return false.
    return m_client->callBoolean(QStringLiteral("SetState"), {u_name, state, c_code});
}

SoapChatServicePort::SoapChatServicePort(std::unique_ptr<SoapClient> client)
    : m_client(checked(std::move(client), contract::PortId::ChatService)) {}

QString SoapChatServicePort::GetChatId(const QString &u_id, const QString &c_id) {
    // When the reply leaves out the result element, the text comes back empty rather than as an
    // error.
    return m_client->callText(QStringLiteral("GetChatId"), {u_id, c_id});
}

bool SoapChatServicePort::RemoveChatId(const QString &u_id, const QString &chatcode, const QString &c_id) {
    return m_client->callBoolean(QStringLiteral("RemoveChatId"), {u_id, chatcode, c_id});
}

QString SoapChatServicePort::GetChatLog(const QString &c_id, const QString &chatcode) {
    return m_client->callText(QStringLiteral("GetChatLog"), {c_id, chatcode});
}

bool SoapChatServicePort::WriteLog(const QString &c_id, const QString &chatcode, const QString &msg) {
    return m_client->callBoolean(QStringLiteral("WriteLog"), {c_id, chatcode, msg});
}

QString SoapChatServicePort::GetLeaveMsg(const QString &sid, const QString &c_code) {
    return m_client->callText(QStringLiteral("GetLeaveMsg"), {sid, c_code});
}

SoapNewViewerPort::SoapNewViewerPort(std::unique_ptr<SoapClient> client)
    : m_client(checked(std::move(client), contract::PortId::NewViewer)) {}

QString SoapNewViewerPort::CheckViewer(const QString &sid, const QString &c_code) {
    return m_client->callText(QStringLiteral("CheckViewer"), {sid, c_code});
}

SoapAppFunPort::SoapAppFunPort(std::unique_ptr<SoapClient> client)
    : m_client(checked(std::move(client), contract::PortId::AppFun)) {}

bool SoapAppFunPort::AddDepart(const QString &d_name, const QString &cid) {
    return m_client->callBoolean(QStringLiteral("AddDepart"), {d_name, cid});
}

bool SoapAppFunPort::EditDepart(const QString &d_name, const QString &d_name_old, const QString &cid) {
    return m_client->callBoolean(QStringLiteral("EditDepart"), {d_name, d_name_old, cid});
}

bool SoapAppFunPort::DelDepart(const QString &d_name, const QString &cid) {
    return m_client->callBoolean(QStringLiteral("DelDepart"), {d_name, cid});
}

bool SoapAppFunPort::AddService(const QString &s_name, const QString &s_showname, const QString &s_pwd,
                                const QString &d_name, const QString &email, const QString &mobile, bool sys,
                                const QString &cid) {
    // sys goes as the Argument's bool alternative and is written as true or false. The contract
    // must mark that position as the Boolean parameter, or buildRequest throws invalid_argument.
    return m_client->callBoolean(QStringLiteral("AddService"),
                                 {s_name, s_showname, s_pwd, d_name, email, mobile, sys, cid});
}

bool SoapAppFunPort::EditService(const QString &s_name, const QString &s_showname, const QString &s_pwd,
                                 const QString &d_name, const QString &email, const QString &mobile, bool sys,
                                 const QString &cid) {
    return m_client->callBoolean(QStringLiteral("EditService"),
                                 {s_name, s_showname, s_pwd, d_name, email, mobile, sys, cid});
}

bool SoapAppFunPort::DelService(const QString &s_name, const QString &cid) {
    return m_client->callBoolean(QStringLiteral("DelService"), {s_name, cid});
}

bool SoapAppFunPort::UpdateHelloTitle(const QString &title, const QString &sid, const QString &cid) {
    return m_client->callBoolean(QStringLiteral("UpdateHelloTitle"), {title, sid, cid});
}

bool SoapAppFunPort::UpdateInviteTitle(const QString &title, const QString &sid, const QString &cid) {
    return m_client->callBoolean(QStringLiteral("UpdateInviteTitle"), {title, sid, cid});
}

bool SoapAppFunPort::UpdateCompany(const QString &linker, const QString &email, const QString &phone,
                                   const QString &mobile, const QString &address, const QString &fax,
                                   const QString &mailcode, const QString &qq, const QString &domain,
                                   const QString &cid) {
    // Ten text arguments go in this order. Swapping any two would still be accepted, because every
    // argument here is text.
    return m_client->callBoolean(QStringLiteral("UpdateCompany"),
                                 {linker, email, phone, mobile, address, fax, mailcode, qq, domain, cid});
}

QString SoapAppFunPort::GetCompany(const QString &cid) {
    // The result text is returned as it came, with no parsing here.
    return m_client->callText(QStringLiteral("GetCompany"), {cid});
}

QString SoapAppFunPort::GetServerInfo(const QString &cid, const QString &sid) {
    return m_client->callText(QStringLiteral("GetServerInfo"), {cid, sid});
}

QString SoapAppFunPort::GetDepart(const QString &cid) {
    return m_client->callText(QStringLiteral("GetDepart"), {cid});
}
