// Any bytes as an update package from the maker's web server: the zip reader, the lookup of the
// program entries and the check that each is a program for this machine. A package is refused by
// an exception; nothing may crash, hang or read outside the input.

#include "app/UpdatePackage.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize)
{
    try {
        korvel::CheckUpdatePackage(std::string_view(reinterpret_cast<const char*>(AData), ASize), "");
    } catch (const std::exception&) {
    }
    return 0;
}
