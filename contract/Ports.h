#pragma once

#include <QString>

// The service's four ports as the console's windows use them: one method per
// operation, the arguments in declared order, text replies as QString and Boolean
// replies as bool. Every method raises ServiceError when the call fails. Windows
// take these interfaces, so tests can hand them scripted ports.

// What every port has: a way to end its call in flight from another thread, for a
// client dropped while it waits. Scripted ports have nothing to end.
class ServicePort {
public:
    virtual ~ServicePort() = default;
    virtual void abortCall() {}
};

class LoginPort : public ServicePort {
public:
    virtual QString CheckUser(const QString &c_name, const QString &u_name, const QString &u_password,
                              const QString &statu) = 0;
    virtual bool SetState(const QString &u_name, const QString &state, const QString &c_code) = 0;
};

class ChatServicePort : public ServicePort {
public:
    virtual QString GetChatId(const QString &u_id, const QString &c_id) = 0;
    virtual bool RemoveChatId(const QString &u_id, const QString &chatcode, const QString &c_id) = 0;
    virtual QString GetChatLog(const QString &c_id, const QString &chatcode) = 0;
    virtual bool WriteLog(const QString &c_id, const QString &chatcode, const QString &msg) = 0;
    virtual QString GetLeaveMsg(const QString &sid, const QString &c_code) = 0;
};

class NewViewerPort : public ServicePort {
public:
    virtual QString CheckViewer(const QString &sid, const QString &c_code) = 0;
};

class AppFunPort : public ServicePort {
public:
    virtual bool AddDepart(const QString &d_name, const QString &cid) = 0;
    virtual bool EditDepart(const QString &d_name, const QString &d_name_old, const QString &cid) = 0;
    virtual bool DelDepart(const QString &d_name, const QString &cid) = 0;
    virtual bool AddService(const QString &s_name, const QString &s_showname, const QString &s_pwd,
                            const QString &d_name, const QString &email, const QString &mobile, bool sys,
                            const QString &cid) = 0;
    virtual bool EditService(const QString &s_name, const QString &s_showname, const QString &s_pwd,
                             const QString &d_name, const QString &email, const QString &mobile, bool sys,
                             const QString &cid) = 0;
    virtual bool DelService(const QString &s_name, const QString &cid) = 0;
    virtual bool UpdateHelloTitle(const QString &title, const QString &sid, const QString &cid) = 0;
    virtual bool UpdateInviteTitle(const QString &title, const QString &sid, const QString &cid) = 0;
    virtual bool UpdateCompany(const QString &linker, const QString &email, const QString &phone,
                               const QString &mobile, const QString &address, const QString &fax,
                               const QString &mailcode, const QString &qq, const QString &domain,
                               const QString &cid) = 0;
    virtual QString GetCompany(const QString &cid) = 0;
    virtual QString GetServerInfo(const QString &cid, const QString &sid) = 0;
    virtual QString GetDepart(const QString &cid) = 0;
};
