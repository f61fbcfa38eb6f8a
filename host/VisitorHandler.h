#pragma once

#include "host/HttpServer.h"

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
};

} // namespace host
