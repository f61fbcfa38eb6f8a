#pragma once

#include <QString>

namespace host {

// The one identity of a site account or an agent's account, however its name is
// typed: blanks around it dropped, compatibility forms folded (Unicode NFKC:
// full-width letters, the Kelvin sign), letter case folded, and the code points
// that show nothing (soft hyphen, zero-width characters, variation selectors)
// removed. Names with the same key are one account: the store looks agents up,
// counts failed sign-ins and refuses a second agent by it, on every engine alike.
QString accountKey(const QString &name);

} // namespace host
