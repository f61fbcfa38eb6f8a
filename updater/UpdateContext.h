#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

class Prompter;

// What the updater's window works with, given to it by the program or a test.
struct UpdateContext {
    Prompter *prompter = nullptr;
    // The updater's own folder: the installation it updates, with "plov.ini",
    // "fenlarkuser.ini", "SQLtext.mdb" and the folders "update" and "backup".
    QString programDir;
    // Starts a program of the installation, with the installation as its working
    // folder; false when it could not be started.
    std::function<bool(const QString &program)> launch;
    // Whether the program the last launch() started is still running; unset,
    // it is not watched.
    std::function<bool()> stillRunning;
    // How long a started console must keep running for the update to count as
    // done (milliseconds).
    int settleMs = 3000;
    // Opens an address in the desktop's browser.
    std::function<void(const QUrl &url)> openUrl;
    // The maker's web site (deploy.ini), for the full installation package.
    QString makerSite;

    // The desktop's: QProcess::startDetached (its process watched by its id) and
    // QDesktopServices::openUrl.
    static UpdateContext forDesktop(Prompter *prompter, const QString &programDir);
};
