#pragma once

// When the automatic update check may run: the settings of config.ini, read afresh at every check
// so that a change through the menu or the schedule dialog applies from the next check on.

#include <ctime>

namespace korvel {

struct TUpdateSchedule {
    bool AutoUpdate = true;
    bool Planner = false;
    int From = 10;  // first hour in which a check may run
    int To = 11;    // first hour in which checks no longer run
    bool OnlyWorkDay = true;
};

// The schedule as config.ini holds it now.
TUpdateSchedule ReadUpdateSchedule();

// Whether a check due at ALocal (local time) runs.
bool UpdateCheckAllowed(const TUpdateSchedule& ASchedule, const std::tm& ALocal);

}  // namespace korvel
