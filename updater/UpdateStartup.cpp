/*
 * Starts the updater without a console window of its own. It refuses to run without a display,
 * sets up the application with the Fusion style and Qt's Chinese texts, and builds a desktop
 * update context. It then shows the update wizard and runs the event loop until the wizard closes.
 */
#include "updater/UpdateStartup.h"

#include "core/DeploySettings.h"
#include "updater/UpdateWizard.h"
#include "widgets/Prompter.h"

#include <QApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QStyleFactory>
#include <QTranslator>

#include <cstdio>

int runUpdater(int &argc, char **argv) {
    // The display is checked before QApplication is created, so a missing desktop gets this plain
    // message and exit code 2.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        std::fputs("Update needs a desktop to show its window, and none was found (DISPLAY is not set).\n"
                   "Start it from a desktop session, or under a virtual display: xvfb-run -a ./Update\n",
                   stderr);
        return 2;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("岚舟在线客服更新系统"));
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    // The translator stays on this frame for all of app.exec(). When qtbase's Chinese file is not
    // found, Qt's built-in texts stay untranslated.
    QTranslator qtTranslations;
    if (qtTranslations.load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"),
                            QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTranslations);

    DialogPrompter prompter;
    const QString programDir = QApplication::applicationDirPath();
    UpdateContext context = UpdateContext::forDesktop(&prompter, programDir);
    // makerSite is what the wizard's manual package link opens; when it is empty, the link does
    // nothing.
    context.makerSite =
        DeploySettings::load(QDir(programDir).filePath(QLatin1String(DeploySettings::FileName))).makerSite;
    UpdateWizard form(context);
    form.show();
    return app.exec();
}
