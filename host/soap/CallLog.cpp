#include "host/soap/CallLog.h"

#include "contract/Contract.h"

#include <utility>

namespace host {

namespace {

constexpr qsizetype kMaxRecordedCalls = 10000;

// Any argument named like a password, whatever the operation.
bool isPasswordArgument(const QString &name) {
    return name.contains(QLatin1String("pwd"), Qt::CaseInsensitive) ||
           name.contains(QLatin1String("password"), Qt::CaseInsensitive);
}

// Whether the operation is one the port declares, by its exact name.
bool isDeclared(const QString &portName, const QString &operation) {
    for (const contract::Port &port : contract::ports())
        if (port.portName == portName)
            return port.operation(operation) != nullptr;
    return false;
}

} // namespace

void CallLog::record(RecordedCall call) {
    // An operation the port does not declare may carry anything: only its name is kept.
    if (!isDeclared(call.port, call.operation))
        call.args.clear();
    for (auto &arg : call.args)
        if (!arg.second.isEmpty() && isPasswordArgument(arg.first))
            arg.second = QStringLiteral("********");
    if (m_calls.size() >= kMaxRecordedCalls)
        m_calls.removeFirst();
    m_calls.append(std::move(call));
}

} // namespace host
