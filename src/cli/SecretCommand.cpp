// korvelctl secret: enciphers and deciphers the stored secrets (the Redis passwords), for operators who
// set REDIS_PASSWORD / REDIS_TEST_PASSWORD in config.ini or the build settings.

#include "CommandOptions.h"
#include "CommandRegistry.h"
#include "SecretFile.h"

#include "foundation/SecretScrambler.h"

#include <iostream>

namespace korvel::cli {

namespace {

int RunSecret(const std::vector<std::string>& AArgs);

const TCommandGroup SecretGroup{
    "secret",
    "secret encipher TEXT\n"
    "secret encipher --file PATH|-\n"
    "secret decipher TEXT",
    RunSecret,
    "secret encipher\tprint the enciphered form of TEXT for config.ini's REDIS_PASSWORD, on one line; --file: "
    "of a file's text, or standard input's with \"-\", without one trailing line end (unseen by other local users)\n"
    "secret decipher\tprint the secret that an enciphered form holds"};

// The text to encipher: the argument, or the file's that "--file PATH" names.
std::string PlainText(const std::vector<std::string>& AArgs)
{
    if (AArgs.size() == 3 && AArgs[1] == "--file")
        return ReadSecretFile("--file", AArgs[2]);
    if (AArgs.size() != 2 || AArgs[1] == "--file")
        throw EUsage("secret encipher приймає TEXT або --file PATH|-");
    return AArgs[1];
}

int RunSecret(const std::vector<std::string>& AArgs)
{
    if (AArgs.size() >= 2 && AArgs[0] == "encipher") {
        try {
            // Throws with its reason when the text cannot be enciphered; main prints it and exits with ExitFailure.
            std::cout << EncipherStoredSecret(PlainText(AArgs)) << '\n';
        } catch (const EUsage& error) {
            return ReportUsage(SecretGroup, error);
        }
        return ExitOk;
    }
    if (AArgs.size() == 2 && AArgs[0] == "decipher") {
        std::cout << DecipherStoredSecret(AArgs[1]) << '\n';
        return ExitOk;
    }
    return UsageError(SecretGroup);
}

}  // namespace

const TCommandGroup& SecretCommandGroup()
{
    return SecretGroup;
}

}  // namespace korvel::cli
