/*
 * Starts the console as a desktop program. It refuses to run without a display (exit code 2) and
 * yields to a console already running (exit code 0). It then sets the title, the Fusion style and
 * Qt's Chinese texts, builds the context and the login window, and runs the event loop until it
 * ends.
 */
#include "AppContext.h"
#include "Clock.h"
#include "CredentialStore.h"
#include "InstanceGuard.h"
#include "Prompter.h"
#include "login.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QStyleFactory>
#include <QTranslator>

#include <cstdio>

namespace {

bool haveDisplay() {
    return !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || !qEnvironmentVariableIsEmpty("DISPLAY") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

} // namespace

int main(int argc, char **argv) {
    if (!haveDisplay()) {
        std::fputs("qorx needs a desktop to show its windows, and none was found (DISPLAY is not set).\n"
                   "Start it from a desktop session, or under a virtual display: xvfb-run -a ./qorx\n",
                   stderr);
        return 2;
    }
    QApplication app(argc, argv);

    InstanceGuard guard;
    if (guard.RegisterInstance())
        return 0; // the running console was brought to the front

    QApplication::setApplicationName(QStringLiteral("岚舟在线客服"));
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    // The translator is a local of main, so it stays alive for the whole event loop: Qt keeps only
    // a pointer to an installed translator. A failed load leaves Qt's own English texts.
    QTranslator qtTranslations;
    if (qtTranslations.load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"),
                            QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTranslations);

    WindowRaiser raiser;
    QObject::connect(&guard, &InstanceGuard::restoreRequested, &raiser, &WindowRaiser::restoreAndRaise);

    DialogPrompter prompter;
    SystemClock clock;
    KeychainCredentialStore credentials;
    AppContext context = AppContext::forDesktop(&prompter, &clock, &credentials);

    // The long-lived windows, created hidden in this order; the login window is
    // the main window and shows itself first.
    Tfrm_login frm_login(context);
    frm_login.show();
    return app.exec();
}
