// korvel-update-standin: stands in for a new program delivered by an update. Asked --version, it
// prints its file name and the version KORVEL_STANDIN_VERSION names (default 0.0.0.1), or fails
// when that is "fail". Otherwise it writes its arguments, the password hand-over it was given and
// its session into the file that KORVEL_STANDIN_RECORD names, then ends.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

int main(int argc, char* argv[])
{
    if (argc == 2 && std::string(argv[1]) == "--version") {
        const char* version = std::getenv("KORVEL_STANDIN_VERSION");
        const std::string said = version != nullptr && *version != '\0' ? version : "0.0.0.1";
        if (said == "fail")
            return 1;
        const std::string name = argv[0];
        std::cout << name.substr(name.rfind('/') + 1) << ' ' << said << '\n';
        return 0;
    }
    const char* record = std::getenv("KORVEL_STANDIN_RECORD");
    if (record == nullptr || *record == '\0')
        return 2;
    const std::string temporary = std::string(record) + ".tmp";
    {
        std::ofstream out(temporary, std::ios::trunc);
        for (int index = 1; index < argc; ++index)
            out << "arg: " << argv[index] << "\n";
        const char* handover = std::getenv("KORVEL_HANDOVER");
        out << "handover: " << (handover != nullptr ? handover : "(unset)") << "\n";
        out << "session: " << ::getsid(0) << "\n";
    }
    // Whole or not at all, for the test that waits for it.
    return std::rename(temporary.c_str(), record) == 0 ? 0 : 1;
}
