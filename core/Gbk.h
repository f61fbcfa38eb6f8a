#pragma once

#include <QByteArray>
#include <QString>

// The console keeps its texts as Unicode. GBK bytes are produced only where a file
// format or a byte count needs them. A character GBK cannot hold is written in
// GB18030, whose bytes are identical to GBK's for every GBK character, so nothing
// is lost.
namespace gbk {

QByteArray encode(const QString &text);
QString decode(const QByteArray &bytes);
// Whether every character of the text has a GBK encoding.
bool representable(const QString &text);

} // namespace gbk
