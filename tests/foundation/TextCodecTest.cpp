/*
 * Tests conversions between UTF-8, UTF-16 and Windows-1251. The cases cover round trips, invalid
 * UTF-8 and unpaired surrogates becoming U+FFFD, characters Windows-1251 cannot hold becoming "?",
 * the undefined byte 0x98, length counting, empty and long input, and four threads converting at
 * once. Strings with an embedded NUL are built with an explicit length, so each conversion must go
 * by the string's size rather than stop at the first zero byte.
 */
#include "foundation/TextCodec.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace korvel {
namespace {

TEST(TextCodec, Utf8RoundTripsThroughUtf16)
{
    for (const std::string& text : {std::string(""), std::string("ASCII text"), std::string("Привіт, світе! Ґґ Єє Її"),
                                    std::string("emoji \xF0\x9F\x98\x80 and \xE2\x82\xAC"), std::string("a\0b", 3)}) {
        EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16(text)), text);
    }
}

TEST(TextCodec, Utf8ToUtf16GivesCodeUnits)
{
    EXPECT_EQ(Utf8ToUtf16("A\xD0\x9F"), std::u16string(u"A\u041F"));
    // A four-byte sequence becomes two code units, a surrogate pair.
    EXPECT_EQ(Utf8ToUtf16("\xF0\x9F\x98\x80"), std::u16string(u"\xD83D\xDE00"));
    EXPECT_EQ(Utf8ToUtf16(std::string("\0", 1)), std::u16string(1, u'\0'));
}

TEST(TextCodec, Utf16LengthCountsTheCodeUnitsOfTheConversion)
{
    // Byte counts and code-unit counts differ across these: ASCII is one unit per byte,
    // "A\xD0\x9F" is three bytes but two units, the four-byte sequence gives two units, and
    // invalid bytes count as the replacements the conversion makes.
    for (const std::string text :
         {"", "MIIGdgYJKoZIhvcNAQcCoIIGZzCCBmMCAQEx", "A\xD0\x9F", "\xF0\x9F\x98\x80", "\xFF\xC0z"})
        EXPECT_EQ(Utf16Length(text), Utf8ToUtf16(text).size()) << text;
}

struct InvalidUtf8Case {
    std::string Input;
    std::u16string Expected;
};

TEST(TextCodec, InvalidUtf8BecomesReplacementCharacters)
{
    // A truncated but otherwise valid prefix gives one U+FFFD, while a byte that cannot continue
    // it starts over. In "\xE0\x80\x80", E0 may only be followed by A0 to BF, so each of the three
    // bytes is replaced on its own.
    const InvalidUtf8Case cases[] = {
        {"\xFF", u"\uFFFD"},
        {"a\x80z", u"a\uFFFDz"},
        {"\xC3", u"\uFFFD"},  // truncated at the end
        {"\xE2\x82"
         "A",
         u"\uFFFD"
         "A"},                                              // truncated, one replacement for the maximal subpart
        {"\xC0\xAF", u"\uFFFD\uFFFD"},                      // overlong
        {"\xE0\x80\x80", u"\uFFFD\uFFFD\uFFFD"},            // overlong
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},            // an encoded surrogate
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
        {"\xF0\x9F\x98", u"\uFFFD"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Utf8ToUtf16(c.Input), c.Expected) << c.Input;
}

TEST(TextCodec, UnpairedSurrogatesBecomeReplacementCharacters)
{
    EXPECT_EQ(Utf16ToUtf8(u"a\xD800z"), "a\xEF\xBF\xBDz");
    EXPECT_EQ(Utf16ToUtf8(u"\xDC00"), "\xEF\xBF\xBD");
    // Each unit is unpaired because the low surrogate comes before the high one.
    EXPECT_EQ(Utf16ToUtf8(u"\xDE00\xD83D"), "\xEF\xBF\xBD\xEF\xBF\xBD");  // a pair in the wrong order
    EXPECT_EQ(Utf16ToUtf8(u"\xD83D"), "\xEF\xBF\xBD");
}

