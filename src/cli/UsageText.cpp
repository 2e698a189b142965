/*
 * Lays out usage and help text to a given width. A synopsis is first cut at blanks outside
 * brackets, and plain text is cut at every blank. TLinePacker then fills lines from these pieces
 * and starts a new, indented line when the next piece does not fit. A synopsis piece wider than
 * the room after the indent is packed word by word instead. Width is counted in UTF-8 characters
 * by Columns, and HelpWidth takes it from COLUMNS.
 */
#include "UsageText.h"

#include <algorithm>
#include <cstdlib>
#include <string>

namespace korvel::cli {

namespace {

// The text split at blanks outside brackets: each word or whole group.
std::vector<std::string_view> TopLevelPieces(std::string_view AText)
{
    std::vector<std::string_view> pieces;
    int depth = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= AText.size(); ++i) {
        // A blank is used past the end, so the last piece is pushed like the others.
        const char c = i < AText.size() ? AText[i] : ' ';
        // Both bracket kinds share one depth, and a closer at depth 0 is ignored, so "a] b" still
        // splits at its blank.
        if (c == '[' || c == '(')
            ++depth;
        else if ((c == ']' || c == ')') && depth > 0)
            --depth;
        else if (c == ' ' && depth == 0) {
            if (i > start)
                pieces.push_back(AText.substr(start, i - start));
            start = i + 1;
        }
    }
    return pieces;
}

std::vector<std::string_view> Words(std::string_view AText)
{
    std::vector<std::string_view> words;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= AText.size(); ++i) {
        if (i < AText.size() && AText[i] != ' ')
            continue;
        if (i > start)
            words.push_back(AText.substr(start, i - start));
        start = i + 1;
    }
    return words;
}

// Packs the pieces into lines; a piece wider than a line is packed word by word.
class TLinePacker {
public:
    TLinePacker(std::string_view APrefix, std::size_t AIndent, std::size_t AWidth)
        : FIndent(AIndent), FWidth(AWidth), FLine(APrefix), FEmpty(true)
    {
    }

    void Add(std::string_view APiece, bool ASplitWhenTooWide)
    {
        // The room a continued line has after its indent; it is at least 1, so an indent as wide
        // as the line gives no underflow.
        const std::size_t room = FWidth > FIndent ? FWidth - FIndent : 1;
        // Only a piece that contains a blank can be split, so a single over-long word is placed
        // whole and overruns the width.
        if (ASplitWhenTooWide && Columns(APiece) > room && APiece.find(' ') != std::string_view::npos) {
            for (std::string_view word : Words(APiece))
                Add(word, false);
            return;
        }
        // With width 20, a 15-column line and a 5-column piece need 15+1+5=21, so the line is
        // closed and the piece starts the next one after the indent; a piece on an empty line is
        // never moved.
        if (!FEmpty && Columns(FLine) + 1 + Columns(APiece) > FWidth) {
            FLines.push_back(FLine);
            FLine.assign(FIndent, ' ');
            FEmpty = true;
        }
        if (!FEmpty)
            FLine += ' ';
        FLine += APiece;
        FEmpty = false;
    }

    std::vector<std::string> Finish()
    {
        FLines.push_back(FLine);
        return std::move(FLines);
    }

private:
    std::size_t FIndent;
    std::size_t FWidth;
    std::string FLine;
    bool FEmpty;
    std::vector<std::string> FLines;
};

}  // namespace

std::size_t HelpWidth()
{
    constexpr std::size_t Narrowest = 60;
    const char* columns = std::getenv("COLUMNS");
    if (columns == nullptr)
        return UsageWidth;
    try {
        // COLUMNS=40 gives 60 and COLUMNS=120 gives 80; text that stoul rejects falls back to
        // UsageWidth.
        return std::clamp<std::size_t>(std::stoul(columns), Narrowest, UsageWidth);
    } catch (const std::exception&) {
        return UsageWidth;
    }
}

std::size_t Columns(std::string_view AText)
{
    std::size_t columns = 0;
    // UTF-8 continuation bytes (10xxxxxx) are not counted, so each encoded character adds one
    // column.
    for (const char c : AText)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++columns;
    return columns;
}

std::vector<std::string> WrapSynopsis(std::string_view APrefix, std::string_view ASynopsis, std::size_t AIndent,
                                      std::size_t AWidth)
{
    TLinePacker packer(APrefix, AIndent, AWidth);
    for (std::string_view piece : TopLevelPieces(ASynopsis))
        packer.Add(piece, true);
    return packer.Finish();
}

std::vector<std::string> WrapWords(std::string_view APrefix, std::string_view AText, std::size_t AIndent,
                                   std::size_t AWidth)
{
    TLinePacker packer(APrefix, AIndent, AWidth);
    for (std::string_view word : Words(AText))
        packer.Add(word, false);
    return packer.Finish();
}

}  // namespace korvel::cli
