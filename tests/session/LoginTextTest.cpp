/*
 * Checks the login text helpers against fixed tables of inputs and expected results.
 * EncodeIniValue writes two uppercase hex digits for each encoded byte, scrambled by an eight-byte
 * key that restarts with every value. DecodeIniValue must read each such value back. ExtractTagged
 * and ParseWholeNumber are driven one row at a time, with each row's input streamed into the
 * failure message.
 */
#include "console/session/LoginText.h"
#include "core/Gbk.h"
#include "tests/support/Printers.h"

#include <gtest/gtest.h>

// Each row pairs a text with the digit count its encoding must have, two per byte: "abc" gives 3 ×
// 2 = 6, and one Chinese character of two GBK bytes gives 4.
TEST(EncodeIniValue, IsTwoUpperHexDigitsPerGbkByteAndReadsBack) {
    struct Case {
        QString text;
        int digits;
    };
    // The empty text must encode to no digits and decode back to empty. The emoji row gives 12
    // digits, which is six bytes: one for each ASCII letter and four for the emoji through
    // GB18030.
    const Case cases[] = {
        {QStringLiteral("abc"), 6},           // three ASCII characters
        {QStringLiteral("岚"), 4},            // one Chinese character, two GBK bytes
        {QStringLiteral("岚舟demo公司"), 24}, // mixed, longer than the key
        {QString(), 0},
        {QStringLiteral("a😀b"), 12}, // outside GBK: kept through GB18030
    };
    for (const Case &c : cases) {
        const QString encoded = EncodeIniValue(c.text);
        EXPECT_EQ(encoded.size(), c.digits) << c.text.toStdString();
        // Only 0–9 and uppercase A–F may appear, so lowercase output fails here even though
        // decoding accepts lowercase.
        for (QChar ch : encoded)
            EXPECT_TRUE((ch >= u'0' && ch <= u'9') || (ch >= u'A' && ch <= u'F')) << encoded.toStdString();
        // value_or turns a refused decode into a marker that no case's text equals, so a refusal
        // shows up as a mismatch and not as an exception.
        EXPECT_EQ(DecodeIniValue(encoded).value_or(QStringLiteral("<fail>")), c.text);
    }
}

// Eight identical bytes expose the key. If every key entry were the same, all eight digit pairs
// would match and removeDuplicates would leave just one.
TEST(EncodeIniValue, KeyRestartsForEveryValueAndVariesWithinOne) {
    // The same byte scrambles differently at different positions (an eight-byte
    // key), yet every value starts at entry 0.
    const QString eight = EncodeIniValue(QStringLiteral("aaaaaaaa"));
    QStringList pairs;
    for (int i = 0; i < 16; i += 2)
        pairs << eight.mid(i, 2);
    pairs.removeDuplicates();
    EXPECT_GT(pairs.size(), 1);
    // The ninth "a" wraps back to key entry 0, so its last pair equals the first pair of the
    // eight-byte value. A lone "a" encodes to that same pair, which shows the key position resets
    // on every call.
    EXPECT_EQ(EncodeIniValue(QStringLiteral("aaaaaaaaa")).right(2), eight.left(2));
    EXPECT_EQ(EncodeIniValue(QStringLiteral("a")), eight.left(2));
}

// An odd trailing digit is dropped and lowercase hex is read. Empty input yields an empty text,
// not nullopt. Any non-hex character, ASCII or not, refuses the whole value.
TEST(DecodeIniValue, OddDigitIgnoredLowerCaseReadNonHexRefused) {
    const QString abc = EncodeIniValue(QStringLiteral("abc"));
    EXPECT_EQ(DecodeIniValue(abc + QLatin1Char('7')).value(), QStringLiteral("abc"));
    EXPECT_EQ(DecodeIniValue(abc.toLower()).value(), QStringLiteral("abc"));
    EXPECT_EQ(DecodeIniValue(QString()).value(), QString());
    EXPECT_FALSE(DecodeIniValue(QStringLiteral("0G")).has_value());
    // The first pair is valid, yet the space in the second pair still refuses the value, so no
    // partial text comes back.
    EXPECT_FALSE(DecodeIniValue(abc.left(2) + QStringLiteral(" 1")).has_value());
    EXPECT_FALSE(DecodeIniValue(QStringLiteral("密码")).has_value());
}

// The result is the text between the first opening tag and the closing tag after it, spaces kept.
// It is empty when either tag is missing or the closing tag comes only before the opening one.
TEST(ExtractTagged, TakesTextBetweenFirstTags) {
    struct Case {
        const char *page;
        const char *expected;
    };
    const Case cases[] = {
        {"<html><chat>7</chat><msg>新版本</msg></html>", "7"},
        {"<chat></chat>", ""},
        {"<chat>1</chat><chat>2</chat>", "1"},
        {"no tags at all", ""},
        {"<chat>7", ""},
        {"7</chat>", ""},
        {"</chat>x<chat>", ""},
        {"<chat> 6 </chat>", " 6 "},
    };
    for (const Case &c : cases)
        EXPECT_EQ(
            ExtractTagged(QString::fromUtf8(c.page), QStringLiteral("<chat>"), QStringLiteral("</chat>")),
            QString::fromUtf8(c.expected))
            << c.page;
}

// Leading spaces, one sign, leading zeros and a $, 0x or 0X hex prefix are accepted. Trailing
// spaces, a leading tab, a bare prefix, fractions and letters after digits are refused.
TEST(ParseWholeNumber, ReadsAsTheVersionRuleSays) {
    struct Case {
        const char *text;
        std::optional<int> value;
    };
    // "$FFFFFFFF" reads as -1, because hex takes all 32 bits as a signed int. Decimal 2147483648
    // overflows and is refused, and "$100000000" needs a 33rd bit and is refused too.
    const Case cases[] = {
        {"6", 6},
        {"7", 7},
        {"  7", 7},
        {"+7", 7},
        {"-3", -3},
        {"$10", 16},
        {"0x10", 16},
        {"0XfF", 255},
        {"-$A", -10},
        {"007", 7},
        {"2147483647", 2147483647},
        {"-2147483648", std::numeric_limits<int>::min()},
        {"$FFFFFFFF", -1},
        {"7 ", std::nullopt},
        {"", std::nullopt},
        {" ", std::nullopt},
        {"$", std::nullopt},
        {"0x", std::nullopt},
        {"1.0", std::nullopt},
        {"7a", std::nullopt},
        {"\t7", std::nullopt},
        {"2147483648", std::nullopt},
        {"$100000000", std::nullopt},
        {"六", std::nullopt},
    };
    // The text is quoted in the message so that spaces in a failing row stay visible.
    for (const Case &c : cases)
        EXPECT_EQ(ParseWholeNumber(QString::fromUtf8(c.text)), c.value) << '"' << c.text << '"';
}
