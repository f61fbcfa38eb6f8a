/*
 * Shapes text typed by visitors: it cleans control characters and line ends, turns text into
 * escaped HTML with line breaks, and rewrites a value so the console's separators cannot split it.
 */
#include "host/visitor/VisitorText.h"

namespace host {

QString cleanText(QString text) {
    // CR LF is handled before lone CR, so "a\r\nb" becomes "a\nb" and not "a\n\nb".
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QString out;
    out.reserve(text.size());
    for (const QChar c : text)
        if ((c.unicode() >= 0x20 && c.unicode() != 0x7f) || c == QLatin1Char('\n') || c == QLatin1Char('\t'))
            out += c;
    return out.trimmed();
}

QString textAsHtml(const QString &text) {
    return text.toHtmlEscaped().replace(QLatin1Char('\n'), QLatin1String("<br>"));
}

QString listSafe(const QString &value, qsizetype max) {
    QString out;
    bool blank = false;
    for (const QChar c : value) {
        if (c.unicode() <= 0x20 || c.isSpace()) {
            blank = true;
            continue;
        }
        // A run of blanks becomes one ideographic space, and only between kept characters: " a  b
        // " gives "a", space, "b".
        if (blank && !out.isEmpty())
            out += QChar(0x3000);
        blank = false;
        switch (c.unicode()) {
        case ',':
            out += QChar(0xff0c);
            break;
        case '|':
            out += QChar(0xff5c);
            break;
        case '#':
            out += QChar(0xff03);
            break;
        case '"':
            out += QChar(0xff02);
            break;
        default:
            out += c;
        }
    }
    // The cut comes after replacement, so max counts output characters.
    return max >= 0 ? out.left(max) : out;
}

} // namespace host
