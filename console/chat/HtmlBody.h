#pragma once

#include <QString>

class QIODevice;
class QTextDocument;

// The transcript's markup, one implementation for the chat window's editors and
// the conversation's saved transcript: fragments appended to a rich-text
// document, read back as the body element's markup, written in GBK.
namespace htmlbody {

// Appends an HTML fragment at the end of the document, as it comes (no
// escaping). Each fragment is a paragraph of its own; a line break ending the
// previous fragment gives way to the paragraph break.
void appendBlock(QTextDocument &document, const QString &fragment);

// The body element's markup: "<body ...>" ... "</body>". HTML sizes 2..6 come
// out as CSS keywords, sizes 1 and 7 as <font size=n>.
QString bodyMarkup(const QTextDocument &document);

// Writes the markup in GBK, nothing else. Throws std::runtime_error when the
// file or stream cannot be written.
void saveToFile(const QString &markup, const QString &fileName);
void saveToStream(const QString &markup, QIODevice &stream);

} // namespace htmlbody
