/*
 * Parses minisign public keys and checks a .minisig file in two steps: the signature line over the
 * message (or its BLAKE2b-512 hash), then the global signature over that signature followed by the
 * trusted comment. Both steps use the key whose id the signature line names, and every failure
 * returns a Verdict with valid false and a reason. libsodium is initialised on the first verify
 * call.
 */
#include "updater/Signature.h"

#include <QStringList>

#include <sodium.h>

#include <algorithm>

namespace Signature {

namespace {

constexpr qsizetype KeyIdSize = 8;
// The decoded signature line is 2 algorithm bytes, 8 key-id bytes and a 64-byte signature, 74
// bytes in all.
constexpr qsizetype SignatureLineSize = 2 + KeyIdSize + crypto_sign_BYTES;
const QByteArray TrustedPrefix = "trusted comment: ";
const QByteArray UntrustedPrefix = "untrusted comment: ";

bool sodiumReady() {
    // The function-local static runs sodium_init only on the first call (thread-safe under C++11)
    // and remembers whether it failed.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

std::optional<QByteArray> decodeBase64(const QByteArray &text) {
    const auto result =
        QByteArray::fromBase64Encoding(text.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        return std::nullopt;
    return *result;
}

// The key id as minisign shows it: the little-endian number in hex.
QString keyIdText(const QByteArray &id) {
    // Id bytes 01 02 … 08 come out as "0807060504030201".
    QByteArray reversed = id;
    std::reverse(reversed.begin(), reversed.end());
    return QString::fromLatin1(reversed.toHex().toUpper());
}

bool verifyDetached(const QByteArray &signature, const QByteArray &message, const QByteArray &key) {
    return crypto_sign_verify_detached(reinterpret_cast<const unsigned char *>(signature.constData()),
                                       reinterpret_cast<const unsigned char *>(message.constData()),
                                       quint64(message.size()),
                                       reinterpret_cast<const unsigned char *>(key.constData())) == 0;
}

Verdict refused(const QString &reason) {
    Verdict v;
    v.reason = reason;
    return v;
}

} // namespace

std::optional<PublicKey> parsePublicKey(const QString &base64Line) {
    const std::optional<QByteArray> raw = decodeBase64(base64Line.toLatin1());
    // A key line must decode to exactly 42 bytes: "Ed", the 8-byte id and the 32-byte key; an "ED"
    // prefix is refused here.
    if (!raw || raw->size() != 2 + KeyIdSize + crypto_sign_PUBLICKEYBYTES || !raw->startsWith("Ed"))
        return std::nullopt;
    return PublicKey{raw->mid(2, KeyIdSize), raw->mid(2 + KeyIdSize)};
}

Verdict verify(const QByteArray &message, const QByteArray &signatureFile, const QList<PublicKey> &keys) {
    if (!sodiumReady())
        return refused(QStringLiteral("无法初始化签名库"));
    // Splitting on LF and then dropping a trailing CR accepts files with either line ending.
    QList<QByteArray> lines = signatureFile.split('\n');
    for (QByteArray &line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
    }
    // Only the comment prefixes of the first and third lines are checked here; the other two lines
    // are checked when they are decoded.
    if (lines.size() < 4 || !lines.at(0).startsWith(UntrustedPrefix) ||
        !lines.at(2).startsWith(TrustedPrefix))
        return refused(QStringLiteral("签名文件格式无效"));
    // A final newline leaves an empty fifth line, which passes; any other text after the four
    // lines is refused.
    for (qsizetype i = 4; i < lines.size(); ++i) {
        if (!lines.at(i).trimmed().isEmpty())
            return refused(QStringLiteral("签名文件格式无效"));
    }
    const std::optional<QByteArray> signatureLine = decodeBase64(lines.at(1));
    if (!signatureLine || signatureLine->size() != SignatureLineSize)
        return refused(QStringLiteral("签名无法解码"));
    const QByteArray algorithm = signatureLine->left(2);
    const QByteArray keyId = signatureLine->mid(2, KeyIdSize);
    const QByteArray signature = signatureLine->mid(2 + KeyIdSize);
    // Lower-case "Ed" signs the message itself; upper-case "ED" signs its hash, which is handled
    // below.
    if (algorithm != "Ed" && algorithm != "ED")
        return refused(QStringLiteral("不支持的签名算法"));
    const auto key =
        std::find_if(keys.begin(), keys.end(), [&](const PublicKey &k) { return k.keyId == keyId; });
    if (key == keys.end())
        return refused(QStringLiteral("签名所用密钥 %1 不受信任").arg(keyIdText(keyId)));

    QByteArray signedBytes = message;
    // With no key, crypto_generichash gives an unkeyed 64-byte hash.
    if (algorithm == "ED") { // prehashed: the signature is over the BLAKE2b-512 hash
        signedBytes.resize(crypto_generichash_BYTES_MAX);
        crypto_generichash(reinterpret_cast<unsigned char *>(signedBytes.data()),
                           crypto_generichash_BYTES_MAX,
                           reinterpret_cast<const unsigned char *>(message.constData()),
                           quint64(message.size()), nullptr, 0);
    }
    if (!verifyDetached(signature, signedBytes, key->key))
        return refused(QStringLiteral("签名与文件内容不符"));

    // The comment is the bytes after the prefix, taken as they stand; a trailing CR was already
    // chopped above.
    const QByteArray comment = lines.at(2).mid(TrustedPrefix.size());
    const std::optional<QByteArray> globalSignature = decodeBase64(lines.at(3));
    if (!globalSignature || globalSignature->size() != crypto_sign_BYTES)
        return refused(QStringLiteral("可信注释的签名无法解码"));
    // Because the global signature covers the signature followed by the comment, an altered
    // trusted comment fails here even when the file signature verified.
    if (!verifyDetached(*globalSignature, signature + comment, key->key))
        return refused(QStringLiteral("可信注释的签名无效"));

    Verdict v;
    v.valid = true;
    v.trustedComment = QString::fromUtf8(comment);
    return v;
}

} // namespace Signature
