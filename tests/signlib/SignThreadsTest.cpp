// Signers on different threads at once, each with the runtime parameters its own thread set.

#include "SignatureChecks.h"

#include "fixtures/TempDir.h"
#include "fixtures/TimeStampAuthority.h"
#include "signlib/SignLibrary.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace korvel::test {
namespace {

// Eight per thread, alternating the data entry and the hash entry.
constexpr int SignaturesPerThread = 8;

// Codes and Stamped get one entry per signature, in step, and each outcome is written by its own
// thread only.
struct ThreadOutcome {
    std::vector<unsigned long> Codes;
    std::vector<bool> Stamped;  // whether each signature carries a signature time-stamp
};

bool HasSignatureTimeStamp(const std::string& der)
{
    // Gives false when the DER does not parse or does not hold exactly one signer.
    CmsPtr cms = ParseSignedData(der);
    CMS_SignerInfo* signer = cms ? OnlySigner(cms.get()) : nullptr;
    return signer != nullptr && UnsignedSequence(signer, NID_id_smime_aa_timeStampToken).has_value();
}

// Sets the thread's signature type once, then signs repeatedly with its own key.
void SignRepeatedly(signlib::TPrivateKeyContext* key, std::uint32_t signType, ThreadOutcome* outcome)
{
    const std::int32_t noContentTimeStamp = 0;
    // The return codes are not checked here. A parameter that failed to take effect would show in
    // the codes and stamps recorded below.
    EUSetRuntimeParameter("SignType", &signType, sizeof signType);
    EUSetRuntimeParameter("SignIncludeContentTimeStamp", &noContentTimeStamp, sizeof noContentTimeStamp);
    for (int i = 0; i < SignaturesPerThread; ++i) {
        const std::string data = "signature " + std::to_string(i) + " of type " + std::to_string(signType);
        // Even attempts sign embedded data and odd ones sign its SHA-256 hash.
        const SignResult result = i % 2 == 0 ? SignData(key, data, false, true) : SignHash(key, Sha256Of(data), true);
        outcome->Codes.push_back(result.Code);
        // A failed signature is recorded as not stamped.
        outcome->Stamped.push_back(result.Code == EU_ERROR_NONE && HasSignatureTimeStamp(result.Der));
    }
}

TEST(SignThreadsTest, EachThreadSignsWithItsOwnSignType)
{
    const InitializedLibrary library;
    TempDir folder;
    const TestSigningKeys& keys = SharedSigningKeys();
    TimeStampAuthority authority(folder.Path());
    authority.Start();
    SetTimeStampServer(true, "127.0.0.1", std::to_string(authority.Port()));

    struct Signer {
        TestKeyType Key;
        std::uint32_t Type;
        unsigned long ExpectedCode;
        bool ExpectedStamp;
    };
    // Only the two CAdES-T threads stamp, eight signatures each, which is where the expected
    // sixteen authority queries come from.
    const Signer signers[] = {
        {TestKeyType::P256, EU_SIGN_TYPE_CADES_BES, EU_ERROR_NONE, false},
        {TestKeyType::Rsa2048, EU_SIGN_TYPE_CADES_T, EU_ERROR_NONE, true},
        {TestKeyType::P256, EU_SIGN_TYPE_CADES_T, EU_ERROR_NONE, true},
        {TestKeyType::Rsa2048, EU_SIGN_TYPE_CADES_BES, EU_ERROR_NONE, false},
        // No OCSP server in use: no status answer to refer to.
        {TestKeyType::P256, EU_SIGN_TYPE_CADES_C, EU_ERROR_OCSP_SERVER, false},
    };
    std::vector<std::unique_ptr<signlib::TPrivateKeyContext>> contexts;
    // Sized before any thread starts, so the outcome addresses handed to the threads stay valid.
    std::vector<ThreadOutcome> outcomes(std::size(signers));
    std::vector<std::thread> threads;
    // Every context is made before the threads start, so the contexts vector is not grown while
    // they use its elements.
    for (const Signer& signer : signers)
        contexts.push_back(MakeKeyContext(keys, signer.Key));
    for (std::size_t i = 0; i < std::size(signers); ++i)
        threads.emplace_back(SignRepeatedly, contexts[i].get(), signers[i].Type, &outcomes[i]);
    for (std::thread& thread : threads)
        thread.join();

    for (std::size_t i = 0; i < std::size(signers); ++i) {
        ASSERT_EQ(std::size_t{SignaturesPerThread}, outcomes[i].Codes.size());
        for (int n = 0; n < SignaturesPerThread; ++n) {
            EXPECT_EQ(signers[i].ExpectedCode, outcomes[i].Codes[n]) << "thread " << i << ", signature " << n;
            EXPECT_EQ(signers[i].ExpectedStamp, outcomes[i].Stamped[n]) << "thread " << i << ", signature " << n;
        }
    }
    EXPECT_EQ(std::size_t{2 * SignaturesPerThread}, authority.QueryCount());
    // The server settings are cleared so later tests do not reach a stopped authority.
    SetTimeStampServer(false, "", "");
}

TEST(SignThreadsTest, NewThreadStartsWithCadesBesAndNoContentTimeStamp)
{
    const InitializedLibrary library;
    auto key = MakeKeyContext(SharedSigningKeys(), TestKeyType::P256);
    SetTimeStampServer(false, "", "");
    // On this thread, CAdES-T with no server, plus a content time-stamp, would fail. The new
    // thread's plain, unstamped success shows that it starts from the default parameters.
    SetSignType(EU_SIGN_TYPE_CADES_T);
    SetContentTimeStamp(true);

    SignResult result;
    std::thread([&] { result = SignData(key.get(), "TEST", false, true); }).join();

    EXPECT_EQ(EU_ERROR_NONE, result.Code);
    EXPECT_FALSE(HasSignatureTimeStamp(result.Der));
}

}  // namespace
}  // namespace korvel::test
