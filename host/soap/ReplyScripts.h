#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace host {

// A reply set in advance for the next calls of one operation.
struct ScriptedReply {
    enum class Kind { Normal, Result, Fault, HttpError };
    Kind kind = Kind::Normal;
    QString result;                                    // Result
    QString faultCode = QStringLiteral("soap:Server"); // Fault
    QString faultString;                               // Fault
    int httpStatus = 500;                              // HttpError
    QByteArray httpBody;                               // HttpError
    int delayMs = 0;                                   // before any kind of reply
    int remaining = 1;                                 // calls it applies to; negative: all until cleared
};

// The scripted replies of each operation, used in the order they were given.
class ReplyScripts {
public:
    void add(const QString &operation, const ScriptedReply &reply) { m_scripts[operation].append(reply); }
    // Drops the scripts of one operation, or of all when `operation` is empty.
    void clear(const QString &operation);
    // The script for the next call of the operation, counted as used; nullopt when
    // there is none.
    std::optional<ScriptedReply> take(const QString &operation);

private:
    QHash<QString, QList<ScriptedReply>> m_scripts;
};

} // namespace host
