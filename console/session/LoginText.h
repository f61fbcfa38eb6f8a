#pragma once

#include <QString>

#include <optional>

// Text rules of the login window: the scramble of remembered values in user.ini,
// the tag extraction of the version page, and how a version text reads as a
// whole number.

// Scrambles the GBK bytes of a text into upper-case hexadecimal digits, two per byte.
QString EncodeIniValue(const QString &text);
// Reverses EncodeIniValue. A trailing odd digit is ignored. Returns nothing when
// a pair is not hexadecimal.
std::optional<QString> DecodeIniValue(const QString &value);

// The characters between the end of the first opening tag and the start of the
// first closing tag; empty when either is missing or they are out of order.
QString ExtractTagged(const QString &text, const QString &openTag, const QString &closeTag);

// A 32-bit whole number: leading blanks skipped, an optional sign, "$" or "0x"
// before hexadecimal digits; anything else (a trailing blank too) makes it invalid.
std::optional<int> ParseWholeNumber(const QString &text);
