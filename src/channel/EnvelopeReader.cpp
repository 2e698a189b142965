/*
 * Parses an envelope through nlohmann's SAX interface and keeps only the members of the top-level
 * object, each as a kind plus text. Nested values are walked over, and numbers keep the digits
 * they were written with. The rvalue Parse first takes long strings out of the text with
 * TakeLongJsonStrings, and the handler puts them back by counting string tokens. The readers look
 * members up by name and throw EEnvelopeError naming the member when it is missing or of the wrong
 * kind.
 */
#include "channel/EnvelopeReader.h"

#include "channel/LongJsonStrings.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <nlohmann/json.hpp>

namespace korvel {
namespace {

using json = nlohmann::json;

// Collects the members of the outermost object; nested values are walked over, not kept.
class TTopLevelSax {
public:
    // The long strings are expected in text order, with Token counted over every string the parser
    // gives, keys included, as FToken counts them.
    explicit TTopLevelSax(std::vector<TLongJsonString> ALongStrings = {}) : FLongStrings(std::move(ALongStrings)) {}

    std::map<std::string, TEnvelopeReader::TMember> Members;
    bool RootIsObject = false;

    bool null() { return Value(TEnvelopeReader::TKind::Null, ""); }
    bool boolean(bool AValue) { return Value(TEnvelopeReader::TKind::Boolean, AValue ? "true" : "false"); }
    // Integers within 64 bits come back as the same digits. A larger integer reaches number_float
    // with its original text, which is how a 30-digit serial keeps every digit.
    bool number_integer(json::number_integer_t AValue)
    {
        return Value(TEnvelopeReader::TKind::Number, std::to_string(AValue));
    }
    bool number_unsigned(json::number_unsigned_t AValue)
    {
        return Value(TEnvelopeReader::TKind::Number, std::to_string(AValue));
    }
    bool number_float(json::number_float_t, const std::string& AText)
    {
        return Value(TEnvelopeReader::TKind::Number, AText);
    }
    // The parser's own buffer is handed over: a big data member is not copied again.
    bool string(std::string& AValue)
    {
        // Each string value, like each key, takes the next token number. When that number matches
        // the next long string, that string's text is used instead of what the parser read.
        const std::size_t token = FToken++;
        if (FNextLong < FLongStrings.size() && FLongStrings[FNextLong].Token == token)
            return Value(TEnvelopeReader::TKind::String, std::move(FLongStrings[FNextLong++].Text));
        return Value(TEnvelopeReader::TKind::String, std::move(AValue));
    }
    bool binary(json::binary_t&) { return Value(TEnvelopeReader::TKind::String, ""); }
    bool start_object(std::size_t)
    {
        // The object opened at depth 0 is the root. A nested object or array is recorded only as
        // its kind under the current key, and the values inside it are not kept because FDepth is
        // then above 1.
        if (FDepth == 0)
            RootIsObject = true;
        else
            Value(TEnvelopeReader::TKind::Object, "");
        ++FDepth;
        return true;
    }
    bool end_object()
    {
        --FDepth;
        return true;
    }
    bool start_array(std::size_t)
    {
        // A root array stays at depth 0 with RootIsObject false, so ReaderOf throws for it.
        Value(TEnvelopeReader::TKind::Array, "");
        ++FDepth;
        return true;
    }
    bool end_array()
    {
        --FDepth;
        return true;
    }
    bool key(std::string& AName)
    {
        ++FToken;
        // Only top-level names become FKey, so a nested object's keys never replace the member
        // name.
        if (FDepth == 1)
            FKey = AName;
        return true;
    }
    // Returning false makes sax_parse return false, which ReaderOf turns into nothing.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

private:
    bool Value(TEnvelopeReader::TKind AKind, std::string AText)
    {
        // A repeated top-level name keeps its last value.
        if (FDepth == 1 && RootIsObject)
            Members[FKey] = {AKind, std::move(AText)};
        return true;
    }

