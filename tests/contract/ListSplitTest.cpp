/*
 * Checks splitList against a table of cases, one gtest instance per SplitCase. Each case's UTF-16
 * text becomes a QString and is split at the case's delimiter, and the result must equal the
 * expected fields in order. The cases fix the splitting rule: blanks and control characters also
 * separate values, and a delimiter makes an empty field on either side unless only blanks follow.
 * Double quotes keep delimiters and blanks inside one field, and characters outside ASCII never
 * count as the delimiter.
 */
#include "contract/ListSplit.h"

#include "tests/support/Printers.h"

#include <gtest/gtest.h>

namespace {

// name becomes the instance's test name through the generator at the end, so it must stay unique
// and use only letters, digits and underscores.
struct SplitCase {
    const char *name;
    const char16_t *text;
    char16_t delimiter;
    QStringList fields;
};

class ListSplit : public ::testing::TestWithParam<SplitCase> {};

TEST_P(ListSplit, SplitsAsTheRuleSays) {
    const SplitCase &c = GetParam();
    // QString::fromUtf16 reads up to the terminating zero. Comparing whole lists means empty
    // fields and their positions count, so "a," giving {"a", ""} differs from "a, " giving {"a"}.
    EXPECT_EQ(splitList(QString::fromUtf16(c.text), QChar(c.delimiter)), c.fields);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ListSplit,
    ::testing::Values(SplitCase{"Empty", u"", u',', {}}, SplitCase{"OnlyBlanks", u" \t\r\n", u',', {}},
                      SplitCase{"OneValue", u"abc", u',', {"abc"}},
                      SplitCase{"ThreeValues", u"a,b,c", u',', {"a", "b", "c"}},
                      SplitCase{"EmptyMiddleField", u"a,,b", u',', {"a", "", "b"}},
                      SplitCase{"TrailingDelimiter", u"a,", u',', {"a", ""}},
                      SplitCase{"TrailingDelimiterThenBlank", u"a, ", u',', {"a"}},
                      SplitCase{"LeadingDelimiter", u",a", u',', {"", "a"}},
                      SplitCase{"OnlyDelimiter", u",", u',', {"", ""}},
                      SplitCase{"BlankSplitsAValue", u"Li Lei,x", u',', {"Li", "Lei", "x"}},
                      SplitCase{"BlanksAroundDelimiters", u"  a ,  b  ", u',', {"a", "b"}},
                      SplitCase{"ControlCharactersAreBlanks",
                                u"a\x01"
                                u"b\tc",
                                u',',
                                {"a", "b", "c"}},
                      SplitCase{"QuotedKeepsCommasAndBlanks", u"\"a, b c\",d", u',', {"a, b c", "d"}},
                      SplitCase{"DoubledQuoteIsOneQuote", u"\"say \"\"hi\"\"\",x", u',', {"say \"hi\"", "x"}},
                      SplitCase{"UnclosedQuoteRunsToTheEnd", u"\"abc,d", u',', {"abc,d"}},
                      SplitCase{"TextAfterClosingQuoteIsANewField", u"\"ab\"cd,e", u',', {"ab", "cd", "e"}},
                      SplitCase{"QuoteInsideAnUnquotedValueIsKept", u"a\"b,c", u',', {"a\"b", "c"}},
                      SplitCase{"EmptyQuotedField", u"\"\",x", u',', {"", "x"}},
                      SplitCase{"OtherDelimitersAreText", u"a|b,c#d", u',', {"a|b", "c#d"}},
                      SplitCase{
                          "BarDelimiter", u"1.2.3.4|关键词||百度", u'|', {"1.2.3.4", "关键词", "", "百度"}},
                      SplitCase{"HashDelimiterTrailing", u"r1#r2#", u'#', {"r1", "r2", ""}},
                      // 亅 and 億 end in the byte 0x7C ('|') in GBK: still single characters.
                      SplitCase{"ChineseIsNeverADelimiter", u"亅億|億亅", u'|', {"亅億", "億亅"}},
                      SplitCase{"NonBmpCharacter", u"😀,a", u',', {"😀", "a"}}),
    [](const ::testing::TestParamInfo<SplitCase> &info) { return std::string(info.param.name); });

} // namespace
