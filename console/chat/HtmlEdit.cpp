#include "console/chat/HtmlEdit.h"

#include "console/chat/HtmlBody.h"

#include <QDir>
#include <QFileDialog>
#include <QImage>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>

namespace {

// The rich-text engine keeps an HTML font size n as the size adjustment n - 3.
int adjustmentOf(int htmlSize) {
    return htmlSize - 3;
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
    htmlbody::appendBlock(*document(), fragment);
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
    return htmlbody::bodyMarkup(*document());
}

void HtmlEdit::SetHTML(const QString &html) {
    setHtml(html);
}

QString HtmlEdit::Text() const {
    return toPlainText();
}

void HtmlEdit::SaveToFile(const QString &fileName) const {
    htmlbody::saveToFile(HTML(), fileName);
}

void HtmlEdit::SaveToStream(QIODevice &stream) const {
    htmlbody::saveToStream(HTML(), stream);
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
