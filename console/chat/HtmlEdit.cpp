#include "console/chat/HtmlEdit.h"

#include "core/Gbk.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>

#include <memory>
#include <stdexcept>

namespace {

// The rich-text engine keeps an HTML font size n as the size adjustment n - 3.
int adjustmentOf(int htmlSize) {
    return htmlSize - 3;
}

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

// A face picture of the service host: ".../img/gb2312/face/NNN.gif".
QString facePictureName(const QUrl &url) {
    static const QRegularExpression face(QStringLiteral(R"(/img/gb2312/face/(\d+)\.gif$)"),
                                         QRegularExpression::CaseInsensitiveOption);
    const auto match = face.match(url.path());
    return match.hasMatch() ? match.captured(1) : QString();
}

} // namespace

// --- EditCommander ---------------------------------------------------------

EditCommander::EditCommander(HtmlEdit *editor)
    : m_editor(editor) {}

void EditCommander::ExecCommand(const QString &command) {
    if (command == QLatin1String("Bold"))
        Bold();
    else if (command == QLatin1String("Italic"))
        Italic();
    else if (command == QLatin1String("Underline"))
        Underline();
}

void EditCommander::Bold() {
    QTextCharFormat format;
    format.setFontWeight(m_editor->currentCharFormat().fontWeight() >= QFont::Bold ? QFont::Normal
                                                                                   : QFont::Bold);
    apply(format);
}

void EditCommander::Italic() {
    QTextCharFormat format;
    format.setFontItalic(!m_editor->currentCharFormat().fontItalic());
    apply(format);
}

void EditCommander::Underline() {
    QTextCharFormat format;
    format.setFontUnderline(!m_editor->currentCharFormat().fontUnderline());
    apply(format);
}

void EditCommander::InsertImage() {
    const QString file = QFileDialog::getOpenFileName(m_editor, QString(), imageFolder,
                                                      QStringLiteral("*.gif *.jpg *.jpeg *.png *.bmp"));
    if (!file.isEmpty()) {
        // The editor loads nothing from disk by itself: the picture is handed to the
        // document under its address before the image refers to it.
        const QImage image(file);
        if (!image.isNull()) {
            const QUrl url = QUrl::fromLocalFile(file);
            m_editor->document()->addResource(QTextDocument::ImageResource, url, image);
            QTextImageFormat format;
            format.setName(url.toString());
            m_editor->textCursor().insertImage(format);
        }
    }
    FocusDocument();
}

void EditCommander::SetForeColor(const QColor &colour) {
    QTextCharFormat format;
    format.setForeground(colour);
    apply(format);
}

void EditCommander::SetFontName(const QString &name) {
    QTextCharFormat format;
    format.setFontFamilies(QStringList{name});
    apply(format);
}

void EditCommander::SetFontSize(int size) {
    if (size < 1 || size > 7)
        size = 3;
    QTextCharFormat format;
    format.setProperty(QTextFormat::FontSizeAdjustment, adjustmentOf(size));
    apply(format);
}

void EditCommander::ClearStyles() {
    QTextCharFormat format;
    format.setFontWeight(QFont::Normal);
    format.setFontItalic(false);
    format.setFontUnderline(false);
    apply(format);
}

void EditCommander::ScrollToEnd() {
    QScrollBar *bar = m_editor->verticalScrollBar();
    bar->setValue(bar->maximum());
    FocusDocument();
}

void EditCommander::FocusDocument() {
    m_editor->setFocus(Qt::OtherFocusReason);
}

void EditCommander::apply(const QTextCharFormat &format) {
    m_editor->mergeCurrentCharFormat(format);
    FocusDocument();
}

// --- HtmlEdit --------------------------------------------------------------

HtmlEdit::HtmlEdit(QWidget *parent)
    : QTextEdit(parent)
    , m_commander(new EditCommander(this)) {
    ImageFolder = QDir::tempPath().left(255);
    m_commander->imageFolder = ImageFolder;
    setAcceptRichText(true);
    SetReadOnly(false);
}

HtmlEdit::~HtmlEdit() {
    delete m_commander;
}

void HtmlEdit::SetReadOnly(bool readOnly) {
    m_readOnly = readOnly;
    setReadOnly(readOnly);
    // A transcript only grows; nobody undoes an appended message.
    document()->setUndoRedoEnabled(!readOnly);
}

void HtmlEdit::AppendHTML(const QString &fragment) {
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    cursor.beginEditBlock();
    if (!document()->isEmpty()) {
        // Each fragment gets a block of its own: one long paragraph would be laid
        // out again on every append. The block break takes the place of the line
        // break that ends the previous fragment.
        if (document()->characterAt(cursor.position() - 1) == QChar::LineSeparator)
            cursor.deletePreviousChar();
        cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
    }
    cursor.insertHtml(fragment);
    cursor.endEditBlock();
}

void HtmlEdit::AppendInline(const QString &fragment) {
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertHtml(fragment);
}

void HtmlEdit::Clear() {
    // What the agent set for the text typed next outlives the cleared message.
    const QTextCharFormat typing = currentCharFormat();
    document()->clear();
    setCurrentCharFormat(typing);
}

QString HtmlEdit::HTML() const {
    const QTextDocument *doc = document();
    if (doc->isEmpty())
        return bodyOf(doc->toHtml(), true);
    if (!needsSizeMarkers(*doc))
        return bodyOf(doc->toHtml(), false);
    std::unique_ptr<QTextDocument> copy(doc->clone());
    markDroppedSizes(*copy);
    return rewriteSizeMarkers(bodyOf(copy->toHtml(), false));
}

void HtmlEdit::SetHTML(const QString &html) {
    setHtml(html);
}

QString HtmlEdit::Text() const {
    return toPlainText();
}

void HtmlEdit::SaveToFile(const QString &fileName) const {
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error(QStringLiteral("%1: %2").arg(fileName, file.errorString()).toStdString());
    SaveToStream(file);
    if (!file.flush())
        throw std::runtime_error(QStringLiteral("%1: %2").arg(fileName, file.errorString()).toStdString());
}

void HtmlEdit::SaveToStream(QIODevice &stream) const {
    const QByteArray bytes = gbk::encode(HTML());
    if (stream.write(bytes) != bytes.size())
        throw std::runtime_error(stream.errorString().toStdString());
}

bool HtmlEdit::CanFocus() const {
    if (isWindow())
        return false;
    // Each widget's own setting: a disabled window marks all of its children
    // disabled as well, and the window is not asked.
    for (const QWidget *w = this; w && !w->isWindow(); w = w->parentWidget()) {
        if (w->testAttribute(Qt::WA_ForceDisabled))
            return false;
    }
    return true;
}

void HtmlEdit::SetFocus() {
    setFocus(Qt::OtherFocusReason);
    m_commander->FocusDocument();
}

void HtmlEdit::ShowEnd() {
    QScrollBar *bar = verticalScrollBar();
    bar->setValue(bar->maximum());
}

QVariant HtmlEdit::loadResource(int type, const QUrl &name) {
    if (type == QTextDocument::ImageResource) {
        const QString face = facePictureName(name);
        // An empty picture rather than nothing: given nothing, the document would
        // go and look for the address on disk itself.
        if (face.isEmpty())
            return QImage();
        return QImage(QStringLiteral(":/faces/%1.gif").arg(face));
    }
    return QByteArray();
}
