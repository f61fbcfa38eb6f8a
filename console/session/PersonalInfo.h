#pragma once

#include "console/session/Session.h"

#include <QString>
#include <QStringList>

// The agent's personal information as GetServerInfo gave it, shown on the
// personal options window.
struct PersonalInfo {
    // The fields in the order they are filled from a reply.
    enum Field { SiteAccount, AgentAccount, AdminFlag, RoleText, DisplayName, Department, Email, Mobile };
    static constexpr int FieldCount = 8;

    QString siteAccount;
    QString agentAccount;
    QString adminFlag;   // the service's text; "true" means system administrator
    QString roleText;    // "系统管理员" or "客服"
    QString displayName; // as received, untrimmed
    QString department;
    QString email;
    QString mobile;
    // How many fields, in the order above, hold values: a reply cut short fills
    // the fields before the first one it has no item for.
    int filledFields = 0;

    bool complete() const { return filledFields == FieldCount; }

    // The information of the session's agent from the items of a GetServerInfo
    // reply (split at ","): 0 display name, 1 e-mail, 2 mobile, 3 administrator
    // flag, 4 department.
    static PersonalInfo fromItems(const QStringList &items, const Session &session) {
        PersonalInfo p;
        p.siteAccount = session.siteAccount;
        p.agentAccount = session.agentAccount;
        p.filledFields = AdminFlag;
        auto item = [&items](int i, QString &into) {
            if (i >= items.size())
                return false;
            into = items[i];
            return true;
        };
        if (!item(3, p.adminFlag))
            return p;
        p.roleText =
            p.adminFlag == QLatin1String("true") ? QStringLiteral("系统管理员") : QStringLiteral("客服");
        p.filledFields = DisplayName;
        if (!item(0, p.displayName))
            return p;
        p.filledFields = Department;
        if (!item(4, p.department))
            return p;
        p.filledFields = Email;
        if (!item(1, p.email))
            return p;
        p.filledFields = Mobile;
        if (!item(2, p.mobile))
            return p;
        p.filledFields = FieldCount;
        return p;
    }
};
