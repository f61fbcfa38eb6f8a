#pragma once

#include <QString>

// The agent's personal information as GetServerInfo gave it at start-up, handed
// from the console window to the personal options window.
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
};
