// The control interface driven directly, without a socket in between.

#include "host/control/ControlHandler.h"
#include "host/store/HostStore.h"
#include "host/store/StoreWorkers.h"

#include "tests/support/Printers.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using namespace host;

TEST(ControlHandler, AnswersLoopbackClientsOnly) {
    QTemporaryDir dir;
    HostStore store;
    ASSERT_TRUE(store.open(dir.filePath(QStringLiteral("host.db"))));
    CallLog calls;
    ReplyScripts scripts;
    VersionPage version;
    StoreWorkers stores(store);
    ControlHandler control(stores, calls, scripts, version);
    // The status is read from the reply given to the responder, and stays 0 if no reply has come
    // by the time handle returns, which fails both expectations below.
    const auto statusOf = [&](const HttpRequest &request) {
        int status = 0;
        control.handle(request, HttpResponder::handingTo([&](const HttpReply &r) { status = r.status; }));
        return status;
    };
    HttpRequest request;
    request.method = "GET";
    request.path = QStringLiteral("/control/calls");
    for (const char *address : {"127.0.0.1", "127.0.0.2", "::1", "::ffff:127.0.0.1"}) {
        request.peer = QHostAddress(QString::fromLatin1(address));
        EXPECT_EQ(statusOf(request), 200) << address;
    }
    // Refused even with the same path and method, including an IPv4-mapped address whose inner
    // address is not loopback.
    for (const char *address : {"192.0.2.1", "10.0.0.1", "::ffff:192.0.2.1", "2001:db8::1"}) {
        request.peer = QHostAddress(QString::fromLatin1(address));
        EXPECT_EQ(statusOf(request), 403) << address;
    }
}

} // namespace
