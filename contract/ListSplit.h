#pragma once

#include <QChar>
#include <QString>
#include <QStringList>

// The one rule by which every multi-value reply of the service is taken apart,
// for the delimiters ',', '|' and '#':
//  - characters with codes 1 to 32 before, between and after fields are skipped,
//    and one inside an unquoted value ends it (so "a b" is two fields);
//  - a field starting with '"' runs to the closing quote, "" standing for one
//    quote; delimiters and blanks inside the quotes belong to the field;
//  - empty fields between two delimiters are kept, and a delimiter that is the
//    last character of the text gives a trailing empty field;
//  - an empty or all-blank text gives no field at all.
// Works on characters, so no part of a Chinese character is ever taken for a
// delimiter or a blank.
QStringList splitList(const QString &text, QChar delimiter);