    int FDepth = 0;
    std::string FKey;
    std::vector<TLongJsonString> FLongStrings;  // taken out of the text, in its order
    std::size_t FNextLong = 0;
    std::size_t FToken = 0;  // strings the parser has given, keys included
};

std::optional<TEnvelopeReader> ReaderOf(const std::string& AText, TTopLevelSax& ASax)
{
    // Text that is not JSON gives nothing, while JSON that is not an object throws.
    if (!json::sax_parse(AText, &ASax))
        return std::nullopt;
    if (!ASax.RootIsObject)
        throw EEnvelopeError("JSON value is not an object");
    return TEnvelopeReader::FromMembers(std::move(ASax.Members));
}

}  // namespace

std::optional<TEnvelopeReader> TEnvelopeReader::Parse(const std::string& AText)
{
    TTopLevelSax sax;
    return ReaderOf(AText, sax);
}

std::optional<TEnvelopeReader> TEnvelopeReader::Parse(std::string&& AText)
{
    // TakeLongJsonStrings rewrites AText before the parser sees it, so the parser reads the
    // shortened text.
    TTopLevelSax sax(TakeLongJsonStrings(AText));
    return ReaderOf(AText, sax);
}

TEnvelopeReader TEnvelopeReader::FromMembers(std::map<std::string, TMember> AMembers)
{
    TEnvelopeReader reader;
    reader.FMembers = std::move(AMembers);
    return reader;
}

bool TEnvelopeReader::Has(const std::string& AName) const
{
    return FMembers.count(AName) != 0;
}

std::optional<TEnvelopeReader::TKind> TEnvelopeReader::KindOf(const std::string& AName) const
{
    const auto member = FMembers.find(AName);
    return member == FMembers.end() ? std::nullopt : std::optional<TKind>(member->second.Kind);
}

const TEnvelopeReader::TMember& TEnvelopeReader::Find(const std::string& AName) const
{
    const auto member = FMembers.find(AName);
    if (member == FMembers.end())
        throw EEnvelopeError("Value '" + AName + "' not found");
    return member->second;
}

const TEnvelopeReader::TMember& TEnvelopeReader::FindText(const std::string& AName) const
{
    const TMember& member = Find(AName);
    // Numbers count as text, so a numeric key or serial reads as its written digits.
    if (member.Kind != TKind::String && member.Kind != TKind::Number)
        throw EEnvelopeError("Value '" + AName + "' is not a string or a number");
    return member;
}

std::string TEnvelopeReader::ReadText(const std::string& AName) const
{
    return FindText(AName).Text;
}

std::string TEnvelopeReader::TakeText(const std::string& AName)
{
    // The member keeps its kind but its text is moved out, so a later ReadText of it gives "".
    return std::move(const_cast<TMember&>(FindText(AName)).Text);
}

bool TEnvelopeReader::ReadBoolean(const std::string& AName) const
{
    const TMember& member = Find(AName);
    if (member.Kind != TKind::Boolean)
        throw EEnvelopeError("Value '" + AName + "' is not a boolean");
    // The text is the "true" or "false" that boolean() stored.
    return member.Text == "true";
}

std::int64_t TEnvelopeReader::ReadInt64(const std::string& AName) const
{
    const TMember& member = Find(AName);
    if (member.Kind != TKind::Number)
        throw EEnvelopeError("Value '" + AName + "' is not a number");
    const std::string& text = member.Text;
    std::int64_t value = 0;
    // from_chars succeeds only on a whole plain integer in range. "12" gives 12, while "1e3" stops
    // at "e" and falls through.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error == std::errc() && end == text.data() + text.size())
        return value;
    // Written with a fraction or an exponent: accepted when it is a whole number in range.
    const double number = std::strtod(text.c_str(), nullptr);
    // Example: "1e3" is 1000.0, a whole number, so it gives 1000; "1.5" and "1e19" throw. The
    // bounds -2^63 (inclusive) and 2^63 (exclusive) are exact as doubles.
    if (std::isfinite(number) && number == std::trunc(number) && number >= -9223372036854775808.0 &&
        number < 9223372036854775808.0)
        return static_cast<std::int64_t>(number);
    throw EEnvelopeError("Value '" + AName + "' is not a 64-bit integer");
}

}  // namespace korvel
