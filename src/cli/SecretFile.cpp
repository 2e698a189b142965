#include "SecretFile.h"

#include "CommandOptions.h"

#include <cerrno>
#include <cstring>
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
            throw EUsage(AOption + ": cannot read \"" + APath + "\": " + std::strerror(errno));
        text = ReadWhole(in);
    }
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    if (!text.empty() && text.back() == '\r')
        text.pop_back();
    if (text.empty())
        throw EUsage(AOption + ": \"" + APath + "\" holds no password");
    return text;
}

}  // namespace korvel::cli
