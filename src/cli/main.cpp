// korvelctl: the operators' and tests' command-line tool. This file only dispatches to the command groups, which
// the table in CommandRegistry.cpp lists.

#include "CommandRegistry.h"
#include "UsageText.h"
#include "foundation/BrokenPipe.h"
#include "foundation/CoreDumps.h"
#include "foundation/LargeBlocks.h"
#include "foundation/ProcessInfo.h"

#include <algorithm>
#include <exception>
#include <iostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using namespace korvel::cli;

// Where the commands' descriptions begin in the help.
constexpr std::size_t SummaryColumn = 22;

// One key's options, shared by agent --key, key add, key edit and sign.
constexpr std::pair<std::string_view, std::string_view> KeyOptionHelp[] = {
    {"--creator NAME", "the authority that issued the key, as its list names it"},
    {"--file PATH", "a key file (PKCS#12, PKCS#8, JKS)"},
    {"--device-type TYPE --device DEVICE",
     "a key on a token: a name or a 0-based index of each list (sign --list-media)"},
    {"--login ID --token-env VAR",
     "a cloud key: its key id or the owner's DRFO code, and the variable that holds its access token"},
    {"--login USER", "the user of a network key device"},
    {"--edrpou CODE", "the owner's organisation code"},
    {"--password-env VAR", "the password or PIN from an environment variable"},
    {"--password-file PATH|-",
     "the password or PIN from a file without one trailing line end; \"-\": standard input. Never on the "
     "command line, which every local user can read"},
};

// Wrapped like a synopsis, so each example's bracketed groups stay together on a line where they
// fit.
constexpr std::string_view Examples[] = {
    "korvelctl secret encipher --file -",
    "korvelctl key add --creator NAME --file key.p12 --password-file pass.txt --save-password --auto-start",
    "korvelctl key list",
    "korvelctl sign --creator NAME --file key.p12 --password-env KEY_PASSWORD",
    "korvelctl agent",
    "korvelctl server watch --ack --count 1",
    "korvelctl server send CLIENT_ID SIGN --serial SN --data VEVTVA== --data-only",
    "korvelctl server send CLIENT_ID LOG --serial SN --data-only | base64 -d",
};

// The lines of a text, without their line ends.
std::vector<std::string_view> Lines(std::string_view AText)
{
    std::vector<std::string_view> lines;
    while (!AText.empty()) {
        // find gives npos when no line end is left, so min makes the last line run to the end of
        // the text.
        const size_t end = std::min(AText.find('\n'), AText.size());
        lines.push_back(AText.substr(0, end));
        // A trailing line end leaves the text empty and ends the loop, so "a\nb\n" gives two
        // lines, while an empty line in the middle is kept.
        AText.remove_prefix(std::min(end + 1, AText.size()));
    }
    return lines;
}

void PrintLines(std::ostream& AOut, const std::vector<std::string>& ALines)
{
    for (const std::string& line : ALines)
        AOut << line << '\n';
}

// "  " + the command, its description from SummaryColumn on; a long command has its description below it.
void PrintSummary(std::ostream& AOut, std::string_view ACommand, std::string_view AText, std::size_t AWidth)
{
    std::string prefix = "  " + std::string(ACommand);
    // From 21 columns on, no blank is left before SummaryColumn, so the command gets a line of its
    // own; "  --password-env VAR" is 20 columns and keeps its description beside it.
    if (Columns(prefix) + 1 >= SummaryColumn) {
        AOut << prefix << '\n';
        prefix.clear();
    }
    // Padding to SummaryColumn, which is also the wrap indent, lines up the continued description
    // lines under the first.
    prefix.resize(SummaryColumn, ' ');
    PrintLines(AOut, WrapWords(prefix, AText, SummaryColumn, AWidth));
}

void PrintUsage(std::ostream& AOut)
{
    // Every section is wrapped to this one width.
    const std::size_t width = HelpWidth();
    AOut << "usage: korvelctl COMMAND [ARGUMENTS]\n       korvelctl --version | --help\n\nCommands:\n";
    for (const TCommandGroup& group : CommandGroups())
        for (std::string_view line : Lines(group.Summary)) {
            // Each summary line splits at its first tab; a line without a tab gets an empty
            // description.
            const size_t tab = std::min(line.find('\t'), line.size());
            PrintSummary(AOut, line.substr(0, tab), line.substr(std::min(tab + 1, line.size())), width);
        }
    AOut << "\nSynopsis:\n";
    for (const TCommandGroup& group : CommandGroups())
        for (std::string_view line : Lines(group.Usage))
            PrintLines(AOut, WrapSynopsis("  korvelctl ", line, UsageIndent + 2, width));
    AOut << "\nA key's options (agent --key, key add, key edit, sign):\n";
    for (const auto& [option, text] : KeyOptionHelp)
        PrintSummary(AOut, option, text, width);
    AOut << "\nExamples:\n";
    for (std::string_view example : Examples)
        PrintLines(AOut, WrapSynopsis("  ", example, 6, width));
    AOut << '\n';
    PrintLines(AOut,
               WrapWords("", "Exit status: 0 done, 1 failed (the reason on standard error), 2 bad usage.", 0, width));
}

}  // namespace

int main(int argc, char** argv)
{
    korvel::TurnOffCoreDumps();
    korvel::IgnoreBrokenPipe();
    korvel::ReturnLargeBlocksToSystem();
    const std::vector<std::string> args(argv + 1, argv + argc);
    // With no arguments the help goes to standard error with ExitUsage, while an explicit help
    // request prints it to standard output and succeeds.
    if (args.empty()) {
        PrintUsage(std::cerr);
        return ExitUsage;
    }
    if (args[0] == "help" || args[0] == "--help" || args[0] == "-h") {
        PrintUsage(std::cout);
        return ExitOk;
    }
    if (args[0] == "--version") {
        std::cout << "korvelctl " << korvel::GetAppVersion() << '\n';
        return ExitOk;
    }
    // Null means no registered group has this name.
    const TCommandGroup* group = FindCommandGroup(args[0]);
    if (group == nullptr) {
        std::cerr << "korvelctl: невідома команда \"" << args[0] << "\"\n";
        PrintUsage(std::cerr);
        return ExitUsage;
    }
    try {
        // The group gets only the arguments after its name, so RunServer sees "send" or "watch" at
        // index 0.
        return group->Run(std::vector<std::string>(args.begin() + 1, args.end()));
    } catch (const std::exception& e) {
        std::cerr << "korvelctl " << group->Name << ": " << e.what() << '\n';
        return ExitFailure;
    }
}
