#pragma once

#include "console/session/Session.h"
#include "core/DeploySettings.h"

#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class Prompter;
class Clock;
class CredentialStore;
class LoginPort;
class ServiceFactory;
class SoundPlayer;
class DataModule;
struct QorvImports;

// What the console's windows need from the world around them. The program fills
// it with the real pieces; tests fill it with recording and scripted ones.
struct AppContext {
    Prompter *prompter = nullptr;
    Clock *clock = nullptr;
    CredentialStore *credentials = nullptr;
    DeploySettings deploy;
    // The data module, once start-up has opened it.
    DataModule *dm = nullptr;
    // The data-access library's functions.
    const QorvImports *qorv = nullptr;
    // The folder of the programs: user.ini and the updater live here.
    QString programDir;

    // The system's connected state.
    std::function<bool()> networkOnline;
    // GET of a text page; throws when the page cannot be fetched.
    std::function<QString(const QString &url)> fetchText;
    // Ends a fetchText on its way at once, from any thread (for a window that
    // goes while it waits); empty where fetches cannot wait.
    std::function<void()> abortFetch;
    // The windows' service clients.
    ServiceFactory *services = nullptr;
    SoundPlayer *sound = nullptr;
    // Who is logged in: filled by the login, read by every window.
    Session session;
    // Starts a program without waiting for it; false when it could not be started.
    std::function<bool(const QString &program)> startDetached;
    // Opens an address or a file with the system's program for it; false when
    // no program could be started.
    std::function<bool(const QUrl &url)> openUrl;
    // Ends the application.
    std::function<void()> quit;

    // Points the version page fetch at the deployment's service host, with its
    // time limits, and makes the SOAP clients for it (kept in ownedServices).
    void useServices(const DeploySettings &settings);
    std::shared_ptr<ServiceFactory> ownedServices;

    // The real pieces, for the running console.
    static AppContext forDesktop(Prompter *prompter, Clock *clock, CredentialStore *credentials);
};

// True unless the system says it is disconnected; true where it cannot tell.
bool systemNetworkOnline();
