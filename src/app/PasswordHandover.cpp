/*
 * Turns a serial-to-password map into one base64 line and back, and picks the hand-over text a
 * process was started with. Encoding joins "serial=password" lines, each ending in CR LF,
 * scrambles them with the shared seed and base64-encodes the result. Decoding undoes those steps
 * in reverse order and splits each line at its first '='.
 */
#include "app/PasswordHandover.h"

#include "foundation/Base64.h"
#include "foundation/Constants.h"
#include "foundation/EnvironmentSecret.h"
#include "foundation/SecretScrambler.h"

#include <optional>
#include <sstream>
#include <utility>

namespace korvel {

std::string EncodePasswordHandover(const THandoverList& AList)
{
    if (AList.empty())
        return "";
    std::string lines;
    for (const auto& [serial, password] : AList)
        lines += serial + "=" + password + "\r\n";
    return Base64EncodeLine(HexScramble(lines, constants::HexScrambleSeed));
}

THandoverList DecodePasswordHandover(const std::string& AText)
{
    THandoverList list;
    std::istringstream lines(HexUnscramble(Base64Decode(AText), constants::HexScrambleSeed));
    for (std::string line; std::getline(lines, line);) {
        // getline splits on LF only, so the CR the encoder wrote is dropped here; without this
        // every password would end in CR.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const auto equals = line.find('=');
        // The split is at the first '=', so a password may itself hold '=': "A1=x=y" gives serial
        // "A1" and password "x=y". A later line with the same serial overwrites the earlier one.
        if (equals != std::string::npos)
            list[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return list;
}

std::string TakeHandoverText(const std::vector<std::string>& AArguments)
{
    if (std::optional<std::string> variable = TakeEnvironmentSecret(HandoverVariable); variable && !variable->empty())
        return std::move(*variable);
    if (!AArguments.empty() && !AArguments.front().empty() && AArguments.front() != AutoHideArgument)
        return AArguments.front();
    return "";
}

}  // namespace korvel
