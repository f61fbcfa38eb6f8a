#pragma once

// The console bed for the tests: a call still on its way when a test settles is
// a failure of the test.

#include "tests/support/ConsoleBed.h"

#include <gtest/gtest.h>

struct ConsoleTestBed : ConsoleBed {
    // Types the accounts into the login window and presses 登录 (status 在线);
    // true when the console window opened.
    bool logIn(const QString &site, const QString &agent, const QString &password) {
        pressLogIn(site, agent, password);
        settle();
        return assembly->console() != nullptr;
    }

    // Waits until no window has a call to the service on its way.
    void settle() { EXPECT_TRUE(waitIdle()) << "calls to the service still on their way"; }
};
