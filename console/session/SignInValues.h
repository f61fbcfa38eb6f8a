#pragma once

#include <QString>

// What a sign-in was made with, as CheckUser took it: the accounts trimmed, the
// password and the status code ("1" online, "2" invisible). The running console
// holds them in memory to sign in again when its session ends; they are never
// written anywhere.
struct SignInValues {
    QString site;
    QString agent;
    QString password;
    QString status;

    bool empty() const { return site.isEmpty() && agent.isEmpty(); }
};
