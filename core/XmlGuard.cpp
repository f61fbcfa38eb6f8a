/*
 * Walks a QXmlStreamReader token by token, keeping the element depth in a counter rather than
 * recursing.
 */
#include "core/XmlGuard.h"

#include <QXmlStreamReader>

namespace xmlguard {

bool tooDeep(const QByteArray &document, int maxDepth) {
    QXmlStreamReader xml(document);
    int depth = 0;
    // atEnd() is also true after a reading error, so malformed XML ends the pass with false.
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement:
            // With maxDepth 32, the 33rd nested start element returns true.
            if (++depth > maxDepth)
                return true;
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            break;
        default:
            break;
        }
    }
    return false;
}

QString readText(QXmlStreamReader &xml) {
    QString text;
    // Depth 1 is the current element; its own end brings it to 0.
    int depth = 1;
    while (depth > 0 && !xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement:
            ++depth;
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            break;
        case QXmlStreamReader::Characters:
        case QXmlStreamReader::EntityReference:
            text += xml.text();
            break;
        default:
            break;
        }
    }
    return text;
}

} // namespace xmlguard
