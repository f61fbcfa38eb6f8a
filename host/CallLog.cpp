/*
 * Keeps recorded calls in order, dropping the oldest before adding once 10000 are held.
 */
#include "host/CallLog.h"

#include <utility>

namespace host {

namespace {

constexpr qsizetype kMaxRecordedCalls = 10000;

} // namespace

void CallLog::record(RecordedCall call) {
    if (m_calls.size() >= kMaxRecordedCalls)
        m_calls.removeFirst();
    m_calls.append(std::move(call));
}

} // namespace host
