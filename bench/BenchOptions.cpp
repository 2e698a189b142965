/*
 * Shared helpers of the benchmark programs. Command-line options are parsed in name and value
 * pairs, and a callback claims the names it knows. A number check refuses anything that is not
 * positive. A main wrapper turns any std::exception from the program's body into a message on
 * stderr and exit status 1.
 */
#include "BenchOptions.h"

#include "foundation/BrokenPipe.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace korvel::bench {

std::size_t PositiveNumber(const std::string& AText, const char* AUsage)
{
    // strtol gives 0 for text with no leading digits, so "abc" is refused just as "0" and "-5"
    // are.
    const long value = std::strtol(AText.c_str(), nullptr, 10);
    if (value <= 0)
        throw std::invalid_argument("not a positive number: " + AText + "\n" + AUsage);
    return static_cast<std::size_t>(value);
}

void ForEachOption(int AArgc, char** AArgv, const char* AUsage,
                   const std::function<bool(const std::string& AName, const std::string& AValue)>& AOption)
{
    for (int i = 1; i < AArgc; ++i) {
        const std::string name = AArgv[i];
        if (name == "--help" || name == "-h") {
            std::fputs(AUsage, stdout);
            std::exit(0);
        }
        // Every option takes exactly one value. An option in last place with nothing after it
        // throws, and so does a name the callback rejects by returning false.
        if (i + 1 >= AArgc || !AOption(name, AArgv[i + 1]))
            throw std::invalid_argument("unknown or incomplete option " + name + "\n" + AUsage);
        ++i;
    }
}

int RunBenchMain(const char* AProgram, const std::function<int()>& ABody)
{
    IgnoreBrokenPipe();
    try {
        return ABody();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s: %s\n", AProgram, error.what());
        return 1;
    }
}

}  // namespace korvel::bench
