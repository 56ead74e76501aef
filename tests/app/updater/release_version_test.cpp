/*
 * Pins down how version_is_newer orders a candidate against the current version, with a table of
 * pairs and expected answers, and which candidate texts it refuses with an UpdateError.
 */
#include "app/updater/release_version.hpp"

#include <gtest/gtest.h>

#include "app/updater/update_error.hpp"

namespace kestrova::app {
namespace {

TEST(ReleaseVersion, ComparesBySemanticVersioning) {
    struct Case {
        const char* candidate;
        const char* current;
        bool newer;
    };
    const Case cases[] = {
        {"0.2.0", "0.1.0", true},
        {"0.1.0", "0.1.0", false},
        {"0.0.9", "0.1.0", false},
        {"0.10.0", "0.9.0", true},  // numbers, not text
        {"1.0.0", "0.99.99", true},
        {"v0.2.0", "0.1.0", true},
        {"0.1.0+build.7", "0.1.0", false},  // build metadata has no precedence
        {"0.2.0-beta.1", "0.1.0", true},
        {"0.2.0-beta.1", "0.2.0", false},  // a pre-release precedes its release
        {"0.2.0", "0.2.0-beta.1", true},
        {"0.2.0-beta.11", "0.2.0-beta.2", true},
        {"0.2.0-beta", "0.2.0-alpha.5", true},
        {"0.2.0-beta.1", "0.2.0-beta", true},  // more identifiers follow fewer
        {"0.2.0-1", "0.2.0-alpha", false},     // numeric identifiers come first
    };
    // The streamed pair names the failing row, since all rows share this one line.
    for (const auto& c : cases)
        EXPECT_EQ(version_is_newer(c.candidate, c.current), c.newer) << c.candidate << " vs " << c.current;
}

TEST(ReleaseVersion, RefusesTextsThatAreNoVersion) {
    // Just the candidate is malformed, and the answer is an error rather than false: a false would
    // read as "nothing newer". "01.2.3" has a leading zero, "1.2.3-a..b" an empty identifier.
    for (const char* text : {"", "1.2", "1.2.3.4", "01.2.3", "1.x.3", "1.2.3-", "1.2.3-a..b", "latest"})
        EXPECT_THROW(version_is_newer(text, "0.1.0"), UpdateError) << text;
}

}  // namespace
}  // namespace kestrova::app
