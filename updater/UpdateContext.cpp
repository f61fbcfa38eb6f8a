#include "updater/UpdateContext.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>

UpdateContext UpdateContext::forDesktop(Prompter *prompter, const QString &programDir) {
    UpdateContext ctx;
    ctx.prompter = prompter;
    ctx.programDir = programDir;
    ctx.launch = [programDir](const QString &program) {
        return QProcess::startDetached(program, {}, programDir);
    };
    ctx.openUrl = [](const QUrl &url) { QDesktopServices::openUrl(url); };
    return ctx;
}
