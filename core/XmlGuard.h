#pragma once

#include <QByteArray>
#include <QString>

class QXmlStreamReader;

// Guards for reading XML that comes from outside: a bound on how deep elements
// may nest, and reading an element's text in a flat loop.
namespace xmlguard {

// The messages read here nest five or six levels; this leaves room for any
// reasonable sender and keeps a hostile one from making the readers work deep.
inline constexpr int kMaxDepth = 32;

// Whether the document's elements nest deeper than maxDepth, found in one flat
// pass that stops at the first element too deep. Malformed XML is left to the
// reading that follows.
bool tooDeep(const QByteArray &document, int maxDepth = kMaxDepth);

// The text of the current element (the reader on its start) and of every element
// inside it, in document order, read in a flat loop where
// QXmlStreamReader::readElementText(IncludeChildElements) recurses once per
// level. The reader ends on the element's end, or on an error.
QString readText(QXmlStreamReader &xml);

} // namespace xmlguard
