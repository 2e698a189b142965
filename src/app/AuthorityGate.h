#pragma once

// The signing library holds one authority's servers (its time-stamp and certificate servers) at a
// time, set when a key of that authority is loaded. Keys are proven (loaded and test-signed) under
// this gate: any number of one authority's keys at once, another authority's only when none of
// those is under way, so a test signature is never stamped by another authority's server.

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>

namespace korvel {

class TAuthorityGate {
public:
    static TAuthorityGate& Shared();

    // Waits until no key of another authority is being proven.
    void Enter(const std::string& AAuthority);
    void Leave();

    // Holds the gate for one authority for the life of the object.
    class TPass {
    public:
        TPass(TAuthorityGate& AGate, const std::string& AAuthority) : FGate(AGate) { FGate.Enter(AAuthority); }
        ~TPass() { FGate.Leave(); }
        TPass(const TPass&) = delete;
        TPass& operator=(const TPass&) = delete;

    private:
        TAuthorityGate& FGate;
    };

private:
    std::mutex FMutex;
    std::condition_variable FFree;
    std::string FAuthority;
    std::size_t FHolders = 0;
};

}  // namespace korvel
