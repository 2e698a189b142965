/*
 * Gathers the automatic update settings and decides whether a check may run at a local time:
 * AutoUpdate off forbids every check, and Planner off allows any hour.
 */
#include "app/UpdateSchedule.h"

#include "foundation/Param.h"

namespace korvel {

TUpdateSchedule ReadUpdateSchedule()
{
    TUpdateSchedule schedule;
    schedule.AutoUpdate = TParam::GetAutoUpdate();
    schedule.Planner = TParam::GetAutoUpdatePlanner();
    schedule.From = TParam::GetAutoUpdateFrom();
    schedule.To = TParam::GetAutoUpdateTo();
    schedule.OnlyWorkDay = TParam::GetAutoUpdateOnlyWorkDay();
    return schedule;
}

bool UpdateCheckAllowed(const TUpdateSchedule& ASchedule, const std::tm& ALocal)
{
    if (!ASchedule.AutoUpdate)
        return false;
    if (!ASchedule.Planner)
        return true;
    // tm_wday 0 is Sunday and 6 is Saturday.
    const bool weekend = ALocal.tm_wday == 0 || ALocal.tm_wday == 6;
    if (ASchedule.OnlyWorkDay && weekend)
        return false;
    // Hours are half-open: From 10 and To 11 allow 10:00 to 10:59, and From >= To allows none.
    return ALocal.tm_hour >= ASchedule.From && ALocal.tm_hour < ASchedule.To;
}

}  // namespace korvel
