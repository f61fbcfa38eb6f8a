#include "updater/UpdateContext.h"

#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <memory>

namespace {

// A detached process is no child of this one: whether it runs is read from
// /proc (one that ended but is not yet reaped counts as ended).
bool processRunning(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    return close >= 0 && close + 2 < line.size() && line[close + 2] != 'Z' && line[close + 2] != 'X';
}

} // namespace

UpdateContext UpdateContext::forDesktop(Prompter *prompter, const QString &programDir) {
    UpdateContext ctx;
    ctx.prompter = prompter;
    ctx.programDir = programDir;
    auto pid = std::make_shared<qint64>(0);
    ctx.launch = [programDir, pid](const QString &program) {
        *pid = 0;
        return QProcess::startDetached(program, {}, programDir, pid.get());
    };
    ctx.stillRunning = [pid] { return *pid > 0 && processRunning(*pid); };
    ctx.openUrl = [](const QUrl &url) { QDesktopServices::openUrl(url); };
    return ctx;
}
