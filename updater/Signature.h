#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// Detached signatures in minisign's format, checked with Ed25519 (libsodium).
//
// A public key is the base64 line of a minisign public key file: "Ed", an
// 8-byte key id and the 32-byte key. A signature file (".minisig") has four
// lines: an untrusted comment, the base64 of "Ed" or "ED", the key id and the
// 64-byte signature (of the file itself for "Ed", of its BLAKE2b-512 hash for
// "ED"), the trusted comment, and the base64 of the global signature over the
// signature followed by the trusted comment's text.
namespace Signature {

struct PublicKey {
    QByteArray keyId; // 8 bytes
    QByteArray key;   // 32 bytes
};

// The key of a base64 line; none when it does not decode to a minisign key.
std::optional<PublicKey> parsePublicKey(const QString &base64Line);

struct Verdict {
    bool valid = false;
    // Why it is not valid, for the log.
    QString reason;
    // The trusted comment's text, once it verified.
    QString trustedComment;
};

// Checks `signatureFile` (the text of a ".minisig") over `message` against the
// keys; the one whose id the signature names must have made both signatures.
Verdict verify(const QByteArray &message, const QByteArray &signatureFile, const QList<PublicKey> &keys);

} // namespace Signature