TEST(TextCodec, Utf8ToAnsiWritesWindows1251)
{
    EXPECT_EQ(Utf8ToAnsi("Привіт"), "\xCF\xF0\xE8\xE2\xB3\xF2");
    EXPECT_EQ(Utf8ToAnsi("ҐЄІЇ ґєії"), "\xA5\xAA\xB2\xAF \xB4\xBA\xB3\xBF");
    EXPECT_EQ(Utf8ToAnsi("€№"), "\x88\xB9");
    EXPECT_EQ(Utf8ToAnsi(std::string("a\0b", 3)), std::string("a\0b", 3));
}

TEST(TextCodec, CharactersWindows1251CannotHoldBecomeQuestionMarks)
{
    EXPECT_EQ(Utf8ToAnsi("中文"), "??");
    // The four-byte sequence counts as one character, giving a single "?" rather than one per byte
    // or per UTF-16 unit.
    EXPECT_EQ(Utf8ToAnsi("a\xF0\x9F\x98\x80z"), "a?z");  // one "?" per character
    EXPECT_EQ(Utf8ToAnsi("Grüße"), "Gr??e");
    EXPECT_EQ(Utf8ToAnsi("x\xFFy"), "x?y");  // invalid UTF-8
    // U+FFFD itself has no Windows-1251 byte, so a replacement made earlier also ends as "?".
    EXPECT_EQ(Utf8ToAnsi("\xEF\xBF\xBD"), "?");
}

TEST(TextCodec, EveryDefinedWindows1251ByteRoundTrips)
{
    // Every byte value, NUL and control bytes included, must survive the trip to UTF-8 and back,
    // except 0x98, which the next test shows becomes U+FFFD and then "?".
    for (int b = 0; b < 256; ++b) {
        if (b == 0x98)
            continue;
        const std::string byte(1, static_cast<char>(b));
        EXPECT_EQ(Utf8ToAnsi(AnsiToUtf8(byte)), byte) << b;
    }
    EXPECT_EQ(AnsiToUtf8("\xCF\xF0\xE8"), "При");
    EXPECT_EQ(AnsiToUtf8("\x88"), "€");
}

TEST(TextCodec, UndefinedByte0x98BecomesReplacementCharacter)
{
    EXPECT_EQ(AnsiToUtf8("a\x98z"), "a\xEF\xBF\xBDz");
    EXPECT_EQ(Utf8ToAnsi(AnsiToUtf8("\x98")), "?");
}

TEST(TextCodec, EmptyInputs)
{
    EXPECT_EQ(Utf8ToUtf16(""), u"");
    EXPECT_EQ(Utf16ToUtf8(u""), "");
    EXPECT_EQ(Utf8ToAnsi(""), "");
    EXPECT_EQ(AnsiToUtf8(""), "");
}

TEST(TextCodec, LongTextConvertsWhole)
{
    std::string text;
    for (int i = 0; i < 2000; ++i)
        text += "Ї€ї";
    EXPECT_EQ(AnsiToUtf8(Utf8ToAnsi(text)), text);
    // Each "Ї€ї" group is three characters and three bytes, so 2000 groups give 6000 bytes;
    // nothing may be cut at a buffer boundary.
    EXPECT_EQ(Utf8ToAnsi(text).size(), 6000u);
}

// Each thread converts with a handle of its own; an invalid piece in one conversion leaves nothing
// behind for the next one on the same thread.
TEST(TextCodec, ThreadsConvertAtOnceAndFailuresLeaveNothingBehind)
{
    const std::string ukrainian = "Підпис ключа №5 — Ґудзь Євгенія";
    const std::string ansi = Utf8ToAnsi(ukrainian);
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 500; ++i) {
                // Each round puts a failing conversion just before valid ones in both directions,
                // so any state left by the invalid input would show up as a wrong result in the
                // next call. The counter is atomic because four threads add to it at once.
                wrong += Utf8ToAnsi("\xFF\xF0\x9F\x98\x80") != "??";
                wrong += Utf8ToAnsi(ukrainian) != ansi;
                wrong += AnsiToUtf8("\x98") != "\xEF\xBF\xBD";
                wrong += AnsiToUtf8(ansi) != ukrainian;
                wrong += Utf8ToAnsi("plain ASCII") != "plain ASCII";
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong, 0);
}

}  // namespace
}  // namespace korvel
