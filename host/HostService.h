#pragma once

#include "host/HttpServer.h"
#include "host/Soap.h"

#include <QDateTime>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

namespace host {

class HostStore;

// One operation call the host received, as the control interface lists it.
struct RecordedCall {
    QString port;
    QString operation;
    Arguments args;
    QString soapAction;  // the header as sent, quotes included
    QString contentType; // the header as sent
    QDateTime time;
};

// A reply set in advance for the next calls of one operation.
struct ScriptedReply {
    enum class Kind { Normal, Result, Fault, HttpError };
    Kind kind = Kind::Normal;
    QString result;                                    // Result
    QString faultCode = QStringLiteral("soap:Server"); // Fault
    QString faultString;                               // Fault
    int httpStatus = 500;                              // HttpError
    QByteArray httpBody;                               // HttpError
    int delayMs = 0;                                   // before any kind of reply
    int remaining = 1;                                 // calls it applies to; negative: all until cleared
};

// The version page "/bbh.html": the announced console version and notice, or a
// raw text served as it is (for pages that are not well formed).
struct VersionPage {
    QString version = QStringLiteral("6");
    QString notice = QStringLiteral("岚舟在线客服有新版本，请升级后使用。");
    std::optional<QString> raw;
};

struct HostOptions {
    quint16 port = 0;
    QString database;
    bool demo = false;
    QHostAddress bind = QHostAddress(QHostAddress::LocalHost);
    VersionPage versionPage;
    // The folder served at "/user/files/" (the file server's upload folder);
    // empty: none.
    QString filesDir;
};

// Reads the command line (the program name first); nullopt with *error set when
// it cannot be used.
std::optional<HostOptions> parseHostArguments(const QStringList &arguments, QString *error);

// The local service host: the four SOAP ports over the store, the version page,
// the maker's pages, the visitor's chat page and the control interface, all on
// one HTTP server.
class HostService : public QObject {
    Q_OBJECT
public:
    explicit HostService(HostStore &store, QObject *parent = nullptr);

    bool listen(const QHostAddress &address, quint16 port);
    quint16 port() const { return m_http->port(); }
    QString errorString() const { return m_http->errorString(); }

    VersionPage &versionPage() { return m_versionPage; }
    void setFilesDir(const QString &dir) { m_filesDir = dir; }
    const QList<RecordedCall> &calls() const { return m_calls; }

private:
    void handle(const HttpRequest &request, const HttpResponder &responder);
    void handleEndpoint(const contract::Port &port, const HttpRequest &request,
                        const HttpResponder &responder);
    void handleSoap(const contract::Port &port, const HttpRequest &request, const HttpResponder &responder);
    void handleControl(const HttpRequest &request, const HttpResponder &responder);
    void handleVisitor(const HttpRequest &request, const HttpResponder &responder);
    // The face pictures and the file server's files (StaticFiles.cpp).
    void handleFiles(const HttpRequest &request, const HttpResponder &responder);
    std::optional<ScriptedReply> takeScript(const QString &operation);

    HostStore &m_store;
    HttpServer *m_http;
    QList<RecordedCall> m_calls;
    QHash<QString, QList<ScriptedReply>> m_scripts;
    VersionPage m_versionPage;
    QString m_filesDir;
};

// The whole program: reads the command line, opens the database, listens and
// runs the event loop of the application already created.
int runHost(const QStringList &arguments);

} // namespace host
