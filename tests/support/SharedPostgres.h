#pragma once

#include "tests/support/PostgresProcess.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

// One PostgreSQL server for a whole test program, started when a test first asks
// for it and stopped after the last test. Tests use a database of their own.
// Where no server can run at all, USE_SHARED_POSTGRES skips the test saying why;
// a server that could run but does not start fails it.
class SharedPostgres : public ::testing::Environment {
public:
    static SharedPostgres &instance() {
        static SharedPostgres *shared = [] {
            auto *s = new SharedPostgres;
            ::testing::AddGlobalTestEnvironment(s); // owned and torn down by GoogleTest
            return s;
        }();
        return *shared;
    }
    // The server, or nullptr with *why set.
    PostgresProcess *server(QString *why) {
        if (!m_server && m_error.isEmpty()) {
            try {
                m_server = std::make_unique<PostgresProcess>();
            } catch (const std::exception &e) {
                m_error = QString::fromStdString(e.what());
            }
        }
        *why = m_error;
        return m_server.get();
    }
    void TearDown() override { m_server.reset(); }

private:
    std::unique_ptr<PostgresProcess> m_server;
    QString m_error;
};

// Sets `var` to the shared server, or skips (no PostgreSQL here) or fails (it
// did not start) the current test.
#define USE_SHARED_POSTGRES(var)                                                                             \
    PostgresProcess *var = nullptr;                                                                          \
    do {                                                                                                     \
        const QString unavailable = PostgresProcess::unavailableReason();                                    \
        if (!unavailable.isEmpty())                                                                          \
            GTEST_SKIP() << "PostgreSQL: " << unavailable.toStdString();                                     \
        QString why;                                                                                         \
        var = SharedPostgres::instance().server(&why);                                                       \
        ASSERT_TRUE(var) << why.toStdString();                                                               \
    } while (false)
