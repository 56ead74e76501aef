/*
 * Checks the in-memory side of log cards: raw output is cleaned and numbered on append, then read
 * back by sequence number or as a snapshot. Cards are filled directly through log_card_append,
 * with no process or file behind them, so the results need no waiting. The remaining tests cover
 * the rules for a card's fields and the pattern and joining helpers, which work on plain strings
 * and lines.
 */
#include <gtest/gtest.h>

#include "project_cards/log_cards.hpp"
#include "project_cards/log_patterns.hpp"
#include "project_cards/strip_ansi.hpp"
#include "tests/project_cards/log_fixture.hpp"

namespace kestrova::project_cards {
namespace {

using test::texts;

// Uses a fresh card each time. Even empty input adds a line, so back() has something to return.
std::string appended(const std::string& raw) {
    LogCardState card;
    log_card_append(card, raw);
    return card.lines.back().text;
}

TEST(LogBuffer, LinesAreCleanedAsTheyArrive) {
    const std::string esc = "\x1b";
    // Some literals are split after a hex escape because a following "f" or "c" would be read as
    // another hex digit. The length limit counts characters, not bytes: 3999 "x" and two "é" are
    // 4001 characters, so one "é" stays and the mark is added.
    const struct {
        std::string raw, kept;
    } cases[] = {
        {esc + "[31mERROR" + esc + "[0m boot failed\r\n", "ERROR boot failed"},
        {"10%\r50%\r100%\n", "100%"},
        {"só texto\r", "só texto"},
        {esc + "]0;title\x07"
               "texto",
         "texto"},
        {esc + "]8;;link" + esc + "\\rótulo", "rótulo"},
        {esc + "]8;;a" + esc +
             "x\x07"
             "fim",
         "fim"},
        {"fim" + esc, "fim"},
        {esc + "(Bx", "Bx"},
        {"a\tb", "a\tb"},
        {"a\u0085b\x01"
         "c",
         "abc"},
        {"", ""},
        {std::string(4000, 'x'), std::string(4000, 'x')},
        {std::string(4001, 'x'), std::string(4000, 'x') + " […]"},
        {std::string(3999, 'x') + "éé", std::string(3999, 'x') + "é […]"},
    };
    for (const auto& c : cases) EXPECT_EQ(appended(c.raw), c.kept) << c.raw.substr(0, 40);
    // With true, line feeds survive while the escape and the carriage return still go.
    EXPECT_EQ(strip_ansi("a\nb\x1b[1mc\r", true), "a\nbc");
}

TEST(LogBuffer, KeepsTheLast5000AndSnapshotsTheLast2000) {
    LogCards logs;
    auto card = logs.entry("c1");
    // Numbers run from 0 to 5000; the 5001st line pushes out number 0.
    for (int i = 0; i < 5001; ++i) log_card_append(*card, std::to_string(i));
    const auto kept = log_lines_since(*card);
    ASSERT_EQ(kept.lines.size(), 5000u);
    EXPECT_EQ(kept.lines.front().seq, 1u);
    EXPECT_EQ(kept.lines.back().seq, 5000u);
    EXPECT_EQ(kept.next_seq, 5001u);
    // Pending lines for the pump are held apart from the kept ones, so number 0 is still there.
    EXPECT_EQ(card->pending.size(), 5001u);
    // The starting number is inclusive: 4998, 4999 and 5000.
    EXPECT_EQ(log_lines_since(*card, 4998).lines.size(), 3u);
    EXPECT_EQ(log_lines_since(*card, 9000).lines.size(), 0u);

    const auto snapshot = log_card_snapshot(logs, "c1");
    ASSERT_EQ(snapshot.lines.size(), 2000u);
    EXPECT_EQ(snapshot.lines.front().seq, 3001u);
    EXPECT_EQ(snapshot.lines.back().seq, 5000u);
    EXPECT_FALSE(snapshot.running);
}

TEST(LogBuffer, ClearingKeepsTheNumbering) {
    LogCards logs;
    auto card = logs.entry("c1");
    for (int i = 0; i < 10; ++i) log_card_append(*card, "x");
    log_card_clear(logs, "c1");
    // An empty pending list with changed set is what makes the next round report the clearing.
    EXPECT_TRUE(card->changed);
    EXPECT_TRUE(card->pending.empty());
    log_card_append(*card, "depois");
    ASSERT_EQ(log_lines_since(*card).lines.size(), 1u);
    // The ten cleared lines used 0 to 9.
    EXPECT_EQ(log_lines_since(*card).lines[0].seq, 10u);

    // Clearing or reading an unknown card must not create it.
    log_card_clear(logs, "nunca");
    EXPECT_TRUE(log_card_snapshot(logs, "nunca").lines.empty());
    EXPECT_FALSE(logs.lookup("nunca"));
    log_card_mark(*card, "parado");
    EXPECT_EQ(texts(logs, "c1").back(), "── parado ──");
}

TEST(LogBuffer, CardRules) {
    auto file = test::file_card("a", "   ");
    EXPECT_FALSE(log_link_is_valid(file));
    file.path = " /var/log/x ";
    EXPECT_TRUE(log_link_is_valid(file));
    // The explicit length keeps the NUL inside the string; without it the text would end at "a".
    file.cwd = std::string("a\0b", 3);
    EXPECT_FALSE(log_link_is_valid(file));
    EXPECT_TRUE(log_link_is_valid(test::command_card("a", "npm run dev")));
    EXPECT_FALSE(log_link_is_valid(test::command_card("a", "")));

    file.name = "  ";
    EXPECT_EQ(log_link_name(file), "log");
    file.name = " API ";
    EXPECT_EQ(log_link_name(file), "API");

    for (const char* id : {"a", "A-b_9", "x123"}) EXPECT_TRUE(log_card_id_is_valid(id)) << id;
    for (const std::string& id : {std::string(), std::string(129, 'a'), std::string("a b"), std::string("á")})
        EXPECT_FALSE(log_card_id_is_valid(id)) << id;
    EXPECT_TRUE(log_card_id_is_valid(std::string(128, 'a')));
}

TEST(LogPatterns, TermsMatchingAndJoining) {
    EXPECT_EQ(log_pattern_terms(" ERROR | | Timeout "), (std::vector<std::string>{"error", "timeout"}));
    EXPECT_TRUE(log_pattern_terms(" | ").empty());
    EXPECT_TRUE(log_line_matches("Connection TIMEOUT", log_pattern_terms("error|timeout")));
    EXPECT_FALSE(log_line_matches("tudo certo", log_pattern_terms("error|timeout")));
    // No terms means no match, not a match on everything.
    EXPECT_FALSE(log_line_matches("qualquer", {}));
    EXPECT_TRUE(log_line_matches("ÉRRO grave", log_pattern_terms("érro")));

    std::vector<records::LogLine> lines;
    // 1000 lines of 100 bytes and 999 line feeds make 100999 bytes, well over the 24000 kept.
    for (std::uint64_t i = 0; i < 1000; ++i) lines.push_back({i, "é" + std::string(98, 'a')});  // 100 bytes each
    const std::string joined = log_lines_join(lines);
    const std::string notice = "[… linhas mais antigas omitidas …]\n";
    ASSERT_TRUE(joined.starts_with(notice));
    const std::string tail = joined.substr(notice.size());
    EXPECT_LE(tail.size(), 24000u);
    EXPECT_GE(tail.size(), 23998u);
    // The cut may drop up to two more bytes so the tail doesn't begin with a UTF-8 continuation
    // byte (10xxxxxx).
    EXPECT_NE(static_cast<unsigned char>(tail[0]) & 0xc0, 0x80);
    EXPECT_TRUE(tail.ends_with(lines.back().text));
    EXPECT_EQ(log_lines_join(std::vector<records::LogLine>{{0, "a"}, {1, "b"}}), "a\nb");
}

}  // namespace
}  // namespace kestrova::project_cards
