/*
 * Makes real calls to a loopback server and reads back what the call log kept. The log belongs to
 * the whole process and is keyed by card id, so each test uses an id of its own. Calls add their
 * entries as they run, with no separate step to record them, and reading returns the newest first.
 */
#include "data_cards/api_history.hpp"

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "data_cards/api_request.hpp"
#include "tests/data_cards/api_standin.hpp"

// Every call of a card, the user's and the agents', failed ones included.
namespace kestrova::data_cards {
namespace {

using records::ApiCall;
using records::ApiLink;

ApiLink card_for(const std::string& id, const std::string& base) {
    ApiLink card;
    card.id = id;
    card.base_url = base;
    return card;
}

TEST(ApiHistory, KeepsTheNewestFiftyOfEachCardNewestFirst) {
    testing::ApiStandin server;
    const ApiLink card = card_for("hist-50", server.url());
    // That is one call more than a card keeps: echo/0 drops out, and echo/1 to echo/50 remain.
    for (int i = 0; i < 51; ++i) api_request_execute(card, "Você", false, {"get", "echo/" + std::to_string(i), {}, ""});
    const auto entries = api_call_log_get("hist-50");
    ASSERT_EQ(entries.size(), 50u);
    EXPECT_EQ(entries.front().path, "echo/50");
    EXPECT_EQ(entries.back().path, "echo/1");
    EXPECT_EQ(entries.front().method, "GET");
    EXPECT_EQ(entries.front().status, 200);
    EXPECT_TRUE(entries.front().response);
    EXPECT_FALSE(entries.front().error);
    EXPECT_EQ(api_call_log_get("never-called").size(), 0u);

    api_history_clear_card("hist-50");
    EXPECT_EQ(api_call_log_get("hist-50").size(), 0u);
    api_request_execute(card, "Ana", true, {"GET", "echo", {}, ""});
    const auto after = api_call_log_get("hist-50");
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].source, "Ana");
    EXPECT_TRUE(after[0].agent);
}

TEST(ApiHistory, FailedCallsAndLargeBodiesAreKeptCut) {
    testing::ApiStandin server;
    const ApiLink card = card_for("hist-cuts", server.url());
    // This call is refused before it is sent, yet it is logged. The entry has the method trimmed
    // and upper-cased, while the path and the error text keep the spaces as given.
    api_request_execute(card, "Você", false, {" trace ", " x ", {}, ""});
    // 10,000 bytes of two-byte letters: the cut falls between two of them.
    std::string body;
    for (int i = 0; i < 5'000; ++i) body += "é";
    // The leading x puts each two-byte letter at an odd offset. The 3,999 bytes kept are 1 + 1,999
    // × 2, ending on a whole letter; one more byte would split the next.
    api_request_execute(card, "Você", false, {"POST", "bytes/30000", {}, "x" + body});
    const auto entries = api_call_log_get("hist-cuts");
    ASSERT_EQ(entries.size(), 2u);

    const auto& failed = entries[1];
    EXPECT_EQ(failed.method, "TRACE");
    EXPECT_EQ(failed.path, " x ");
    EXPECT_EQ(failed.status, 0);
    EXPECT_EQ(failed.error, "Método não suportado:  trace ");
    EXPECT_FALSE(failed.response);

    const auto& big = entries[0];
    EXPECT_EQ(big.request_body.size(), 3'999u);
    ASSERT_TRUE(big.response);
    EXPECT_EQ(big.response->body.size(), 20'000u);
    EXPECT_TRUE(big.response->truncated);
    // The size still tells how much was read, although the entry keeps 20,000 bytes of it.
    EXPECT_EQ(big.response->size, 30'000u);
}

TEST(ApiHistory, ConcurrentCallsAreAllRecorded) {
    testing::ApiStandin server;
    const ApiLink card = card_for("hist-threads", server.url());
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 5; ++i) api_request_execute(card, "Você", false, {"GET", "echo", {}, ""});
        });
    for (auto& thread : threads) thread.join();
    const auto entries = api_call_log_get("hist-threads");
    // Six threads with five calls each stay below the fifty entries a card keeps, so a missing
    // entry can't be explained by old ones dropping out.
    EXPECT_EQ(entries.size(), 30u);
    std::set<std::string> ids;
    for (const auto& entry : entries) ids.insert(entry.id);
    EXPECT_EQ(ids.size(), 30u);
}

}  // namespace
}  // namespace kestrova::data_cards
