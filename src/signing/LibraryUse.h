#pragma once

// Who is inside the signing library. A signer stays inside for a whole key load or signature;
// finalising the library waits until every one has left and lets no one in meanwhile, so no
// thread is ever half way through calls into a library that is being finalised and unloaded.

#include "signing/LibraryBinding.h"

#include <condition_variable>
#include <functional>
#include <mutex>

namespace korvel {

class TLibraryUse {
public:
    // The library's table with the caller counted in; nullptr (and not counted) while the library
    // is not initialised or is being finalised.
    const TEUSignInterface* Enter();
    void Leave();
    // Keeps newcomers out, waits until nobody is inside, then runs AClose (outside the lock, so
    // newcomers are turned away rather than kept waiting).
    void CloseWhenIdle(const std::function<void()>& AClose);

private:
    std::mutex FLock;
    std::condition_variable FIdle;
    int FInside = 0;
    bool FClosing = false;
};

// Inside the library for as long as the object lives.
class TLibraryScope {
public:
    TLibraryScope();
    ~TLibraryScope();
    TLibraryScope(const TLibraryScope&) = delete;
    TLibraryScope& operator=(const TLibraryScope&) = delete;

    // nullptr when the library could not be entered.
    const TEUSignInterface* Library() const { return FLibrary; }

private:
    const TEUSignInterface* FLibrary;
};

}  // namespace korvel
