/*
 * Answers the version page and the maker's pages, and gives the 404 page for any other path. reply
 * checks the path first, then the method, then chooses the page.
 */
#include "host/program/PagesHandler.h"

#include "host/http/RequestAddress.h"

namespace host {

namespace {

bool samePath(const QString &path, const char *fixed) {
    // The comparison ignores case, so "/BBH.HTML" matches. The root "/" is compared exactly
    // wherever it is tested.
    return path.compare(QLatin1String(fixed), Qt::CaseInsensitive) == 0;
}

} // namespace

HttpReply PagesHandler::reply(const HttpRequest &request) const {
    const QString &path = request.path;
    const bool known = samePath(path, "/bbh.html") || path == QLatin1String("/") ||
                       samePath(path, "/reg.asp") || samePath(path, "/getcode.asp");
    // An unknown path gets 404 before the method is checked, so a POST to it gets 404 rather than
    // 405.
    if (!known) {
        HttpReply r = HttpReply::html(notFoundPage());
        r.status = 404;
        return r;
    }
    if (request.method != "GET" && request.method != "HEAD" &&
        !(request.method == "POST" && samePath(path, "/reg.asp")))
        return HttpReply::text(405, "method not allowed\n");
    if (samePath(path, "/bbh.html"))
        return HttpReply::html(versionPageText(m_versionPage));
    if (path == QLatin1String("/"))
        return HttpReply::html(makerHomePage());
    if (samePath(path, "/reg.asp"))
        return HttpReply::html(registrationPage());
    // Only "/getcode.asp" reaches this point. A missing cid gives an empty company code.
    return HttpReply::html(
        companyCodePage(request.queryItem(QStringLiteral("cid")), requestAddress(request, m_server)));
}

} // namespace host
