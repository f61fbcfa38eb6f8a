#pragma once

#include "core/PasswordHash.h"
#include "host/soap/SoapMessage.h"

#include <QString>

#include <optional>

namespace host {

class HostStore;

// Whether the host has an implementation of that operation.
bool hasOperation(const QString &operation);
// Runs one operation against the store: reads its arguments, calls the store and
// words the store's answer as the operation's reply text (see ReplyFormat.h). An
// operation that sets a password (AddService, EditService) stores `newPassword`,
// its hash made beforehand, when it is not null.
// The fault text refusing a call whose arguments the operation cannot take (an
// agent without a password, or with an account another agent of the company has
// already, by its key); nothing when it may be made.
std::optional<QString> operationRefusal(HostStore &store, const SoapCall &call);
QString invokeOperation(HostStore &store, const SoapCall &call, const PasswordHash &newPassword = {});

} // namespace host
