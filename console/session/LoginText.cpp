/*
 * Converts between text and the scrambled hexadecimal form of user.ini values, pulls the text
 * between two tags, and reads a version text as a 32-bit integer. Encoding takes the text's GBK
 * bytes, XORs each with the key byte at its position modulo eight, and writes two upper-case
 * digits per byte. Decoding walks the digit pairs back through the same key, so a value read back
 * must have been written with this key. hexDigit is shared by the decoder and the number parser,
 * and accepts either letter case.
 */
#include "console/session/LoginText.h"

#include "core/Gbk.h"

namespace {

// Fixed key of the scramble; the same eight bytes read and write user.ini.
constexpr unsigned char Key[8] = {0x5A, 0x3C, 0x96, 0x1E, 0xB4, 0x72, 0xD8, 0x0F};

int hexDigit(QChar c) {
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    return -1;
}

} // namespace

QString EncodeIniValue(const QString &text) {
    const QByteArray bytes = gbk::encode(text);
    QString out;
    out.reserve(bytes.size() * 2);
    static const char digits[] = "0123456789ABCDEF";
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        // Byte i is paired with Key[i % 8], so the ninth byte reuses the first key byte; the high
        // nibble is written first.
        const unsigned char b = static_cast<unsigned char>(bytes[i]) ^ Key[i % 8];
        out += QLatin1Char(digits[b >> 4]);
        out += QLatin1Char(digits[b & 0x0F]);
    }
    return out;
}

std::optional<QString> DecodeIniValue(const QString &value) {
    QByteArray bytes;
    // Integer division drops a trailing odd digit, so a five-digit value decodes as two bytes.
    const qsizetype pairs = value.size() / 2;
    bytes.reserve(pairs);
    for (qsizetype k = 0; k < pairs; ++k) {
        const int hi = hexDigit(value[2 * k]);
        const int lo = hexDigit(value[2 * k + 1]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        bytes.append(char(((hi << 4) | lo) ^ Key[k % 8]));
    }
    return gbk::decode(bytes);
}

QString ExtractTagged(const QString &text, const QString &openTag, const QString &closeTag) {
    const qsizetype open = text.indexOf(openTag);
    const qsizetype close = text.indexOf(closeTag);
    if (open < 0 || close < 0)
        return {};
    const qsizetype start = open + openTag.size();
    // Guards a closing tag found before the opening tag ends, which would give mid a negative
    // length. For "a<b>c</b>" with "<b>" and "</b>", open is 1, start is 4 and close is 5, giving
    // "c".
    if (close < start)
        return {};
    return text.mid(start, close - start);
}

std::optional<int> ParseWholeNumber(const QString &text) {
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && text[i] == QLatin1Char(' '))
        ++i;
    bool negative = false;
    if (i < n && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    int base = 10;
    if (i < n && text[i] == QLatin1Char('$')) {
        base = 16;
        ++i;
    } else if (i + 1 < n && text[i] == QLatin1Char('0') &&
               (text[i + 1] == QLatin1Char('x') || text[i + 1] == QLatin1Char('X'))) {
        base = 16;
        i += 2;
    }
    if (i >= n)
        return std::nullopt;
    quint64 value = 0;
    for (; i < n; ++i) {
        const int d = hexDigit(text[i]);
        if (d < 0 || d >= base)
            return std::nullopt;
        value = value * quint64(base) + quint64(d);
        // Decimal numbers must fit a signed 32-bit value; hexadecimal ones may use
        // all 32 bits, the top one being the sign.
        if (value > (base == 16 ? 0xFFFFFFFFull : 0x80000000ull))
            return std::nullopt;
    }
    if (base == 10) {
        if (!negative && value > 0x7FFFFFFFull)
            return std::nullopt;
        // "-2147483648" arrives here as 0x80000000 with negative set, and is negated in qint64 so
        // the negation cannot overflow int.
        return negative ? int(-qint64(value)) : int(value);
    }
    const quint32 bits = quint32(value);
    // Hexadecimal wraps in 32 bits: "$FFFFFFFF" gives -1, and "-$1" gives 0 - 1, also -1.
    return int(negative ? quint32(0) - bits : bits);
}
