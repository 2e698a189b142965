/*
 * Reads a secret from a file, or from standard input when the path is "-", and raises EUsage
 * naming the option when the file cannot be opened or yields nothing.
 */
#include "SecretFile.h"

#include "CommandOptions.h"

#include "foundation/FileErrorText.h"

#include <cerrno>
#include <fstream>
#include <iostream>
#include <iterator>

namespace korvel::cli {

namespace {

std::string ReadWhole(std::istream& AIn)
{
    return {std::istreambuf_iterator<char>(AIn), std::istreambuf_iterator<char>()};
}

}  // namespace

std::string ReadSecretFile(const std::string& AOption, const std::string& APath)
{
    std::string text;
    if (APath == "-") {
        text = ReadWhole(std::cin);
    } else {
        std::ifstream in(APath, std::ios::binary);
        if (!in)
            throw EUsage(AOption + ": не вдалося прочитати \"" + APath + "\": " + FileErrorReason(errno));
        text = ReadWhole(in);
    }
    // LF is dropped before CR, so "pw\r\n" and "pw\n" both give "pw", while "pw\n\n" keeps one LF.
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    if (!text.empty() && text.back() == '\r')
        text.pop_back();
    if (text.empty())
        throw EUsage(AOption + ": \"" + APath + "\" не містить пароля");
    return text;
}

}  // namespace korvel::cli
