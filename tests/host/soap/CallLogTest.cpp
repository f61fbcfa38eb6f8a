// The calls the host keeps for its control interface, as they are recorded.

#include "host/soap/CallLog.h"

#include "tests/support/Printers.h"

#include <gtest/gtest.h>

namespace {

using namespace host;

// Three calls are recorded. A nonempty value under a password name is stored as eight asterisks,
// an empty one stays empty, and every other argument keeps its value and position.
TEST(CallLog, KeepsNoPassword) {
    CallLog log;
    log.record({QStringLiteral("LoginSoap"),
                QStringLiteral("CheckUser"),
                {{"c_name", "demo"}, {"u_password", "admin123"}},
                {},
                {},
                {}});
    // The empty s_pwd must come back empty, not masked, so the log can still tell that no new
    // password was given; s_name keeps its place after it.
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

// Every operation name, including other letter cases, an unknown one and the empty string, is
// crossed with both ports and an unknown one. In no combination may a stored argument keep the
// value secret-1.
TEST(CallLog, KeepsNoPasswordWhateverTheOperationIsCalled) {
    const char *operations[] = {"CheckUser",   "checkUser", "CHECKUSER", "AddService",
                                "EditService", "GetChatId", "Nonsense",  ""};
    // Seven names differing in case and spelling. Each carries the same value, so one check on
    // values catches any name that slips through.
    const char *passwordNames[] = {"u_password", "U_Password", "s_pwd", "S_PWD",
                                   "newPwd",     "password2",  "pwd"};
    for (const char *operation : operations) {
        for (const char *port : {"LoginSoap", "AppFunSoap", "NoSuchPort"}) {
            CallLog log;
            Arguments args;
            for (const char *name : passwordNames)
                args.append({QString::fromLatin1(name), QStringLiteral("secret-1")});
            // A non-password argument, so that its fate is not asserted in the loop: an undeclared
            // operation may drop all of its arguments.
            args.append({QStringLiteral("u_name"), QStringLiteral("admin")});
            log.record({QString::fromLatin1(port), QString::fromLatin1(operation), args, {}, {}, {}});
            ASSERT_EQ(log.calls().size(), 1);
            // Only values are checked, not names or count, so masking an argument and dropping it
            // both pass.
            for (const auto &arg : log.calls()[0].args)
                EXPECT_NE(arg.second, QLatin1String("secret-1"))
                    << port << " " << operation << " " << arg.first.toStdString();
        }
    }
    // A declared operation keeps its other arguments; one its port does not declare
    // keeps none.
    CallLog log;
    log.record({QStringLiteral("LoginSoap"), QStringLiteral("CheckUser"), {{"u_name", "admin"}}, {}, {}, {}});
    // checkUser differs from CheckUser only in case, and the expectations below treat it as
    // undeclared on LoginSoap: all its arguments are dropped, yet its operation name is kept as
    // sent.
    log.record({QStringLiteral("LoginSoap"), QStringLiteral("checkUser"), {{"u_name", "admin"}}, {}, {}, {}});
    ASSERT_EQ(log.calls().size(), 2);
    EXPECT_EQ(log.calls()[0].args, (Arguments{{"u_name", "admin"}}));
    EXPECT_TRUE(log.calls()[1].args.isEmpty());
    EXPECT_EQ(log.calls()[1].operation, QLatin1String("checkUser"));
}

} // namespace
