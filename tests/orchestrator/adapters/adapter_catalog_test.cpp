/*
 * Checks how a model catalog is obtained from an adapter process and what comes back when it
 * fails. Each test sets a plan that tells the test adapter how to answer, then calls the catalog
 * reader on the fixture's scripts folder. An answer is a variant: JSON for a catalog, text for an
 * error. No Coordinator is created, so the fixture's teardown has nothing to stop.
 */
#include "orchestrator/adapters/adapter_catalog.hpp"
#include "tests/orchestrator/adapter_harness.hpp"

namespace kestrova::orchestrator {
namespace {

using namespace testing;
using Answer = std::variant<nlohmann::json, std::string>;

class AdapterCatalogTest : public AdapterTest {};

TEST_F(AdapterCatalogTest, TheCatalogLineElseTheErrorLineElseTheFixedText) {
    struct Case {
        const char* name;
        nlohmann::json catalog;
        Answer expected;
    };
    // An empty error message is passed on as it is; the fixed text appears when the adapter gives
    // no answer line. The texts are built as std::string because a bare literal could convert to
    // either side of the variant.
    const std::vector<Case> cases{
        {"models", {{"models", {{{"id", "gpt-x"}}}}}, nlohmann::json({{{"id", "gpt-x"}}})},
        {"error with a message", {{"error", "sem login"}}, std::string("sem login")},
        {"error with an empty message", {{"error", ""}}, std::string("")},
        {"nothing", "none", std::string(kCatalogFailure)},
    };
    for (const auto& c : cases) {
        plan({{"catalog", c.catalog}});
        EXPECT_EQ(adapter_catalog_models(scripts_, {5, std::chrono::milliseconds(20)}), c.expected) << c.name;
    }
}

TEST_F(AdapterCatalogTest, TheInitLineAsksForTheCatalogOnly) {
    // With "echo" the adapter sends back the init line it received in place of the models, which
    // lets the test inspect what was asked.
    plan({{"catalog", "echo"}});
    const auto answer = adapter_catalog_models(scripts_);
    ASSERT_TRUE(std::holds_alternative<nlohmann::json>(answer));
    const auto& init = std::get<nlohmann::json>(answer);
    EXPECT_EQ(init["type"], "init");
    EXPECT_EQ(init["cwd"], scripts_.string());
    EXPECT_EQ(init["catalogOnly"], true);
    EXPECT_EQ(init["isolated"], true);
    EXPECT_TRUE(init["cli"].is_string());
}

// A CLI that never answers must not hold the command for ever.
TEST_F(AdapterCatalogTest, AnAdapterThatNeverAnswersIsEndedAtTheLimit) {
    plan({{"catalog", "silent"}});
    // The limit is shortened to 300 ms to keep the test quick. Running out of time has its own
    // text here, distinct from kCatalogFailure.
    EXPECT_EQ(adapter_catalog_models(scripts_, {5, std::chrono::milliseconds(20)}, std::chrono::milliseconds(300)),
              (std::variant<nlohmann::json, std::string>(std::string(kCatalogTimeout))));
}

TEST_F(AdapterCatalogTest, OpenCodeGetsTheKeysAndItsAnswerWhole) {
    plan({{"catalog", "echo"}});
    const auto echoed = opencode_catalog_read(scripts_, *services_);
    ASSERT_TRUE(std::holds_alternative<nlohmann::json>(echoed));
    // This reader returns the whole answer, so the echoed init line sits one level down, under
    // "models", and not at the top as in adapter_catalog_models.
    const auto& init = std::get<nlohmann::json>(echoed)["models"];
    EXPECT_EQ(init["keys"], nlohmann::json::object());
    EXPECT_EQ(init["catalogOnly"], true);

    // Only the silent adapter is meant to reach the limit; the others get the
    // real one, which no busy machine reaches.
    using std::chrono::milliseconds;
    struct Case {
        const char* name;
        nlohmann::json catalog;
        milliseconds limit;
        Answer expected;
    };
    const std::vector<Case> cases{
        {"catalog",
         {{"models", {{{"model", "groq/x"}}}}},
         kOpenCodeCatalogTimeLimit,
         nlohmann::json({{"models", {{{"model", "groq/x"}}}}})},
        {"error", {{"error", "sem rede"}}, kOpenCodeCatalogTimeLimit, std::string("sem rede")},
        {"nothing", "none", kOpenCodeCatalogTimeLimit, std::string(kOpenCodeCatalogFailure)},
        {"silent", "silent", milliseconds(300), std::string(kOpenCodeCatalogFailure)},
    };
    for (const auto& c : cases) {
        plan({{"catalog", c.catalog}});
        EXPECT_EQ(opencode_catalog_read(scripts_, *services_, {5, milliseconds(20)}, c.limit), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace kestrova::orchestrator
