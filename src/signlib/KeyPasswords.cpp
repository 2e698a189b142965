/*
 * Turns a Windows-1251 password into the forms tried on a key: its UTF-8 conversion first, then
 * the raw bytes.
 */
#include "signlib/KeyPasswords.h"

#include "foundation/TextCodec.h"

#include <openssl/crypto.h>

namespace korvel::signlib {

TKeyPasswords KeyPasswordsFromAnsi(const char* AAnsiPassword)
{
    const TSecretText ansi(AAnsiPassword == nullptr ? "" : AAnsiPassword);
    TKeyPasswords passwords;
    passwords.push_back(Utf8SecretFromAnsi(ansi));
    // For a pure ASCII password both forms are the same bytes, so the list holds one entry and no
    // password is tried twice.
    if (!(passwords.front() == ansi))
        passwords.push_back(ansi);
    return passwords;
}

TSecretText Utf8SecretFromAnsi(const TSecretText& AAnsi)
{
    std::string utf8 = AnsiToUtf8(AAnsi.Text());
    TSecretText secret(utf8);
    OPENSSL_cleanse(utf8.data(), utf8.size());
    return secret;
}

}  // namespace korvel::signlib
