/*
 * Answers the service host's HTTP requests and runs the host program. handle() sends each request
 * by its path to the control, visitor, file or SOAP handlers, or to a few fixed pages. A SOAP call
 * is parsed and recorded. It is then answered by the operation run on the store, or by a reply
 * scripted for that operation, possibly after a delay. parseHostArguments() turns the command line
 * into options, and runHost() opens the store, listens and runs the event loop.
 */
#include "host/HostService.h"

#include "host/HostStore.h"
#include "host/Operations.h"
#include "host/Pages.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

namespace host {

namespace {

// The oldest calls are dropped beyond this many, so a long demo run stays small.
constexpr qsizetype kMaxRecordedCalls = 10000;

// Whole-path comparison ignoring case: "/BBH.HTML" matches "/bbh.html", "/bbh.html/x" does not.
bool samePath(const QString &path, const char *fixed) {
    return path.compare(QLatin1String(fixed), Qt::CaseInsensitive) == 0;
}

HttpReply soapReply(int status, const QByteArray &envelope) {
    HttpReply r;
    r.status = status;
    r.contentType = kSoapContentType;
    r.body = envelope;
    return r;
}

// The Host header as sent, which normally carries the port; without it, the loopback address with
// the listening port, so links and WSDL addresses still lead here when reached locally.
QString hostAddress(const HttpRequest &request, quint16 port) {
    const QByteArray host = request.header("Host");
    return host.isEmpty() ? QStringLiteral("127.0.0.1:%1").arg(port) : QString::fromLatin1(host);
}

} // namespace

// The server is a child of the service and goes with it; every request arrives through handle().
HostService::HostService(HostStore &store, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_http(new HttpServer([this](const HttpRequest &rq, const HttpResponder &rs) { handle(rq, rs); }, {},
                            this)) {}

bool HostService::listen(const QHostAddress &address, quint16 port) {
    return m_http->listen(address, port);
}

void HostService::handle(const HttpRequest &request, const HttpResponder &responder) {
    const QString &path = request.path;
    // The prefixes are checked first, so a path under them never reaches the endpoint lookup or
    // the fixed pages; "/control/" and "/user/files/" compare with case, the others without.
    if (path.startsWith(QLatin1String("/control/"))) {
        handleControl(request, responder);
        return;
    }
    // "/visitor" alone or followed by a slash, so "/visitors" is not one.
    if (samePath(path, "/visitor") || path.startsWith(QLatin1String("/visitor/"), Qt::CaseInsensitive)) {
        handleVisitor(request, responder);
        return;
    }
    if (path.startsWith(QLatin1String("/img/gb2312/face/"), Qt::CaseInsensitive) ||
        path.startsWith(QLatin1String("/user/files/"))) {
        handleFiles(request, responder);
        return;
    }
    // A path naming a SOAP port goes to it whatever the method; the endpoint handler sorts the
    // methods.
    if (const contract::Port *port = contract::portByEndpoint(path)) {
        handleEndpoint(*port, request, responder);
        return;
    }

    const bool known = samePath(path, "/bbh.html") || path == QLatin1String("/") ||
                       samePath(path, "/reg.asp") || samePath(path, "/getcode.asp");
    // An unknown path gets 404 whatever its method, before the method is looked at.
    if (!known) {
        HttpReply r = HttpReply::html(notFoundPage());
        r.status = 404;
        responder.send(r);
        return;
    }
    // The fixed pages are read-only, except that /reg.asp also takes POST and answers it with the
    // same page.
    if (request.method != "GET" && request.method != "HEAD" &&
        !(request.method == "POST" && samePath(path, "/reg.asp"))) {
        responder.send(HttpReply::text(405, "method not allowed\n"));
        return;
    }
    // The remaining known path is /getcode.asp; its page gets the cid query item and the address
    // the request reached.
    if (samePath(path, "/bbh.html"))
        responder.send(HttpReply::html(versionPageText(m_versionPage)));
    else if (path == QLatin1String("/"))
        responder.send(HttpReply::html(makerHomePage()));
    else if (samePath(path, "/reg.asp"))
        responder.send(HttpReply::html(registrationPage()));
    else
        responder.send(HttpReply::html(
            companyCodePage(request.queryItem(QStringLiteral("cid")), hostAddress(request, port()))));
}

void HostService::handleEndpoint(const contract::Port &port, const HttpRequest &request,
                                 const HttpResponder &responder) {
    // POST is a SOAP call; GET and HEAD ask for the description.
    if (request.method == "POST") {
        handleSoap(port, request, responder);
        return;
    }
    if (request.method != "GET" && request.method != "HEAD") {
        responder.send(HttpReply::text(405, "method not allowed\n"));
        return;
    }
    // The whole query must be "wsdl" in any case: "?WSDL" gets the document, "?wsdl&x=1" gets the
    // listing page.
    if (request.query.compare(QLatin1String("wsdl"), Qt::CaseInsensitive) == 0) {
        HttpReply r;
        r.contentType = "text/xml; charset=utf-8";
        // The WSDL names its endpoint under the address this request came in on, so a client that
        // fetched it calls back the same host and port.
        r.body =
            contract::wsdlDocument(port.id, QStringLiteral("http://") + hostAddress(request, this->port()));
        responder.send(r);
        return;
    }
    // Without "?wsdl": a short page naming the operations, as such services have.
    QString list;
    for (const contract::Operation &op : port.operations)
        list += QStringLiteral("<li>%1</li>").arg(op.name);
    // %1 is the service name in title and heading, %2 the list, %3 the endpoint path used for the
    // link and its text.
    responder.send(
        HttpReply::html(QStringLiteral("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>%1"
                                       "</title></head><body><h1>%1</h1><ul>%2</ul>"
                                       "<p><a href=\"%3?WSDL\">%3?WSDL</a></p></body></html>\n")
                            .arg(port.serviceName, list, port.endpointPath)));
}

void HostService::handleSoap(const contract::Port &port, const HttpRequest &request,
                             const HttpResponder &responder) {
    const SoapCall call = parseSoapRequest(request.body, port);
    // A call is recorded once its operation is known, even if it then fails, together with the
    // SOAPAction and Content-Type the client sent.
    if (!call.operation.isEmpty()) {
        // At the limit the oldest entry goes before the new one is added, so at most
        // kMaxRecordedCalls are kept.
        if (m_calls.size() >= kMaxRecordedCalls)
            m_calls.removeFirst();
        m_calls.append({port.portName, call.operation, call.args,
                        QString::fromLatin1(request.header("SOAPAction")),
                        QString::fromLatin1(request.header("Content-Type")), QDateTime::currentDateTime()});
    }
    // A call that could not be parsed gets its fault at once, and no script is used up for it.
    if (call.failed()) {
        responder.send(soapReply(500, soapFault(call.faultCode, call.faultString)));
        return;
    }

    // The script is taken on arrival even when its answer comes later, so a second call arriving
    // during the delay gets the next script.
    const std::optional<ScriptedReply> script = takeScript(call.operation);
    // Call, script and responder are captured by value, since the answer may run after
    // handleSoap() has returned.
    auto answer = [this, &port, call, script, responder] {
        // No script, or a Normal one, answers as the host would: the operation run on the store,
        // or a server fault when the host does not have it.
        if (!script || script->kind == ScriptedReply::Kind::Normal) {
            if (!hasOperation(call.operation)) {
                responder.send(soapReply(
                    500,
                    soapFault(
                        QStringLiteral("soap:Server"),
                        QStringLiteral("The operation %1 is not implemented here.").arg(call.operation))));
                return;
            }
            responder.send(
                soapReply(200, soapResponse(port, call.operation, invokeOperation(m_store, call))));
            return;
        }
        switch (script->kind) {
        case ScriptedReply::Kind::Result:
            responder.send(soapReply(200, soapResponse(port, call.operation, script->result)));
            break;
        case ScriptedReply::Kind::Fault:
            responder.send(soapReply(500, soapFault(script->faultCode, script->faultString)));
            break;
        case ScriptedReply::Kind::HttpError: {
            HttpReply r = HttpReply::text(script->httpStatus, script->httpBody);
            // Whatever type HttpReply::text set is replaced, so the scripted body goes out as
            // HTML.
            r.contentType = "text/html; charset=utf-8";
            responder.send(r);
            break;
        }
        case ScriptedReply::Kind::Normal:
            break;
        }
    };
    // The delay applies to any kind of script, Normal included; the timer is tied to the service,
    // so a reply still pending when the service goes is never sent.
    if (script && script->delayMs > 0)
        QTimer::singleShot(script->delayMs, this, answer);
    else
        answer();
}

// Scripts are queued per operation and used front first. A front with remaining above zero counts
// down and leaves at zero: remaining 2 serves two calls, then the next script takes over. One with
// remaining zero or less is never counted and answers every later call. The copy is taken before
// the count changes.
std::optional<ScriptedReply> HostService::takeScript(const QString &operation) {
    auto it = m_scripts.find(operation);
    if (it == m_scripts.end() || it->isEmpty())
        return std::nullopt;
    ScriptedReply &front = it->first();
    const ScriptedReply taken = front;
    if (front.remaining > 0 && --front.remaining == 0)
        it->removeFirst();
    // An operation whose scripts are used up leaves the map.
    if (it->isEmpty())
        m_scripts.erase(it);
    return taken;
}

std::optional<HostOptions> parseHostArguments(const QStringList &arguments, QString *error) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("The local service host of the live-chat console."));
    const QCommandLineOption port(QStringLiteral("port"),
                                  QStringLiteral("TCP port to listen on (0: any free one)."),
                                  QStringLiteral("N"));
    const QCommandLineOption db(QStringLiteral("db"),
                                QStringLiteral("SQLite database file (created when missing)."),
                                QStringLiteral("FILE"));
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
    parser.addOptions({port, db, demo, bind, version, notice, files});
    parser.addHelpOption();
    // *error is written without a check, so the caller must pass one.
    if (!parser.parse(arguments)) {
        *error = parser.errorText();
        return std::nullopt;
    }
    // --help also returns nullopt, with the help text in *error, so the caller prints it as it
    // prints an error.
    if (parser.isSet(QStringLiteral("help"))) {
        *error = parser.helpText();
        return std::nullopt;
    }
    if (!parser.positionalArguments().isEmpty()) {
        *error = QStringLiteral("unexpected argument: %1").arg(parser.positionalArguments().first());
        return std::nullopt;
    }

