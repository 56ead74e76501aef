/*
 * Checks that a byte stream is cut into lines under a cap, and that a text is clipped to a byte
 * limit without breaking a character. Chunks go through feed(), which hands each completed line to
 * a callback, and finish() then yields the last line if it had no newline. The tests flatten the
 * results into strings, so that one expected list serves however the input was chunked.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "orchestrator/adapters/line_splitter.hpp"
#include "orchestrator/coordinator/text_clip.hpp"

namespace kestrova::orchestrator {
namespace {

std::vector<StreamLine> split(const std::vector<std::string_view>& chunks, std::size_t cap) {
    LineSplitter splitter(cap);
    std::vector<StreamLine> lines;
    for (auto chunk : chunks)
        splitter.feed(chunk, [&](StreamLine&& line) {
            lines.push_back(std::move(line));
            return true;
        });
    // "fim" has no newline after it, so it comes out here and not through the callback.
    if (auto last = splitter.finish()) lines.push_back(std::move(*last));
    return lines;
}

// Lines as "text" or "!start" for an overlong one.
std::vector<std::string> shown(const std::vector<StreamLine>& lines) {
    std::vector<std::string> out;
    for (const auto& line : lines) out.push_back(line.overlong ? "!" + line.text.substr(0, 3) : line.text);
    return out;
}

TEST(LineSplitter, EverySplitOfTheInputGivesTheSameLines) {
    // Cap 6: "123456" fits, even before "\r\n"; "1234567" does not.
    const std::string input = "ab\r\n\n123456\r\n1234567\nfim";
    const std::vector<std::string> expected{"ab", "", "123456", "!123", "fim"};
    EXPECT_EQ(shown(split({input}, 6)), expected);
    // With a <= b this tries all 325 pairs of cuts in the 24 bytes, empty chunks and a cut between
    // "\r" and "\n" included.
    for (std::size_t a = 0; a <= input.size(); ++a)
        for (std::size_t b = a; b <= input.size(); ++b) {
            const std::string_view all(input);
            EXPECT_EQ(shown(split({all.substr(0, a), all.substr(a, b - a), all.substr(b)}, 6)), expected)
                << "split at " << a << " and " << b;
        }
}

TEST(LineSplitter, AnOverlongLineIsNeverHeldWhole) {
    LineSplitter splitter(10);
    const std::string chunk(4096, 'x');
    std::size_t lines = 0;
    for (int i = 0; i < 1000; ++i) splitter.feed(chunk, [&](StreamLine&&) { return ++lines, true; });
    auto last = splitter.finish();
    ASSERT_TRUE(last);
    EXPECT_TRUE(last->overlong);
    // Of 4,096,000 bytes fed, the cap of 10 plus one byte is kept.
    EXPECT_EQ(last->text.size(), 11u);
    EXPECT_EQ(lines, 0u);
}

TEST(LineSplitter, ACallbackCanStopTheReading) {
    LineSplitter splitter(100);
    std::vector<std::string> seen;
    EXPECT_FALSE(splitter.feed("a\nstop\nc\n", [&](StreamLine&& line) {
        seen.push_back(line.text);
        // Returning false makes feed() return false, and "c" is not delivered although it was in
        // the same chunk.
        return line.text != "stop";
    }));
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "stop"}));
}

TEST(TextClip, CutsOnACharacterBoundaryAndMarksTheCut) {
    EXPECT_EQ(clip_text_with_marker("curto", 5), "curto");
    // "é" takes two bytes, so a cut at 4 would split it and falls back to 3. The marker is not
    // counted in the limit.
    EXPECT_EQ(clip_text_with_marker("abcé", 4), "abc\n[conteúdo truncado]");
    EXPECT_EQ(clip_text_with_marker("abcéd", 5), "abcé\n[conteúdo truncado]");
}

}  // namespace
}  // namespace kestrova::orchestrator
