#pragma once

#include "host/Soap.h"

#include <QString>

namespace host {

class HostStore;

// Whether the host has an implementation of that operation.
bool hasOperation(const QString &operation);
// Runs one operation against the store and answers with its reply text; Boolean
// replies come back as "true" or "false".
QString invokeOperation(HostStore &store, const SoapCall &call);

} // namespace host
