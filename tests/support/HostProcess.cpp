/*
 * Runs qorx-host as a child process, learns its address from its first line of output and then
 * drives it over HTTP. Test helpers post JSON to endpoints under /control/ to script replies,
 * queue chats and notices, and read back the SOAP calls the host recorded, and signIn makes a SOAP
 * CheckUser request. Every control request goes through control() or controlGet(), and reply()
 * throws std::runtime_error unless the status is 200 and the body is a JSON object. The two
 * constructors differ only in which database the host gets: host.db in the instance's own
 * temporary folder, or a given path.
 */
#include "tests/support/HostProcess.h"

#include "core/HttpClient.h"

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QUrl>

#include <stdexcept>

#ifndef QORX_HOST_PATH
#error "QORX_HOST_PATH must name the qorx-host program"
#endif

namespace {

// Generous, for sanitizer builds on a busy machine.
constexpr int kStartTimeoutMs = 30000;

[[noreturn]] void fail(const QString &message) {
    throw std::runtime_error(message.toStdString());
}

QString encoded(const QString &value) {
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

} // namespace

// It returns the value of the first argument with that name, so a repeated name yields its first
// value, and an absent one yields an empty string.
QString HostCall::arg(const QString &name) const {
    for (const auto &a : args)
        if (a.first == name)
            return a.second;
    return {};
}

// The names come in recorded order, with duplicates kept.
QStringList HostCall::argNames() const {
    QStringList names;
    for (const auto &a : args)
        names.append(a.first);
    return names;
}

// The HTTP client shares the cookie jar this object holds for its lifetime. The temporary folder
// is checked before start because databasePath() points into it.
HostProcess::HostProcess(const QStringList &extraArguments, Control control)
    : m_cookies(std::make_shared<CookieJar>())
    , m_http(std::make_unique<HttpClient>(HttpTimeouts{5000, 20000}, m_cookies)) {
    if (!m_dir.isValid())
        fail(QStringLiteral("no temporary folder for the host's database"));
    start(databasePath(), extraArguments, control);
}

// No temporary folder is checked here, because the host uses the caller's database.
HostProcess::HostProcess(OnDatabase, const QString &database, const QStringList &extraArguments,
                         Control control)
    : m_cookies(std::make_shared<CookieJar>())
    , m_http(std::make_unique<HttpClient>(HttpTimeouts{5000, 20000}, m_cookies)) {
    start(database, extraArguments, control);
}

// It ends the host but keeps this object, so later requests fail. It waits up to 5 s for the exit.
void HostProcess::kill() {
    m_process.kill();
    m_process.waitForFinished(5000);
}

// Passing "--port 0" lets the host choose its own port. "--control" is added only for Control::On,
// and the caller's extra arguments come last, so they follow the fixed ones.
void HostProcess::start(const QString &database, const QStringList &extraArguments, Control control) {
    m_process.setProgram(QStringLiteral(QORX_HOST_PATH));
    m_process.setArguments(
        QStringList{QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--db"), database,
                    QStringLiteral("--demo")} +
        (control == Control::On ? QStringList{QStringLiteral("--control")} : QStringList{}) + extraArguments);
    // Standard error goes straight to the test's own stderr, while standard output stays readable
    // here for the port line.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start();
    if (!m_process.waitForStarted(kStartTimeoutMs))
        fail(QStringLiteral("qorx-host did not start: %1").arg(m_process.errorString()));

    const QDeadlineTimer deadline(kStartTimeoutMs);
    // remainingTime() is 0 once expired and -1 for a deadline that never expires, and -1 would
    // make waitForReadyRead wait without limit, so qMax keeps every wait at 1 ms or more.
    while (!m_process.canReadLine()) {
        if (m_process.state() != QProcess::Running || deadline.hasExpired())
            fail(QStringLiteral("qorx-host did not report its port"));
        m_process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
    }
    const QString line = QString::fromUtf8(m_process.readLine()).trimmed();
    static const QRegularExpression pattern(
        QStringLiteral("^qorx-host listening on (http://127\\.0\\.0\\.1:(\\d+))$"));
    const QRegularExpressionMatch match = pattern.match(line);
    if (!match.hasMatch())
        fail(QStringLiteral("unexpected first line from qorx-host: %1").arg(line));
    m_baseUrl = match.captured(1);
    m_port = static_cast<quint16>(match.captured(2).toUInt());
}

// The HTTP client is dropped before the host is killed.
HostProcess::~HostProcess() {
    m_http.reset();
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

QString HostProcess::databasePath() const {
    return m_dir.filePath(QStringLiteral("host.db"));
}

// "what" appears only in the failure message, together with the status and the raw body.
QJsonObject HostProcess::reply(const QString &what, long status, const QByteArray &body) {
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    if (status != 200 || !doc.isObject())
        fail(QStringLiteral("control request %1 failed with %2: %3")
                 .arg(what)
                 .arg(status)
                 .arg(QString::fromUtf8(body)));
    return doc.object();
}

// Posts the body as compact JSON to /control/<path>. Commands without parameters, such as
// end-sessions, send an empty object.
QJsonObject HostProcess::control(const QString &path, const QJsonObject &body) {
    const HttpResponse r = m_http->post(url(QStringLiteral("/control/") + path),
                                        QJsonDocument(body).toJson(QJsonDocument::Compact),
                                        {{"Content-Type", "application/json"}});
    return reply(path, r.status, r.body);
}

// The path may carry a query string, whose values callers percent-encode with encoded().
QJsonObject HostProcess::controlGet(const QString &pathAndQuery) {
    const HttpResponse r = m_http->get(url(QStringLiteral("/control/") + pathAndQuery));
    return reply(pathAndQuery, r.status, r.body);
}

// Builds a SOAP 1.1 envelope. Only argument values are escaped, with toHtmlEscaped; the operation,
// namespace and argument names are inserted as given. For example, ("Check", "CheckUser") produces
// <CheckUser xmlns="Check"> around the arguments.
QByteArray HostProcess::soapRequest(const QString &ns, const QString &operation,
                                    const QList<QPair<QString, QString>> &args) {
    QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>"
                                 "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\">"
                                 "<soap:Body><%1 xmlns=\"%2\">")
                      .arg(operation, ns);
    for (const auto &a : args)
        xml += QStringLiteral("<%1>%2</%1>").arg(a.first, a.second.toHtmlEscaped());
    xml += QStringLiteral("</%1></soap:Body></soap:Envelope>").arg(operation);
    return xml.toUtf8();
}

// The login counts as accepted only when the answer is HTTP 200 and holds the exact element
// <CheckUserResult>C1001</CheckUserResult>. Any other answer throws, with the body in the message.
void HostProcess::signIn(const QString &account, const QString &password) {
    // The demo agents' passwords.
    const QString pw = !password.isEmpty()                 ? password
                       : account == QLatin1String("admin") ? QStringLiteral("admin123")
                                                           : QStringLiteral("kefu123");
    const QByteArray body =
        soapRequest(QStringLiteral("Check"), QStringLiteral("CheckUser"),
                    {{"c_name", "demo"}, {"u_name", account}, {"u_password", pw}, {"statu", "1"}});
    const HttpResponse r =
        m_http->post(url(QStringLiteral("/Login.asmx")), body,
                     {{"Content-Type", "text/xml; charset=utf-8"}, {"SOAPAction", "\"Check/CheckUser\""}});
    if (r.status != 200 || !r.body.contains("<CheckUserResult>C1001</CheckUserResult>"))
        fail(QStringLiteral("CheckUser of %1 was refused: %2").arg(account, QString::fromUtf8(r.body)));
}

void HostProcess::endSessions() {
    control(QStringLiteral("end-sessions"), {});
}

// Each script helper posts to the same "script" endpoint, and the "kind" field selects result,
// fault, http or delay along with the fields of that kind.
void HostProcess::scriptReply(const QString &operation, const QString &result, int count, int delayMs) {
    control(QStringLiteral("script"), {{"operation", operation},
                                       {"kind", "result"},
                                       {"result", result},
                                       {"count", count},
                                       {"delayMs", delayMs}});
}

void HostProcess::scriptFault(const QString &operation, const QString &faultString, const QString &faultCode,
                              int count) {
    control(QStringLiteral("script"), {{"operation", operation},
                                       {"kind", "fault"},
                                       {"faultcode", faultCode},
                                       {"faultstring", faultString},
                                       {"count", count}});
}

void HostProcess::scriptHttpError(const QString &operation, int status, const QString &body, int count) {
    control(
        QStringLiteral("script"),
        {{"operation", operation}, {"kind", "http"}, {"status", status}, {"body", body}, {"count", count}});
}

void HostProcess::scriptDelay(const QString &operation, int delayMs, int count) {
    control(QStringLiteral("script"),
            {{"operation", operation}, {"kind", "delay"}, {"delayMs", delayMs}, {"count", count}});
}

void HostProcess::clearScripts() {
    control(QStringLiteral("clear-scripts"), {});
}

// Returns the "chatcode" from the host's answer, or an empty string when the answer has none.
QString HostProcess::queueChat(const QString &company, const VisitorChat &chat) {
    return control(QStringLiteral("chat"), {{"company", company},
                                            {"opening", chat.opening},
                                            {"ip", chat.ip},
                                            {"keyword", chat.keyword},
                                            {"browser", chat.browser},
                                            {"engine", chat.engine},
                                            {"resolution", chat.resolution},
                                            {"region", chat.region},
                                            {"visitorId", chat.visitorId},
                                            {"chatcode", chat.chatCode}})
        .value(QLatin1String("chatcode"))
        .toString();
}

void HostProcess::addVisitorText(const QString &chatCode, const QString &text) {
    control(QStringLiteral("visitor-text"), {{"chatcode", chatCode}, {"text", text}});
}

void HostProcess::visitorLeft(const QString &chatCode) {
    control(QStringLiteral("visitor-left"), {{"chatcode", chatCode}});
}

// The chat code is percent-encoded because it travels in the query string.
QJsonObject HostProcess::chat(const QString &chatCode) {
    return controlGet(QStringLiteral("chat?chatcode=") + encoded(chatCode));
}

QJsonObject HostProcess::agent(const QString &company, const QString &account) {
    return controlGet(QStringLiteral("agent?company=%1&account=%2").arg(encoded(company), encoded(account)));
}

void HostProcess::addNotice(const QString &company, const QString &agent, const QString &text) {
    control(QStringLiteral("notice"), {{"company", company}, {"agent", agent}, {"text", text}});
}

QString HostProcess::addLeaveMessage(const QJsonObject &message) {
    return control(QStringLiteral("leave-message"), message).value(QLatin1String("id")).toString();
}

void HostProcess::setVersionPage(const QString &version, const QString &notice) {
    control(QStringLiteral("version"), {{"version", version}, {"notice", notice}});
}

void HostProcess::setRawVersionPage(const QString &text) {
    control(QStringLiteral("version"), {{"raw", text}});
}

// An empty operation asks for every recorded call, and a named one filters through the query.
QList<HostCall> HostProcess::calls(const QString &operation) {
    const QJsonObject o =
        controlGet(operation.isEmpty() ? QStringLiteral("calls")
                                       : QStringLiteral("calls?operation=") + encoded(operation));
    QList<HostCall> list;
    for (const QJsonValue &v : o.value(QLatin1String("calls")).toArray()) {
        const QJsonObject c = v.toObject();
        HostCall call;
        call.port = c.value(QLatin1String("port")).toString();
        call.operation = c.value(QLatin1String("operation")).toString();
        call.soapAction = c.value(QLatin1String("soapAction")).toString();
        call.contentType = c.value(QLatin1String("contentType")).toString();
        // Each argument is a two-element array of name and value, and missing elements read as
        // empty strings.
        for (const QJsonValue &a : c.value(QLatin1String("args")).toArray())
            call.args.append({a.toArray().at(0).toString(), a.toArray().at(1).toString()});
        list.append(call);
    }
    return list;
}

void HostProcess::clearCalls() {
    control(QStringLiteral("clear-calls"), {});
}
