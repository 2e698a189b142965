#pragma once

// A request's data can be megabytes of base64 in one JSON string. A JSON parser collects such a
// string byte by byte in buffers of its own that double as they grow, several times the text's
// size at once; taken out of the text beforehand, the string is copied once.

#include <cstddef>
#include <string>
#include <vector>

namespace korvel {

struct TLongJsonString {
    std::size_t Token = 0;  // which string in the text (keys included), counted from 0
    std::string Text;
};

// Takes every long string value of printable ASCII (escapes of one character allowed: base64 in
// lines) out of AJsonText, unescaped, leaving "" in its place, and returns them in order. The text is rewritten in
// place. Invalid JSON stays as invalid as it was; what is taken out is valid string content wherever it stood.
std::vector<TLongJsonString> TakeLongJsonStrings(std::string& AJsonText);

}  // namespace korvel
