/*
 * Builds the host's HTML pages as UTF-8 strings, each a complete document wrapped in one shared
 * frame. Only the version page can skip the frame, by returning its raw text unchanged.
 */
#include "host/program/Pages.h"

namespace host {

namespace {

// Only the title is HTML-escaped here. The body goes in as given, so a caller must escape any
// outside text it places in the body.
QString page(const QString &title, const QString &body) {
    return QStringLiteral(
               "<!DOCTYPE html>\n<html lang=\"zh-CN\"><head><meta charset=\"utf-8\"><title>%1</title>"
               "</head>\n<body>\n%2\n</body></html>\n")
        .arg(title.toHtmlEscaped(), body);
}

} // namespace

QString versionPageText(const VersionPage &p) {
    // A raw text, even an empty one, replaces the whole document and is returned without the
    // frame.
    if (p.raw)
        return *p.raw;
    return page(QStringLiteral("岚舟在线客服版本"),
                QStringLiteral("<chat>%1</chat>\n<msg>%2</msg>").arg(p.version, p.notice));
}

QString makerHomePage() {
    return page(QStringLiteral("岚舟在线客服"),
                QStringLiteral("<h1>岚舟在线客服</h1>\n"
                               "<p>为您的网站提供专业的在线客服系统。</p>\n"
                               "<ul><li><a href=\"/reg.asp\">用户注册</a></li>"
                               "<li><a href=\"/\">密码重置</a></li>"
                               "<li><a href=\"/\">在线支持</a></li></ul>"));
}

QString registrationPage() {
    return page(QStringLiteral("用户注册 - 岚舟在线客服"),
                QStringLiteral("<h1>用户注册</h1>\n"
                               "<form method=\"post\" action=\"/reg.asp\">\n"
                               "<p>网站账号：<input name=\"c_name\"></p>\n"
                               "<p>公司名称：<input name=\"company\"></p>\n"
                               "<p>联系人：<input name=\"linker\"></p>\n"
                               "<p>电子邮件：<input name=\"email\"></p>\n"
                               "<p><input type=\"submit\" value=\"注册\"></p>\n"
                               "</form>"));
}

QString companyCodePage(const QString &companyCode, const QString &hostAddress) {
    const QString snippet =
        QStringLiteral("<script type=\"text/javascript\" src=\"http://%1/chat.js?cid=%2\"></script>")
            .arg(hostAddress, companyCode);
    return page(QStringLiteral("获取代码 - 岚舟在线客服"),
                QStringLiteral("<h1>获取代码</h1>\n<p>公司代码：%1</p>\n"
                               "<p>请将下面的代码复制到您网站的每个页面中：</p>\n<pre>%2</pre>")
                    .arg(companyCode.toHtmlEscaped(), snippet.toHtmlEscaped()));
}

// Only the body is built here. The 404 status is set by the caller.
QString notFoundPage() {
    return page(QStringLiteral("404"), QStringLiteral("<h1>404</h1>\n<p>您访问的页面不存在。</p>"));
}

} // namespace host
