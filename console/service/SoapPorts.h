/*
 * Declares four ports, each implementing its contract interface over one SoapClient that it holds
 * in a unique_ptr, so the client lives and dies with the port. All four share the same shape: the
 * constructor takes the client, client() hands it out by reference, and abortCall() forwards to
 * the client's abort(). The remaining methods are the interface's service calls; their bodies are
 * defined elsewhere.
 */
#pragma once

#include "console/service/SoapClient.h"
#include "contract/Ports.h"

#include <memory>

// The ports over SOAP: each owns its client (and so its connection).

class SoapLoginPort final : public LoginPort {
public:
    // Takes ownership of the client; it must not be null, because client() and abortCall()
    // dereference it without a check.
    explicit SoapLoginPort(std::unique_ptr<SoapClient> client);
    // The reference stays valid only while this port is alive.
    SoapClient &client() { return *m_client; }
    void abortCall() override { m_client->abort(); }

    // LoginFlow passes statu as "1" or "2" and hands the returned text to replies::parseCheckUser.
    QString CheckUser(const QString &c_name, const QString &u_name, const QString &u_password,
                      const QString &statu) override;
    bool SetState(const QString &u_name, const QString &state, const QString &c_code) override;

private:
    // Sole owner of the client; the port being final and holding it by unique_ptr means nothing
    // else frees it.
    std::unique_ptr<SoapClient> m_client;
};

// Same ownership and abort pattern as SoapLoginPort, for the chat calls.
class SoapChatServicePort final : public ChatServicePort {
public:
    explicit SoapChatServicePort(std::unique_ptr<SoapClient> client);
    SoapClient &client() { return *m_client; }
    void abortCall() override { m_client->abort(); }

    QString GetChatId(const QString &u_id, const QString &c_id) override;
    bool RemoveChatId(const QString &u_id, const QString &chatcode, const QString &c_id) override;
    QString GetChatLog(const QString &c_id, const QString &chatcode) override;
    bool WriteLog(const QString &c_id, const QString &chatcode, const QString &msg) override;
    QString GetLeaveMsg(const QString &sid, const QString &c_code) override;

private:
    std::unique_ptr<SoapClient> m_client;
};

// Same pattern again, with a single call.
class SoapNewViewerPort final : public NewViewerPort {
public:
    explicit SoapNewViewerPort(std::unique_ptr<SoapClient> client);
    SoapClient &client() { return *m_client; }
    void abortCall() override { m_client->abort(); }

    QString CheckViewer(const QString &sid, const QString &c_code) override;

private:
    std::unique_ptr<SoapClient> m_client;
};

// Same pattern, for the department, service-account and company calls.
class SoapAppFunPort final : public AppFunPort {
public:
    explicit SoapAppFunPort(std::unique_ptr<SoapClient> client);
    SoapClient &client() { return *m_client; }
    void abortCall() override { m_client->abort(); }

    bool AddDepart(const QString &d_name, const QString &cid) override;
    bool EditDepart(const QString &d_name, const QString &d_name_old, const QString &cid) override;
    bool DelDepart(const QString &d_name, const QString &cid) override;
    // AddService and EditService take the same eight values in the same order, cid last.
    bool AddService(const QString &s_name, const QString &s_showname, const QString &s_pwd,
                    const QString &d_name, const QString &email, const QString &mobile, bool sys,
                    const QString &cid) override;
    bool EditService(const QString &s_name, const QString &s_showname, const QString &s_pwd,
                     const QString &d_name, const QString &email, const QString &mobile, bool sys,
                     const QString &cid) override;
    bool DelService(const QString &s_name, const QString &cid) override;
    bool UpdateHelloTitle(const QString &title, const QString &sid, const QString &cid) override;
    bool UpdateInviteTitle(const QString &title, const QString &sid, const QString &cid) override;
    // Nine company fields precede cid, which comes last as in every other call of this port.
    bool UpdateCompany(const QString &linker, const QString &email, const QString &phone,
                       const QString &mobile, const QString &address, const QString &fax,
                       const QString &mailcode, const QString &qq, const QString &domain,
                       const QString &cid) override;
    QString GetCompany(const QString &cid) override;
    QString GetServerInfo(const QString &cid, const QString &sid) override;
    QString GetDepart(const QString &cid) override;

private:
    std::unique_ptr<SoapClient> m_client;
};
