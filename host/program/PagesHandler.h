#pragma once

#include "host/http/HttpServer.h"
#include "host/program/Pages.h"

namespace host {

// The version page "/bbh.html" and the maker's pages "/", "/reg.asp" and
// "/getcode.asp?cid=": GET and HEAD, and POST for the registration form. Every
// other path is answered here with the 404 page.
class PagesHandler {
public:
    PagesHandler(const VersionPage &versionPage, const HttpServer &server)
        : m_versionPage(versionPage)
        , m_server(server) {}

    HttpReply reply(const HttpRequest &request) const;

private:
    const VersionPage &m_versionPage;
    const HttpServer &m_server;
};

} // namespace host
