#pragma once

#include <QString>

namespace host {

// How a text a visitor typed is shaped before the host keeps it, the same for the
// visitor page and for the control interface.

// Control characters other than line feed and tab are dropped, line ends made
// line feeds, surrounding white space trimmed.
QString cleanText(QString text);

// Plain text as the HTML the console shows: escaped, line feeds as <br>.
QString textAsHtml(const QString &text);

// A value that must stay one field of the console's comma, bar and hash separated
// replies: full-width forms of those separators and of the double quote, and an
// ideographic space for each run of white space (which the console would drop);
// cut to `max` characters when max >= 0.
QString listSafe(const QString &value, qsizetype max = -1);

} // namespace host
