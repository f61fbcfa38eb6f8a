/*
 * Builds the console's runtime context. forDesktop sets the injected pieces and programDir, then
 * calls useServices, which loads nothing itself but wires a text fetcher and an abort hook that
 * share one in-flight slot, and creates the SOAP service factory. programDir must be set before
 * useServices, because the device-cookie path is derived from it. The network check reports online
 * unless the system positively says it is disconnected.
 */
#include "console/session/AppContext.h"

#include "console/service/ServiceFactory.h"
#include "core/HttpClient.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QNetworkInformation>
#include <QProcess>
#include <QScopeGuard>

#include <mutex>

// Returns true when no backend can be loaded or reachability is unsupported; only a Disconnected
// reading gives false, so Unknown or Local also count as online.
bool systemNetworkOnline() {
    if (!QNetworkInformation::instance() &&
        !QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability))
        return true;
    QNetworkInformation *info = QNetworkInformation::instance();
    if (!info || !info->supports(QNetworkInformation::Feature::Reachability))
        return true;
    return info->reachability() != QNetworkInformation::Reachability::Disconnected;
}

void AppContext::useServices(const DeploySettings &settings) {
    deploy = settings;
    // Copied so the lambda holds the time limits by value, not a reference to settings.
    const HttpTimeouts timeouts = settings.timeouts;
    // The fetch on its way, where an abort can reach it.
    struct InFlight {
        std::mutex mutex;
        HttpClient *client = nullptr;
    };
    // Shared by both lambdas, so every copy of the context reaches the same slot, including the
    // copy forDesktop returns by value.
    auto inFlight = std::make_shared<InFlight>();
    fetchText = [timeouts, inFlight](const QString &url) {
        HttpClient http(timeouts);
        {
            std::lock_guard lock(inFlight->mutex);
            // Points at a stack object; it is valid only for this call.
            inFlight->client = &http;
        }
        // Declared after http, so it runs before http is destroyed, on normal return and when
        // get() or the status check throws; abortFetch therefore never reaches a destroyed client.
        const auto done = qScopeGuard([&] {
            std::lock_guard lock(inFlight->mutex);
            inFlight->client = nullptr;
        });
        const HttpResponse response = http.get(url);
        // Any other status throws, for example a 304 or 500, and the caller sees no page text.
        if (response.status != 200)
            throw TransferError(QStringLiteral("HTTP status %1 for %2").arg(response.status).arg(url));
        return HttpClient::decodeText(response);
    };
    // The lock keeps the pointer from being cleared and its client destroyed mid-abort; with no
    // fetch in flight this does nothing.
    abortFetch = [inFlight] {
        std::lock_guard lock(inFlight->mutex);
        if (inFlight->client)
            inFlight->client->abort();
    };
    // The service's device cookies beside the remembered accounts (user.ini): they
    // open nothing by themselves, they only keep this console out of the pause
    // an attacker's guesses put on its accounts.
    ownedServices = std::make_shared<SoapServiceFactory>(
        settings, programDir.isEmpty() ? QString()
                                       : programDir + QLatin1Char('/') +
                                             QLatin1String(SoapServiceFactory::DeviceCookiesFileName));
    // A non-owning view into ownedServices; calling useServices again replaces the factory this
    // points at.
    services = ownedServices.get();
}

AppContext AppContext::forDesktop(Prompter *prompter, Clock *clock, CredentialStore *credentials) {
    AppContext ctx;
    ctx.prompter = prompter;
    ctx.clock = clock;
    ctx.credentials = credentials;
    // Set first: both the settings file path and the cookie file path are built from it.
    ctx.programDir = QCoreApplication::applicationDirPath();
    ctx.useServices(
        DeploySettings::load(ctx.programDir + QLatin1Char('/') + QLatin1String(DeploySettings::FileName)));
    ctx.networkOnline = &systemNetworkOnline;
    ctx.startDetached = [](const QString &program) { return QProcess::startDetached(program, {}); };
    ctx.openUrl = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
    ctx.quit = [] { QCoreApplication::quit(); };
    return ctx;
}
