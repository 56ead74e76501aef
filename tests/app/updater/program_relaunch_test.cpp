#include "app/updater/program_relaunch.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace kestrova::app {
namespace {

// The address comes back only in the form the program hands over (a token
// of 32 lower-case hex digits), and is gone from the environment afterwards,
// so no child inherits the token.
TEST(ProgramRelaunch, TheKeptServeAddressIsTakenOutOfTheEnvironment) {
    struct Case {
        const char* value;
        std::optional<std::uint16_t> port;
        const char* token;
    };
    const Case cases[] = {
        {"8123 0123456789abcdef0123456789abcdef", 8123, "0123456789abcdef0123456789abcdef"},
        {"8123 0123456789abcdef", std::nullopt, ""},
        {"8123 0123456789abcdef0123456789abcdef0", std::nullopt, ""},
        {"8123 0123456789ABCDEF0123456789ABCDEF", std::nullopt, ""},
        {"8123", std::nullopt, ""},
        {"8123 ", std::nullopt, ""},
        {"0 abcdef", std::nullopt, ""},
        {"70000 abcdef", std::nullopt, ""},
        {"81x3 abcdef", std::nullopt, ""},
        {"8123 ABC; rm -rf", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        ::setenv("KESTROVA_SERVE_ADDRESS", c.value, 1);
        const auto kept = serve_address_kept();
        EXPECT_EQ(std::getenv("KESTROVA_SERVE_ADDRESS"), nullptr);
        ASSERT_EQ(kept.has_value(), c.port.has_value());
        if (!kept) continue;
        EXPECT_EQ(kept->port, *c.port);
        EXPECT_EQ(kept->token, c.token);
    }
    EXPECT_FALSE(serve_address_kept());
}

}  // namespace
}  // namespace kestrova::app
