#pragma once

#include "core/PasswordHash.h"
#include "host/soap/SoapMessage.h"

#include <QString>

namespace host {

class HostStore;

// Whether the host has an implementation of that operation.
bool hasOperation(const QString &operation);
// Runs one operation against the store: reads its arguments, calls the store and
// words the store's answer as the operation's reply text (see ReplyFormat.h). An
// operation that sets a password (AddService, EditService) stores `newPassword`,
// its hash made beforehand, when it is not null.
QString invokeOperation(HostStore &store, const SoapCall &call, const PasswordHash &newPassword = {});

} // namespace host
