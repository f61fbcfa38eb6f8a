#pragma once

#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

class CookieJar;
class HttpClient;

// One operation call received by the host, as its control interface lists it.
struct HostCall {
    QString port;
    QString operation;
    QList<QPair<QString, QString>> args; // in the order they arrived
    QString soapAction;
    QString contentType;

    // The first argument of that name; a null string when it is missing.
    QString arg(const QString &name) const;
    QStringList argNames() const;
};

// A chat request a visitor makes, for HostProcess::queueChat.
struct VisitorChat {
    QString opening;
    QString ip;
    QString keyword;
    QString browser;
    QString engine;
    QString resolution;
    QString region;
    QString visitorId; // empty: the host makes one up
    QString chatCode;  // empty: the host makes one up
};

// The local service host as a separate process for integration tests: the built
// qorx-host on a free port with a fresh database holding the demo data (site
// account "demo", company code "C1001", agents "admin"/"admin123" and
// "kefu1"/"kefu123"), its control interface on (--control; kept off with
// Control::Off). The helpers drive that interface and throw std::runtime_error
// when it refuses. The process is killed on destruction.
class HostProcess {
public:
    enum class Control { On, Off };
    explicit HostProcess(const QStringList &extraArguments = {}, Control control = Control::On);
    // The host on a database given (--db), e.g. a PostgreSQL database other hosts
    // share; the demo data is seeded when it is empty.
    struct OnDatabase {};
    HostProcess(OnDatabase, const QString &database, const QStringList &extraArguments = {},
                Control control = Control::On);
    ~HostProcess();
    HostProcess(const HostProcess &) = delete;
    HostProcess &operator=(const HostProcess &) = delete;

    // "http://127.0.0.1:PORT", no trailing slash.
    QString baseUrl() const { return m_baseUrl; }
    QString url(const QString &pathAndQuery) const { return m_baseUrl + pathAndQuery; }
    quint16 port() const { return m_port; }
    // The host's process, e.g. to read its memory from /proc.
    qint64 processId() const { return m_process.processId(); }
    QString databasePath() const;
    // Kills the host at once, as a crash or a power cut would end it.
    void kill();

    // A SOAP 1.1 request of one operation of the port with that namespace, each
    // argument an element with its text escaped, as the console sends them.
    static QByteArray soapRequest(const QString &ns, const QString &operation,
                                  const QList<QPair<QString, QString>> &args);

    // Signs the agent in with CheckUser (status online), as a console does before
    // the chat and administration calls the host lets through only within a
    // session. The session's cookie lands in sessionCookies(). Throws when refused.
    void signIn(const QString &account = QStringLiteral("admin"), const QString &password = {});
    // The cookie jar of the last signIn: clients given it call within that session.
    const std::shared_ptr<CookieJar> &sessionCookies() const { return m_cookies; }

    // Replies set in advance for the next `count` calls of an operation (-1: every
    // call until clearScripts); a delay holds the normal reply back.
    void scriptReply(const QString &operation, const QString &result, int count = 1, int delayMs = 0);
    void scriptFault(const QString &operation, const QString &faultString,
                     const QString &faultCode = QStringLiteral("soap:Server"), int count = 1);
    void scriptHttpError(const QString &operation, int status, const QString &body = {}, int count = 1);
    void scriptDelay(const QString &operation, int delayMs, int count = 1);
    void clearScripts();

    // Queues a chat request for the company and answers with its chat code.
    QString queueChat(const QString &company, const VisitorChat &chat = {});
    void addVisitorText(const QString &chatCode, const QString &text);
    void visitorLeft(const QString &chatCode);
    // {"state", "agent", "visitorLeft", "agentMessages", ...} of one chat.
    QJsonObject chat(const QString &chatCode);
    // {"state", "greeting", "invitation"} of one agent.
    QJsonObject agent(const QString &company, const QString &account);
    void addNotice(const QString &company, const QString &agent, const QString &text);
    // Fields as the control interface names them; answers with the message number.
    QString addLeaveMessage(const QJsonObject &message);

    // Ends every agent's sign-in session, as the idle limit does.
    void endSessions();

    void setVersionPage(const QString &version, const QString &notice = {});
    void setRawVersionPage(const QString &text);

    QList<HostCall> calls(const QString &operation = {});
    void clearCalls();

    // One control request: POST with a JSON body, or GET without one.
    QJsonObject control(const QString &path, const QJsonObject &body);
    QJsonObject controlGet(const QString &pathAndQuery);

private:
    void start(const QString &database, const QStringList &extraArguments, Control control);
    QJsonObject reply(const QString &what, long status, const QByteArray &body);

    QTemporaryDir m_dir;
    QProcess m_process;
    QString m_baseUrl;
    quint16 m_port = 0;
    std::shared_ptr<CookieJar> m_cookies;
    std::unique_ptr<HttpClient> m_http;
};
