#pragma once

#include "console/session/Session.h"
#include "contract/Replies.h"

#include <QString>

// The agent's personal information as GetServerInfo gave it, shown on the
// personal options window.
struct PersonalInfo {
    QString siteAccount;
    QString agentAccount;
    QString adminFlag;   // the service's text; "true" means system administrator
    QString roleText;    // "系统管理员" or "客服"
    QString displayName; // as received, untrimmed
    QString department;
    QString email;
    QString mobile;
    bool filled = false;

    // The information of the session's agent from a GetServerInfo reply.
    static PersonalInfo from(const replies::ServerInfo &info, const Session &session) {
        PersonalInfo p;
        p.siteAccount = session.siteAccount;
        p.agentAccount = session.agentAccount;
        p.adminFlag = info.adminFlag;
        p.roleText = info.isAdmin() ? QStringLiteral("系统管理员") : QStringLiteral("客服");
        p.displayName = info.displayName;
        p.department = info.department;
        p.email = info.email;
        p.mobile = info.mobile;
        p.filled = true;
        return p;
    }
};
