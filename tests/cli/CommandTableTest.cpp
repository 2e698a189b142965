// korvelctl's command table: every group is there in the library the tests link, in the order the help lists
// them, and each is found by its name.

#include "cli/CommandRegistry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvel::cli {
namespace {

TEST(CommandTable, ListsEveryGroupByNameAndFindsEachOfThem)
{
    std::vector<std::string> names;
    for (const TCommandGroup& group : CommandGroups()) {
        names.emplace_back(group.Name);
        const TCommandGroup* found = FindCommandGroup(group.Name);
        ASSERT_NE(found, nullptr) << group.Name;
        EXPECT_EQ(found->Run, group.Run) << group.Name;
    }
    EXPECT_EQ(names, (std::vector<std::string>{"agent", "key", "secret", "server", "sign"}));
}

TEST(CommandTable, AnUnknownNameFindsNoGroup)
{
    EXPECT_EQ(FindCommandGroup("signs"), nullptr);
    EXPECT_EQ(FindCommandGroup(""), nullptr);
}

}  // namespace
}  // namespace korvel::cli
