/*
 * Builds the markup of a transcript only when it is asked for. Each stored fragment is replayed as
 * its own block into a temporary QTextDocument, then the body is read back; both save methods go
 * through html().
 */
#include "console/chat/Transcript.h"

#include "console/chat/HtmlBody.h"

#include <QTextDocument>

QString Transcript::html(const QFont &font) const {
    // A document for this one reading, gone once the markup is made.
    QTextDocument document;
    document.setUndoRedoEnabled(false);
    document.setDefaultFont(font);
    for (const TranscriptEntry &entry : m_entries)
        htmlbody::appendBlock(document, entry.fragment);
    return htmlbody::bodyMarkup(document);
}

void Transcript::saveToFile(const QString &fileName, const QFont &font) const {
    htmlbody::saveToFile(html(font), fileName);
}

void Transcript::saveToStream(QIODevice &stream, const QFont &font) const {
    htmlbody::saveToStream(html(font), stream);
}