    HostOptions options;
    bool ok = false;
    // The port must be given and fit 16 bits: "--port 0" asks for any free port; "--port 70000" or
    // "--port x" is refused.
    const uint portNumber = parser.value(port).toUInt(&ok);
    if (!parser.isSet(port) || !ok || portNumber > 65535) {
        *error = QStringLiteral("--port N is required (0 to 65535)");
        return std::nullopt;
    }
    options.port = static_cast<quint16>(portNumber);
    options.database = parser.value(db);
    if (options.database.isEmpty()) {
        *error = QStringLiteral("--db FILE is required");
        return std::nullopt;
    }
    options.demo = parser.isSet(demo);
    if (!options.bind.setAddress(parser.value(bind))) {
        *error = QStringLiteral("--bind needs an IP address");
        return std::nullopt;
    }
    options.versionPage.version = parser.value(version);
    // Without --notice the page keeps its default notice.
    if (parser.isSet(notice))
        options.versionPage.notice = parser.value(notice);
    // Empty when --files is not given, which serves no folder.
    options.filesDir = parser.value(files);
    return options;
}

int runHost(const QStringList &arguments) {
    QString error;
    const std::optional<HostOptions> options = parseHostArguments(arguments, &error);
    // Bad arguments and --help both print their text to stderr and exit with 2.
    if (!options) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 2;
    }
    HostStore store;
    // A store that cannot be opened exits with 1, as does a failed listen.
    if (!store.open(options->database)) {
        std::fprintf(stderr, "qorx-host: cannot open %s: %s\n", qPrintable(options->database),
                     qPrintable(store.errorString()));
        return 1;
    }
    // Demo data goes only into an empty store, so a rerun with --demo keeps what is there.
    if (options->demo && store.isEmpty())
        store.seedDemo();

    HostService service(store);
    service.versionPage() = options->versionPage;
    service.setFilesDir(options->filesDir);
    if (!service.listen(options->bind, options->port)) {
        std::fprintf(stderr, "qorx-host: cannot listen on %s:%u: %s\n", qPrintable(options->bind.toString()),
                     unsigned(options->port), qPrintable(service.errorString()));
        return 1;
    }
    // An IPv6 address is bracketed so the printed URL is well formed.
    const QString address = options->bind.protocol() == QAbstractSocket::IPv6Protocol
                                ? QStringLiteral("[%1]").arg(options->bind.toString())
                                : options->bind.toString();
    std::printf("qorx-host listening on http://%s:%u\n", qPrintable(address), unsigned(service.port()));
    // The visitor link is printed only when the store knows the demo company.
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
    // Flushed before exec() blocks, so a process reading a piped stdout gets the lines at once.
    std::fflush(stdout);
    // Runs until the application quits; its return value is the program's exit code.
    return QCoreApplication::exec();
}

} // namespace host
