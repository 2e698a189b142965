/*
 * Parsing helpers for korvelctl commands: usage errors printed under the group's name, integers
 * that must fill the whole text, and an option reader that steps through the arguments as names
 * and their values.
 */
#include "CommandOptions.h"

#include <charconv>
#include <iostream>

namespace korvel::cli {

int ReportUsage(const TCommandGroup& AGroup, const EUsage& AError)
{
    std::cerr << "korvelctl " << AGroup.Name << ": " << AError.what() << '\n';
    return UsageError(AGroup);
}

std::optional<std::int64_t> ParseInt64(const std::string& AText)
{
    std::int64_t value = 0;
    const char* end = AText.data() + AText.size();
    const auto [stop, error] = std::from_chars(AText.data(), end, value);
    // from_chars stops at the first character that is not a digit, so "12x" stops before the 'x'
    // and is refused; a leading '+' or space fails too.
    if (AText.empty() || error != std::errc() || stop != end)
        return std::nullopt;
    return value;
}

std::int64_t PositiveNumber(const std::string& AOption, const std::string& AText)
{
    const auto value = ParseInt64(AText);
    if (!value || *value <= 0)
        throw EUsage(AOption + " потребує цілого числа, більшого за 0, а не \"" + AText + "\"");
    return *value;
}

std::optional<std::string> TOptionReader::NextName()
{
    if (FNext >= FArgs.size())
        return std::nullopt;
    const std::string& name = FArgs[FNext++];
    // Any argument that does not start with "--" where a name is expected is refused as
    // superfluous.
    if (name.rfind("--", 0) != 0)
        throw EUsage("зайвий аргумент \"" + name + "\"");
    return name;
}

const std::string& TOptionReader::Value(const std::string& AName)
{
    if (FNext >= FArgs.size())
        throw EUsage(AName + " потребує значення");
    // The value is taken as it stands, even when it begins with "--".
    return FArgs[FNext++];
}

}  // namespace korvel::cli
