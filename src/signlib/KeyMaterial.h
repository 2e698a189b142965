#pragma once

// What a key container gave: the private key, further keys it holds (the authorities issue a
// signing key and a key-agreement key together) and the certificates that came with them, the
// keys' own among them or not, in the container's order.

#include "signlib/OpenSslPtr.h"

#include <vector>

namespace korvel::signlib {

struct TKeyMaterial {
    TEvpPkeyPtr Key;
    std::vector<TEvpPkeyPtr> OtherKeys;
    std::vector<TX509Ptr> Certificates;
};

}  // namespace korvel::signlib
