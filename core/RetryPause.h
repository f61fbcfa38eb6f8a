#pragma once

#include <algorithm>

// The pause before the next try of a poll that keeps failing: the poll's own
// interval after the first failure, then twice as long after each further one,
// up to a ceiling. An answer ends the run of failures.
class RetryPause {
public:
    RetryPause(int intervalMs, int ceilingMs)
        : m_interval(intervalMs)
        , m_ceiling(ceilingMs) {}

    // Counts a failure; the pause before the next try.
    int failed() {
        ++m_failures;
        long long pause = m_interval;
        for (int i = 1; i < m_failures && pause < m_ceiling; ++i)
            pause *= 2;
        return int(std::min<long long>(pause, m_ceiling));
    }
    // An answer: true when it ends a run of failures.
    bool answered() {
        const bool recovered = m_failures > 0;
        m_failures = 0;
        return recovered;
    }
    bool failing() const { return m_failures > 0; }
    int failures() const { return m_failures; }
    int interval() const { return m_interval; }

private:
    int m_interval;
    int m_ceiling;
    int m_failures = 0;
};
