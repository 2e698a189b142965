#pragma once

// The key list disabled for the life of the object, and enabled again however the work ends.

#include "app/UserInterface.h"

namespace korvel {

class TKeyListLock {
public:
    explicit TKeyListLock(IUserInterface& AUserInterface) : FUserInterface(AUserInterface)
    {
        FUserInterface.SetKeyListEnabled(false);
    }
    ~TKeyListLock() { FUserInterface.SetKeyListEnabled(true); }
    TKeyListLock(const TKeyListLock&) = delete;
    TKeyListLock& operator=(const TKeyListLock&) = delete;

private:
    IUserInterface& FUserInterface;
};

}  // namespace korvel
