/*
 * Splits a reply text into fields in one forward pass of an index over its characters. Blanks are
 * skipped around fields, a quoted field is copied character by character with doubled quotes
 * collapsed, and an unquoted field is taken as one substring.
 */
#include "contract/ListSplit.h"

namespace {
bool isBlank(QChar c) {
    // Code 0 is not a blank, so a NUL character stays inside an unquoted field.
    return c.unicode() >= 1 && c.unicode() <= 32;
}
} // namespace

QStringList splitList(const QString &text, QChar delimiter) {
    QStringList fields;
    const qsizetype n = text.size();
    qsizetype i = 0;
    const auto skipBlanks = [&] {
        while (i < n && isBlank(text[i]))
            ++i;
    };

    skipBlanks();
    while (i < n) {
        QString field;
        if (text[i] == QLatin1Char('"')) {
            ++i;
            // A quote that is never closed takes the rest of the text into the field.
            while (i < n) {
                if (text[i] == QLatin1Char('"')) {
                    if (i + 1 < n && text[i + 1] == QLatin1Char('"')) {
                        field += QLatin1Char('"');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                field += text[i++];
            }
        } else {
            const qsizetype start = i;
            while (i < n && text[i] != delimiter && !isBlank(text[i]))
                ++i;
            field = text.mid(start, i - start);
        }
        fields.append(field);

        skipBlanks();
        if (i < n && text[i] == delimiter) {
            // Only a delimiter that is the very last character adds an empty field; "a, " gives
            // just "a", because skipBlanks then reaches the end.
            if (i == n - 1)
                fields.append(QString());
            ++i;
            skipBlanks();
        }
    }
    return fields;
}
