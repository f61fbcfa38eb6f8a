#pragma once

#include "DeploySettings.h"

#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class Prompter;
class Clock;
class CredentialStore;
class LoginPort;
class Tdm1;
struct QorvImports;

// What the console's windows need from the world around them. The program fills
// it with the real pieces; tests fill it with recording and scripted ones.
struct AppContext {
    Prompter *prompter = nullptr;
    Clock *clock = nullptr;
    CredentialStore *credentials = nullptr;
    DeploySettings deploy;
    // The data module, once start-up has opened it.
    Tdm1 *dm = nullptr;
    // The data-access library's functions.
    const QorvImports *qorv = nullptr;
    // The folder of the programs: user.ini and the updater live here.
    QString programDir;

    // The system's connected state.
    std::function<bool()> networkOnline;
    // GET of a text page; throws when the page cannot be fetched.
    std::function<QString(const QString &url)> fetchText;
    // A new client of the login port (one per window that uses it).
    std::function<std::unique_ptr<LoginPort>()> makeLoginPort;
    // Starts a program without waiting for it; false when it could not be started.
    std::function<bool(const QString &program)> startDetached;
    std::function<void(const QUrl &url)> openUrl;
    // Ends the application.
    std::function<void()> quit;

    // Points the service pieces (version page, SOAP clients) at the deployment's
    // addresses, with its time limits.
    void useServices(const DeploySettings &settings);

    // The real pieces, for the running console.
    static AppContext forDesktop(Prompter *prompter, Clock *clock, CredentialStore *credentials);
};

// True unless the system says it is disconnected; true where it cannot tell.
bool systemNetworkOnline();
