#pragma once

#include <QString>

#include <functional>
#include <memory>

class Prompter;
class QWidget;
class DataModule;

struct StartupOptions {
    // Names the single-instance guard; empty for the console's own.
    QString instanceKey;
    // Called once the login window is on screen (for measurements).
    std::function<void(QWidget *)> loginShown;
};

// Qt's own texts in Chinese: the default locale zh_CN (the date picker's
// calendar) and Qt's translations (standard buttons, the colour and file
// dialogs) from Qt's translations folder (Debian's qt6-translations-l10n),
// kept by the application. False when they could not be loaded.
bool useChineseForQt();

// Creates the data module on "qorv.mdb" in the working directory. When the file
// cannot be used, shows the database's message as the application's error report
// and returns nothing: the console then ends.
std::unique_ptr<DataModule> openDataModule(Prompter &prompter);

// The console from process start to the end of its event loop: the single-instance
// guard, the application title and translations, the long-lived windows and the
// login window. Returns the process exit code.
int runConsole(int &argc, char **argv, const StartupOptions &options = {});
