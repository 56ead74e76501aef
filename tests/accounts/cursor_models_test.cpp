// The Cursor CLI's model lines, and the list through the stand-in.
#include "accounts/cursor_models.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/user_error.hpp"
#include "tests/accounts/cursor_fixture.hpp"

namespace kestrova::accounts {
namespace {

using nlohmann::json;
using testing::CursorHome;

// nlohmann compares whole objects, so a parser that adds, drops or renames a field fails every
// case that yields an entry, not just the ones about that field.
json entry(const std::string& model, const std::string& name, bool is_default) {
    return {{"model", model},
            {"displayName", name},
            {"isDefault", is_default},
            {"supportedReasoningEfforts", json::array()}};
}

TEST(CursorModels, LinesAndWhatTheyGive) {
    struct Case {
        const char* line;
        // No value means the line is not a model, which is different from a model with an empty
        // name.
        std::optional<json> entry;
    };
    // The id ends at the first " - ": "a-b - X - Y" gives id "a-b" and name "X - Y". An id may
    // hold a hyphen but no space, not even a no-break one, so the tip line gives nothing.
    const Case cases[] = {
        {"gpt-5 - GPT-5 (current)", entry("gpt-5", "GPT-5", true)},
        {"  sonnet-4 - Claude 4 Sonnet (default)\t", entry("sonnet-4", "Claude 4 Sonnet", true)},
        {"opus - Opus (current model)", entry("opus", "Opus", true)},
        {"auto - Auto", entry("auto", "Auto", false)},
        {"a-b - X - Y", entry("a-b", "X - Y", false)},
        {"x - (current)", entry("x", "", true)},
        {"Available models", std::nullopt},
        {"Tip: use the id - then press enter", std::nullopt},
        {"a\u00a0b - Nome", std::nullopt},
        {" - Sem id", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(cursor_models_parse(c.line), c.entry);
    }
}

TEST(CursorModels, TheListInPrintedOrderWithEitherLineEnd) {
    CursorHome home;
    // This has to run before install(), while there is no CLI to start.
    try {
        cursor_models();
        FAIL() << "listed without a CLI";
    } catch (const UserError& e) {
        EXPECT_EQ(std::string(e.what()), "O Cursor CLI não está instalado.");
    }
    home.install();
    const json expected = {entry("auto", "Auto", false), entry("gpt-5", "GPT-5", true),
                           entry("sonnet-4", "Claude 4 Sonnet", false)};
    EXPECT_EQ(cursor_models(), expected);
    // The heading, the blank line and the line with byte 0xff, which is not valid UTF-8, give no
    // entry. The repeated "auto" stays, so nothing removes duplicates.
    home.write("models.out",
               "Available models\r\n\r\nauto - Auto\r\ngpt-5 - GPT-5 (current)\r\nsonnet-4 - Claude 4 "
               "Sonnet\r\nauto - Auto\r\nruim \xff - Nome\r\n");
    json doubled = expected;
    doubled.push_back(entry("auto", "Auto", false));
    EXPECT_EQ(cursor_models(), doubled);
    // A CLI that prints nothing gives an empty array, not an error.
    home.write("models.out", "");
    EXPECT_EQ(cursor_models(), json::array());
}

}  // namespace
}  // namespace kestrova::accounts
