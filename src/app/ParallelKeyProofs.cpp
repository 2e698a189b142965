/*
 * Runs key proofs on a small thread pool in an order grouped by authority, while the caller takes
 * the results one key at a time. The next position, the running count, the running creator and the
 * proofs all sit under FLock. FChanged wakes the workers and Take whenever a proof finishes or
 * stopping begins.
 */
#include "app/ParallelKeyProofs.h"

#include "foundation/ProcessState.h"

#include <algorithm>
#include <chrono>
#include <map>

namespace korvel {

namespace {

// Loading waits on key derivation and on the authorities' servers as much as on the processor.
constexpr std::size_t ThreadsPerCore = 2;
constexpr std::size_t MostThreads = 8;
constexpr std::chrono::milliseconds WaitSlice{50};

// The positions of the keys AKeys holds, each authority's keys together, authorities in the order they
// first appear.
std::vector<std::size_t> GroupedByCreator(const std::vector<std::optional<TPrivateKey>>& AKeys)
{
    std::map<std::string, std::size_t> firstSeen;
    std::vector<std::size_t> order;
    for (std::size_t index = 0; index < AKeys.size(); ++index) {
        if (!AKeys[index])
            continue;
        // emplace keeps the first index for a creator. Example: creators A, B, A, C at positions 0
        // to 3 give first-seen A0, B1, C3 and the order 0, 2, 1, 3.
        firstSeen.emplace(AKeys[index]->pkCreatorName, index);
        order.push_back(index);
    }
    std::stable_sort(order.begin(), order.end(), [&](std::size_t ALeft, std::size_t ARight) {
        return firstSeen[AKeys[ALeft]->pkCreatorName] < firstSeen[AKeys[ARight]->pkCreatorName];
    });
    return order;
}

}  // namespace

std::size_t TParallelKeyProofs::DefaultThreads()
{
    // hardware_concurrency may report 0, hence at least one core; 2 cores give 4 threads, and 16
    // cores are capped at 8.
    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    return std::min(MostThreads, ThreadsPerCore * cores);
}

TParallelKeyProofs::TParallelKeyProofs(std::vector<std::optional<TPrivateKey>> AKeys, std::size_t AThreads,
                                       TProver AProve)
    : FKeys(std::move(AKeys)), FProve(std::move(AProve)), FOrder(GroupedByCreator(FKeys)), FProofs(FKeys.size())
{
    // There are never more threads than keys to prove, and with no keys no thread starts.
    const std::size_t threads = std::min(AThreads == 0 ? DefaultThreads() : AThreads, FOrder.size());
    for (std::size_t index = 0; index < threads; ++index)
        FThreads.emplace_back([this] { Work(); });
}

TParallelKeyProofs::~TParallelKeyProofs()
{
    {
        std::lock_guard lock(FLock);
        FStopping = true;
    }
    FChanged.notify_all();
    // Clearing joins every jthread: idle workers leave at once and a busy one after its proof,
    // before the members they use are destroyed.
    FThreads.clear();
}

std::optional<std::size_t> TParallelKeyProofs::NextStartable()
{
    if (FNext == FOrder.size())
        return std::nullopt;
    const std::size_t index = FOrder[FNext];
    // A key of another authority waits until FRunning drops to 0.
    if (FRunning > 0 && FKeys[index]->pkCreatorName != FRunningCreator)
        return std::nullopt;
    return index;
}

void TParallelKeyProofs::Work()
{
    std::unique_lock lock(FLock);
    for (;;) {
        FChanged.wait(lock, [this] { return FStopping || FNext == FOrder.size() || NextStartable(); });
        if (FStopping || FNext == FOrder.size())
            return;
        const std::size_t index = *NextStartable();
        ++FNext;
        ++FRunning;
        FRunningCreator = FKeys[index]->pkCreatorName;
        // The lock is released while proving so that other workers and Take can go on.
        lock.unlock();
        TKeyProof proof = UnloadRequested ? TKeyProof{} : FProve(*FKeys[index]);
        lock.lock();
        FProofs[index] = std::move(proof);
        --FRunning;
        FChanged.notify_all();
    }
}

TKeyProof TParallelKeyProofs::Take(std::size_t AIndex, const std::function<void()>& AWhileWaiting)
{
    std::unique_lock lock(FLock);
    const auto ready = [&] { return FProofs[AIndex].has_value(); };
    if (!AWhileWaiting)
        FChanged.wait(lock, ready);
    // AWhileWaiting runs without the lock, so the workers are not held up while it runs.
    while (!FChanged.wait_for(lock, WaitSlice, ready)) {
        lock.unlock();
        AWhileWaiting();
        lock.lock();
    }
    TKeyProof proof = std::move(*FProofs[AIndex]);
    // The slot is emptied, so each proof is handed out only once.
    FProofs[AIndex].reset();
    return proof;
}

}  // namespace korvel
