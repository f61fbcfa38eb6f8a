#pragma once

#include "host/store/HostStore.h"

#include <QList>
#include <QString>
#include <QStringList>

// The reply texts of the SOAP operations, made from the store's data. The console
// takes them apart with the list split rule of contract/ListSplit.h.
namespace host {

// A Boolean result: "true" or "false".
QString formatBool(bool value);

// A comma-separated list. A value that holds a comma, a blank or a control
// character, or starts with a double quote, goes in double quotes with inner
// quotes doubled: the console's list split reads such a value back whole.
QString formatList(const QStringList &values);

// GetChatId: "chat code,visitor,opening,ip|keyword|browser|engine|resolution|region",
// joined as they are (the visitor page keeps the separators out of the values).
QString formatChatRequest(const ChatRequest &request);

// GetChatLog: the visitor's new texts joined by "<br>"; with none, "leave" once he
// has left, else empty.
QString formatVisitorTexts(const VisitorTexts &texts);

// GetLeaveMsg: fifteen fields joined by '|' per message, messages joined by '#'.
QString formatLeftMessages(const QList<LeftMessage> &messages);

// GetCompany: site account, name, web site, contact, e-mail, mobile, telephone, fax,
// address, post code, QQ, as a list.
QString formatCompany(const Company &company);

// GetServerInfo: display name, e-mail, mobile, "true"/"false" for a system
// administrator, department, as a list.
QString formatAgentInfo(const Agent &agent);

// GetDepart: the department names as a list.
QString formatDepartments(const QStringList &names);

} // namespace host
