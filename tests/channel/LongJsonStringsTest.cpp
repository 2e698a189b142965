#include "channel/LongJsonStrings.h"
#include "channel/EnvelopeReader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvel {
namespace {

const std::string Long(100 * 1024, 'Q');
const std::string OtherLong(70 * 1024, 'z');

// What a parse gave, in a form two parses can be compared by.
std::string Outcome(const std::string& AText, bool AGiveUp)
{
    try {
        std::string text = AText;
        const auto reader = AGiveUp ? TEnvelopeReader::Parse(std::move(text)) : TEnvelopeReader::Parse(text);
        if (!reader)
            return "not JSON";
        std::string members;
        for (const char* name : {"data", "key", "a", "b", "nested"}) {
            const auto kind = reader->KindOf(name);
            members += std::string(name) + "=";
            if (!kind)
                members += "absent";
            else if (*kind == TEnvelopeReader::TKind::String || *kind == TEnvelopeReader::TKind::Number)
                members += reader->ReadText(name);
            else
                members += "kind " + std::to_string(static_cast<int>(*kind));
            members += ";";
        }
        return members;
    } catch (const EEnvelopeError& error) {
        return std::string("error: ") + error.what();
    }
}

TEST(LongJsonStringsTest, AGivenUpTextReadsAsTheParserReadsIt)
{
    const std::vector<std::string> texts = {
        R"({"key":"k","data":")" + Long + R"(","b":1})",
        R"({"data":")" + Long + R"(\r\n\/\"\\\b\f\t"})",  // one-character escapes
        R"({"data":")" + Long + R"(\u0041"})",            // \u: left to the parser
        R"({"data":")" + Long + R"(\x"})",                // an invalid escape
        R"({"data":")" + Long + "\xD0\x86" + R"("})",     // not ASCII: left to the parser
        R"({"nested":{"a":")" + Long + R"("},"data":")" + OtherLong + R"("})",
        R"({"nested":[")" + Long + R"(",")" + OtherLong + R"("],"a":")" + OtherLong + R"("})",
        R"({")" + Long + R"(" : "v","data":"x"})",  // a long key stays a key
        R"({"a" : ")" + Long + R"(" , "b":")" + OtherLong + R"("})",
        R"({"data":")" + Long + R"("})" + " x",         // trailing garbage
        R"({"data":")" + Long,                          // unterminated
        R"({"data":")" + Long + "\x01" + R"("})",       // a raw control character
        R"({"a":")" + Long + R"(":1})",                 // a value where a key belongs
        R"([")" + Long + R"("])",                       // not an object
        R"({"data":")" + Long + R"(","data":"last"})",  // the last of twin members
        R"({"data":"short","a":")" + Long + R"(\)",     // an escape at the very end
    };
    for (const std::string& text : texts)
        EXPECT_EQ(Outcome(text, true), Outcome(text, false))
            << text.substr(0, 40) << "..." << text.substr(text.size() - 20);
}

TEST(LongJsonStringsTest, LongPlainValuesLeaveTheTextAndComeBackInOrder)
{
    std::string text = R"({"a":")" + Long + R"(","k":"short","b":")" + OtherLong + R"("})";
    const auto taken = TakeLongJsonStrings(text);
    EXPECT_EQ(text, R"({"a":"","k":"short","b":""})");
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_EQ(taken[0].Token, 1u);
    EXPECT_EQ(taken[0].Text, Long);
    EXPECT_EQ(taken[1].Token, 5u);
    EXPECT_EQ(taken[1].Text, OtherLong);
}

}  // namespace
}  // namespace korvel
