#pragma once

#include <QString>

#include <utility>

// Agents' passwords are kept as salted, deliberately slow hashes, never as the
// password itself. The console, the data-access library and the service host all
// hash and check them here. The password's UTF-8 bytes are hashed, so a hash does
// not depend on the code page the password arrived in.
//
// Stored forms:
//  - Argon2id in the self-describing form "$argon2id$v=19$m=...,t=...,p=...$salt$hash":
//    every new hash;
//  - the older form of the service host, "pbkdf2-sha256$iterations$salt$hash" (PBKDF2
//    with HMAC-SHA256, salt and hash in hexadecimal): still accepted when checking a
//    password, so host databases written before Argon2id keep working; never made.
//    Such a hash is replaced by an Argon2id one at the next successful check
//    (passwordNeedsRehash). One that asks for more than a million iterations or a
//    key longer than 64 bytes is refused.

// The stored text of a password hash. It is a type of its own so that a hash and a
// password cannot take each other's place in a call: text read back from storage
// becomes a hash only through the explicit constructor.
class PasswordHash {
public:
    PasswordHash() = default;
    explicit PasswordHash(QString stored)
        : m_text(std::move(stored)) {}

    // The text to store.
    const QString &text() const { return m_text; }
    bool isEmpty() const { return m_text.isEmpty(); }
    bool isNull() const { return m_text.isNull(); }

    friend bool operator==(const PasswordHash &, const PasswordHash &) = default;

private:
    QString m_text;
};

// The Argon2id hash of a password. An empty password gives an empty hash: there is
// nothing to protect, and an agent without a password is recognisable as such. A
// null text gives a null hash. Throws std::runtime_error when the hash cannot be
// computed (libsodium unavailable or out of memory).
PasswordHash hashPassword(const QString &password);

// Whether the password matches the stored hash, in either stored form. An empty
// hash matches only the empty password; a text that is no hash matches nothing.
bool verifyPassword(const PasswordHash &hash, const QString &password);

// Whether a stored hash that just verified should be replaced by a fresh one: the
// older PBKDF2 form, or Argon2id with other limits than hashPassword uses. An empty
// hash never does (it is the agent without a password).
bool passwordNeedsRehash(const PasswordHash &hash);
