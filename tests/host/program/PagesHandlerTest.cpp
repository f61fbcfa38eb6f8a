// The version and maker's pages, driven directly without a socket in between.

#include "host/program/PagesHandler.h"

#include "tests/support/Printers.h"

#include <gtest/gtest.h>

namespace {

using namespace host;

// Builds a bare HTTP/1.1 GET with no headers, so each test adds only the headers it means to
// check.
HttpRequest get(const QString &path, const QString &query = {}) {
    HttpRequest r;
    r.method = "GET";
    r.path = path;
    r.query = query;
    r.version = "HTTP/1.1";
    return r;
}

TEST(PagesHandler, CompanyCodePageNamesTheAddressTheClientUsed) {
    const VersionPage version;
    // The server is built from an empty setting and never listens, so the fallback link below
    // carries port 0.
    const HttpServer server({});
    const PagesHandler pages(version, server);
    HttpRequest request = get(QStringLiteral("/getcode.asp"), QStringLiteral("cid=C1001"));
    // The Host value, port included, goes into the link as given.
    request.headers = {{"Host", "chat.example.com:8080"}};
    EXPECT_TRUE(pages.reply(request).body.contains("http://chat.example.com:8080/chat.js?cid=C1001"));
    request.headers.clear();
    EXPECT_TRUE(pages.reply(request).body.contains("http://127.0.0.1:0/chat.js?cid=C1001"))
        << "without a Host header: loopback and the listening port";
    // Any path other than the code page gets 404.
    EXPECT_EQ(pages.reply(get(QStringLiteral("/elsewhere"))).status, 404);
}

} // namespace
