#include "app/AuthorityGate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace korvel {
namespace {

using namespace std::chrono_literals;

// Two keys of one authority are proven at once; a key of another authority (a device key loaded
// in its turn) waits until they are done, and then goes alone.
TEST(AuthorityGate, OneAuthorityAtATimeAnyNumberOfItsKeys)
{
    TAuthorityGate gate;
    gate.Enter("A");
    std::atomic<bool> secondA{false}, enteredB{false};
    std::thread a([&] {
        const TAuthorityGate::TPass pass(gate, "A");
        secondA = true;
        std::this_thread::sleep_for(50ms);
    });
    std::thread b([&] {
        const TAuthorityGate::TPass pass(gate, "B");
        enteredB = true;
    });
    while (!secondA)
        std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(enteredB) << "another authority's key went while A's were under way";
    gate.Leave();
    a.join();
    b.join();
    EXPECT_TRUE(enteredB);
}

}  // namespace
}  // namespace korvel
