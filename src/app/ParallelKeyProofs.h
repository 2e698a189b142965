#pragma once

// Proves many keys side by side while their activation walks them in order: a start with a hundred
// key files waits for loading and test signatures (key derivation, the time-stamp authority) on
// several threads at once instead of one after the other. Keys of one authority are proven
// together; the next authority's keys start once they are done, because the library holds one
// authority's servers at a time.

#include "app/KeyProof.h"
#include "signing/PrivateKey.h"

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace korvel {

class TParallelKeyProofs {
public:
    using TProver = std::function<TKeyProof(const TPrivateKey&)>;

    // Starts proving each key AKeys holds at once, on up to AThreads threads (0: as suits this machine)
    // with AProve; an empty position is a key the caller loads itself.
    explicit TParallelKeyProofs(std::vector<std::optional<TPrivateKey>> AKeys, std::size_t AThreads = 0,
                                TProver AProve = ProveKey);
    // Keys not started yet are left alone; the ones under way are waited for.
    ~TParallelKeyProofs();
    TParallelKeyProofs(const TParallelKeyProofs&) = delete;
    TParallelKeyProofs& operator=(const TParallelKeyProofs&) = delete;

    // Whether AKeys[AIndex] is proven here.
    bool Proves(std::size_t AIndex) const { return FKeys[AIndex].has_value(); }
    // The proof of AKeys[AIndex], which must be proven here, taken once. AWhileWaiting, when given, is called about
    // every 50 ms until the proof is there, so that a window stays responsive.
    TKeyProof Take(std::size_t AIndex, const std::function<void()>& AWhileWaiting = {});

    // How many threads prove keys when the caller leaves it open.
    static std::size_t DefaultThreads();

private:
    void Work();
    // The next key a thread may start now, if any; called under FLock.
    std::optional<std::size_t> NextStartable();

    std::vector<std::optional<TPrivateKey>> FKeys;
    TProver FProve;
    std::vector<std::size_t> FOrder;  // key positions, grouped by authority
    std::vector<std::optional<TKeyProof>> FProofs;
    std::size_t FNext = 0;     // position in FOrder of the next key to start
    std::size_t FRunning = 0;  // keys being proven now, all of FRunningCreator
    std::string FRunningCreator;
    bool FStopping = false;
    std::mutex FLock;
    std::condition_variable FChanged;
    std::vector<std::jthread> FThreads;
};

}  // namespace korvel
