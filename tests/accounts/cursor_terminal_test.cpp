/*
 * Checks the argument list built for a Cursor terminal from a plug-in folder, a force flag, a
 * resume id and a model. Each case compares the whole vector, so order counts as much as content.
 * An option that is not chosen leaves out both its flag and its value.
 */
#include "accounts/cursor_terminal.hpp"

#include <gtest/gtest.h>

namespace kestrova::accounts {
namespace {

using Args = std::vector<std::string>;

TEST(CursorTerminal, ArgumentsInTheirOrder) {
    const std::string uuid = "0f8fad5b-d9cb-469f-a165-70867728950e";
    struct Case {
        const char* label;
        std::optional<std::string> plugin;
        bool force;
        std::optional<std::string> resume;
        std::string model;
        Args expected;
    };
    // "--trust" is there in every case, and "--approve-mcps" comes only with a plug-in folder. An
    // accepted resume id is passed on as given, with its braces, URN prefix or capitals. The
    // refused one ending in ";" also has 36 characters, so a check of length alone would let it
    // through; it drops "--resume" without an error.
    const Case cases[] = {
        {"nothing chosen", std::nullopt, false, std::nullopt, "", {"--trust"}},
        {"a plug-in folder", "/p", false, std::nullopt, "", {"--trust", "--approve-mcps", "--plugin-dir", "/p"}},
        {"everything chosen",
         "/p",
         true,
         uuid,
         "auto",
         {"--trust", "--approve-mcps", "--plugin-dir", "/p", "--force", "--resume", uuid, "--model", "auto"}},
        {"a resume id in braces", std::nullopt, false, "{" + uuid + "}", "", {"--trust", "--resume", "{" + uuid + "}"}},
        {"a resume id as a URN",
         std::nullopt,
         false,
         "URN:uuid:" + uuid,
         "",
         {"--trust", "--resume", "URN:uuid:" + uuid}},
        {"a resume id of 32 digits",
         std::nullopt,
         false,
         "0F8FAD5BD9CB469FA16570867728950E",
         "",
         {"--trust", "--resume", "0F8FAD5BD9CB469FA16570867728950E"}},
        {"a conversation id that is no UUID is not resumed",
         std::nullopt,
         false,
         "0f8fad5b-d9cb-469f-a165-70867728950;",
         "",
         {"--trust"}},
        {"last is no id", std::nullopt, false, "last", "", {"--trust"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(cursor_terminal_args(c.plugin, c.force, c.resume, c.model), c.expected);
    }
}

}  // namespace
}  // namespace kestrova::accounts
