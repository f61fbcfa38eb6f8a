#pragma once

#include "host/http/HttpServer.h"

#include <QJsonObject>
#include <QString>

namespace host {

class HostStore;

// The visitor's side of a chat: the chat page at "/visitor?company=CODE" with its
// script and style sheet, and the JSON interface behind it under "/visitor/api/"
// (start, send, poll, leave, message), documented at the top of VisitorHandler.cpp.
class VisitorHandler {
public:
    explicit VisitorHandler(HostStore &store)
        : m_store(store) {}

    // The sanitiser the page loads before its own script, at /visitor/purify.min.js
    // (DOMPurify); without it the page shows agents' messages as plain text.
    void setSanitiserScript(const QByteArray &script) { m_sanitiser = script; }

    static bool serves(const QString &path);
    HttpReply reply(const HttpRequest &request);

private:
    HttpReply page(const HttpRequest &request);
    HttpReply api(const HttpRequest &request);
    HttpReply poll(const HttpRequest &request);
    HttpReply start(const HttpRequest &request, const QJsonObject &body);
    HttpReply leaveMessage(const HttpRequest &request, const QJsonObject &body);
    HttpReply sendOrLeave(bool leave, const QJsonObject &body);

    HostStore &m_store;
    QByteArray m_sanitiser;
};

} // namespace host
