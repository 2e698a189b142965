/*
 * Builds an environment ready for exec. ChildEnvironment copies this process's variables except
 * every name listed in AChanges, then appends the changes that have values. NullTerminated turns
 * the strings into exec's pointer array.
 */
#include "foundation/ChildEnvironment.h"

#include <cstring>

extern char** environ;

namespace korvel {

std::vector<std::string> ChildEnvironment(const std::map<std::string, std::string>& AChanges)
{
    std::vector<std::string> entries;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const char* equals = std::strchr(*entry, '=');
        // An entry without "=" gets an empty name, so it is kept unless AChanges has the empty
        // name.
        const std::string name(*entry, equals != nullptr ? static_cast<std::size_t>(equals - *entry) : 0);
        if (!AChanges.contains(name))
            entries.emplace_back(*entry);
    }
    for (const auto& [name, value] : AChanges)
        if (!value.empty())
            entries.push_back(name + "=" + value);
    return entries;
}

std::vector<char*> NullTerminated(const std::vector<std::string>& ATexts)
{
    std::vector<char*> pointers;
    for (const std::string& text : ATexts)
        pointers.push_back(const_cast<char*>(text.c_str()));
    // The pointers point into the strings of ATexts, so ATexts must stay unchanged until exec.
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace korvel
