#pragma once

// The part of a key's activation that touches nothing shared: the key loaded into a signer of its
// own and its test signature made. It may run on any thread; what the proof is then used for (the
// active keys, the announcement) happens on the caller's.

#include "signing/PrivateKey.h"
#include "signing/Sign.h"

#include <memory>
#include <string>

namespace korvel {

struct TKeyProof {
    std::shared_ptr<TSign> Signer;  // null when the key did not load or did not sign
    std::string Signature;          // the test signature, base64
    std::string Failure;            // the reason a loading step raised, to be logged; "" otherwise
};

// Loads the key and signs the test data with it, under the authority gate (AuthorityGate.h).
TKeyProof ProveKey(const TPrivateKey& APrivateKey);

// True for keys whose loading may run beside other keys' loading: files and cloud keys. A key on a
// device is loaded alone, in its turn, as its token expects.
bool CanBeProvenAside(const TPrivateKey& APrivateKey);

}  // namespace korvel
