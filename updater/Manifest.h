#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

// Rules for the names and dates of the update manifest ("update/update.ini"),
// whose sections name the product's files relative to the program folder.
namespace Manifest {

// A section name is written into the program folder only when it stays inside
// it: a relative path of plain "/"-separated parts, none empty, "." or "..", with
// no backslash, no colon (drive letters, alternate streams) and no control
// characters.
bool isSafeName(const QString &name);

// The manifest's "datetime" as a local date and time: "yyyy-MM-dd HH:mm:ss",
// "yyyy/M/d H:mm:ss" (seconds optional), or the locale's short or long form.
std::optional<QDateTime> parseDateTime(const QString &text);

// A file's last-modified time at the two-second resolution of the file dates
// the manifest was made for (odd seconds rounded down), in local time.
QDateTime fileDate(const QString &path);

// The address of a file on the server: the base (ending in "/") and the name
// with each path part percent-encoded.
QString fileAddress(const QString &base, const QString &name);

// The lower-case hex SHA-256 of a file; empty when it cannot be read.
QByteArray sha256Hex(const QString &path);

} // namespace Manifest
