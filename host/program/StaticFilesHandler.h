#pragma once

#include "host/http/HttpServer.h"

#include <QString>

namespace host {

// Files served as they are: the chat window's face pictures at
// "/img/gb2312/face/NNN.gif" and the file server's files at "/user/files/NAME" from
// the folder set (none when it is empty). GET and HEAD only.
class StaticFilesHandler {
public:
    static bool serves(const QString &path);
    HttpReply reply(const HttpRequest &request) const;

    void setFilesDir(const QString &dir) { m_filesDir = dir; }

private:
    QString m_filesDir;
};

} // namespace host
