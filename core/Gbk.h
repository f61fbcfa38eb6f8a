#pragma once

#include <QByteArray>
#include <QString>

// The console keeps its texts as Unicode. GBK bytes are produced only where a file
// format or a byte count needs them. Files are read as GB18030, whose bytes are
// identical to GBK's for nearly every GBK character; a text that would not read
// back the same from its GBK bytes (a character GBK cannot hold, or one of the
// few whose GBK bytes GB18030 reads otherwise, such as the euro sign) is written
// in GB18030, so every text written reads back as it was.
namespace gbk {

QByteArray encode(const QString &text);
QString decode(const QByteArray &bytes);
// The length of the text in GBK bytes, for the rules that count bytes; a
// character GBK cannot hold counts as its GB18030 bytes.
qsizetype byteCount(const QString &text);
// Whether every character of the text has a GBK encoding.
bool representable(const QString &text);

} // namespace gbk
