// The card secret lifecycle against its model (card_secrets_model.hpp), over
// fixed seeds; bench/card_secrets_model_bench.cpp runs many more, and longer.
#include <gtest/gtest.h>

#include "card_secrets_model.hpp"

namespace kestrova::storage {
namespace {

constexpr std::uint64_t kSequences = 150;
constexpr int kSteps = 30;

TEST(CardSecretsModel, EveryFieldShownIsTheNewestGivenOrUnread) {
    for (std::uint64_t seed = 1; seed <= kSequences; ++seed) {
        const auto failure = testing::CardSecretsModel(seed).run(kSteps);
        ASSERT_FALSE(failure) << "seed " << seed << ": " << failure->what << "\nsteps:\n" << failure->steps;
    }
}

}  // namespace
}  // namespace kestrova::storage
