/*
 * Loads one key into a fresh signer and makes a test signature with it, turning a std::exception
 * into failure text. The signer is kept only when a non-blank signature came back.
 */
#include "app/KeyProof.h"

#include "app/AuthorityGate.h"
#include "foundation/TextUtils.h"

#include <exception>

namespace korvel {

namespace {

// Data "TEST" read as base64, signature type 4, no content time-stamp.
const std::string TestData = "TEST";
constexpr std::int64_t TestSignType = 4;

}  // namespace

TKeyProof ProveKey(const TPrivateKey& APrivateKey)
{
    TKeyProof proof;
    // The pass is held until return, so loading and signing both run under the authority gate for
    // this key's creator.
    const TAuthorityGate::TPass pass(TAuthorityGate::Shared(), APrivateKey.pkCreatorName);
    try {
        auto signer = std::make_shared<TSign>();
        if (!signer->InitialKey(APrivateKey))
            return proof;
        proof.Signature = signer->SignData(TestData, TestSignType, 0);
        if (!Trim(proof.Signature).empty())
            proof.Signer = std::move(signer);
    } catch (const std::exception& error) {
        proof.Failure = error.what();
    }
    return proof;
}

bool CanBeProvenAside(const TPrivateKey& APrivateKey)
{
    return APrivateKey.pkIsFile || TSign::IsCloudKey(APrivateKey.pkCreatorName);
}

}  // namespace korvel
