/*
 * Turns a running AgentEnvironment into a JSON description for scripts and a text summary for
 * people, reading every value from the environment's accessors. EnvironmentJson builds an ordered
 * JSON object whose key order follows the order of insertion below, and WriteEnvironmentFile
 * passes that text to WriteFileAtomically with mode 0644. If that call reports failure,
 * WriteEnvironmentFile throws runtime_error. EnvironmentSummary gives the same servers, authority
 * and keys as aligned lines, with the password file named but not its contents.
 */
#include "EnvironmentFile.h"

#include "foundation/AtomicFile.h"
#include "foundation/Constants.h"

#include <nlohmann/json.hpp>

#include <sstream>
#include <stdexcept>

namespace korvel::test {

std::string EnvironmentJson(const AgentEnvironment& AEnvironment)
{
    // ordered_json keeps insertion order, so the file lists its fields exactly as written here;
    // with no keys, "keys" is an empty array.
    nlohmann::ordered_json keys = nlohmann::ordered_json::array();
    for (const DemoKey& key : AEnvironment.Keys())
        keys.push_back({{"file", key.File.string()}, {"serial", key.Serial}, {"commonName", key.CommonName}});
    // redisHost is always the fixed loopback address, not a value taken from the environment.
    const nlohmann::ordered_json description = {
        {"programData", AEnvironment.ProgramDataFolder()},
        {"redisHost", "127.0.0.1"},
        {"redisPort", AEnvironment.RedisPort()},
        {"redisTls", AEnvironment.RedisTls()},
        {"webUrl", AEnvironment.WebUrl()},
        {"tlsCaFile", AEnvironment.TlsCaFile().string()},
        {"tsaUrl", AEnvironment.TsaUrl()},
        {"ocspUrl", AEnvironment.OcspUrl()},
        {"authority", AEnvironment.AuthorityName()},
        {"signingCaFile", AEnvironment.SigningCaFile().string()},
        {"passwordFile", AEnvironment.PasswordFile().string()},
        {"keys", keys},
        {"revokedKey", AEnvironment.RevokedKey().File.string()},
        {"unknownKey", AEnvironment.UnknownKey().File.string()},
    };
    // Indented by two spaces and ended with a newline.
    return description.dump(2) + "\n";
}

void WriteEnvironmentFile(const std::filesystem::path& AFile, const AgentEnvironment& AEnvironment)
{
    if (!WriteFileAtomically(AFile.string(), EnvironmentJson(AEnvironment), 0644))
        throw std::runtime_error("cannot write " + AFile.string());
}

std::string EnvironmentSummary(const AgentEnvironment& AEnvironment)
{
    std::ostringstream text;
    // " TLS" is added only when Redis uses TLS, and both Redis user names come from the shared
    // constants.
    text << "redis-server   127.0.0.1:" << AEnvironment.RedisPort() << (AEnvironment.RedisTls() ? " TLS" : "")
         << " (users " << constants::RedisUser << " and " << constants::RedisTestUser << ")\n"
         << "web server     " << AEnvironment.WebUrl() << " (authority list, certificates file)\n"
         << "time stamps    " << AEnvironment.TsaUrl() << '\n'
         << "OCSP           " << AEnvironment.OcspUrl() << '\n'
         << "TLS CA         " << AEnvironment.TlsCaFile().string() << " (the web server's and Redis's)\n"
         << "config.ini     " << AEnvironment.ProgramDataFolder() << "config.ini\n"
         << "authority      " << AEnvironment.AuthorityName() << " (CA certificate "
         << AEnvironment.SigningCaFile().string() << ")\n";
    // One line per demo key; with no keys this section is empty and the revoked and unknown key
    // lines follow directly.
    for (const DemoKey& key : AEnvironment.Keys())
        text << "key            " << key.File.string() << "  serial " << key.Serial << "  " << key.CommonName << '\n';
    text << "revoked key    " << AEnvironment.RevokedKey().File.string() << '\n'
         << "unknown key    " << AEnvironment.UnknownKey().File.string() << '\n';
    text << "key password   in " << AEnvironment.PasswordFile().string() << '\n';
    return text.str();
}

}  // namespace korvel::test
