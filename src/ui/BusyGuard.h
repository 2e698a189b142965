#pragma once

// Marks the window busy for one scope: loading keys, a key command or a step run when idle. The mark is
// cleared when the scope ends, also when the work throws, so a failed command does not lock the window.

namespace korvel::ui {

class TBusyGuard {
public:
    explicit TBusyGuard(bool& ABusy) : FBusy(ABusy) { FBusy = true; }
    ~TBusyGuard() { FBusy = false; }
    TBusyGuard(const TBusyGuard&) = delete;
    TBusyGuard& operator=(const TBusyGuard&) = delete;

private:
    bool& FBusy;
};

}  // namespace korvel::ui
