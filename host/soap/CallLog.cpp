#include "host/soap/CallLog.h"

#include <utility>

namespace host {

namespace {

constexpr qsizetype kMaxRecordedCalls = 10000;

bool isPasswordArgument(const QString &operation, const QString &name) {
    if (operation == QLatin1String("CheckUser"))
        return name == QLatin1String("u_password");
    if (operation == QLatin1String("AddService") || operation == QLatin1String("EditService"))
        return name == QLatin1String("s_pwd");
    return false;
}

} // namespace

void CallLog::record(RecordedCall call) {
    for (auto &arg : call.args)
        if (!arg.second.isEmpty() && isPasswordArgument(call.operation, arg.first))
            arg.second = QStringLiteral("********");
    if (m_calls.size() >= kMaxRecordedCalls)
        m_calls.removeFirst();
    m_calls.append(std::move(call));
}

} // namespace host
