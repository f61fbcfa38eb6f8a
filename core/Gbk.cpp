/*
 * Converts between Unicode text and GBK-family bytes with Qt's codecs. encode tries GBK and keeps
 * it only if the bytes decode back to the same text, otherwise it uses GB18030 and, failing that,
 * UTF-8. decode always reads GB18030.
 */
#include "core/Gbk.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace gbk {

namespace {
QByteArray encodeWith(const char *name, const QString &text, bool *ok) {
    // Stateless, so every call starts fresh and hasError reflects only this text.
    QStringEncoder enc(name, QStringEncoder::Flag::Stateless);
    if (!enc.isValid()) {
        *ok = false;
        return {};
    }
    QByteArray out = enc.encode(text);
    *ok = !enc.hasError();
    return out;
}
} // namespace

QByteArray encode(const QString &text) {
    bool ok = false;
    QByteArray out = encodeWith("GBK", text, &ok);
    // The round trip catches characters whose GBK bytes GB18030 decodes differently, sending them
    // to GB18030.
    if (ok && decode(out) == text)
        return out;
    out = encodeWith("GB18030", text, &ok);
    if (ok)
        return out;
    // Reached only when the GB18030 codec is unavailable or fails.
    return text.toUtf8();
}

qsizetype byteCount(const QString &text) {
    bool ok = false;
    const QByteArray out = encodeWith("GBK", text, &ok);
    // A text GBK cannot hold is counted at the size encode produces for it.
    return ok ? out.size() : encode(text).size();
}

QString decode(const QByteArray &bytes) {
    // GB18030 reads every GBK sequence as GBK does, plus the four-byte forms the
    // encoder above falls back to.
    QStringDecoder dec("GB18030", QStringDecoder::Flag::Stateless);
    if (dec.isValid())
        return dec.decode(bytes);
    return QString::fromLocal8Bit(bytes);
}

bool representable(const QString &text) {
    bool ok = false;
    encodeWith("GBK", text, &ok);
    return ok;
}

} // namespace gbk
