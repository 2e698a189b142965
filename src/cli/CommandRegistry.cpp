/*
 * Looks up korvelctl's command groups through one table of accessor functions and prints a group's
 * usage. FindCommandGroup and CommandGroups walk the same table. UsageError splits the group's
 * Usage on newlines and puts "usage: " only before the first line.
 */
#include "CommandRegistry.h"

#include "UsageText.h"

#include <algorithm>
#include <iostream>
#include <string>

namespace korvel::cli {

namespace {

// Functions rather than the objects themselves: the table may then be read at any time, also before main.
using TCommandGroupOf = const TCommandGroup& (*)();

constexpr TCommandGroupOf CommandTable[] = {
    AgentCommandGroup, KeyCommandGroup, SecretCommandGroup, ServerCommandGroup, SignCommandGroup,
};

}  // namespace

const TCommandGroup* FindCommandGroup(std::string_view AName)
{
    for (const TCommandGroupOf groupOf : CommandTable)
        if (groupOf().Name == AName)
            return &groupOf();
    return nullptr;
}

std::vector<TCommandGroup> CommandGroups()
{
    std::vector<TCommandGroup> groups;
    for (const TCommandGroupOf groupOf : CommandTable)
        groups.push_back(groupOf());
    return groups;
}

int UsageError(const TCommandGroup& AGroup)
{
    std::string_view usage = AGroup.Usage;
    std::string prefix = "usage: ";
    while (!usage.empty()) {
        // find gives npos when no newline remains, so min clamps end to the last line's size;
        // "a\nbc" gives end 1, then 2.
        const size_t end = std::min(usage.find('\n'), usage.size());
        for (const std::string& line : WrapSynopsis(prefix + "korvelctl ", usage.substr(0, end), UsageIndent))
            std::cerr << line << '\n';
        prefix = "       ";
        // end + 1 skips the newline; the clamp empties usage after the last line, which ends the
        // loop.
        usage.remove_prefix(std::min(end + 1, usage.size()));
    }
    return ExitUsage;
}

}  // namespace korvel::cli
