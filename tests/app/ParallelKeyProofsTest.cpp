// Keys proven side by side: every proof reaches the walk that takes them in its own order, one
// authority's keys are never proven beside another's, and ending early leaves unstarted keys alone.

#include "app/ParallelKeyProofs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

namespace korvel {
namespace {

using namespace std::chrono_literals;

TPrivateKey KeyOf(const std::string& ACreator, const std::string& AFile)
{
    TPrivateKey key;
    key.pkIsFile = true;
    key.pkCreatorName = ACreator;
    key.pkFileName = AFile;
    return key;
}

// A prover that takes a while and watches how many keys, and of how many authorities, are proven at once.
class WatchingProver {
public:
    TKeyProof operator()(const TPrivateKey& AKey)
    {
        Enter(AKey.pkCreatorName);
        std::this_thread::sleep_for(5ms);
        Leave(AKey.pkCreatorName);
        return TKeyProof{nullptr, "", AKey.pkFileName};
    }

    std::size_t MostAuthoritiesAtOnce() const { return FMostAuthorities; }
    std::size_t MostKeysAtOnce() const { return FMostKeys; }
    int Proven() const { return FProven; }

private:
    void Enter(const std::string& ACreator)
    {
        std::lock_guard lock(FLock);
        ++FBusy[ACreator];
        ++FKeys;
        FMostAuthorities = std::max(FMostAuthorities, FBusy.size());
        FMostKeys = std::max(FMostKeys, FKeys);
    }

    void Leave(const std::string& ACreator)
    {
        std::lock_guard lock(FLock);
        if (--FBusy[ACreator] == 0)
            FBusy.erase(ACreator);
        --FKeys;
        ++FProven;
    }

    std::mutex FLock;
    std::map<std::string, int> FBusy;
    std::size_t FKeys = 0;
    std::size_t FMostAuthorities = 0;
    std::size_t FMostKeys = 0;
    int FProven = 0;
};

TEST(ParallelKeyProofsTest, EveryProofReachesItsKeyAndAuthoritiesAreNeverProvenTogether)
{
    // The empty position is a key the caller loads itself.
    const std::vector<std::optional<TPrivateKey>> keys = {KeyOf("A", "a1"), KeyOf("B", "b1"), std::nullopt,
                                                          KeyOf("A", "a2"), KeyOf("C", "c1"), KeyOf("B", "b2"),
                                                          KeyOf("A", "a3"), KeyOf("A", "a4"), KeyOf("C", "c2")};
    WatchingProver prover;
    {
        TParallelKeyProofs proofs(keys, 4, [&](const TPrivateKey& AKey) { return prover(AKey); });
        // Taken in the list's order, which is not the order they are proven in.
        for (std::size_t index = 0; index < keys.size(); ++index) {
            ASSERT_EQ(proofs.Proves(index), keys[index].has_value());
            if (keys[index]) {
                EXPECT_EQ(proofs.Take(index).Failure, keys[index]->pkFileName);
            }
        }
    }
    EXPECT_EQ(prover.Proven(), 8);
    EXPECT_EQ(prover.MostAuthoritiesAtOnce(), 1u);
    EXPECT_GT(prover.MostKeysAtOnce(), 1u) << "the four keys of A are proven side by side";
}

TEST(ParallelKeyProofsTest, EndingBeforeEveryKeyIsTakenWaitsOnlyForTheKeysUnderWay)
{
    std::vector<std::optional<TPrivateKey>> keys;
    for (int index = 0; index < 40; ++index)
        keys.push_back(KeyOf("A", std::to_string(index)));
    std::atomic<int> proven = 0;
    const auto slowProver = [&](const TPrivateKey& AKey) {
        std::this_thread::sleep_for(20ms);
        ++proven;
        return TKeyProof{nullptr, "", AKey.pkFileName};
    };
    {
        TParallelKeyProofs proofs(keys, 2, slowProver);
        EXPECT_EQ(proofs.Take(0).Failure, "0");
    }
    EXPECT_LT(proven.load(), 40);
}

}  // namespace
}  // namespace korvel
