/*
 * Hashes and checks passwords with libsodium. New hashes come from crypto_pwhash_str at the
 * interactive limits. Verification also accepts an older PBKDF2-HMAC-SHA256 form marked by its
 * prefix, which is recomputed here with bounds on its parameters. An empty stored hash stands for
 * an empty password and needs no libsodium. passwordNeedsRehash reports any hash that differs from
 * what hashPassword would now produce.
 */
#include "core/PasswordHash.h"

#include <QByteArray>
#include <QStringList>

#include <sodium.h>

#include <algorithm>
#include <stdexcept>

namespace {

bool sodiumReady() {
    // sodium_init is safe to call more than once, but once is enough.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

bool verifyArgon2id(const QString &hash, const QByteArray &password) {
    const QByteArray stored = hash.toLatin1();
    // crypto_pwhash_str_verify expects a NUL-terminated string shorter than STRBYTES, so a longer
    // stored text is rejected before it is passed in.
    if (stored.size() >= crypto_pwhash_STRBYTES)
        return false;
    return crypto_pwhash_str_verify(stored.constData(), password.constData(),
                                    static_cast<unsigned long long>(password.size())) == 0;
}

// PBKDF2 with HMAC-SHA256 (RFC 8018), `length` bytes of derived key.
QByteArray pbkdf2Sha256(const QByteArray &password, const QByteArray &salt, int iterations,
                        qsizetype length) {
    // Each block of derived key is one 32-byte HMAC-SHA256 output, so a 32-byte key needs one
    // block and a 64-byte key two.
    constexpr qsizetype kBlock = crypto_auth_hmacsha256_BYTES;
    // The state keyed with the password is built once and copied for every HMAC, sparing the key
    // setup on each iteration.
    crypto_auth_hmacsha256_state keyed;
    crypto_auth_hmacsha256_init(&keyed, reinterpret_cast<const unsigned char *>(password.constData()),
                                static_cast<size_t>(password.size()));
    QByteArray out;
    out.reserve(length + kBlock);
    // Block numbers start at 1 and go big-endian into the 4 bytes hashed after the salt.
    for (quint32 block = 1; out.size() < length; ++block) {
        const unsigned char index[4] = {
            static_cast<unsigned char>(block >> 24), static_cast<unsigned char>(block >> 16),
            static_cast<unsigned char>(block >> 8), static_cast<unsigned char>(block)};
        unsigned char u[kBlock];
        unsigned char t[kBlock];
        crypto_auth_hmacsha256_state state = keyed;
        crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char *>(salt.constData()),
                                      static_cast<unsigned long long>(salt.size()));
        crypto_auth_hmacsha256_update(&state, index, sizeof index);
        crypto_auth_hmacsha256_final(&state, u);
        std::copy(u, u + kBlock, t);
        // U1 is the HMAC of salt and block number, each later U is the HMAC of the previous one,
        // and T is the XOR of them all; 4096 iterations cost 4096 HMACs per block.
        for (int i = 1; i < iterations; ++i) {
            state = keyed;
            crypto_auth_hmacsha256_update(&state, u, kBlock);
            crypto_auth_hmacsha256_final(&state, u);
            for (qsizetype j = 0; j < kBlock; ++j)
                t[j] ^= u[j];
        }
        out.append(reinterpret_cast<const char *>(t), kBlock);
        // Intermediate values are wiped from the stack; out holds the derived key and is returned.
        sodium_memzero(u, sizeof u);
        sodium_memzero(t, sizeof t);
    }
    sodium_memzero(&keyed, sizeof keyed);
    // Trims the last block: a 40-byte key derives two blocks (64 bytes) and keeps the first 40.
    out.truncate(length);
    return out;
}

// Bounds on what a stored older hash may ask for, so that a damaged or planted
// hash cannot make one check run for minutes: the host wrote 4096 iterations and
// 32-byte keys.
constexpr int kMaxPbkdf2Iterations = 1000000;
constexpr qsizetype kMaxPbkdf2KeyBytes = 64;
constexpr qsizetype kMaxPbkdf2SaltBytes = 256;

const QLatin1String kPbkdf2Prefix("pbkdf2-sha256$");

// The service host's older stored form, "pbkdf2-sha256$iterations$salt$hash".
bool verifyPbkdf2(const QString &hash, const QByteArray &password) {
    // "pbkdf2-sha256$4096$<salt>$<hash>" splits into four parts; any other count fails.
    const QStringList parts = hash.split(QLatin1Char('$'));
    if (parts.size() != 4)
        return false;
    bool ok = false;
    const int iterations = parts[1].toInt(&ok);
    if (!ok || iterations <= 0 || iterations > kMaxPbkdf2Iterations)
        return false;
    // Salt and key are hex. The length of the decoded key sets how many bytes are derived, and an
    // empty salt is accepted.
    const QByteArray salt = QByteArray::fromHex(parts[2].toLatin1());
    const QByteArray expected = QByteArray::fromHex(parts[3].toLatin1());
    if (expected.isEmpty() || expected.size() > kMaxPbkdf2KeyBytes || salt.size() > kMaxPbkdf2SaltBytes)
        return false;
    const QByteArray actual = pbkdf2Sha256(password, salt, iterations, expected.size());
    // sodium_memcmp takes the same time wherever the bytes differ, and both sides have expected's
    // length.
    return sodium_memcmp(actual.constData(), expected.constData(), static_cast<size_t>(expected.size())) == 0;
}

} // namespace

PasswordHash hashPassword(const QString &password) {
    // An empty password becomes an empty hash, which verifyPassword matches only with an empty
    // password.
    if (password.isEmpty())
        return PasswordHash(password);
    if (!sodiumReady())
        throw std::runtime_error("libsodium could not be initialised");
    const QByteArray bytes = password.toUtf8();
    char out[crypto_pwhash_STRBYTES];
    // libsodium picks the salt and writes it with the parameters into the returned string, so
    // verification needs only that string.
    if (crypto_pwhash_str(out, bytes.constData(), static_cast<unsigned long long>(bytes.size()),
                          crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        throw std::runtime_error("out of memory while hashing a password");
    return PasswordHash(QString::fromLatin1(out));
}

bool verifyPassword(const PasswordHash &hash, const QString &password) {
    const QString &stored = hash.text();
    if (stored.isEmpty())
        return password.isEmpty();
    if (!sodiumReady())
        return false;
    const QByteArray bytes = password.toUtf8();
    if (stored.startsWith(kPbkdf2Prefix))
        return verifyPbkdf2(stored, bytes);
    return verifyArgon2id(stored, bytes);
}

bool passwordNeedsRehash(const PasswordHash &hash) {
    const QString &stored = hash.text();
    if (stored.isEmpty())
        return false;
    // Every PBKDF2 hash needs replacing, and so does every non-empty hash while libsodium cannot
    // start.
    if (stored.startsWith(kPbkdf2Prefix) || !sodiumReady())
        return true;
    const QByteArray text = stored.toLatin1();
    if (text.size() >= crypto_pwhash_STRBYTES)
        return true;
    // True when the string's algorithm or limits differ from the interactive ones hashPassword
    // uses, or when libsodium cannot parse it.
    return crypto_pwhash_str_needs_rehash(text.constData(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0;
}
