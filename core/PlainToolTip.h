#pragma once

#include <QString>

// A tooltip of outside text: escaped and marked as rich text, so that the
// tooltip shows it as it is and never reads it as markup; empty stays empty.
inline QString plainToolTip(const QString &text) {
    return text.isEmpty() ? QString()
                          : QStringLiteral("<p style='white-space:pre-wrap'>") + text.toHtmlEscaped() +
                                QStringLiteral("</p>");
}
