// Any bytes as an update package from the maker's web server: the zip reader with its size caps,
// the manifest, the hashes, the lookup of the program entries and the check that each is a program
// for this machine. A package is refused by an exception; nothing may crash, hang, read outside the
// input or hold more memory than the caps allow (the seeds include zip bombs).

#include "app/UpdatePackage.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize)
{
    try {
        korvel::CheckUpdatePackage(std::string_view(reinterpret_cast<const char*>(AData), ASize),
                                   korvel::TUpdatePolicy{"", "0.1.0.1"});
    } catch (const std::exception&) {
    }
    return 0;
}
