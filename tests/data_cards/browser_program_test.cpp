/*
 * Table-driven checks of the helpers that prepare a browser start: which card ids are accepted,
 * how a typed start page becomes an address, which program file is chosen and what command line
 * results. No browser is started, so expected values are compared directly.
 */
#include "data_cards/browser_program.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/platform/temp_home.hpp"

namespace kestrova::data_cards {
namespace {

TEST(BrowserProgram, CardIdsAreShortAsciiNames) {
    // The limit is 80 characters, tested on both sides with 80 and 81. Dots, slashes, spaces and
    // accented letters are refused.
    const std::pair<std::string, bool> cases[] = {
        {"card-1_A", true},    {std::string(80, 'a'), true}, {std::string(81, 'a'), false}, {"", false},
        {"with space", false}, {"dot.ted", false},           {"acentuação", false},         {"../x", false},
    };
    for (const auto& [id, valid] : cases) EXPECT_EQ(browser_card_id_valid(id), valid) << id;
}

TEST(BrowserProgram, StartPagesAreNormalisedOrRejected) {
    const std::pair<const char*, const char*> accepted[] = {
        {"", "about:blank"},
        {"   ", "about:blank"},
        {"  example.com/a  ", "http://example.com/a"},
        {"localhost:5173/app", "http://localhost:5173/app"},
        {"HTTPS://Example.com", "HTTPS://Example.com"},
        {"file:///tmp/a.html", "file:///tmp/a.html"},
        {"about:blank", "about:blank"},
        {"intranet", "http://intranet"},
        {"a.b:x", "http://a.b:x"},
    };
    for (const auto& [typed, page] : accepted) {
        const auto result = browser_start_page(typed);
        ASSERT_TRUE(std::holds_alternative<std::string>(result)) << typed;
        EXPECT_EQ(std::get<std::string>(result), page);
    }
    // A bare "intranet" is accepted above, but with a trailing colon it is refused. Inner white
    // space is refused as well, including a tab and the no-break space U+00A0.
    for (const char* typed : {"javascript:alert(1)", "intranet:", "-flag", "a b.com", "tab\tx.com", "x.com\u00a0y"}) {
        const auto result = browser_start_page(typed);
        ASSERT_TRUE(std::holds_alternative<StartPageError>(result)) << typed;
        EXPECT_EQ(std::get<StartPageError>(result).message,
                  std::string("Página inicial inválida: ") + typed + ". Use um endereço http://, https:// ou file://.");
    }
}

TEST(BrowserProgram, TheFirstExistingProgramIsFound) {
    TempHome home;
    const auto missing = home.root() / "missing";
    const auto folder = home.root();
    const auto present = home.root() / "chromium";
    std::ofstream(present) << "";
    // The missing path and the folder are passed over although they come first; an empty regular
    // file is enough to be chosen.
    EXPECT_EQ(browser_executable_find({missing, folder, present}), present);
    EXPECT_EQ(browser_executable_find({missing, folder}), std::nullopt);
}

TEST(BrowserProgram, TheCommandLineSpeaksDevtoolsOnThePipeOnly) {
    const auto args = browser_arguments("/data/p", "http://x", false);
    // The order matters: "--" ends the switches, so the page after it is taken as an address even
    // if it begins with a dash.
    const std::vector<std::string> expected{"--headless=new",
                                            "--remote-debugging-pipe",
                                            "--user-data-dir=/data/p",
                                            "--window-size=1280,800",
                                            "--no-first-run",
                                            "--no-default-browser-check",
                                            "--disable-features=Translate,MediaRouter",
                                            "--disable-background-timer-throttling",
                                            "--disable-renderer-backgrounding",
                                            "--mute-audio",
                                            "--",
                                            "http://x"};
    EXPECT_EQ(args, expected);
    // With the last argument true, the extra switch lands at index 2, where the list above has the
    // user data folder.
    EXPECT_EQ(browser_arguments("/data/p", "http://x", true)[2], "--no-sandbox");
}

}  // namespace
}  // namespace kestrova::data_cards
