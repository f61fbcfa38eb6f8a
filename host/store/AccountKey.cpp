#include "host/store/AccountKey.h"

#include <QList>

namespace host {

namespace {

// Unicode's Default_Ignorable_Code_Point ranges.
constexpr struct {
    char32_t first;
    char32_t last;
} kIgnorable[] = {
    {0x00AD, 0x00AD},   {0x034F, 0x034F},   {0x061C, 0x061C}, {0x115F, 0x1160}, {0x17B4, 0x17B5},
    {0x180B, 0x180F},   {0x200B, 0x200F},   {0x202A, 0x202E}, {0x2060, 0x206F}, {0x3164, 0x3164},
    {0xFE00, 0xFE0F},   {0xFEFF, 0xFEFF},   {0xFFA0, 0xFFA0}, {0xFFF0, 0xFFF8}, {0x1BCA0, 0x1BCA3},
    {0x1D173, 0x1D17A}, {0xE0000, 0xE0FFF},
};

bool ignorable(char32_t c) {
    for (const auto &range : kIgnorable)
        if (c >= range.first && c <= range.last)
            return true;
    return false;
}

QString withoutIgnorable(const QString &text) {
    QString out;
    out.reserve(text.size());
    for (const char32_t c : text.toUcs4())
        if (!ignorable(c))
            out.append(QString::fromUcs4(&c, 1));
    return out;
}

} // namespace

QString accountKey(const QString &name) {
    // Folding case may leave text that composes anew, and composing may give
    // letters with a case of their own: both twice, then it is stable.
    QString key = withoutIgnorable(name.normalized(QString::NormalizationForm_KC));
    key = key.toCaseFolded().normalized(QString::NormalizationForm_KC);
    key = withoutIgnorable(key).toCaseFolded();
    return key.trimmed();
}

} // namespace host
