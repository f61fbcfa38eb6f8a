#include "host/program/HostProgram.h"

#include "host/http/HostLimits.h"
#include "host/http/RequestAddress.h"
#include "host/program/HostService.h"
#include "host/store/HostStore.h"
#include "host/store/StoreWorkers.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

#include <cstdio>

namespace host {

std::optional<HostOptions> parseHostArguments(const QStringList &arguments, QString *error) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("The local service host of the live-chat console."));
    const QCommandLineOption port(QStringLiteral("port"),
                                  QStringLiteral("TCP port to listen on (0: any free one)."),
                                  QStringLiteral("N"));
    const QCommandLineOption db(QStringLiteral("db"),
                                QStringLiteral("SQLite database file (created when missing), or a PostgreSQL "
                                               "database: postgresql://user[:password]@host[:port]/name."),
                                QStringLiteral("FILE|URL"));
    const QCommandLineOption demo(QStringLiteral("demo"),
                                  QStringLiteral("Seed the demo data into an empty database."));
    const QCommandLineOption bind(QStringLiteral("bind"),
                                  QStringLiteral("Address to listen on (default 127.0.0.1)."),
                                  QStringLiteral("ADDRESS"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption version(QStringLiteral("version"),
                                     QStringLiteral("Console version announced by /bbh.html (default 6)."),
                                     QStringLiteral("V"), QStringLiteral("6"));
    const QCommandLineOption notice(QStringLiteral("notice"), QStringLiteral("Notice text of /bbh.html."),
                                    QStringLiteral("TEXT"));
    const QCommandLineOption files(
        QStringLiteral("files"), QStringLiteral("Folder served at /user/files/ (the file server's uploads)."),
        QStringLiteral("DIR"));
    const QCommandLineOption maxConnections(
        QStringLiteral("max-connections"),
        QStringLiteral("Connections open at once; more wait to be accepted (default 1000)."),
        QStringLiteral("N"));
    const QCommandLineOption headerTimeout(
        QStringLiteral("header-timeout"),
        QStringLiteral("Milliseconds a request's whole head may take (default 15000)."),
        QStringLiteral("MS"));
    const QCommandLineOption bodyTimeout(
        QStringLiteral("body-timeout"),
        QStringLiteral("Milliseconds a request's whole body may take (default 30000)."),
        QStringLiteral("MS"));
    const QCommandLineOption idleTimeout(
        QStringLiteral("idle-timeout"),
        QStringLiteral("Milliseconds a connection may stay silent (default 60000; whole seconds)."),
        QStringLiteral("MS"));
    const QCommandLineOption perAddress(
        QStringLiteral("max-connections-per-address"),
        QStringLiteral("Connections open at once from one client address; more are refused with 503 "
                       "(default 64; a proxy on this machine, with --behind-proxy, is not held to it)."),
        QStringLiteral("N"));
    parser.addOptions({maxConnections, perAddress, headerTimeout, bodyTimeout, idleTimeout});
    const QCommandLineOption publicAddress(
        QStringLiteral("public-address"),
        QStringLiteral("The address the WSDL documents give for the ports, as clients reach the host: "
                       "http[s]://HOST[:PORT] (default the address each client used, when it is a plain "
                       "host[:port], else the listening address)."),
        QStringLiteral("URL"));
    const QCommandLineOption control(
        QStringLiteral("control"),
        QStringLiteral("Serve the control interface /control/ to loopback clients (tests and the demo)."));
    const QCommandLineOption loginIdle(
        QStringLiteral("login-idle"),
        QStringLiteral("Minutes a session lasts without a call within it (default 30)."),
        QStringLiteral("MINUTES"), QStringLiteral("30"));
    const QCommandLineOption purify(
        QStringLiteral("purify"),
        QStringLiteral("DOMPurify's purify.min.js for the visitor page (default Debian's node-dompurify)."),
        QStringLiteral("FILE"), QString::fromLatin1(HostOptions::kDebianPurifyPath));
    const QCommandLineOption newCompany(
        QStringLiteral("new-company"),
        QStringLiteral(
            "Add a company to the database and end: site account, code and name, comma separated."),
        QStringLiteral("SITE,CODE,NAME"));
    const QCommandLineOption newAdmin(
        QStringLiteral("new-admin"),
        QStringLiteral("With --new-company: its administrator's account; the password is read from standard "
                       "input."),
        QStringLiteral("ACCOUNT"));
    const QCommandLineOption behindProxy(
        QStringLiteral("behind-proxy"),
        QStringLiteral("A reverse proxy on this machine names the client in X-Real-IP."));
    const QCommandLineOption behindTls(
        QStringLiteral("behind-tls"),
        QStringLiteral("The clients reach the host over TLS (from the proxy): session cookies are Secure."));
    const QCommandLineOption passwordWorkers(
        QStringLiteral("password-workers"),
        QStringLiteral("Threads checking and hashing passwords (default half the processors)."),
        QStringLiteral("N"));
    const QCommandLineOption passwordQueue(
        QStringLiteral("password-queue"),
        QStringLiteral("Sign-ins that may wait for a password thread; more are refused (default 16)."),
        QStringLiteral("N"));
    const QCommandLineOption storeWorkers(
        QStringLiteral("store-workers"),
        QStringLiteral("Threads running the database's statements, each with a connection of its own "
                       "(default 1 for an SQLite file, which has one writer at a time; 4 for PostgreSQL)."),
        QStringLiteral("N"));
    parser.addOptions({port, db, demo, bind, version, notice, files, control, loginIdle, purify, newCompany,
                       newAdmin, behindProxy, publicAddress, behindTls, passwordWorkers, passwordQueue,
                       storeWorkers});
    parser.addHelpOption();
    if (!parser.parse(arguments)) {
        *error = parser.errorText();
        return std::nullopt;
    }
    if (parser.isSet(QStringLiteral("help"))) {
        *error = parser.helpText();
        return std::nullopt;
    }
    if (!parser.positionalArguments().isEmpty()) {
        *error = QStringLiteral("unexpected argument: %1").arg(parser.positionalArguments().first());
        return std::nullopt;
    }

    HostOptions options;
    if (parser.isSet(newCompany)) {
        options.newCompany = parser.value(newCompany).split(QLatin1Char(','));
        options.newAdmin = parser.value(newAdmin).trimmed();
        options.database = parser.value(db);
        if (options.newCompany.size() != 3 || options.newCompany[0].trimmed().isEmpty() ||
            options.newCompany[1].trimmed().isEmpty() || options.newAdmin.isEmpty() ||
            options.database.isEmpty()) {
            *error = QStringLiteral("use --db FILE --new-company SITE,CODE,NAME --new-admin ACCOUNT");
            return std::nullopt;
        }
        return options;
    }
    bool ok = false;
    const uint portNumber = parser.value(port).toUInt(&ok);
    if (!parser.isSet(port) || !ok || portNumber > 65535) {
        *error = QStringLiteral("--port N is required (0 to 65535)");
        return std::nullopt;
    }
    options.port = static_cast<quint16>(portNumber);
    options.database = parser.value(db);
    if (options.database.isEmpty()) {
        *error = QStringLiteral("--db FILE or --db postgresql://user@host:port/name is required");
        return std::nullopt;
    }
    options.demo = parser.isSet(demo);
    if (!options.bind.setAddress(parser.value(bind))) {
        *error = QStringLiteral("--bind needs an IP address");
        return std::nullopt;
    }
    options.versionPage.version = parser.value(version);
    if (parser.isSet(notice))
        options.versionPage.notice = parser.value(notice);
    options.filesDir = parser.value(files);

    options.limits = hostHttpLimits();
    const struct {
        const QCommandLineOption &option;
        int *value;
        int max;
    } numbers[] = {
        {maxConnections, &options.limits.maxConnections, 100000},
        {perAddress, &options.limits.maxConnectionsPerAddress, 100000},
        {headerTimeout, &options.limits.headerTimeoutMs, 3600000},
        {bodyTimeout, &options.limits.bodyTimeoutMs, 3600000},
        {idleTimeout, &options.limits.idleTimeoutMs, 3600000},
    };
    for (const auto &n : numbers) {
        if (!parser.isSet(n.option))
            continue;
        const int value = parser.value(n.option).toInt(&ok);
        if (!ok || value < 1 || value > n.max) {
            *error =
                QStringLiteral("--%1 needs a number from 1 to %2").arg(n.option.names().first()).arg(n.max);
            return std::nullopt;
        }
        *n.value = value;
    }
    options.control = parser.isSet(control);
    options.behindProxy = parser.isSet(behindProxy);
    options.behindTls = parser.isSet(behindTls);
    const struct {
        const QCommandLineOption &option;
        int *value;
        int min, max;
    } pool[] = {
        {passwordWorkers, &options.passwordWorkers, 1, 64},
        {passwordQueue, &options.passwordQueue, 0, 10000},
        {storeWorkers, &options.storeWorkers, 1, StoreWorkers::kMaxWorkers},
    };
    for (const auto &n : pool) {
        if (!parser.isSet(n.option))
            continue;
        const int value = parser.value(n.option).toInt(&ok);
        if (!ok || value < n.min || value > n.max) {
            *error = QStringLiteral("--%1 needs a number from %2 to %3")
                         .arg(n.option.names().first())
                         .arg(n.min)
                         .arg(n.max);
            return std::nullopt;
        }
        *n.value = value;
    }
    if (parser.isSet(publicAddress)) {
        options.publicAddress = publicBaseAddress(parser.value(publicAddress));
        if (options.publicAddress.isNull()) {
            *error = QStringLiteral("--public-address needs http://HOST[:PORT] or https://HOST[:PORT]");
            return std::nullopt;
        }
    }
    const uint idle = parser.value(loginIdle).toUInt(&ok);
    if (!ok || idle < 1 || idle > 24 * 60) {
        *error = QStringLiteral("--login-idle needs minutes from 1 to 1440");
        return std::nullopt;
    }
    options.loginIdle = std::chrono::minutes(idle);
    options.sanitiser = parser.value(purify);
    return options;
}

// Adds a company with its first administrator, the password read from standard
// input (one line).
int addCompany(HostStore &store, const HostOptions &options) {
    QTextStream in(stdin);
    const QString password = in.readLine();
    if (password.isEmpty()) {
        std::fprintf(stderr, "qorx-host: give the administrator's password on standard input\n");
        return 2;
    }
    Company company;
    company.siteAccount = options.newCompany[0].trimmed();
    company.code = options.newCompany[1].trimmed();
    company.name = options.newCompany[2].trimmed();
    Agent admin;
    admin.account = options.newAdmin;
    admin.password = password;
    admin.displayName = options.newAdmin;
    admin.admin = true;
    if (!store.addCompany(company) || !store.addAgent(company.code, admin)) {
        std::fprintf(stderr, "qorx-host: the company was not added (site account or code already there?)\n");
        return 1;
    }
    std::printf("qorx-host: company %s added, administrator %s\n", qPrintable(company.code),
                qPrintable(admin.account));
    return 0;
}

int runHost(const QStringList &arguments) {
    QString error;
    const std::optional<HostOptions> options = parseHostArguments(arguments, &error);
    if (!options) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 2;
    }
    if (!options->newCompany.isEmpty()) {
        HostStore store;
        if (!store.open(options->database)) {
            std::fprintf(stderr, "qorx-host: cannot open the database %s: %s\n",
                         qPrintable(HostStore::displayName(options->database)),
                         qPrintable(store.errorString()));
            return 1;
        }
        return addCompany(store, *options);
    }
    QFile sanitiser(options->sanitiser);
    if (!sanitiser.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr,
                     "qorx-host: cannot read DOMPurify, which the visitor page needs, at %s: %s\n"
                     "Install Debian's package node-dompurify (scripts/deps.sh does) or name the file "
                     "with --purify FILE.\n",
                     qPrintable(options->sanitiser), qPrintable(sanitiser.errorString()));
        return 1;
    }
    HostStore store;
    if (!store.open(options->database)) {
        std::fprintf(stderr, "qorx-host: cannot open the database %s: %s\n",
                     qPrintable(HostStore::displayName(options->database)), qPrintable(store.errorString()));
        return 1;
    }
    if (options->demo && store.isEmpty())
        store.seedDemo();

    HostService service(store, options->limits);
    service.versionPage() = options->versionPage;
    service.setFilesDir(options->filesDir);
    service.setControlEnabled(options->control);
    service.setBehindProxy(options->behindProxy);
    service.setPublicAddress(options->publicAddress);
    service.logins().setIdleTimeout(options->loginIdle);
    service.logins().setSecureCookies(options->behindTls);
    service.passwordWorkers().setSize(options->passwordWorkers, options->passwordQueue);
    const int storeWorkers =
        options->storeWorkers > 0 ? options->storeWorkers : StoreWorkers::defaultWorkers(options->database);
    if (!service.storeWorkers().start(options->database, storeWorkers, std::make_shared<SystemClock>(),
                                      &error)) {
        std::fprintf(stderr, "qorx-host: cannot open the database %s for the store workers: %s\n",
                     qPrintable(HostStore::displayName(options->database)), qPrintable(error));
        return 1;
    }
    service.events().start(options->database);
    // Made now, not at the first sign-in of an unknown account.
    SoapHandler::unknownAgentHash();
    service.setSanitiserScript(sanitiser.readAll());
    if (!service.listen(options->bind, options->port)) {
        std::fprintf(stderr, "qorx-host: cannot listen on %s:%u: %s\n", qPrintable(options->bind.toString()),
                     unsigned(options->port), qPrintable(service.errorString()));
        return 1;
    }
    const QString address = options->bind.protocol() == QAbstractSocket::IPv6Protocol
                                ? QStringLiteral("[%1]").arg(options->bind.toString())
                                : options->bind.toString();
    std::printf("qorx-host listening on http://%s:%u\n", qPrintable(address), unsigned(service.port()));
    if (options->demo && store.companyName(HostStore::demoCompanyCode())) {
        // A browser cannot open the wildcard address; the loopback one reaches it.
        const bool wildcard = options->bind == QHostAddress(QHostAddress::AnyIPv4) ||
                              options->bind == QHostAddress(QHostAddress::AnyIPv6);
        const QString pageHost = !wildcard ? address
                                 : options->bind.protocol() == QAbstractSocket::IPv6Protocol
                                     ? QStringLiteral("[::1]")
                                     : QStringLiteral("127.0.0.1");
        std::printf("qorx-host visitor page: http://%s:%u/visitor?company=%s\n", qPrintable(pageHost),
                    unsigned(service.port()), qPrintable(HostStore::demoCompanyCode()));
    }
    std::fflush(stdout);
    return QCoreApplication::exec();
}

} // namespace host
