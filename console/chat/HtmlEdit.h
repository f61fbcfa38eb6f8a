#pragma once

#include <QColor>
#include <QString>
#include <QTextCharFormat>
#include <QTextEdit>

class QIODevice;
class HtmlEdit;

// Runs the formatting commands on one editor's document and keeps its view at
// the end. Each command applies to the selection, or to the text typed next.
class EditCommander {
public:
    explicit EditCommander(HtmlEdit *editor);
    virtual ~EditCommander() = default;

    // "Bold", "Italic", "Underline" toggle; other names are ignored.
    void ExecCommand(const QString &command);
    void Bold();
    void Italic();
    void Underline();
    // Asks for a picture and inserts it (no part of the console calls it).
    virtual void InsertImage();
    void SetForeColor(const QColor &colour);
    void SetFontName(const QString &name);
    // HTML font size 1..7; any other value sets 3.
    void SetFontSize(int size);
    // Bold, italic and underline off for the selection or the text typed next.
    void ClearStyles();
    void ScrollToEnd();
    void FocusDocument();

    QString imageFolder;

private:
    void apply(const QTextCharFormat &format);

    HtmlEdit *m_editor;
};

// The HTML text control of the chat window: an open document to which HTML
// fragments are appended, read back as the body element's markup.
class HtmlEdit : public QTextEdit {
    Q_OBJECT
public:
    explicit HtmlEdit(QWidget *parent = nullptr);
    ~HtmlEdit() override;

    EditCommander *commander() const { return m_commander; }

    // true: display only; false: editable.
    void SetReadOnly(bool readOnly);
    bool ReadOnlyFlag() const { return m_readOnly; }
    // Appends an HTML fragment at the end of the body, as it comes (no escaping).
    // Each fragment is a paragraph of its own; a line break ending the previous
    // fragment gives way to the paragraph break.
    void AppendHTML(const QString &fragment);
    // Inserts an HTML fragment at the very end of the text, in its last
    // paragraph (a face or a pre-stored item goes on after what was typed).
    void AppendInline(const QString &fragment);
    // Empties the document, ready for AppendHTML. The format set for the text
    // typed next (font, size, colour, styles) is kept.
    void Clear();
    // The body element's markup: "<body ...>" ... "</body>". HTML sizes 2..6
    // come out as CSS keywords, sizes 1 and 7 as <font size=n>.
    QString HTML() const;
    // Replaces the document with the given markup.
    void SetHTML(const QString &html);
    // The text without markup.
    QString Text() const;
    // Writes HTML() in GBK, nothing else. Throws std::runtime_error when the file
    // cannot be written.
    void SaveToFile(const QString &fileName) const;
    void SaveToStream(QIODevice &stream) const;
    // True when the editor and every parent up to its window (not included) are
    // enabled; hidden editors (on an unselected tab) can take the focus too. An
    // editor without a window around it cannot.
    bool CanFocus() const;
    // Focuses the editor's document so that typing reaches it.
    void SetFocus();
    // Scrolls to the end without taking the keyboard focus.
    void ShowEnd();

    QString CharSet = QStringLiteral("gb2312");
    QString ImageFolder;

protected:
    // Face images of the service host ("…/img/gb2312/face/NNN.gif") come from the
    // pictures bundled with the program (":/faces/NNN.gif"); nothing else is
    // ever fetched, from the network or from disk.
    QVariant loadResource(int type, const QUrl &name) override;

private:
    EditCommander *m_commander;
    bool m_readOnly = false;
};
