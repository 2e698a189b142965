#pragma once

// korvelctl's usage and help laid out for an 80-column terminal: a synopsis is broken between its words and
// option groups ("[...]", "(...)"), inside a group only when the group alone is wider than a line; a description is
// broken between words.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace korvel::cli {

constexpr std::size_t UsageWidth = 80;
// Where a synopsis's continued lines begin: under the command, past "usage: korvelctl".
constexpr std::size_t UsageIndent = 11;

// The help's width: COLUMNS when it is narrower than UsageWidth, never below 60.
std::size_t HelpWidth();

// APrefix + ASynopsis, continued on lines indented by AIndent blanks.
std::vector<std::string> WrapSynopsis(std::string_view APrefix, std::string_view ASynopsis, std::size_t AIndent,
                                      std::size_t AWidth = UsageWidth);

// APrefix + AText, continued on lines indented by AIndent blanks.
std::vector<std::string> WrapWords(std::string_view APrefix, std::string_view AText, std::size_t AIndent,
                                   std::size_t AWidth = UsageWidth);

// The columns a UTF-8 text takes: one per character.
std::size_t Columns(std::string_view AText);

}  // namespace korvel::cli
