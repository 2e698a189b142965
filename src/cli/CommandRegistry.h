#pragma once

// korvelctl's command groups ("agent", "key", "secret", "server", "sign"). Each group lives in a file of its own
// and hands out its description through a function declared below; one table in CommandRegistry.cpp lists them
// all, so nothing depends on the order in which static objects are constructed. A new group: its file, its
// function here and its row in the table.

#include <string>
#include <string_view>
#include <vector>

namespace korvel::cli {

// Exit codes of every command.
constexpr int ExitOk = 0;
constexpr int ExitFailure = 1;  // the command could not do its work; a message is on stderr
constexpr int ExitUsage = 2;    // bad usage; the usage is on stderr

struct TCommandGroup {
    std::string_view Name;
    // One line per command, without "korvelctl ": e.g. "secret encipher TEXT".
    std::string_view Usage;
    // Receives the arguments after the group's name. Exceptions that escape become ExitFailure with their message.
    int (*Run)(const std::vector<std::string>& AArgs);
    // One line per command for the help: the command's words, a tab, what it does.
    std::string_view Summary;
};

// Each group's description, defined in its own file (AgentCommand.cpp ...).
const TCommandGroup& AgentCommandGroup();
const TCommandGroup& KeyCommandGroup();
const TCommandGroup& SecretCommandGroup();
const TCommandGroup& ServerCommandGroup();
const TCommandGroup& SignCommandGroup();

// Nullptr when no group has that name.
const TCommandGroup* FindCommandGroup(std::string_view AName);
// In the table's order, which is by name: the help lists them so.
std::vector<TCommandGroup> CommandGroups();

// Writes "usage: korvelctl " + each line of AGroup's usage, wrapped, to stderr and returns ExitUsage.
int UsageError(const TCommandGroup& AGroup);

}  // namespace korvel::cli
