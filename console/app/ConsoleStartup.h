#pragma once

#include <QString>

#include <functional>

class QWidget;

struct StartupOptions {
    // Names the single-instance guard; empty for the console's own.
    QString instanceKey;
    // Called once the login window is on screen (for measurements).
    std::function<void(QWidget *)> loginShown;
};

// The console from process start to the end of its event loop: the single-instance
// guard, the application title and translations, the long-lived windows and the
// login window. Returns the process exit code.
int runConsole(int &argc, char **argv, const StartupOptions &options = {});
