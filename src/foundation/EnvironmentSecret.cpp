#include "foundation/EnvironmentSecret.h"

#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace korvel {

std::optional<std::string> TakeEnvironmentSecret(const char* AName)
{
    const char* value = std::getenv(AName);
    if (value == nullptr)
        return std::nullopt;
    std::string secret(value);
    // A starter may have put the variable in more than once; unsetenv takes out every copy, so
    // every copy is wiped.
    const std::size_t nameLength = std::strlen(AName);
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (std::strncmp(*entry, AName, nameLength) == 0 && (*entry)[nameLength] == '=') {
            char* bytes = *entry + nameLength + 1;
            ::explicit_bzero(bytes, std::strlen(bytes));
        }
    }
    ::unsetenv(AName);
    return secret;
}

}  // namespace korvel
