// The calls the host keeps for its control interface, as they are recorded.

#include "host/soap/CallLog.h"

#include "tests/support/Printers.h"

#include <gtest/gtest.h>

namespace {

using namespace host;

TEST(CallLog, KeepsNoPassword) {
    CallLog log;
    log.record({QStringLiteral("LoginSoap"),
                QStringLiteral("CheckUser"),
                {{"c_name", "demo"}, {"u_password", "admin123"}},
                {},
                {},
                {}});
    log.record({QStringLiteral("AppFunSoap"),
                QStringLiteral("EditService"),
                {{"s_pwd", ""}, {"s_name", "a"}},
                {},
                {},
                {}});
    log.record({QStringLiteral("AppFunSoap"), QStringLiteral("AddService"), {{"s_pwd", "pw"}}, {}, {}, {}});
    ASSERT_EQ(log.calls().size(), 3);
    EXPECT_EQ(log.calls()[0].args, (Arguments{{"c_name", "demo"}, {"u_password", "********"}}));
    EXPECT_EQ(log.calls()[1].args, (Arguments{{"s_pwd", ""}, {"s_name", "a"}}))
        << "no new password stays empty";
    EXPECT_EQ(log.calls()[2].args, (Arguments{{"s_pwd", "********"}}));
}

} // namespace
