#include "console/chat/HtmlBody.h"

#include "core/Gbk.h"

#include <QFile>
#include <QIODevice>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <memory>
#include <stdexcept>

namespace {

// The engine's export writes sizes 2..6 as CSS keywords but leaves out 1 and 7.
// Before exporting, text of those sizes is given a marker point size no real text
// has; the marked spans are then rewritten to carry <font size=n>, which browsers
// show at that size and the engine reads back as the same size.
constexpr qreal markerPointSize(int htmlSize) {
    return htmlSize * 0.125;
}
bool droppedByExport(int htmlSize) {
    return htmlSize == 1 || htmlSize == 7;
}

bool hasExplicitSize(const QTextCharFormat &format) {
    return format.hasProperty(QTextFormat::FontPointSize) || format.hasProperty(QTextFormat::FontPixelSize);
}

int htmlSizeOf(const QTextCharFormat &format) {
    if (!format.hasProperty(QTextFormat::FontSizeAdjustment))
        return 0;
    return format.intProperty(QTextFormat::FontSizeAdjustment) + 3;
}

bool needsSizeMarkers(const QTextDocument &document) {
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (droppedByExport(htmlSizeOf(format)) && !hasExplicitSize(format))
                return true;
        }
    }
    return false;
}

void markDroppedSizes(QTextDocument &document) {
    QTextCursor cursor(&document);
    cursor.beginEditBlock();
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            const int size = htmlSizeOf(format);
            if (!droppedByExport(size) || hasExplicitSize(format))
                continue;
            QTextCharFormat marker;
            marker.setFontPointSize(markerPointSize(size));
            cursor.setPosition(fragment.position());
            cursor.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
            cursor.mergeCharFormat(marker);
        }
    }
    cursor.endEditBlock();
}

// <span style="... font-size:0.125pt; ...">text</span>
//   -> <font size="1"><span style="...">text</span></font>
// The exported spans are never nested and their text is escaped, so the first
// "</span>" after a marked opening tag closes it.
QString rewriteSizeMarkers(const QString &html) {
    static const QRegularExpression openTag(
        QStringLiteral(R"re(<span style="([^"]*?) ?font-size:(0\.125|0\.875)pt;([^"]*)">)re"));
    QString out;
    out.reserve(html.size() + 64);
    qsizetype from = 0;
    auto match = openTag.match(html, from);
    while (match.hasMatch()) {
        const qsizetype end = html.indexOf(QLatin1String("</span>"), match.capturedEnd());
        if (end < 0)
            break;
        const int size = match.captured(2) == QLatin1String("0.125") ? 1 : 7;
        const QString style = (match.captured(1) + match.captured(3)).trimmed();
        out += QStringView(html).mid(from, match.capturedStart() - from);
        out += QStringLiteral("<font size=\"%1\">").arg(size);
        if (style.isEmpty()) {
            out += QStringView(html).mid(match.capturedEnd(), end - match.capturedEnd());
        } else {
            out += QStringLiteral("<span style=\" %1\">").arg(style);
            out += QStringView(html).mid(match.capturedEnd(), end - match.capturedEnd());
            out += QLatin1String("</span>");
        }
        out += QLatin1String("</font>");
        from = end + 7;
        match = openTag.match(html, from);
    }
    out += QStringView(html).mid(from);
    return out;
}

// "<body ...>" ... "</body>" of a whole exported page.
QString bodyOf(const QString &page, bool empty) {
    const qsizetype start = page.indexOf(QLatin1String("<body"));
    const qsizetype end = page.lastIndexOf(QLatin1String("</body>"));
    if (start < 0 || end < start)
        return QStringLiteral("<body></body>");
    if (empty) {
        const qsizetype tagEnd = page.indexOf(QLatin1Char('>'), start);
        return page.mid(start, tagEnd + 1 - start) + QLatin1String("</body>");
    }
    return page.mid(start, end + 7 - start);
}

} // namespace

namespace htmlbody {

void appendBlock(QTextDocument &document, const QString &fragment) {
    QTextCursor cursor(&document);
    cursor.movePosition(QTextCursor::End);
    cursor.beginEditBlock();
    if (!document.isEmpty()) {
        // Each fragment gets a block of its own: one long paragraph would be laid
        // out again on every append. The block break takes the place of the line
        // break that ends the previous fragment.
        if (document.characterAt(cursor.position() - 1) == QChar::LineSeparator)
            cursor.deletePreviousChar();
        cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
    }
    cursor.insertHtml(fragment);
    cursor.endEditBlock();
}

QString bodyMarkup(const QTextDocument &document) {
    if (document.isEmpty())
        return bodyOf(document.toHtml(), true);
    if (!needsSizeMarkers(document))
        return bodyOf(document.toHtml(), false);
    std::unique_ptr<QTextDocument> copy(document.clone());
    markDroppedSizes(*copy);
    return rewriteSizeMarkers(bodyOf(copy->toHtml(), false));
}

void saveToFile(const QString &markup, const QString &fileName) {
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error(QStringLiteral("%1: %2").arg(fileName, file.errorString()).toStdString());
    saveToStream(markup, file);
    if (!file.flush())
        throw std::runtime_error(QStringLiteral("%1: %2").arg(fileName, file.errorString()).toStdString());
}

void saveToStream(const QString &markup, QIODevice &stream) {
    const QByteArray bytes = gbk::encode(markup);
    if (stream.write(bytes) != bytes.size())
        throw std::runtime_error(stream.errorString().toStdString());
}

} // namespace htmlbody
