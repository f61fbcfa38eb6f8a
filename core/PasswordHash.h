#pragma once

#include <QString>

// Agents' passwords are kept as salted, deliberately slow hashes (Argon2id in the
// self-describing form "$argon2id$v=19$m=...,t=...,p=...$salt$hash"), never as the
// password itself. The password's UTF-8 bytes are hashed, so a hash does not depend
// on the code page the password arrived in.

// The hash text of a password. An empty password stays empty: there is nothing to
// protect, and an agent without a password is recognisable as such. A null text
// gives a null text. Throws std::runtime_error when the hash cannot be computed
// (libsodium unavailable or out of memory).
QString hashPassword(const QString &password);

// Whether the password matches a text made by hashPassword. An empty stored text
// matches only the empty password; a text that is not a hash matches nothing.
bool verifyPassword(const QString &hash, const QString &password);
