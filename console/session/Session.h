#pragma once

#include <QString>

// Who is logged in, for the rest of the run: filled by the login, read by every
// window. Empty until the login succeeds.
struct Session {
    // The company code the service answered the login with; it names the
    // company in every later call.
    QString companyCode;
    // The accounts as the agent typed them, and trimmed (the service's calls
    // take one or the other, as the contract says).
    QString siteAccount;
    QString siteAccountAsTyped;
    QString agentAccount;
    QString agentAccountAsTyped;
    // The login status chosen: "1" online, "2" invisible.
    QString status;
    // The agent's display name once the console has loaded it; the chat slots
    // sign with it. Falls back to the agent account.
    QString displayName;
    // Whether the service calls the agent a system administrator.
    bool administrator = false;

    bool loggedIn() const { return !companyCode.isEmpty(); }
};
