/*
 * Feeds agent replies to the two marker parsers and compares what they read with tables of
 * expected results. The review parser gives a verdict, with none for a reply that has no valid
 * marker, while the outcome parser gives the text of the marker found in the list it is passed, or
 * nullopt. The cases share no state, so a row can be added or moved freely.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "orchestrator/flows/outcome_markers.hpp"

namespace kestrova::orchestrator {
namespace {

// One reply and its verdict; the name is printed on failure, since many replies differ only in
// unseen characters.
struct VerdictCase {
    const char* name;
    std::string reply;
    ReviewVerdict expected;
};

// The accepted rows fix what may follow a marker: line end, white space, colon, dash, full stop or
// comma. A letter, an underscore, "!" or ";" right after it gives none.
TEST(OutcomeMarkers, ReviewVerdictReadsOnlyTheFirstNonBlankLine) {
    // UTF-8 byte order mark; the second row puts two in front of the reply.
    const std::string bom = "\xEF\xBB\xBF";
    const std::vector<VerdictCase> cases{
        {"alone", "KESTROVA_APPROVED", ReviewVerdict::approved},
        {"marks, blank lines, heading and bold skipped", bom + bom + "\n\r\n   \n  ## **KESTROVA_APPROVED**\nresto",
         ReviewVerdict::approved},
        {"in backticks with a comment", "`KESTROVA_CHANGES`: falta teste", ReviewVerdict::changes_requested},
        {"space and em dash", "KESTROVA_APPROVED — ok", ReviewVerdict::approved},
        {"em dash", "KESTROVA_APPROVED—ok", ReviewVerdict::approved},
        {"en dash", "KESTROVA_APPROVED–ok", ReviewVerdict::approved},
        {"full stop", "KESTROVA_APPROVED. ok", ReviewVerdict::approved},
        {"comma", "KESTROVA_APPROVED, ok", ReviewVerdict::approved},
        {"no-break space", "KESTROVA_APPROVED\u00A0ok", ReviewVerdict::approved},
        {"carriage return line end", "KESTROVA_CHANGES\r\nmais", ReviewVerdict::changes_requested},
        {"shorter spelling", "KESTROVA_APPROVE", ReviewVerdict::none},
        {"followed by a letter", "KESTROVA_APPROVEDx", ReviewVerdict::none},
        {"followed by !", "KESTROVA_APPROVED!", ReviewVerdict::none},
        {"followed by ;", "KESTROVA_APPROVED;", ReviewVerdict::none},
        {"longer word", "KESTROVA_CHANGES_REQUESTED", ReviewVerdict::none},
        {"lower case", "kestrova_approved", ReviewVerdict::none},
        {"second line", "Revisei tudo.\nKESTROVA_APPROVED", ReviewVerdict::none},
        {"quoted", "> KESTROVA_APPROVED", ReviewVerdict::none},
        {"empty", "", ReviewVerdict::none},
        {"white space only", " \t\n\u3000\n", ReviewVerdict::none},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_review_verdict(c.reply), c.expected) << c.name;
}

TEST(OutcomeMarkers, TheFirstMarkerOfTheListThatMatchesWins) {
    struct Case {
        std::string reply;
        // The views point at string literals, so they stay valid for the whole test.
        std::optional<std::string_view> expected;
    };
    const std::vector<Case> cases{
        {"KESTROVA_NO_CHANGES - nada a mudar", "KESTROVA_NO_CHANGES"},
        {"KESTROVA_PLAN_ONLY", "KESTROVA_PLAN_ONLY"},
        {"**KESTROVA_BLOCKED**: sem acesso", "KESTROVA_BLOCKED"},
        {"KESTROVA_TESTS_PASSED", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_outcome_marker(c.reply, kImplementerMarkers), c.expected) << c.reply;
    // Text on the lines after the marker, here a path, is not part of the result.
    EXPECT_EQ(parse_outcome_marker("KESTROVA_MEMORY_SAVED\nmemoria/x.md", kMemoryRecordMarkers),
              "KESTROVA_MEMORY_SAVED");
}

}  // namespace
}  // namespace kestrova::orchestrator
